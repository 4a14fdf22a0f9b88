/*
 * Recognises a non-async function that returns a future built in its body, and instruments that
 * future instead of the function around it. from_fn looks at the last expression statement and
 * accepts an async block, a `Box::pin` of one, or a `Box::pin` of a call to an async function
 * declared in the same block. gen_async then prints the outer function again with the one
 * recognised statement replaced. AsyncInfo holds pointers into the syntax tree given to from_fn,
 * so that tree must stay alive and unmodified until gen_async has run.
 */
#include "src/expand/async_body.hpp"

#include <vector>

#include "src/expand/block.hpp"
#include "src/expand/function.hpp"
#include "src/expand/rewrite.hpp"
#include "src/maybe_item_fn.hpp"
#include "syntax/parser.hpp"
#include "syntax/quote.hpp"

namespace morvane::expand {

using syntax::Bindings;
using syntax::Node;
using syntax::NodeKind;
using syntax::Span;
using syntax::TokenStream;

namespace {

// The statements of a block, in order.
std::vector<const Node*> block_stmts(const Node& block) {
  std::vector<const Node*> out;
  for (const Node& k : block.kids)
    if (!k.is_leaf() && syntax::is_stmt_kind(k.kind)) out.push_back(&k);
  return out;
}

// For a call expression this is the callee, which call_path and first_arg both count on.
const Node* first_expr(const Node& n) { return n.find_if(syntax::is_expr_kind); }

// The callee's path of a call whose callee is a path expression, else null.
const Node* call_path(const Node& expr) {
  if (!expr.is(NodeKind::ExprCall)) return nullptr;
  const Node* callee = first_expr(expr);
  if (!callee || !callee->is(NodeKind::ExprPath)) return nullptr;
  return callee->find(NodeKind::Path);
}

// The first argument of a call.
const Node* first_arg(const Node& call) {
  // The callee is itself an expression child, so the argument is the second one found: in
  // `Box::pin(x)` the first is `Box::pin` and the second `x`. A call without arguments gives null.
  bool callee_seen = false;
  for (const Node& k : call.kids) {
    if (k.is_leaf() || !syntax::is_expr_kind(k.kind)) continue;
    if (callee_seen) return &k;
    callee_seen = true;
  }
  return nullptr;
}

bool is_async_fn_item(const Node& stmt) {
  if (!stmt.is(NodeKind::StmtItem)) return false;
  const Node* item = stmt.find(NodeKind::ItemFn);
  if (!item) return false;
  const Node* sig = item->find(NodeKind::Signature);
  return sig && syntax::signature_parts(*sig).async_kw;
}

// The type of the first `_self` parameter, with one reference removed, when
// it is a path type.
std::optional<Node> self_type_of(const Node& inner_fn) {
  const Node* sig = inner_fn.find(NodeKind::Signature);
  if (!sig) return std::nullopt;
  for (const Node* p : syntax::signature_parts(*sig).params) {
    if (!p->is(NodeKind::FnArgTyped)) continue;
    const Node* pat = p->find_if(syntax::is_pat_kind);
    const Node* ty = p->find_if(syntax::is_type_kind);
    if (!pat || !ty || !pat->is(NodeKind::PatIdent)) continue;
    const Node* id = nullptr;
    for (const Node& k : pat->kids) {
      // `ref` and `mut` are identifier tokens too, so they are skipped to reach the bound name:
      // `mut _self` yields `_self`.
      if (k.is_leaf() && k.tok.is_ident() && k.tok.text != "ref" && k.tok.text != "mut") {
        id = &k;
        break;
      }
    }
    if (!id || id->tok.text != "_self") continue;
    // `_self: &Foo` gives `Foo`. Only one layer is removed, so `&&Foo` is still a reference, fails
    // the next test and the search moves on.
    if (ty->is(NodeKind::TypeReference)) ty = ty->find_if(syntax::is_type_kind);
    if (ty && ty->is(NodeKind::TypePath)) return *ty;
  }
  return std::nullopt;
}

}  // namespace

std::optional<AsyncInfo> AsyncInfo::from_fn(const Node& item_fn) {
  const Node* sig = item_fn.find(NodeKind::Signature);
  const Node* block = item_fn.find(NodeKind::Block);
  // A function that is already `async` is turned down here.
  if (!sig || !block || syntax::signature_parts(*sig).async_kw) return std::nullopt;
  std::vector<const Node*> stmts = block_stmts(*block);

  const Node* last = nullptr;
  // Searching backwards lets items or other statements follow the expression without hiding it.
  for (auto it = stmts.rbegin(); it != stmts.rend(); ++it) {
    if ((*it)->is(NodeKind::StmtExpr)) {
      last = *it;
      break;
    }
  }
  if (!last) return std::nullopt;
  const Node* expr = first_expr(*last);
  if (!expr) return std::nullopt;

  if (expr->is(NodeKind::ExprAsync) && expr->find(NodeKind::Block)) {
    return AsyncInfo{last, AsyncBodyKind{AsyncBodyKind::AsyncBlock, nullptr, expr, false}, std::nullopt, &item_fn};
  }
  const Node* path = call_path(*expr);
  // A suffix test on the written path, so `std::boxed::Box::pin` is accepted as well as
  // `Box::pin`.
  if (!path || !path_to_string(*path).ends_with("Box::pin")) return std::nullopt;
  const Node* arg = first_arg(*expr);
  if (!arg) return std::nullopt;
  if (arg->is(NodeKind::ExprAsync) && arg->find(NodeKind::Block)) {
    return AsyncInfo{last, AsyncBodyKind{AsyncBodyKind::AsyncBlock, nullptr, arg, true}, std::nullopt, &item_fn};
  }
  const Node* inner_path = call_path(*arg);
  if (!inner_path) return std::nullopt;
  std::string name = path_to_string(*inner_path);
  // For `Box::pin(inner(x))` the statement to replace is the declaration of `inner`, not the last
  // expression. The name is compared with the whole callee path, and the first usable match wins.
  for (const Node* s : stmts) {
    if (!is_async_fn_item(*s)) continue;
    const Node* inner = s->find(NodeKind::ItemFn);
    const Node* inner_sig = inner->find(NodeKind::Signature);
    if (!inner_sig || !inner->find(NodeKind::Block) || fn_name(*inner_sig) != name) continue;
    return AsyncInfo{s, AsyncBodyKind{AsyncBodyKind::InnerFunction, inner, nullptr, false}, self_type_of(*inner),
                     &item_fn};
  }
  return std::nullopt;
}

// Consumes the AsyncInfo. The unchecked dereferences below rest on from_fn having found a
// signature and a block.
TokenStream AsyncInfo::gen_async(attr::InstrumentArgs args, std::string_view fn_name) && {
  const Node& outer = *annotated_function;
  const Node& sig = *outer.find(NodeKind::Signature);
  const Node& block = *outer.find(NodeKind::Block);

  TokenStream replacement;
  if (body_kind.kind == AsyncBodyKind::InnerFunction) {
    MaybeItemFn inner = MaybeItemFn::from(*body_kind.inner_fn);
    // Only the inner function is rewritten; the `Box::pin` call that uses it is printed back as it
    // was. A null self type means no suitable `_self` parameter was found.
    replacement = gen_function(inner.as_ref(), std::move(args), fn_name,
                               self_param_type ? &*self_param_type : nullptr);
  } else {
    const Node& async_block = *body_kind.async_block;
    // Must be taken before `args` is moved into gen_block on the next line.
    TokenStream warnings = args.warnings();
    TokenStream body = gen_block(async_block.find(NodeKind::Block)->to_tokens(), signature_params(sig), true,
                                 std::move(args), fn_name, nullptr);
    TokenStream attrs;
    for (const Node& k : async_block.kids)
      if (k.is(NodeKind::Attribute)) k.print(attrs);
    // The new block is `async move` whether or not the original said `move`. Its own attributes go
    // back in front of it.
    static const syntax::Template& block_t = SYNTAX_TEMPLATE("#attrs async move { #warnings #body }");
    Bindings block_b;
    block_b.set("attrs", std::move(attrs)).set("warnings", std::move(warnings)).set("body", std::move(body));
    replacement = block_t.expand(Span::call_site(), std::move(block_b));
    if (body_kind.pinned) {
      // The absolute path makes the call independent of what `Box` means in the user's scope.
      static const syntax::Template& pin_t = SYNTAX_TEMPLATE("::std::boxed::Box::pin(#block)");
      Bindings pin_b;
      pin_b.set("block", std::move(replacement));
      replacement = pin_t.expand(Span::call_site(), std::move(pin_b));
    }
    // A `;` that ended the statement stays: without it a statement that is
    // not the last would run into the next one.
    const Node& end = recognised_statement->kids.back();
    if (end.is_punct(';')) end.print(replacement);
  }

  TokenStream out;
  for (const Node& k : outer.kids)
    if (k.is(NodeKind::Attribute)) k.print(out);
  if (const Node* vis = outer.find(NodeKind::Visibility)) vis->print(out);
  for (const Node& k : sig.kids) {
    // A `where` with no predicates is dropped; the rest of the signature is printed unchanged.
    if (k.is(NodeKind::WhereClause) && !k.find(NodeKind::WherePredicate)) continue;
    k.print(out);
  }
  TokenStream body;
  // The block's attributes come before its statements, as Rust requires of inner attributes.
  for (const Node& k : block.kids)
    if (k.is(NodeKind::Attribute)) k.print(body);
  bool replaced = false;
  for (const Node* s : block_stmts(block)) {
    // The flag limits the substitution to the first match, because `replacement` is moved from and
    // has nothing left for a second.
    if (!replaced && s->same_as(*recognised_statement)) {
      body.append(std::move(replacement));
      replaced = true;
    } else {
      s->print(body);
    }
  }
  // The outer braces are new tokens at the call site; statements other than the replaced one are
  // printed from the original nodes.
  size_t brace = out.open_group(syntax::Delimiter::Brace, Span::call_site());
  out.append(std::move(body));
  out.close_group(brace);
  return out;
}

}  // namespace morvane::expand
