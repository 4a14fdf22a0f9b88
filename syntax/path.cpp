// Paths, qualified self, generic arguments and lifetimes.
#include "syntax/path_internal.hpp"

namespace syntax {

namespace detail {

// `match` on an opening delimiter is the distance to its close, so 2 means exactly one token
// inside: the open at 0, the token at 1, the close at 2. An empty group has distance 1 and also
// yields true.
bool peek_multi_none_group(const ParseStream& in) {
  const Token* t = in.peek_tree();
  return t && t->is_open(Delimiter::None) && t->match != 2;
}

Status parse_ident(ParseStream& in, Node& n) {
  const Token* t = in.peek_token();
  // The group test comes first because a fragment such as `a::b` also begins with an identifier;
  // taking it as one name would lose the rest.
  if (t && t->is_ident() && !peek_multi_none_group(in)) {
    if (!is_keyword(t->text)) {
      in.take_into(n);
      return Status::Ok();
    }
    if (t->text != "true" && t->text != "false")
      return in.error_at_next("expected identifier, found keyword `" + t->text + "`");
  }
  return in.error("expected identifier");
}

bool is_path_keyword(std::string_view text) {
  return text == "self" || text == "super" || text == "crate" || text == "Self";
}

bool peek_path_start(const ParseStream& in, PathStyle style) {
  const Token* t = in.peek_token();
  if (!t) return false;
  if (t->is_ident()) return !is_keyword(t->text) || is_path_keyword(t->text);
  if (in.peek_op("::")) return true;
  return style != PathStyle::Mod && t->is_punct('<');
}

namespace {

// `::` standing before something a path can continue with.
bool peek_path_sep_then_segment(const ParseStream& in) {
  // `::` is two punctuation tokens, so offset 2 below is the first token after it.
  if (!in.peek_op("::")) return false;
  // A fragment after the `::` (an invisible group) may continue the path.
  const Token* g = in.peek_tree(2);
  if (g && g->is_open(Delimiter::None)) return true;
  const Token* t = in.peek_token_at(2);
  if (!t) return false;
  if (t->is_ident()) return !is_keyword(t->text) || is_path_keyword(t->text);
  // `::<`, `::{` and `::*` end up here, so the separator stays unread for whoever handles a
  // turbofish or a use tree.
  return false;
}

bool peek_turbofish(const ParseStream& in) {
  if (!in.peek_op("::")) return false;
  const Token* t = in.peek_token_at(2);
  return t && t->is_punct('<');
}

// An `=` that is not the start of `==` or `=>` (n tokens ahead, as
// peek_token_at counts).
bool single_punct_at(const ParseStream& in, size_t n, char c) {
  const Token* t = in.peek_token_at(n);
  if (!t || !t->is_punct(c) ) return false;
  if (!t->joint()) return true;
  const Token* u = in.peek_token_at(n + 1);
  // A joint successor matters only if it would form another operator. In `Item::Out` the first `:`
  // is followed by `:` and fails, while in `N=-1` the `=` is followed by `-` and still counts as
  // single.
  return !(u && u->kind == TokenKind::Punct && (u->punct == '=' || u->punct == ':' || u->punct == '>'));
}

// ParenthesizedArgs: `(` (Type `,`)* `)` (`->` TypeNoBounds)?
Status parse_paren_args(ParseStream& in, Node& seg) {
  Node args(NodeKind::ParenArgs);
  TRY_ASSIGN(auto g, in.enter_group(args, Delimiter::Parenthesis, "expected parentheses"));
  while (!g.content.is_empty()) {
    TRY_ASSIGN(Node ty, parse_type(g.content));
    args.push(std::move(ty));
    // The last type may omit its comma. After a trailing comma the loop condition ends the list
    // instead, so `(A, B)` and `(A, B,)` both parse.
    if (g.content.is_empty()) break;
    TRY(g.content.expect_punct(args, ','));
  }
  g.close_group(args);
  if (in.peek_op("->")) {
    Node ret(NodeKind::ReturnType);
    // One take for each token of `->`.
    in.take_into(ret);
    in.take_into(ret);
    // The no-bounds form leaves a following `+` to the enclosing bound list, as in `Fn() -> A +
    // Send`.
    TRY_ASSIGN(Node ty, parse_type_no_bounds(in));
    ret.push(std::move(ty));
    args.push(std::move(ret));
  }
  seg.push(std::move(args));
  return Status::Ok();
}

// QSelf: `<` Type (`as` TypePath)? `>` `::`
Status parse_qself(ParseStream& in, Node& path) {
  Node q(NodeKind::QSelf);
  in.take_into(q);  // `<`
  TRY_ASSIGN(Node ty, parse_type(in));
  q.push(std::move(ty));
  if (in.peek_ident("as")) {
    in.take_into(q);
    // Type style holds even when the outer path is an expression, so `<T as Into<U>>::into` needs
    // no turbofish inside the angle brackets.
    TRY_ASSIGN(Node tr, parse_path(in, PathStyle::Type));
    q.push(std::move(tr));
  }
  TRY(in.expect_punct(q, '>'));
  // The `::` is kept in the QSelf node, which lets parse_path go straight on to the first segment.
  TRY(in.expect_op(q, "::", "`::`"));
  path.push(std::move(q));
  return Status::Ok();
}

}  // namespace

Status parse_path_segment(ParseStream& in, Node& path, PathStyle style) {
  if (peek_multi_none_group(in)) {
    // A `$p:path` fragment: its segments continue this path.
    TRY_ASSIGN(auto g, in.enter_group(path, Delimiter::None, "expected identifier"));
    // The group is parsed as a whole path and its children are moved out, so `$p::new` with `$p`
    // holding `a::b` becomes one flat path of three segments. The closing delimiter is added after
    // them to keep the children in source order.
    TRY_ASSIGN(Node inner, parse_path(g.content, style));
    for (Node& k : inner.kids) path.push(std::move(k));
    g.close_group(path);
    return Status::Ok();
  }
  Node seg(NodeKind::PathSegment);
  const Token* t = in.peek_token();
  // Path keywords must be tested before parse_ident, which rejects every keyword.
  if (t && t->is_ident() && is_path_keyword(t->text)) {
    in.take_into(seg);
  } else {
    TRY(parse_ident(in, seg));
  }
  // In expression style a bare `<` is left unread, since `a < b` is a comparison; only `::<` opens
  // arguments. Mod style matches neither branch and reads no arguments.
  if (style == PathStyle::Expr) {
    if (peek_turbofish(in)) {
      in.take_into(seg);
      in.take_into(seg);
      TRY_ASSIGN(Node args, parse_generic_args(in));
      seg.push(std::move(args));
    }
  } else if (style == PathStyle::Type) {
    if (peek_turbofish(in)) {
      in.take_into(seg);
      in.take_into(seg);
      TRY_ASSIGN(Node args, parse_generic_args(in));
      seg.push(std::move(args));
    } else if (in.peek_punct('<') && !in.peek_op("<=")) {
      TRY_ASSIGN(Node args, parse_generic_args(in));
      seg.push(std::move(args));
    } else if (in.peek_group(Delimiter::Parenthesis)) {
      TRY(parse_paren_args(in, seg));
    }
  }
  path.push(std::move(seg));
  return Status::Ok();
}

Status parse_path_rest(ParseStream& in, Node& path, PathStyle style) {
  while (peek_path_sep_then_segment(in)) {
    in.take_into(path);
    in.take_into(path);
    TRY(parse_path_segment(in, path, style));
  }
  return Status::Ok();
}

// Whether the invisible group at `t` holds a const argument: a `$l:literal`
// or `$e:expr` fragment that is a literal, a negated literal or a block.
bool is_const_fragment(const Token* t) {
  // `t` must be an opening delimiter, because `match` is used as the distance to its close.
  const Token* end = t + t->match;
  const Token* f = t + 1;
  while (f < end && f->is_open(Delimiter::None)) ++f;
  // The close test catches an empty group nested in this one, where `f` stops on the inner close
  // before reaching `end`.
  if (f >= end || f->is_close()) return false;
  if (f->is_literal() || f->is_ident("true") || f->is_ident("false") || f->is_open(Delimiter::Brace)) return true;
  return f->is_punct('-') && f + 1 < end && f[1].is_literal();
}

bool peek_const_arg(const ParseStream& in) {
  const Token* g = in.peek_tree();
  // The answer for a group is final; a fragment holding a type goes on to the type parser.
  if (g && g->is_open(Delimiter::None)) return is_const_fragment(g);
  if (in.peek_literal() || in.peek_ident("true") || in.peek_ident("false")) return true;
  if (in.peek_group(Delimiter::Brace)) return true;
  if (in.peek_punct('-')) {
    const Token* t = in.peek_token_at(1);
    return t && t->is_literal();
  }
  return false;
}

// GenericArgsConst: BlockExpression | LiteralExpression | `-` LiteralExpression
Result<Node> parse_const_arg(ParseStream& in) {
  if (in.peek_group(Delimiter::None)) {
    // Every recursion passes through this guarded branch: the `-` case below calls back only when
    // an invisible group is next.
    ParseStream::DepthGuard guard(in);
    if (!guard.ok()) return in.depth_error();
    Node n(NodeKind::ExprGroup);
    TRY_ASSIGN(auto g, in.enter_group(n, Delimiter::None, "expected an expression"));
    TRY_ASSIGN(Node inner, parse_const_arg(g.content));
    n.push(std::move(inner));
    g.close_group(n);
    return n;
  }
  if (in.peek_group(Delimiter::Brace)) {
    TRY_ASSIGN(Node block, parse_block(in));
    Node e(NodeKind::ExprBlock);
    e.push(std::move(block));
    return e;
  }
  if (in.peek_punct('-')) {
    Node neg(NodeKind::ExprUnary);
    in.take_into(neg);
    if (in.peek_group(Delimiter::None)) {
      // `-$l` with a literal fragment.
      TRY_ASSIGN(Node operand, parse_const_arg(in));
      neg.push(std::move(operand));
      return neg;
    }
    Node lit(NodeKind::ExprLit);
    in.take_into(lit);
    neg.push(std::move(lit));
    return neg;
  }
  // Literals, `true` and `false` arrive here and are taken unchecked, which is why peek_const_arg
  // must hold before the call.
  Node lit(NodeKind::ExprLit);
  in.take_into(lit);
  return lit;
}

}  // namespace detail

using namespace detail;

// PathInExpression | TypePath | SimplePath, each with QualifiedPath forms
Result<Node> parse_path(ParseStream& in, PathStyle style) {
  ParseStream::DepthGuard guard(in);
  if (!guard.ok()) return in.depth_error();
  Node path(NodeKind::Path);
  // A `<` or `::` that opens a multi-token fragment is left alone here. parse_path_segment enters
  // the group and calls parse_path on its content, where the same tests then apply.
  if (style != PathStyle::Mod && in.peek_punct('<') && !peek_multi_none_group(in)) {
    TRY(parse_qself(in, path));
  } else if (in.peek_op("::") && !peek_multi_none_group(in)) {
    in.take_into(path);
    in.take_into(path);
  }
  TRY(parse_path_segment(in, path, style));
  TRY(parse_path_rest(in, path, style));
  return path;
}

// Lifetime: LIFETIME_OR_LABEL | `'static` | `'_` (raw `'r#a` too)
Result<Node> parse_lifetime(ParseStream& in) {
  ParseStream::DepthGuard guard(in);
  if (!guard.ok()) return in.depth_error();
  if (!in.peek_lifetime()) return in.error("expected lifetime");
  Node lt(NodeKind::Lifetime);
  if (in.peek_group(Delimiter::None)) {
    // A `$l:lifetime` fragment.
    TRY_ASSIGN(auto g, in.enter_group(lt, Delimiter::None, "expected lifetime"));
    TRY_ASSIGN(Node inner, parse_lifetime(g.content));
    // The inner lifetime's children are spliced in, so a fragment gives one Lifetime node with the
    // group's delimiters around the tokens, not a nested node.
    for (Node& k : inner.kids) lt.push(std::move(k));
    g.close_group(lt);
    return lt;
  }
  // A lifetime is two tokens, the quote and the name.
  in.take_into(lt);
  in.take_into(lt);
  return lt;
}

// GenericArgs: `<` (GenericArg `,`)* GenericArg? `>`
Result<Node> parse_generic_args(ParseStream& in) {
  ParseStream::DepthGuard guard(in);
  if (!guard.ok()) return in.depth_error();
  Node args(NodeKind::GenericArgs);
  TRY(in.expect_punct(args, '<'));
  // `<>` skips the loop and yields an empty list.
  while (!in.peek_punct('>')) {
    if (in.peek_lifetime()) {
      TRY_ASSIGN(Node lt, parse_lifetime(in));
      args.push(std::move(lt));
    } else if (peek_const_arg(in)) {
      TRY_ASSIGN(Node c, parse_const_arg(in));
      args.push(std::move(c));
    } else if (in.peek_non_keyword_ident() && !peek_multi_none_group(in) &&
               (single_punct_at(in, 1, '=') || single_punct_at(in, 1, ':') ||
                (in.peek_token_at(1) && in.peek_token_at(1)->is_punct('<')))) {
      // AssocBinding `Item = T`, `Item: Bound`, `Item<'a> = T`; or a type
      // path whose first segment carries generic arguments.
      Node binding(NodeKind::AssocBinding);
      // The name is consumed before the form is known. Bindings, bounds and plain types share this
      // prefix, so the node starts as an AssocBinding and is relabelled below if neither `=` nor
      // `:` follows.
      in.take_into(binding);
      if (in.peek_punct('<')) {
        TRY_ASSIGN(Node gen, parse_generic_args(in));
        binding.push(std::move(gen));
      }
      if (in.peek_punct('=') && !in.peek_op("==")) {
        in.take_into(binding);
        // The right side may be a constant, as in `N = 3`, or a type, as in `Item = u8`.
        if (peek_const_arg(in)) {
          TRY_ASSIGN(Node c, parse_const_arg(in));
          binding.push(std::move(c));
        } else {
          TRY_ASSIGN(Node ty, parse_type(in));
          binding.push(std::move(ty));
        }
        args.push(std::move(binding));
      } else if (in.peek_punct(':') && !in.peek_op("::")) {
        in.take_into(binding);
        TRY_ASSIGN(Node b, parse_bounds(in));
        binding.push(std::move(b));
        args.push(std::move(binding));
      } else {
        // For `Vec<u8>` the name and its arguments are already read when `,` or `>` comes next.
        // The node already has the shape of a segment, so changing its kind avoids parsing again;
        // any `::Name` after it is picked up by parse_path_rest.
        binding.kind = NodeKind::PathSegment;
        Node path(NodeKind::Path);
        path.push(std::move(binding));
        TRY(parse_path_rest(in, path, PathStyle::Type));
        TRY_ASSIGN(Node ty, finish_path_type(in, std::move(path), true));
        args.push(std::move(ty));
      }
    } else {
      TRY_ASSIGN(Node ty, parse_type(in));
      args.push(std::move(ty));
    }
    if (in.peek_punct('>')) break;
    Lookahead1 la(in);
    if (!la.peek_punct(',', "`,`")) {
      // The result is ignored, as `>` was ruled out just above; the call only adds `>` to the
      // expected tokens in the error.
      la.peek_punct('>', "`>`");
      return la.error();
    }
    in.take_into(args);
  }
  // Both ways out of the loop have seen `>` next, so it is taken without a check. Each nesting
  // level takes one `>`, so `Vec<Vec<u8>>` closes correctly.
  in.take_into(args);
  return args;
}

}  // namespace syntax
