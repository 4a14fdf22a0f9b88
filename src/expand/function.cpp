#include "src/expand/function.hpp"

#include <span>
#include <vector>

#include "src/expand/block.hpp"
#include "src/expand/rewrite.hpp"
#include "syntax/parser.hpp"
#include "syntax/quote.hpp"

namespace morvane::expand {

using syntax::Bindings;
using syntax::Node;
using syntax::NodeKind;
using syntax::Span;
using syntax::TokenStream;

namespace {

std::vector<const Node*> params_of(const syntax::SignatureParts& sig) {
  std::vector<const Node*> out;
  out.reserve(sig.params.size());
  for (const Node* p : sig.params)
    if (!p->is(NodeKind::Variadic)) out.push_back(p);
  return out;
}

}  // namespace

std::vector<const Node*> signature_params(const Node& signature) {
  return params_of(syntax::signature_parts(signature));
}

namespace {

// `if false { let __morvane_attr_fake_return: T = loop {}; return ..; }`
// under the lints that such dead code would trip.
TokenStream gen_fake_return(const syntax::SignatureParts& sig) {
  TokenStream ty;
  Span span;
  const Node* ret_ty = sig.ret ? sig.ret->find_if(syntax::is_type_kind) : nullptr;
  if (ret_ty && ret_ty->is(NodeKind::TypeNever)) {
    // `let _: ! = ..` needs the unstable never type; `_` infers it from the
    // function's return type instead.
    span = ret_ty->span();
    ty.push_ident("_", span);
  } else if (ret_ty) {
    erase_impl_trait(*ret_ty).print(ty);
    span = ret_ty->span();
  } else {
    ty.push_group(syntax::Delimiter::Parenthesis, Span::call_site(), {});
    span = sig.name ? sig.name->span() : Span::call_site();
  }
  static const syntax::Template& t = SYNTAX_TEMPLATE(
      "##[allow("
      "  unknown_lints, unreachable_code,"
      "  clippy::diverging_sub_expression, clippy::empty_loop,"
      "  clippy::let_unit_value, clippy::let_with_type_underscore,"
      "  clippy::needless_return, clippy::unreachable"
      ")]"
      "if false {"
      "  let __morvane_attr_fake_return: #ty = loop {};"
      "  return __morvane_attr_fake_return;"
      "}");
  Bindings b;
  b.set("ty", std::move(ty));
  return t.expand(span, std::move(b));
}

}  // namespace

void splice_body(TokenStream& out, std::span<const syntax::Token> body) {
  std::vector<syntax::Token>& toks = out.mutable_tokens();
  const uint32_t n = static_cast<uint32_t>(body.size());
  // From the end, so that the positions of earlier marks stay valid.
  for (size_t at = toks.size(); at-- > 0;) {
    if (toks[at].origin != syntax::kBodyMark) continue;
    toks[at].origin = syntax::kNoOrigin;
    toks.insert(toks.begin() + static_cast<ptrdiff_t>(at) + 1, body.begin(), body.end());
    // The groups around the mark: walking back, a closed group is stepped
    // over whole, and every group still open here holds the mark. A group
    // not closed yet in `out` (match 0) is left for its close to set.
    for (size_t i = at + 1; i-- > 0;) {
      syntax::Token& t = toks[i];
      if (t.is_close()) {
        i -= t.match;
      } else if (t.is_open() && t.match != 0) {
        t.match += n;
        toks[i + t.match].match = t.match;
      }
    }
  }
}

TokenStream gen_function(const MaybeItemFnView& f, attr::InstrumentArgs args, std::string_view fn_name,
                         const Node* self_type, bool mark_body) {
  TokenStream warnings = args.warnings();
  syntax::SignatureParts sig = syntax::signature_parts(f.signature);

  // `{ #fake_return { #body } }`, the inner group marked for the body.
  TokenStream body;
  {
    TokenStream fake_return = gen_fake_return(sig);
    body.mutable_tokens().reserve(fake_return.size() + 4);
    size_t outer = body.open_group(syntax::Delimiter::Brace, Span::call_site());
    body.append(std::move(fake_return));
    size_t inner = body.open_group(syntax::Delimiter::Brace, Span::call_site());
    body.mutable_tokens()[inner].origin = syntax::kBodyMark;
    body.close_group(inner);
    body.close_group(outer);
  }

  // The instrumented body is generated in place, between the braces; the
  // reserve covers the usual case, so its tokens are never moved again.
  TokenStream out;
  out.mutable_tokens().reserve(f.signature.kids.size() * 2 + warnings.size() + body.size() +
                               (mark_body ? 0 : f.body.size()) + 512);
  for (const Node& a : f.outer_attributes) a.print(out);
  f.visibility.print(out);
  // The signature as written, but a `where` without predicates.
  for (const Node& k : f.signature.kids) {
    if (k.is(NodeKind::WhereClause) && !k.find(NodeKind::WherePredicate)) continue;
    k.print(out);
  }
  // The body braces as written; the contents changed, so the delimiters no
  // longer stand for the input's group as a whole.
  syntax::Token open = f.body_braces.open, close = f.body_braces.close;
  open.origin = close.origin = syntax::kNoOrigin;
  // Set when the group closes; until then it must not reach past its end.
  open.match = 0;
  out.append_token(std::move(open));
  for (const Node& a : f.inner_attributes) a.print(out);
  out.append(std::move(warnings));
  gen_block_into(out, std::move(body), params_of(sig), sig.async_kw != nullptr, std::move(args),
                 fn_name, self_type);
  if (!mark_body) splice_body(out, f.body);
  out.append_token(std::move(close));
  return out;
}

}  // namespace morvane::expand
