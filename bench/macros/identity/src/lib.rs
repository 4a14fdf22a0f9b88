//! An attribute that returns its item unchanged: the cost of the proc-macro
//! bridge alone, for bench/expand_crate.py.
extern crate proc_macro;
use proc_macro::TokenStream;

#[proc_macro_attribute]
pub fn instrument(_args: TokenStream, item: TokenStream) -> TokenStream {
    item
}
