// Attributes and visibility.
#include "syntax/path_internal.hpp"

namespace syntax {

using namespace detail;

namespace {

// The inside of an attribute's brackets: `unsafe` `(` Attr `)` | Attr, where
// Attr is SimplePath with its arguments kept as tokens.
Status parse_attr_content(ParseStream& in, Node& a) {
  // A `None`-delimited group makes this function call itself, so the guard turns overly deep
  // nesting into an error instead of unbounded recursion.
  ParseStream::DepthGuard guard(in);
  if (!guard.ok()) return in.depth_error();
  if (peek_multi_none_group(in)) {
    // A `$m:meta` fragment.
    TRY_ASSIGN(auto g, in.enter_group(a, Delimiter::None, "expected identifier"));
    TRY(parse_attr_content(g.content, a));
    g.close_group(a);
    return Status::Ok();
  }
  // Both tokens are checked before anything is taken: `unsafe` without a parenthesis after it
  // falls through to the plain path parse below.
  if (const Token* p = in.peek_token_at(1); in.peek_ident("unsafe") && p && p->is_open(Delimiter::Parenthesis)) {
    in.take_into(a);
    TRY_ASSIGN(auto g, in.enter_group(a, Delimiter::Parenthesis, "expected parentheses"));
    TRY_ASSIGN(Node path, parse_path(g.content, PathStyle::Mod));
    a.push(std::move(path));
    // Whatever follows the path is kept as raw tokens, so malformed arguments are not reported
    // here.
    a.push(g.content.take_rest_verbatim());
    g.close_group(a);
    return Status::Ok();
  }
  TRY_ASSIGN(Node path, parse_path(in, PathStyle::Mod));
  a.push(std::move(path));
  a.push(in.take_rest_verbatim());
  return Status::Ok();
}

// Looks ahead by token trees and consumes nothing. With `inner` false, `#![x]` is refused because
// tree 1 is `!`, not a bracket group, so an outer run stops before inner attributes.
bool peek_attr(const ParseStream& in, bool inner) {
  const Token* hash = in.peek_tree(0);
  if (!hash || !hash->is_punct('#')) return false;
  size_t n = 1;
  if (inner) {
    const Token* bang = in.peek_tree(1);
    if (!bang || !bang->is_punct('!')) return false;
    n = 2;
  }
  const Token* g = in.peek_tree(n);
  return g && g->is_open(Delimiter::Bracket);
}

Result<std::vector<Node>> parse_attrs(ParseStream& in, bool inner) {
  std::vector<Node> out;
  while (peek_attr(in, inner)) {
    Node a(NodeKind::Attribute);
    in.take_into(a);  // `#`
    if (inner) in.take_into(a);
    TRY_ASSIGN(auto g, in.enter_group(a, Delimiter::Bracket, "expected square brackets"));
    TRY(parse_attr_content(g.content, a));
    g.close_group(a);
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace

// OuterAttribute*: `#` `[` Attr `]`
Result<std::vector<Node>> parse_outer_attrs(ParseStream& in) { return parse_attrs(in, false); }

// InnerAttribute*: `#` `!` `[` Attr `]`
Result<std::vector<Node>> parse_inner_attrs(ParseStream& in) { return parse_attrs(in, true); }

// Relies on parse_attrs pushing `#` first and, for inner attributes only, `!` right after it.
bool is_inner_attr(const Node& attr) { return attr.kids.size() > 1 && attr.kids[1].is_punct('!'); }

// Visibility: `pub` (`(` `crate` | `self` | `super` | `in` SimplePath `)`)?
Result<Node> parse_visibility(ParseStream& in) {
  ParseStream::DepthGuard guard(in);
  if (!guard.ok()) return in.depth_error();
  Node v(NodeKind::Visibility);
  const Token* t = in.peek_tree();
  if (t && t->is_open(Delimiter::None)) {
    // A `$vis:vis` fragment, possibly empty.
    const Token* first = t + 1;
    // `match` is the distance from open to close, so 1 means an empty group, which is still
    // entered and consumed. A non-empty group not starting with `pub` stays unread, and the
    // visibility comes back empty.
    if (t->match != 1 && !first->is_ident("pub")) return v;
    TRY_ASSIGN(auto g, in.enter_group(v, Delimiter::None, "expected visibility"));
    TRY_ASSIGN(Node inner, parse_visibility(g.content));
    // The children are moved up so that no Visibility node is nested inside another.
    for (Node& k : inner.kids) v.push(std::move(k));
    g.close_group(v);
    return v;
  }
  if (!in.peek_ident("pub")) return v;
  in.take_into(v);
  const Token* g = in.peek_tree();
  if (!g || !g->is_open(Delimiter::Parenthesis)) return v;
  // `pub (crate::T)` in a tuple struct is `pub` and a type: only the
  // restriction forms are read here.
  const Token* a = g + 1;
  // In `(crate)` the close stands two tokens after the open, hence 2; `(crate::T)` is longer and
  // fails. `(in)` also has 2, so it matches neither form.
  bool word = g->match == 2 && (a->is_ident("crate") || a->is_ident("self") || a->is_ident("super"));
  bool in_path = g->match > 2 && a->is_ident("in");
  // Only `pub` has been taken by now; the parentheses stay in the stream for the caller.
  if (!word && !in_path) return v;
  TRY_ASSIGN(auto grp, in.enter_group(v, Delimiter::Parenthesis, "expected parentheses"));
  grp.content.take_into(v);
  if (in_path) {
    TRY_ASSIGN(Node path, parse_path(grp.content, PathStyle::Mod));
    v.push(std::move(path));
  }
  grp.close_group(v);
  return v;
}

}  // namespace syntax
