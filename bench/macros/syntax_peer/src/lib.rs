//! A typical attribute macro built on a syntax-tree library, for comparison in
//! bench/expand_crate.py: it parses the argument list and the whole function,
//! and re-emits the function with a span created and entered before the body.
extern crate proc_macro;
use proc_macro::TokenStream;
use quote::quote;
use syn::parse::Parser;
use syn::punctuated::Punctuated;
use syn::{Expr, FnArg, ItemFn, Lit, Pat, Token};

#[proc_macro_attribute]
pub fn instrument(args: TokenStream, item: TokenStream) -> TokenStream {
    let args = match Punctuated::<Expr, Token![,]>::parse_terminated.parse(args) {
        Ok(a) => a,
        Err(e) => return e.to_compile_error().into(),
    };
    let func: ItemFn = match syn::parse(item) {
        Ok(f) => f,
        Err(e) => return e.to_compile_error().into(),
    };
    let mut level = quote!(INFO);
    let mut skip = Vec::new();
    for a in &args {
        match a {
            Expr::Assign(e) => {
                if let (Expr::Path(p), Expr::Lit(l)) = (&*e.left, &*e.right) {
                    if let (true, Lit::Str(s)) = (p.path.is_ident("level"), &l.lit) {
                        let l = syn::Ident::new(&s.value().to_uppercase(), s.span());
                        level = quote!(#l);
                    }
                }
            }
            Expr::Call(c) => {
                if matches!(&*c.func, Expr::Path(p) if p.path.is_ident("skip")) {
                    for e in &c.args {
                        if let Expr::Path(p) = e {
                            skip.extend(p.path.get_ident().cloned());
                        }
                    }
                }
            }
            _ => {}
        }
    }
    let mut fields = Vec::new();
    for input in &func.sig.inputs {
        if let FnArg::Typed(t) = input {
            if let Pat::Ident(p) = &*t.pat {
                let id = &p.ident;
                if !skip.contains(id) {
                    fields.push(quote!(#id = ::morvane::field::debug(&#id),));
                }
            }
        }
    }
    let ItemFn { attrs, vis, sig, block } = func;
    let name = sig.ident.to_string();
    let stmts = &block.stmts;
    quote!(
        #(#attrs)* #vis #sig {
            let __span = ::morvane::span!(target: module_path!(), ::morvane::Level::#level, #name, #(#fields)*);
            let __guard = __span.enter();
            #(#stmts)*
        }
    )
    .into()
}
