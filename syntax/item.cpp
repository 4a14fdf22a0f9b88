// Items: functions and their signatures, type definitions, impls, traits,
// aliases, consts, statics, `use` trees, modules, extern crates and blocks,
// macro definitions and invocations.
#include <string>
#include <utility>

#include "syntax/parser.hpp"

namespace syntax {
namespace {

using K = NodeKind;

// Saves the read position of a stream and restores it on destruction, so a
// lookahead that steps over trees (attributes, one parameter) leaves the
// caller's stream where it was. It moves the position of a stream it was
// given as const, which is why it exists only for such lookaheads.
class PeekCursor {
 public:
  explicit PeekCursor(const ParseStream& in) : in_(const_cast<ParseStream&>(in)), saved_(in.pos()) {}
  ~PeekCursor() { in_.reset(saved_); }
  PeekCursor(const PeekCursor&) = delete;
  PeekCursor& operator=(const PeekCursor&) = delete;
  ParseStream& stream() { return in_; }

 private:
  ParseStream& in_;
  size_t saved_;
};

bool ident_at(const ParseStream& in, size_t n, std::string_view text) { return in.peek_ident_at(n, text); }

bool non_keyword_ident_at(const ParseStream& in, size_t n) {
  const Token* t = in.peek_tree(n);
  return t && t->is_ident() && !is_keyword(t->text);
}

// `::` as two trees at n, n+1.
bool path_sep_at(const ParseStream& in, size_t n) {
  const Token* a = in.peek_tree(n);
  const Token* b = in.peek_tree(n + 1);
  return a && b && a->is_punct(':') && a->joint() && b->is_punct(':');
}

// How many trees the lifetime at tree n takes: 2 for `'` ident, 1 for a
// `$l:lifetime` fragment (an invisible group holding just the two), else 0.
size_t lifetime_trees_at(const ParseStream& in, size_t n) {
  const Token* a = in.peek_tree(n);
  if (!a) return 0;
  if (a->is_open(Delimiter::None)) {
    // The group's contents follow its opening entry; nested groups of a
    // fragment passed on through another macro are looked through.
    const Token* end = a + a->match;
    while (a->is_open(Delimiter::None) && a < end) ++a;
    if (a + 1 >= end || !a->is_punct('\'') || !a->joint() || !a[1].is_ident()) return 0;
    for (a += 2; a < end; ++a)
      if (a->kind != TokenKind::Close) return 0;
    return 1;
  }
  const Token* b = in.peek_tree(n + 1);
  return b && a->is_punct('\'') && a->joint() && b->is_ident() ? 2 : 0;
}

void append_all(Node& n, std::vector<Node>& kids) {
  for (Node& k : kids) n.push(std::move(k));
}

// Attributes and visibility, read only when their first token stands next
// (most items have neither, and this skips the calls).
Result<std::vector<Node>> outer_attrs(ParseStream& in) {
  if (!in.peek_punct('#')) return std::vector<Node>{};
  return parse_outer_attrs(in);
}
Result<std::vector<Node>> inner_attrs(ParseStream& in) {
  const Token* bang = in.peek_token_at(1);
  if (!in.peek_punct('#') || !bang || !bang->is_punct('!')) return std::vector<Node>{};
  return parse_inner_attrs(in);
}
// A `$vis:vis` fragment that matched nothing arrives as an empty invisible
// group: an inherited visibility that keeps the group's two delimiters.
Result<Node> visibility(ParseStream& in) {
  const Token* t = in.peek_tree();
  if (t && t->is_open(Delimiter::None) && t->match == 1) {
    Node v(K::Visibility);
    in.take_tree_into(v);
    v.kids.erase(v.kids.begin() + 1);  // the Verbatim node of the empty contents
    return v;
  }
  if (!in.peek_ident("pub")) return Node(K::Visibility);
  return parse_visibility(in);
}

// Outer attributes, then a visibility (possibly empty), pushed onto `n`.
Status push_attrs_and_visibility(ParseStream& in, Node& n) {
  TRY_ASSIGN(std::vector<Node> attrs, outer_attrs(in));
  append_all(n, attrs);
  TRY_ASSIGN(Node vis, visibility(in));
  n.push(std::move(vis));
  return Status::Ok();
}

// An identifier that is not a keyword (raw identifiers included).
Status parse_name(ParseStream& in, Node& n) {
  const Token* t = in.peek_token();
  if (t && t->is_ident()) {
    if (is_keyword(t->text)) return in.error_at_next("expected identifier, found keyword `" + t->text + "`");
    in.take_into(n);
    return Status::Ok();
  }
  return in.error("expected identifier");
}

// An identifier or `_` (the name of a const, the alias of a `use` or an
// extern crate).
Status parse_name_or_underscore(ParseStream& in, Node& n) {
  if (in.peek_ident("_")) {
    in.take_into(n);
    return Status::Ok();
  }
  return parse_name(in, n);
}

Status parse_semi(ParseStream& in, Node& n) {
  if (!in.peek_punct(';')) return in.error("expected `;`");
  in.take_into(n);
  return Status::Ok();
}

Status push_generics(ParseStream& in, Node& n) {
  TRY_ASSIGN(Node g, parse_generics(in));
  n.push(std::move(g));
  return Status::Ok();
}

// A where clause when `where` stands next; nothing otherwise.
Status push_where_if_any(ParseStream& in, Node& n) {
  if (!in.peek_ident("where")) return Status::Ok();
  TRY_ASSIGN(Node w, parse_where_clause(in));
  n.push(std::move(w));
  return Status::Ok();
}

// Whether tree n is a literal, or a `$lit:literal` fragment (an invisible
// group holding one literal, possibly within further such groups).
bool literal_at(const ParseStream& in, size_t n) {
  const Token* t = in.peek_tree(n);
  if (!t || !t->is_open(Delimiter::None)) return t && t->is_literal();
  // The group's contents follow its opening entry.
  const Token* end = t + t->match;
  while (t->is_open(Delimiter::None) && t < end) ++t;
  if (!t->is_literal()) return false;
  // Nothing but the closing delimiters of the groups after the literal.
  for (++t; t < end; ++t)
    if (t->kind != TokenKind::Close) return false;
  return true;
}

// Whether the qualifiers of a function start at tree n: any of `const`,
// `async`, `unsafe`, `safe`, `extern` literal? in that order, then `fn`. At
// most six trees are examined.
bool fn_start_at(const ParseStream& in, size_t n) {
  if (ident_at(in, n, "const")) ++n;
  if (ident_at(in, n, "async")) ++n;
  if (ident_at(in, n, "unsafe") || ident_at(in, n, "safe")) ++n;
  if (ident_at(in, n, "extern")) {
    ++n;
    if (literal_at(in, n)) ++n;
  }
  return ident_at(in, n, "fn");
}

// Abi: `extern` string-literal?
Node parse_item_abi(ParseStream& in) {
  Node abi(K::Abi);
  in.take_into(abi);
  const Token* t = in.peek_token();
  if (t && t->is_literal() && is_string_literal(t->text)) in.take_into(abi);
  return abi;
}

// Whether a receiver starts here: `self`, `mut self`, `&self`, `&mut self`,
// `&'a self`, `&'a mut self` (never `self::path`).
bool peek_receiver(const ParseStream& in) {
  size_t n = 0;
  if (in.peek_punct_at(0, '&')) {
    n = 1;
    n += lifetime_trees_at(in, n);
    if (ident_at(in, n, "mut")) ++n;
    return ident_at(in, n, "self") && !path_sep_at(in, n + 1);
  }
  if (ident_at(in, 0, "mut")) n = 1;
  return ident_at(in, n, "self") && !path_sep_at(in, n + 1);
}

// Whether the parameter starting here has no `:` of its own before the next
// `,` at its level: then it cannot be `pattern: Type`, and it is read as an
// anonymous parameter, a type alone (trait methods of edition 2015). Scans
// the parameter's trees once.
bool anonymous_param(const ParseStream& in) {
  PeekCursor cur(in);
  ParseStream& s = cur.stream();
  while (const Token* t = s.peek_tree()) {
    if (t->is_punct(',')) break;
    if (t->is_punct(':')) {
      if (!t->joint()) return false;
      const Token* u = s.peek_tree(1);
      if (!u || !u->is_punct(':')) return false;
      s.reset(s.pos() + 2);  // `::`
      continue;
    }
    s.reset(s.pos() + (t->is_open() ? t->match + 1 : 1));
  }
  return true;
}

// The `...` of a variadic parameter and the comma after it, if any (the
// variadic part is last and holds its own comma).
Result<Node> finish_variadic(ParseStream& in, Node v) {
  v.kind = K::Variadic;
  TRY(in.expect_op(v, "...", "`...`"));
  if (in.peek_punct(',')) in.take_into(v);
  return v;
}

// FnParam: Receiver | FnArgTyped | Variadic
Result<Node> parse_fn_param(ParseStream& in) {
  TRY_ASSIGN(std::vector<Node> attrs, outer_attrs(in));
  if (in.peek_op("...")) {
    Node v(K::Variadic);
    append_all(v, attrs);
    return finish_variadic(in, std::move(v));
  }
  if (peek_receiver(in)) {
    Node r(K::Receiver);
    append_all(r, attrs);
    bool by_ref = in.peek_punct('&');
    if (by_ref) {
      in.take_into(r);
      if (in.peek_lifetime()) {
        TRY_ASSIGN(Node lt, parse_lifetime(in));
        r.push(std::move(lt));
      }
    }
    if (in.peek_ident("mut")) in.take_into(r);
    in.take_into(r);  // `self`
    if (!by_ref && in.peek_punct(':') && !in.peek_op("::")) {
      in.take_into(r);
      TRY_ASSIGN(Node ty, parse_type(in));
      r.push(std::move(ty));
    }
    return r;
  }
  Node a(K::FnArgTyped);
  append_all(a, attrs);
  if (anonymous_param(in)) {
    TRY_ASSIGN(Node ty, parse_type(in));
    a.push(std::move(ty));
    return a;
  }
  TRY_ASSIGN(Node pat, parse_pat_no_top_alt(in));
  a.push(std::move(pat));
  TRY(in.expect_punct(a, ':'));
  if (in.peek_op("...")) return finish_variadic(in, std::move(a));
  TRY_ASSIGN(Node ty, parse_type(in));
  a.push(std::move(ty));
  return a;
}

// FunctionBody: Block | `;` (bodiless functions of traits and extern blocks)
Status parse_fn_body_or_semi(ParseStream& in, Node& n) {
  if (in.peek_punct(';')) return parse_semi(in, n);
  const Token* t = in.peek_token();
  if (!t || !t->is_open(Delimiter::Brace)) return in.error("expected curly braces or `;`");
  TRY_ASSIGN(Node body, parse_block(in));
  n.push(std::move(body));
  return Status::Ok();
}

// Function: Signature (Block | `;`). An ItemFn when it has a body, else an
// ImplItemFn; `assoc` makes every function an ImplItemFn.
SYNTAX_NOINLINE Result<Node> parse_fn_rest(ParseStream& in, Node n, bool assoc) {
  TRY_ASSIGN(Node sig, parse_signature(in));
  n.push(std::move(sig));
  TRY(parse_fn_body_or_semi(in, n));
  bool has_body = n.kids.back().is(K::Block);
  n.kind = (assoc || !has_body) ? K::ImplItemFn : K::ItemFn;
  return n;
}

// StructFields: `{` (Field `,`)* `}` where Field is attrs, visibility, IDENT `:` Type
// TupleFields:  `(` (Field `,`)* `)` where Field is attrs, visibility, Type
Status parse_fields(ParseStream& in, Node& owner, bool named) {
  TRY_ASSIGN(auto g, named ? in.enter_group(owner, Delimiter::Brace, "expected curly braces")
                           : in.enter_group(owner, Delimiter::Parenthesis, "expected parentheses"));
  ParseStream& c = g.content;
  while (!c.is_empty()) {
    Node f(K::Field);
    TRY(push_attrs_and_visibility(c, f));
    if (named) {
      TRY(parse_name(c, f));
      TRY(c.expect_punct(f, ':'));
    }
    TRY_ASSIGN(Node ty, parse_type(c));
    f.push(std::move(ty));
    owner.push(std::move(f));
    if (c.is_empty()) break;
    TRY(c.expect_punct(owner, ','));
  }
  g.close_group(owner);
  return Status::Ok();
}
Status parse_named_fields(ParseStream& in, Node& owner) { return parse_fields(in, owner, true); }
Status parse_tuple_fields(ParseStream& in, Node& owner) { return parse_fields(in, owner, false); }

// Struct: `struct` IDENT GenericParams? (WhereClause? (`{`...`}` | `;`) | `(`...`)` WhereClause? `;`)
SYNTAX_NOINLINE Status parse_struct_rest(ParseStream& in, Node& n) {
  in.take_into(n);  // `struct`
  TRY(parse_name(in, n));
  TRY(push_generics(in, n));
  if (in.peek_group(Delimiter::Parenthesis)) {
    TRY(parse_tuple_fields(in, n));
    TRY(push_where_if_any(in, n));
    return parse_semi(in, n);
  }
  TRY(push_where_if_any(in, n));
  if (in.peek_punct(';')) return parse_semi(in, n);
  if (in.peek_group(Delimiter::Brace)) return parse_named_fields(in, n);
  Lookahead1 la(in);
  la.peek_ident("where", "`where`");
  la.peek_group(Delimiter::Brace, "`{`");
  la.peek_group(Delimiter::Parenthesis, "`(`");
  la.peek_punct(';', "`;`");
  return la.error();
}

// Union: `union` IDENT GenericParams? WhereClause? `{`...`}`
SYNTAX_NOINLINE Status parse_union_rest(ParseStream& in, Node& n) {
  in.take_into(n);  // `union`
  TRY(parse_name(in, n));
  TRY(push_generics(in, n));
  TRY(push_where_if_any(in, n));
  return parse_named_fields(in, n);
}

// Enumeration: `enum` IDENT GenericParams? WhereClause? `{` EnumVariants? `}`
SYNTAX_NOINLINE Status parse_enum_rest(ParseStream& in, Node& n) {
  in.take_into(n);  // `enum`
  TRY(parse_name(in, n));
  TRY(push_generics(in, n));
  TRY(push_where_if_any(in, n));
  TRY_ASSIGN(auto g, in.enter_group(n, Delimiter::Brace, "expected curly braces"));
  ParseStream& c = g.content;
  while (!c.is_empty()) {
    // EnumVariant: OuterAttribute* Visibility? IDENT (fields)? (`=` Expression)?
    Node v(K::Variant);
    TRY(push_attrs_and_visibility(c, v));
    TRY(parse_name(c, v));
    if (c.peek_group(Delimiter::Brace)) {
      TRY(parse_named_fields(c, v));
    } else if (c.peek_group(Delimiter::Parenthesis)) {
      TRY(parse_tuple_fields(c, v));
    }
    if (c.peek_punct('=') && !c.peek_op("==") && !c.peek_op("=>")) {
      c.take_into(v);
      TRY_ASSIGN(Node e, parse_expr(c));
      v.push(std::move(e));
    }
    n.push(std::move(v));
    if (c.is_empty()) break;
    TRY(c.expect_punct(n, ','));
  }
  g.close_group(n);
  return Status::Ok();
}

// Where an item stands: which kinds are allowed there. Associated items in
// impls and traits (functions are always ImplItemFn there), foreign items in
// extern blocks, or any item.
enum class ItemPlace : uint8_t { Module, Impl, Trait, Foreign };
Result<Node> parse_any_item(ParseStream& in, ItemPlace place);

// AssociatedItems / ExternalItems / a module's items: `{` InnerAttribute* Item* `}`
Status parse_item_block(ParseStream& in, Node& n, ItemPlace place,
                        std::string_view missing_msg = "expected curly braces") {
  TRY_REF(g, in.enter_group(n, Delimiter::Brace, missing_msg));
  ParseStream& c = g.content;
  TRY_REF(inner, inner_attrs(c));
  append_all(n, inner);
  while (!c.is_empty()) {
    TRY_REF(item, parse_any_item(c, place));
    n.push(std::move(item));
  }
  g.close_group(n);
  return Status::Ok();
}

// Whether `<` after `impl` opens generic parameters rather than a qualified
// path type `<T as Tr>::X`.
bool impl_generics_follow(const ParseStream& in) {
  if (!in.peek_punct_at(0, '<')) return false;
  if (in.peek_punct_at(1, '>') || in.peek_punct_at(1, '#') || lifetime_trees_at(in, 1) || ident_at(in, 1, "const"))
    return true;
  if (!non_keyword_ident_at(in, 1)) return false;
  return in.peek_punct_at(2, '>') || in.peek_punct_at(2, ',') || in.peek_punct_at(2, ':') ||
         in.peek_punct_at(2, '=');
}

// The trait of `impl Trait for Type`, read as a type: a TypePath gives its
// Path. A trait given as a `$p:path` (or `$t:ty`) fragment is a TypeGroup;
// it gives the Path inside with the group's delimiters kept in place
// (Open(None) segments Close(None)). The groups nest at most as deep as the
// type parser allows.
Result<Node> type_to_trait_path(Node ty) {
  if (ty.is(K::TypePath) && ty.kids.size() == 1 && ty.kids[0].is(K::Path)) return std::move(ty.kids[0]);
  if (!ty.is(K::TypeGroup)) return Error(ty.span(), "expected a trait path before `for`");
  Span at = ty.span();
  Node path(K::Path);
  for (Node& k : ty.kids) {
    if (k.is_leaf()) {
      path.push(std::move(k));
      continue;
    }
    auto inner = type_to_trait_path(std::move(k));
    if (!inner) return Error(at, "expected a trait path before `for`");
    for (Node& p : inner->kids) path.push(std::move(p));
  }
  return path;
}

// Implementation: `unsafe`? `impl` GenericParams? `const`? `!`? TypePath `for` Type WhereClause? `{`...`}`
//               | `unsafe`? `impl` GenericParams? Type WhereClause? `{`...`}`
SYNTAX_NOINLINE Status parse_impl_rest(ParseStream& in, Node& n) {
  in.take_into(n);  // `impl`
  if (impl_generics_follow(in)) {
    TRY(push_generics(in, n));
  } else {
    n.push(Node(K::Generics));
  }
  if (in.peek_ident("const") && !in.peek_group(Delimiter::Brace)) in.take_into(n);
  bool negative = false;
  // `impl ! {` is an inherent impl of the never type, not a negative impl.
  const Token* after = in.peek_token_at(1);
  bool never_self = after && (after->is_open(Delimiter::Brace) || after->is_ident("where"));
  if (in.peek_punct('!') && !never_self) {
    in.take_into(n);
    negative = true;
  }
  TRY_ASSIGN(Node first, parse_type(in));
  if (in.peek_ident("for")) {
    TRY_ASSIGN(Node trait_path, type_to_trait_path(std::move(first)));
    n.push(std::move(trait_path));
    in.take_into(n);  // `for`
    TRY_ASSIGN(Node self_ty, parse_type(in));
    n.push(std::move(self_ty));
  } else {
    if (negative) return in.error("expected `for`");
    n.push(std::move(first));
  }
  TRY(push_where_if_any(in, n));
  return parse_item_block(in, n, ItemPlace::Impl);
}

// (`:` TypeParamBounds?)? after the name of a trait or a type alias. The
// bounds are absent when `where` or what `bounds_end` accepts follows the `:`.
Status push_colon_bounds_if_any(ParseStream& in, Node& n, bool (*bounds_end)(const ParseStream&)) {
  if (!in.peek_punct(':') || in.peek_op("::")) return Status::Ok();
  in.take_into(n);
  if (in.peek_ident("where") || bounds_end(in)) return Status::Ok();
  TRY_ASSIGN(Node b, parse_bounds(in));
  n.push(std::move(b));
  return Status::Ok();
}

// Trait: `unsafe`? `auto`? `trait` IDENT GenericParams? (`:` TypeParamBounds?)? WhereClause? `{`...`}`
// TraitAlias: `trait` IDENT GenericParams? `=` TypeParamBounds WhereClause? `;`
SYNTAX_NOINLINE Status parse_trait_rest(ParseStream& in, Node& n) {
  in.take_into(n);  // `trait`
  TRY(parse_name(in, n));
  TRY(push_generics(in, n));
  if (in.peek_punct('=') && !in.peek_op("==")) {
    n.kind = K::ItemTraitAlias;
    in.take_into(n);
    TRY_ASSIGN(Node b, parse_bounds(in));
    n.push(std::move(b));
    TRY(push_where_if_any(in, n));
    return parse_semi(in, n);
  }
  TRY(push_colon_bounds_if_any(in, n, [](const ParseStream& s) { return s.peek_group(Delimiter::Brace); }));
  TRY(push_where_if_any(in, n));
  return parse_item_block(in, n, ItemPlace::Trait);
}

// TypeAlias: `type` IDENT GenericParams? (`:` TypeParamBounds?)? WhereClause? (`=` Type WhereClause?)? `;`
SYNTAX_NOINLINE Status parse_type_alias_rest(ParseStream& in, Node& n) {
  in.take_into(n);  // `type`
  TRY(parse_name(in, n));
  TRY(push_generics(in, n));
  TRY(push_colon_bounds_if_any(
      in, n, [](const ParseStream& s) { return s.peek_punct('=') || s.peek_punct(';'); }));
  TRY(push_where_if_any(in, n));
  if (in.peek_punct('=')) {
    in.take_into(n);
    TRY_ASSIGN(Node ty, parse_type(in));
    n.push(std::move(ty));
    TRY(push_where_if_any(in, n));
  }
  return parse_semi(in, n);
}

// `=` Expression, when `=` stands next (the value of a const or static).
Status push_init_if_any(ParseStream& in, Node& n) {
  if (!in.peek_punct('=')) return Status::Ok();
  in.take_into(n);
  TRY_ASSIGN(Node e, parse_expr(in));
  n.push(std::move(e));
  return Status::Ok();
}

// ConstantItem: `const` (IDENT | `_`) GenericParams? `:` Type (`=` Expression)? `;`
SYNTAX_NOINLINE Status parse_const_rest(ParseStream& in, Node& n) {
  in.take_into(n);  // `const`
  TRY(parse_name_or_underscore(in, n));
  if (in.peek_punct('<')) TRY(push_generics(in, n));
  TRY(in.expect_punct(n, ':'));
  TRY_ASSIGN(Node ty, parse_type(in));
  n.push(std::move(ty));
  TRY(push_init_if_any(in, n));
  TRY(push_where_if_any(in, n));
  return parse_semi(in, n);
}

// StaticItem: (`safe` | `unsafe`)? `static` `mut`? IDENT `:` Type (`=` Expression)? `;`
SYNTAX_NOINLINE Status parse_static_rest(ParseStream& in, Node& n) {
  if (in.peek_ident("safe") || in.peek_ident("unsafe")) in.take_into(n);
  in.take_into(n);  // `static`
  if (in.peek_ident("mut")) in.take_into(n);
  TRY(parse_name(in, n));
  TRY(in.expect_punct(n, ':'));
  TRY_ASSIGN(Node ty, parse_type(in));
  n.push(std::move(ty));
  TRY(push_init_if_any(in, n));
  return parse_semi(in, n);
}

// UseTree: (SimplePath? `::`)? (`*` | `{` (UseTree `,`)* `}`) | SimplePath (`as` (IDENT | `_`))?
SYNTAX_NOINLINE Result<Node> parse_use_tree(ParseStream& in) {
  ParseStream::DepthGuard guard(in);
  if (!guard.ok()) return in.depth_error();
  Node t(K::UseTree);
  if (in.peek_op("::")) TRY(in.expect_op(t, "::", "`::`"));
  while (true) {
    if (in.peek_punct('*')) {
      in.take_into(t);
      return t;
    }
    if (in.peek_group(Delimiter::Brace)) {
      TRY_ASSIGN(auto g, in.enter_group(t, Delimiter::Brace, "expected curly braces"));
      ParseStream& c = g.content;
      while (!c.is_empty()) {
        TRY_ASSIGN(Node sub, parse_use_tree(c));
        t.push(std::move(sub));
        if (c.is_empty()) break;
        TRY(c.expect_punct(t, ','));
      }
      g.close_group(t);
      return t;
    }
    const Token* id = in.peek_token();
    if (!id || !id->is_ident()) {
      Lookahead1 la(in);
      la.check(false, "identifier");
      la.peek_punct('*', "`*`");
      la.peek_group(Delimiter::Brace, "`{`");
      return la.error();
    }
    bool path_kw = id->text == "self" || id->text == "super" || id->text == "crate" || id->text == "Self";
    if (!path_kw) {
      TRY(parse_name(in, t));
    } else {
      in.take_into(t);
    }
    if (in.peek_op("::")) {
      TRY(in.expect_op(t, "::", "`::`"));
      continue;
    }
    if (in.peek_ident("as")) {
      in.take_into(t);
      TRY(parse_name_or_underscore(in, t));
    }
    return t;
  }
}

// MacroInvocationSemi / MacroRulesDefinition: SimplePath `!` IDENT? DelimTokenTree `;`?
SYNTAX_NOINLINE Status parse_macro_rest(ParseStream& in, Node& n) {
  TRY_ASSIGN(Node path, parse_path(in, PathStyle::Mod));
  bool rules = path.kids.size() == 1 && path.kids[0].is(K::PathSegment) && path.kids[0].kids.size() == 1 &&
               path.kids[0].kids[0].is_ident("macro_rules");
  n.push(std::move(path));
  if (!in.peek_punct('!') || in.peek_op("!=")) return in.error("expected `!`");
  in.take_into(n);
  if (rules) TRY(parse_name(in, n));
  const Token* t = in.peek_tree();
  if (!t || !t->is_open() || t->delim == Delimiter::None) {
    Lookahead1 la(in);
    la.check(false, "`(`");
    la.check(false, "`[`");
    la.check(false, "`{`");
    return la.error();
  }
  bool brace = t->delim == Delimiter::Brace;
  in.take_tree_into(n);
  if (!brace) return parse_semi(in, n);
  return Status::Ok();
}

// MacroItem 2.0: `macro` IDENT (`(`...`)`)? `{`...`}`
SYNTAX_NOINLINE Status parse_macro2_rest(ParseStream& in, Node& n) {
  in.take_into(n);  // `macro`
  TRY(parse_name(in, n));
  if (in.peek_group(Delimiter::Parenthesis)) in.take_tree_into(n);
  if (!in.peek_group(Delimiter::Brace)) return in.error("expected curly braces");
  in.take_tree_into(n);
  return Status::Ok();
}

// Module: `mod` IDENT (`;` | `{` InnerAttribute* Item* `}`)
SYNTAX_NOINLINE Status parse_mod_rest(ParseStream& in, Node& n) {
  in.take_into(n);  // `mod`
  TRY(parse_name(in, n));
  if (in.peek_punct(';')) return parse_semi(in, n);
  return parse_item_block(in, n, ItemPlace::Module, "expected `;` or curly braces");
}

// ExternCrate: `extern` `crate` (IDENT | `self`) (`as` (IDENT | `_`))? `;`
SYNTAX_NOINLINE Status parse_extern_crate_rest(ParseStream& in, Node& n) {
  in.take_into(n);  // `extern`
  in.take_into(n);  // `crate`
  if (in.peek_ident("self")) {
    in.take_into(n);
  } else {
    TRY(parse_name(in, n));
  }
  if (in.peek_ident("as")) {
    in.take_into(n);
    TRY(parse_name_or_underscore(in, n));
  }
  return parse_semi(in, n);
}

// ExternBlock: `unsafe`? `extern` Abi? `{` InnerAttribute* ExternalItem* `}`
SYNTAX_NOINLINE Status parse_foreign_mod_rest(ParseStream& in, Node& n) {
  if (in.peek_ident("unsafe")) in.take_into(n);
  in.take_into(n);  // `extern`
  const Token* t = in.peek_token();
  if (t && t->is_literal()) in.take_into(n);
  return parse_item_block(in, n, ItemPlace::Foreign);
}

// Contextual keywords that start items: `union Name`, `auto trait`,
// `default` before an item, `safe` before a foreign fn or static,
// `macro_rules!`.
bool union_start_at(const ParseStream& in, size_t n) {
  return ident_at(in, n, "union") && non_keyword_ident_at(in, n + 1);
}
bool auto_trait_at(const ParseStream& in, size_t n) {
  return ident_at(in, n, "auto") && ident_at(in, n + 1, "trait");
}
bool default_start_at(const ParseStream& in, size_t n) {
  if (!ident_at(in, n, "default")) return false;
  ++n;
  return ident_at(in, n, "impl") || ident_at(in, n, "type") || fn_start_at(in, n) ||
         (ident_at(in, n, "unsafe") && ident_at(in, n + 1, "impl")) ||
         (ident_at(in, n, "const") && (non_keyword_ident_at(in, n + 1) || ident_at(in, n + 1, "_")));
}

// Whether the next item is a macro invocation: a path that is not a keyword
// or a contextual item start.
bool macro_start(const ParseStream& in) {
  if (in.peek_op("::")) return true;
  const Token* t = in.peek_tree();
  if (!t || !t->is_ident()) return false;
  if (t->text == "self" || t->text == "super" || t->text == "crate") return path_sep_at(in, 1);
  if (is_keyword(t->text)) return false;
  if (union_start_at(in, 0) || auto_trait_at(in, 0) || default_start_at(in, 0)) return false;
  if (t->text == "safe" && (fn_start_at(in, 0) || ident_at(in, 1, "static"))) return false;
  return true;
}

// An item after its attributes and visibility (already in `n`).

// `use` UseTree `;`
SYNTAX_NOINLINE Status parse_use_rest(ParseStream& in, Node& n) {
  in.take_into(n);
  TRY_REF(tree, parse_use_tree(in));
  n.push(std::move(tree));
  return parse_semi(in, n);
}

// The kind of the item standing next and the function that reads it after
// its attributes and visibility, or null; takes the keywords that only
// mark the kind (`const` of a const trait or impl, `unsafe`, `auto`).
using ItemRest = Status (*)(ParseStream&, Node&);
ItemRest item_kind(ParseStream& in, Node& n, bool assoc) {
  // `const trait` (const traits, unstable).
  if (in.peek_ident("const") && (ident_at(in, 1, "trait") || (ident_at(in, 1, "unsafe") && ident_at(in, 2, "trait")))) {
    n.kind = K::ItemTrait;
    in.take_into(n);
    if (in.peek_ident("unsafe")) in.take_into(n);
    return parse_trait_rest;
  }
  if (in.peek_ident("const") && !fn_start_at(in, 0) && !ident_at(in, 1, "impl")) {
    n.kind = K::ItemConst;
    return parse_const_rest;
  }
  if (in.peek_ident("type")) {
    n.kind = K::ItemType;
    return parse_type_alias_rest;
  }
  if (in.peek_ident("static") || ((in.peek_ident("safe") || in.peek_ident("unsafe")) && ident_at(in, 1, "static"))) {
    n.kind = K::ItemStatic;
    return parse_static_rest;
  }
  if (assoc) return nullptr;
  // `const impl` (const trait impls, unstable).
  bool const_impl = in.peek_ident("const") && ident_at(in, 1, "impl");
  if ((in.peek_ident("unsafe") && ident_at(in, 1, "impl")) || in.peek_ident("impl") || const_impl) {
    n.kind = K::ItemImpl;
    if (const_impl) in.take_into(n);
    if (in.peek_ident("unsafe")) in.take_into(n);
    return parse_impl_rest;
  }
  if (in.peek_ident("struct")) {
    n.kind = K::ItemStruct;
    return parse_struct_rest;
  }
  if (in.peek_ident("enum")) {
    n.kind = K::ItemEnum;
    return parse_enum_rest;
  }
  if (union_start_at(in, 0)) {
    n.kind = K::ItemUnion;
    return parse_union_rest;
  }
  if (in.peek_ident("trait") || auto_trait_at(in, 0) ||
      (in.peek_ident("unsafe") && (ident_at(in, 1, "trait") || auto_trait_at(in, 1)))) {
    n.kind = K::ItemTrait;
    if (in.peek_ident("unsafe")) in.take_into(n);
    if (in.peek_ident("auto")) in.take_into(n);
    return parse_trait_rest;
  }
  if (in.peek_ident("use")) {
    n.kind = K::ItemUse;
    return parse_use_rest;
  }
  if (in.peek_ident("mod")) {
    n.kind = K::ItemMod;
    return parse_mod_rest;
  }
  if (in.peek_ident("extern") && ident_at(in, 1, "crate")) {
    n.kind = K::ItemExternCrate;
    return parse_extern_crate_rest;
  }
  if (in.peek_ident("extern") || (in.peek_ident("unsafe") && ident_at(in, 1, "extern"))) {
    n.kind = K::ItemForeignMod;
    return parse_foreign_mod_rest;
  }
  if (in.peek_ident("macro") && non_keyword_ident_at(in, 1)) {
    n.kind = K::ItemMacro2;
    return parse_macro2_rest;
  }
  return nullptr;
}

// An item after its attributes and visibility (already in `n`).
SYNTAX_NOINLINE Result<Node> parse_item_rest(ParseStream& in, Node n, ItemPlace place) {
  bool assoc = place != ItemPlace::Module;
  // `default` (specialization) before an associated item or an impl.
  if (default_start_at(in, 0)) in.take_into(n);
  if (fn_start_at(in, 0)) return parse_fn_rest(in, std::move(n), assoc);
  ItemRest rest = item_kind(in, n, assoc);
  if (!rest) return in.error(place == ItemPlace::Module ? "expected an item" : "expected an associated item");
  TRY(rest(in, n));
  return n;
}

// Whether an invisible group standing next holds only a visibility (`pub`,
// `pub(...)`): a `$vis` fragment, the start of an item but not one.
bool visibility_fragment(const ParseStream& in) {
  PeekCursor cur(in);
  ParseStream& s = cur.stream();
  s.reset(s.pos() + 1);
  if (!s.peek_ident_at(0, "pub")) return false;
  const Token* next = s.peek_tree(1);
  if (next && next->is_open(Delimiter::Parenthesis)) next = s.peek_tree(2);
  return next && next->is_close() && next->delim == Delimiter::None;
}

// Whether an `$i:item` fragment stands next: an invisible group holding
// more than a visibility.
bool item_fragment_next(const ParseStream& in) {
  const Token* t = in.peek_tree();
  return t && t->is_open(Delimiter::None) && t->match > 1 && !visibility_fragment(in);
}

// An `$i:item` fragment after the outer attributes `attrs` written before
// it: an ItemGroup of those attributes and the group's delimiters around
// the item it holds.
SYNTAX_NOINLINE Result<Node> parse_item_fragment(ParseStream& in, ItemPlace place, std::vector<Node> attrs) {
  Node g(K::ItemGroup);
  append_all(g, attrs);
  TRY_ASSIGN(auto grp, in.enter_group(g, Delimiter::None, "expected an item"));
  TRY_ASSIGN(Node item, parse_any_item(grp.content, place));
  g.push(std::move(item));
  grp.close_group(g);
  return g;
}

// Whether a `$p:path` fragment naming a macro stands next: an invisible
// group followed by `!` (an item fragment is never followed by one).
bool macro_path_fragment_next(const ParseStream& in) {
  const Token* t = in.peek_tree();
  const Token* bang = in.peek_tree(1);
  if (!t || !t->is_open(Delimiter::None) || !bang || !bang->is_punct('!')) return false;
  const Token* after = in.peek_tree(2);
  return !(bang->joint() && after && after->is_punct('='));
}

// Attributes, then either a macro invocation or a visibility and the item;
// or an item fragment of a declarative macro.
Result<Node> parse_any_item(ParseStream& in, ItemPlace place) {
  ParseStream::DepthGuard guard(in);
  if (!guard.ok()) return in.depth_error();
  Node n(K::ItemVerbatim);
  TRY_REF(attrs, outer_attrs(in));
  if (macro_path_fragment_next(in)) {
    append_all(n, attrs);
    n.kind = K::ItemMacro;
    TRY(parse_macro_rest(in, n));
    return n;
  }
  if (item_fragment_next(in)) return parse_item_fragment(in, place, std::move(attrs));
  append_all(n, attrs);
  if (macro_start(in)) {
    n.kind = K::ItemMacro;
    TRY(parse_macro_rest(in, n));
    return n;
  }
  TRY_REF(vis, visibility(in));
  bool has_vis = false;
  for (const Node& k : vis.kids)
    has_vis |= !(k.is_leaf() && (k.tok.is_open(Delimiter::None) || (k.tok.is_close() && k.tok.delim == Delimiter::None)));
  n.push(std::move(vis));
  if (has_vis && macro_start(in)) return in.error_at_next("macro invocations cannot have a visibility");
  return parse_item_rest(in, std::move(n), place);
}

}  // namespace

// Item: OuterAttribute* (Visibility? VisItem | MacroItem)
Result<Node> parse_item(ParseStream& in) { return parse_any_item(in, ItemPlace::Module); }

bool peek_item_start(const ParseStream& in) {
  PeekCursor cur(in);
  ParseStream& s = cur.stream();
  // Step over outer attributes (`#` and a bracket group each) and empty
  // invisible groups (an empty `$vis`), and into other invisible groups: the
  // tests below then read tree positions inside the group (an `$i:item`,
  // `$vis` or expression fragment is told by its own tokens), never the
  // group's first token with the trees after the group.
  while (true) {
    const Token* t = s.peek_tree();
    if (t && t->is_open(Delimiter::None)) {
      s.reset(s.pos() + (t->match == 1 ? 2 : 1));
    } else if (s.peek_punct_at(0, '#') && s.peek_tree(1) && s.peek_tree(1)->is_open(Delimiter::Bracket)) {
      s.take();
      s.reset(s.pos() + s.peek_tree()->match + 1);
    } else {
      break;
    }
  }
  const Token* t = s.peek_tree();
  if (!t || !t->is_ident()) return false;
  const std::string& w = t->text;
  if (w == "pub" || w == "fn" || w == "struct" || w == "enum" || w == "use" || w == "mod" || w == "trait" ||
      w == "impl" || w == "type" || w == "extern")
    return true;
  const Token* next = s.peek_tree(1);
  bool brace_next = next && next->is_open(Delimiter::Brace);
  // `const {` is a const block and `const ||` a closure.
  if (w == "const")
    return fn_start_at(s, 0) || non_keyword_ident_at(s, 1) || ident_at(s, 1, "_") || ident_at(s, 1, "trait") ||
           ident_at(s, 1, "unsafe") || ident_at(s, 1, "impl");
  // `unsafe {` is an unsafe block.
  if (w == "unsafe") return !brace_next && next != nullptr;
  // `async {`, `async move {` and `async ||` are expressions.
  if (w == "async" || w == "safe") return fn_start_at(s, 0) || (w == "safe" && ident_at(s, 1, "static"));
  // `static ||` and `static move ||` are closures.
  if (w == "static") return ident_at(s, 1, "mut") || non_keyword_ident_at(s, 1);
  if (w == "union") return union_start_at(s, 0);
  if (w == "auto") return auto_trait_at(s, 0);
  if (w == "default") return default_start_at(s, 0);
  if (w == "macro_rules") return s.peek_punct_at(1, '!') && non_keyword_ident_at(s, 2);
  if (w == "macro") return non_keyword_ident_at(s, 1);
  return false;
}

// Items until the stream ends.
Result<std::vector<Node>> parse_items(ParseStream& in) {
  std::vector<Node> items;
  while (!in.is_empty()) {
    TRY_ASSIGN(Node item, parse_item(in));
    items.push_back(std::move(item));
  }
  return items;
}

// Function: OuterAttribute* Visibility? FunctionQualifiers `fn` IDENT ... BlockExpression
Result<Node> parse_item_fn(ParseStream& in) {
  ParseStream::DepthGuard guard(in);
  if (!guard.ok()) return in.depth_error();
  Node n(K::ItemFn);
  TRY(push_attrs_and_visibility(in, n));
  TRY_ASSIGN(Node sig, parse_signature(in));
  n.push(std::move(sig));
  const Token* t = in.peek_token();
  if (!t || !t->is_open(Delimiter::Brace)) return in.error("expected curly braces");
  TRY_ASSIGN(Node body, parse_block(in));
  n.push(std::move(body));
  return n;
}

// FunctionQualifiers `fn` IDENT GenericParams? `(` FunctionParameters? `)` FunctionReturnType? WhereClause?
Result<Node> parse_signature(ParseStream& in) {
  Node sig(K::Signature);
  if (in.peek_ident("const")) in.take_into(sig);
  if (in.peek_ident("async")) in.take_into(sig);
  if (in.peek_ident("unsafe")) {
    in.take_into(sig);
  } else if (in.peek_ident("safe") && (ident_at(in, 1, "fn") || ident_at(in, 1, "extern"))) {
    in.take_into(sig);
  }
  if (in.peek_ident("extern")) sig.push(parse_item_abi(in));
  if (!in.peek_ident("fn")) return in.error("expected `fn`");
  in.take_into(sig);
  TRY(parse_name(in, sig));
  TRY(push_generics(in, sig));
  TRY_ASSIGN(auto g, in.enter_group(sig, Delimiter::Parenthesis, "expected parentheses"));
  ParseStream& p = g.content;
  while (!p.is_empty()) {
    TRY_ASSIGN(Node param, parse_fn_param(p));
    bool variadic = param.is(K::Variadic);
    sig.push(std::move(param));
    // The variadic part is last and holds its own comma.
    if (variadic || p.is_empty()) break;
    TRY(p.expect_punct(sig, ','));
  }
  g.close_group(sig);
  TRY_ASSIGN(Node ret, parse_return_type(in));
  sig.push(std::move(ret));
  TRY_ASSIGN(Node where, parse_where_clause(in));
  sig.push(std::move(where));
  return sig;
}

SignatureParts signature_parts(const Node& sig) {
  SignatureParts parts;
  bool in_params = false;
  for (size_t i = 0; i < sig.kids.size(); ++i) {
    const Node& k = sig.kids[i];
    if (in_params) {
      if (k.is_leaf() && k.tok.is_close()) {
        parts.params_close = i;
        in_params = false;
      } else if (k.is(K::Receiver) || k.is(K::FnArgTyped) || k.is(K::Variadic)) {
        parts.params.push_back(&k);
      }
      continue;
    }
    if (k.is_leaf()) {
      const Token& t = k.tok;
      if (t.is_open(Delimiter::Parenthesis)) {
        parts.params_open = i;
        in_params = true;
      } else if (!parts.fn_kw) {
        if (t.is_ident("const")) parts.const_kw = &k;
        else if (t.is_ident("async")) parts.async_kw = &k;
        else if (t.is_ident("unsafe") || t.is_ident("safe")) parts.unsafe_kw = &k;
        else if (t.is_ident("fn")) parts.fn_kw = &k;
      } else if (!parts.name && t.is_ident()) {
        parts.name = &k;
      }
      continue;
    }
    if (k.is(K::Abi)) parts.abi = &k;
    else if (k.is(K::Generics)) parts.generics = &k;
    else if (k.is(K::ReturnType)) parts.ret = &k;
    else if (k.is(K::WhereClause)) parts.where = &k;
    else if (k.is(K::NoneGroup) && parts.fn_kw && !parts.name) parts.name = &k;
  }
  return parts;
}

}  // namespace syntax
