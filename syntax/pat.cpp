// Patterns.
#include "syntax/path_internal.hpp"

namespace syntax {

using namespace detail;

namespace {

// Declared ahead because pat_reference and pat_keyword call back into it for the pattern behind
// `&` or `box`.
Result<Node> parse_pat_single(ParseStream& in, bool allow_range);

bool peek_literal_start(const ParseStream& in) {
  if (in.peek_literal() || in.peek_ident("true") || in.peek_ident("false")) return true;
  // A minus sign counts only with a literal right behind it: `-1` passes, `-x` does not.
  if (!in.peek_punct('-')) return false;
  const Token* t = in.peek_token_at(1);
  return t && t->is_literal();
}

// `..=`, `...` or `..` standing next; their length, 0 when none.
size_t peek_range_op(const ParseStream& in) {
  // The three-character operators go first: peek_op ignores what follows its last character, so
  // ".." also matches the start of `..=` and would give 2, leaving the `=` unread.
  if (in.peek_op("..=") || in.peek_op("...")) return 3;
  if (in.peek_op("..")) return 2;
  return 0;
}

// LiteralPattern: `-`? literal | `true` | `false`
Node parse_pat_lit(ParseStream& in) {
  // Expects peek_literal_start to have held, since the second take_into consumes whatever token
  // stands next. `-1` becomes two leaves, `true` one.
  Node n(NodeKind::PatLit);
  if (in.peek_punct('-')) in.take_into(n);
  in.take_into(n);
  return n;
}

// RangePatternBound after a range operator: a literal or a path.
bool peek_range_bound(const ParseStream& in) {
  return peek_literal_start(in) || peek_path_start(in, PathStyle::Expr);
}

Result<Node> parse_range_bound(ParseStream& in) {
  // Tested before the literal and path checks, which look through invisible groups and would lose
  // the PatGroup node around the fragment. The function calls itself on the contents, so nested
  // fragments recurse and need the depth guard.
  if (in.peek_group(Delimiter::None)) {
    // A `$l:literal`, `$e:expr` or `$p:path` fragment as the bound.
    ParseStream::DepthGuard guard(in);
    if (!guard.ok()) return in.depth_error();
    Node n(NodeKind::PatGroup);
    TRY_ASSIGN(auto g, in.enter_group(n, Delimiter::None, "expected pattern"));
    TRY_ASSIGN(Node inner, parse_range_bound(g.content));
    n.push(std::move(inner));
    g.close_group(n);
    return n;
  }
  if (peek_literal_start(in)) return parse_pat_lit(in);
  if (!peek_path_start(in, PathStyle::Expr)) return in.error("expected pattern");
  TRY_ASSIGN(Node path, parse_path(in, PathStyle::Expr));
  Node n(NodeKind::PatPath);
  n.push(std::move(path));
  return n;
}

// RangePattern: the lower bound is parsed; the operator stands next.
Result<Node> parse_range_rest(ParseStream& in, Node lo) {
  Node r(NodeKind::PatRange);
  // A `lo` without children means that no lower bound was written; callers pass an empty PatRange
  // node for that. `1..=5` yields the bound, three operator leaves and the upper bound, while
  // `..=5` starts directly with the operator.
  if (!lo.kids.empty()) r.push(std::move(lo));
  size_t op = peek_range_op(in);
  for (size_t i = 0; i < op; ++i) in.take_into(r);
  // `..=` and `...` demand an upper bound, so a missing one is reported by parse_range_bound.
  // After `..` it is optional: in `[1.., x]` the comma starts no bound and the range ends open.
  if (op == 3 || peek_range_bound(in)) {
    TRY_ASSIGN(Node hi, parse_range_bound(in));
    r.push(std::move(hi));
  }
  return r;
}

// Elements of `(`...`)` or `[`...`]` separated by commas; returns their count
// and whether a comma followed the last one.
Status parse_pat_list(ParseStream& c, Node& n, size_t& elems, bool& trailing_comma) {
  elems = 0;
  trailing_comma = false;
  while (!c.is_empty()) {
    TRY_ASSIGN(Node p, parse_pat(c));
    n.push(std::move(p));
    ++elems;
    // Cleared after each element, so the flag describes the last one alone: `a, b` ends with 2 and
    // false, `a, b,` with 2 and true. Empty contents give 0 and false.
    trailing_comma = false;
    if (c.is_empty()) break;
    TRY(c.expect_punct(n, ','));
    trailing_comma = true;
  }
  return Status::Ok();
}

// IdentifierPattern: `ref`? `mut`? IDENTIFIER (`@` PatternNoTopAlt)?
Result<Node> parse_pat_ident(ParseStream& in) {
  Node n(NodeKind::PatIdent);
  if (in.peek_ident("ref")) in.take_into(n);
  if (in.peek_ident("mut")) in.take_into(n);
  // `self` is consumed directly instead of through parse_ident; this pairs with the exception for
  // `self` in parse_pat_single, which sends it here as a binding.
  if (in.peek_ident("self")) {
    in.take_into(n);
  } else {
    TRY(parse_ident(in, n));
  }
  if (in.peek_punct('@')) {
    in.take_into(n);
    // Alternatives stay outside the binding: `x @ A | B` reads as `x @ A` and leaves the `|` to
    // the enclosing pattern. A range is still taken whole, as in `n @ 1..=5`.
    TRY_ASSIGN(Node sub, parse_pat_no_top_alt(in));
    n.push(std::move(sub));
  }
  return n;
}

// StructPatternElements inside the braces.
Status parse_struct_fields(ParseStream& c, Node& n) {
  while (!c.is_empty()) {
    TRY_ASSIGN(std::vector<Node> attrs, parse_outer_attrs(c));
    // The rest pattern closes the field list, so the function returns without looking for a comma.
    // Tokens behind it, even a comma, stay unread in `c` and surface as leftovers of the group.
    // Attributes already read go into the rest node, ahead of the dots.
    if (c.peek_op("..") && !c.peek_op("..=")) {
      Node rest(NodeKind::PatRest);
      for (Node& a : attrs) rest.push(std::move(a));
      c.take_into(rest);
      c.take_into(rest);
      n.push(std::move(rest));
      return Status::Ok();
    }
    Node f(NodeKind::PatField);
    for (Node& a : attrs) f.push(std::move(a));
    const Token* t = c.peek_token();
    const Token* colon = c.peek_token_at(1);
    const Token* after = c.peek_token_at(2);
    // Decides between `field: pattern` and the shorthand. A literal is accepted as the name for
    // tuple indices, as in `0: x`. A colon joint to a second one is a path separator, so `a::b` is
    // not a named field, while in `a: ::b::C` the space keeps the first colon on its own.
    bool named = t && (t->is_ident() || t->is_literal()) && !peek_multi_none_group(c) && colon &&
                 colon->is_punct(':') && !(colon->joint() && after && after->is_punct(':'));
    if (named) {
      if (t->is_literal()) {
        c.take_into(f);
      } else {
        TRY(parse_ident(c, f));
      }
      c.take_into(f);  // `:`
      TRY_ASSIGN(Node p, parse_pat(c));
      f.push(std::move(p));
    } else if (c.peek_ident("box")) {
      // In the shorthand, `box` wraps the whole binding: `box ref x` becomes a PatBox around the
      // PatIdent for `ref x`.
      Node b(NodeKind::PatBox);
      c.take_into(b);
      TRY_ASSIGN(Node id, parse_pat_ident(c));
      b.push(std::move(id));
      f.push(std::move(b));
    } else {
      TRY_ASSIGN(Node id, parse_pat_ident(c));
      f.push(std::move(id));
    }
    n.push(std::move(f));
    if (c.is_empty()) break;
    TRY(c.expect_punct(n, ','));
  }
  return Status::Ok();
}

// The forms of a pattern, each read by a function of its own, so that only
// the frame of the form taken sits on the stack between two levels of a
// nested pattern.

// MacroInvocation after its path
SYNTAX_NOINLINE Result<Node> pat_macro(ParseStream& in, Node& path) {
  // The caller has checked that `!` and a group with visible delimiters follow. The group's
  // contents are kept verbatim, not parsed as patterns.
  Node n(NodeKind::PatMacro);
  n.push(std::move(path));
  in.take_into(n);
  in.take_tree_into(n);
  return n;
}

// TupleStructPattern or StructPattern after its path
SYNTAX_NOINLINE Result<Node> pat_struct_like(ParseStream& in, Node& path, NodeKind kind) {
  Node n(kind);
  n.push(std::move(path));
  if (kind == NodeKind::PatTupleStruct) {
    TRY_REF(g, in.enter_group(n, Delimiter::Parenthesis, "expected parentheses"));
    // parse_pat_list needs both outputs, but they are not used here: `A(x)` and `A(x,)` are both
    // PatTupleStruct, unlike the bare parentheses in pat_list.
    size_t elems;
    bool comma;
    TRY(parse_pat_list(g.content, n, elems, comma));
    g.close_group(n);
  } else {
    TRY_REF(g, in.enter_group(n, Delimiter::Brace, "expected curly braces"));
    TRY(parse_struct_fields(g.content, n));
    g.close_group(n);
  }
  return n;
}

// The pattern after a path: struct, tuple struct, macro, range or path.
Result<Node> parse_pat_after_path(ParseStream& in, Node path, bool allow_range) {
  // A path with a QSelf, such as `<T as Tr>::x`, cannot name a macro, so a `!` behind it is left
  // unread.
  bool qualified = path.find(NodeKind::QSelf) != nullptr;
  if (!qualified && in.peek_punct('!') && !in.peek_op("!=")) {
    const Token* g = in.peek_token_at(1);
    if (g && g->is_open() && g->delim != Delimiter::None) return pat_macro(in, path);
  }
  if (in.peek_group(Delimiter::Parenthesis)) return pat_struct_like(in, path, NodeKind::PatTupleStruct);
  if (in.peek_group(Delimiter::Brace)) return pat_struct_like(in, path, NodeKind::PatStruct);
  Node p(NodeKind::PatPath);
  p.push(std::move(path));
  // Without `allow_range` the operator stays in the stream for the caller: for `&A..=B` only `A`
  // is taken here.
  if (allow_range && peek_range_op(in)) return parse_range_rest(in, std::move(p));
  return p;
}

// A `$p:pat` fragment, or a `$p:path` one that a tuple-struct or struct
// pattern continues.
SYNTAX_NOINLINE Result<Node> pat_group(ParseStream& in, bool allow_range) {
  Node n(NodeKind::PatGroup);
  TRY_REF(g, in.enter_group(n, Delimiter::None, "expected pattern"));
  TRY_REF(inner, parse_pat(g.content));
  // parse_pat reads a lone identifier as a binding, even when the fragment was a path. Exactly one
  // child means no `ref`, `mut` or `@` part, so it can still be turned into a path below.
  bool plain_ident = inner.is(NodeKind::PatIdent) && inner.kids.size() == 1;
  if ((inner.is(NodeKind::PatPath) || plain_ident) &&
      (in.peek_group(Delimiter::Parenthesis) || in.peek_group(Delimiter::Brace))) {
    Node path(NodeKind::Path);
    // Rebuilds the fragment as one Path with the invisible delimiters inside it. `n.kids[0]` is
    // the opening delimiter that enter_group appended; the segments follow, then close_group adds
    // the closing one. A fragment `Foo` before `(x)` thus gives a Path of delimiter, segment,
    // delimiter, which parse_pat_after_path continues as a tuple struct.
    path.push(std::move(n.kids[0]));
    if (plain_ident) {
      Node seg(NodeKind::PathSegment);
      seg.push(std::move(inner.kids[0]));
      path.push(std::move(seg));
    } else {
      for (Node& k : inner.kids[0].kids) path.push(std::move(k));
    }
    g.close_group(path);
    return parse_pat_after_path(in, std::move(path), allow_range);
  }
  if (allow_range && peek_range_op(in) && (inner.is(NodeKind::PatLit) || inner.is(NodeKind::PatPath) || plain_ident)) {
    // The lower bound of a range pattern; a lone identifier is a path here.
    if (plain_ident) {
      // The identifier must be moved out before `inner` is overwritten, because the assignment
      // discards its children.
      Node seg(NodeKind::PathSegment);
      seg.push(std::move(inner.kids[0]));
      Node path(NodeKind::Path);
      path.push(std::move(seg));
      inner = Node(NodeKind::PatPath);
      inner.push(std::move(path));
    }
    n.push(std::move(inner));
    g.close_group(n);
    return parse_range_rest(in, std::move(n));
  }
  n.push(std::move(inner));
  g.close_group(n);
  return n;
}

// WildcardPattern `_`
SYNTAX_NOINLINE Result<Node> pat_wild(ParseStream& in) {
  Node n(NodeKind::PatWild);
  in.take_into(n);
  return n;
}

// `..` alone is a rest pattern; `..X` is a range (unstable).
SYNTAX_NOINLINE Result<Node> pat_dots(ParseStream& in) {
  Node probe(NodeKind::PatRange);
  // Looks past the two dots by taking them into a throwaway node, then rewinds, since both
  // outcomes read the dots again into their own node. `..5` becomes a range; `..` before a comma
  // or at the end of the group becomes PatRest.
  size_t at = in.pos();
  in.take_into(probe);
  in.take_into(probe);
  bool range = peek_range_bound(in);
  in.reset(at);
  if (range) return parse_range_rest(in, Node(NodeKind::PatRange));
  Node n(NodeKind::PatRest);
  in.take_into(n);
  in.take_into(n);
  return n;
}

// ReferencePattern: (`&` | `&&`) `mut`? PatternWithoutRange
SYNTAX_NOINLINE Result<Node> pat_reference(ParseStream& in) {
  Node n(NodeKind::PatReference);
  in.take_into(n);
  // `&&p`: the second `&` is a reference pattern of its own.
  if (!in.peek_punct('&') && in.peek_ident("mut")) in.take_into(n);
  // Ranges are refused because `&` binds tighter than `..=`. In `&&mut x` the outer node holds one
  // `&` and this call reads `&mut x`.
  TRY_REF(inner, parse_pat_single(in, false));
  n.push(std::move(inner));
  return n;
}

// TuplePattern, GroupedPattern or SlicePattern
SYNTAX_NOINLINE Result<Node> pat_list(ParseStream& in, NodeKind kind) {
  Node n(kind);
  size_t elems;
  bool comma;
  if (kind == NodeKind::PatTuple) {
    TRY_REF(g, in.enter_group(n, Delimiter::Parenthesis, "expected parentheses"));
    TRY(parse_pat_list(g.content, n, elems, comma));
    g.close_group(n);
    // Only a single element without a comma is mere grouping: `(x)` becomes PatParen, while
    // `(x,)`, `()` and `(..)` stay tuples. The element is at index 1, behind the opening
    // delimiter; testing the count first keeps that index valid for `()`.
    if (elems == 1 && !comma && !n.kids[1].is(NodeKind::PatRest)) n.kind = NodeKind::PatParen;
  } else {
    TRY_REF(g, in.enter_group(n, Delimiter::Bracket, "expected square brackets"));
    TRY(parse_pat_list(g.content, n, elems, comma));
    g.close_group(n);
  }
  return n;
}

// LiteralPattern, or the lower bound of a RangePattern
SYNTAX_NOINLINE Result<Node> pat_literal(ParseStream& in, bool allow_range) {
  Node lit = parse_pat_lit(in);
  if (allow_range && peek_range_op(in)) return parse_range_rest(in, std::move(lit));
  return lit;
}

// `const` BlockExpression, `box` Pattern
SYNTAX_NOINLINE Result<Node> pat_keyword(ParseStream& in, NodeKind kind) {
  Node n(kind);
  in.take_into(n);
  TRY_REF(inner, kind == NodeKind::PatConstBlock ? parse_block(in) : parse_pat_single(in, false));
  n.push(std::move(inner));
  return n;
}

// A path pattern and what follows the path
SYNTAX_NOINLINE Result<Node> pat_path(ParseStream& in, bool allow_range) {
  TRY_REF(path, parse_path(in, PathStyle::Expr));
  return parse_pat_after_path(in, std::move(path), allow_range);
}

// PatternWithoutRange, or a RangePattern when `allow_range`.
Result<Node> parse_pat_single(ParseStream& in, bool allow_range) {
  // parse_pat has a guard too, but chains such as `&&&x` or `box box x` recurse through this
  // function alone.
  ParseStream::DepthGuard guard(in);
  if (!guard.ok()) return in.depth_error();
  // The raw tree is examined first because the later tests look through invisible groups and would
  // take a fragment apart. From here on the order matters: `..=` before `..`, which is its prefix,
  // and literals before paths, since `true` and `false` are identifier tokens.
  const Token* t = in.peek_tree();
  if (!t) return in.error("expected pattern");
  if (t->is_open(Delimiter::None)) return pat_group(in, allow_range);
  if (in.peek_ident("_")) return pat_wild(in);
  if (in.peek_op("..=") || in.peek_op("...")) return parse_range_rest(in, Node(NodeKind::PatRange));
  if (in.peek_op("..")) return pat_dots(in);
  if (in.peek_punct('&')) return pat_reference(in);
  if (in.peek_group(Delimiter::Parenthesis)) return pat_list(in, NodeKind::PatTuple);
  if (in.peek_group(Delimiter::Bracket)) return pat_list(in, NodeKind::PatSlice);
  if (peek_literal_start(in)) return pat_literal(in, allow_range);
  if (const Token* b = in.peek_token_at(1); in.peek_ident("const") && b && b->is_open(Delimiter::Brace))
    return pat_keyword(in, NodeKind::PatConstBlock);
  if (in.peek_ident("box")) return pat_keyword(in, NodeKind::PatBox);
  if (in.peek_ident("ref") || in.peek_ident("mut")) return parse_pat_ident(in);
  if (peek_path_start(in, PathStyle::Expr)) {
    // A lone identifier binds; anything that continues it is a path.
    const Token* next = in.peek_token_at(1);
    const Token* after = in.peek_token_at(2);
    // `Foo(`, `Foo {`, `foo!`, `a::b` and `A..=B` go on as paths; the single `.` test covers the
    // range operators. In `x: T` the colon is not followed by another, so `x` stays a binding, and
    // `x @ p` is left to parse_pat_ident.
    bool continues = next && (next->is_open(Delimiter::Parenthesis) || next->is_open(Delimiter::Brace) ||
                              (next->is_punct('!') && !in.peek_op("!=")) ||
                              (next->is_punct(':') && next->joint() && after && after->is_punct(':')) ||
                              next->is_punct('.'));
    const Token* id = in.peek_token();
    if (id->is_ident() && !continues && !peek_multi_none_group(in) &&
        (!is_keyword(id->text) || id->text == "self")) {
      return parse_pat_ident(in);
    }
    return pat_path(in, allow_range);
  }
  const Token* k = in.peek_token();
  if (k && k->is_ident() && is_keyword(k->text))
    return in.error_at_next("expected pattern, found keyword `" + k->text + "`");
  return in.error("expected pattern");
}

// PatternNoTopAlt (`|` PatternNoTopAlt)+ after `first`, or after a leading
// `|` when `first` is null.
SYNTAX_NOINLINE Result<Node> pat_alternatives(ParseStream& in, Node* first) {
  Node alt(NodeKind::PatOr);
  if (first) {
    alt.push(std::move(*first));
  } else {
    in.take_into(alt);
    TRY_REF(f, parse_pat_no_top_alt(in));
    alt.push(std::move(f));
  }
  // `||` and `|=` are operators of their own and end the list unread. `A | B | C` gives one flat
  // PatOr with the bars as leaves between the patterns; `| A` gives a PatOr with a single
  // alternative.
  while (in.peek_punct('|') && !in.peek_op("||") && !in.peek_op("|=")) {
    in.take_into(alt);
    TRY_REF(next, parse_pat_no_top_alt(in));
    alt.push(std::move(next));
  }
  return alt;
}

}  // namespace

// Pattern: `|`? PatternNoTopAlt (`|` PatternNoTopAlt)*
Result<Node> parse_pat(ParseStream& in) {
  ParseStream::DepthGuard guard(in);
  if (!guard.ok()) return in.depth_error();
  if (in.peek_punct('|') && !in.peek_op("||")) return pat_alternatives(in, nullptr);
  Result<Node> first = parse_pat_no_top_alt(in);
  // A pattern without alternatives is returned as it is, with no PatOr around it; an error takes
  // the same way out.
  if (!first || !(in.peek_punct('|') && !in.peek_op("||") && !in.peek_op("|="))) return first;
  return pat_alternatives(in, &*first);
}

// PatternNoTopAlt: PatternWithoutRange | RangePattern
Result<Node> parse_pat_no_top_alt(ParseStream& in) { return parse_pat_single(in, true); }

}  // namespace syntax
