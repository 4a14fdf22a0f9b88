// Parse functions of every syntax category. Each returns a node of the kind
// named in its comment (see syntax/kinds/*.def for the element layouts), or
// the error of the first token that does not fit. The implementations live in
// one source file per category: attr.cpp, path.cpp, generics.cpp, type.cpp,
// pat.cpp, expr.cpp, stmt.cpp, item.cpp.
#pragma once

#include <vector>

#include "syntax/error.hpp"
#include "syntax/parse.hpp"
#include "syntax/tree.hpp"

namespace syntax {

// --- attr.cpp: attributes and visibility ---------------------------------
// Outer attributes `#[...]`, as many as stand next.
Result<std::vector<Node>> parse_outer_attrs(ParseStream& in);
// Inner attributes `#![...]`, as many as stand next.
Result<std::vector<Node>> parse_inner_attrs(ParseStream& in);
bool is_inner_attr(const Node& attr);
// Visibility; an empty Visibility node when none is written.
Result<Node> parse_visibility(ParseStream& in);

// --- path.cpp: paths and lifetimes -------------------------------------------
enum class PathStyle : uint8_t {
  Expr,  // generic arguments only after a turbofish `::<`
  Type,  // `Vec<T>`, `Fn(A) -> B`
  Mod,   // no generic arguments at all (visibility `in` paths, `use`)
};
// Path (with QSelf for `<T as Tr>::x` in Expr and Type styles).
Result<Node> parse_path(ParseStream& in, PathStyle style);
// Lifetime `'a`.
Result<Node> parse_lifetime(ParseStream& in);
// GenericArgs `<...>` (the turbofish `::` is the caller's).
Result<Node> parse_generic_args(ParseStream& in);

// --- generics.cpp --------------------------------------------------------------
// Generics `<...>`; an empty Generics node when none is written.
Result<Node> parse_generics(ParseStream& in);
// WhereClause; an empty WhereClause node when no `where` stands next.
Result<Node> parse_where_clause(ParseStream& in);
// Bounds `A + B + 'a`.
Result<Node> parse_bounds(ParseStream& in);

// --- type.cpp --------------------------------------------------------------------
// A type, `impl A + B` and `dyn A + B` included.
Result<Node> parse_type(ParseStream& in);
// A type where a `+` would be ambiguous (after `&`, `as`, `->` in some places).
Result<Node> parse_type_no_bounds(ParseStream& in);
// ReturnType `-> T`; an empty ReturnType node when no `->` stands next.
Result<Node> parse_return_type(ParseStream& in);

// --- pat.cpp -----------------------------------------------------------------------
// A pattern with a leading `|` and or-alternatives (`let`, `match` arms).
Result<Node> parse_pat(ParseStream& in);
// A pattern without top-level alternatives (function parameters, closures).
Result<Node> parse_pat_no_top_alt(ParseStream& in);

// --- expr.cpp ------------------------------------------------------------------------
// An expression. Without restrictions: a full expression.
Result<Node> parse_expr(ParseStream& in);
// A condition or scrutinee: no struct literal at the top level, `let` chains
// allowed in `if`/`while` conditions.
Result<Node> parse_expr_no_struct(ParseStream& in);
// A block `{ ... }` with its inner attributes and statements.
Result<Node> parse_block(ParseStream& in);

// --- stmt.cpp --------------------------------------------------------------------------
// One statement (StmtLocal, StmtItem, StmtExpr, StmtMacro, StmtEmpty).
Result<Node> parse_stmt(ParseStream& in);
// Statements until the stream is empty (the inside of a block).
Result<std::vector<Node>> parse_stmts(ParseStream& in);

// --- item.cpp ----------------------------------------------------------------------------
// One item, its outer attributes included.
Result<Node> parse_item(ParseStream& in);
// Whether an item (not an expression) starts here, after any outer
// attributes: `fn`, `struct`, `pub`, `use`, `const` not followed by `{`,
// `unsafe` not followed by `{`, `async fn`, `macro_rules!`, and so on. Used by
// the statement parser.
bool peek_item_start(const ParseStream& in);
// Items until the stream is empty (a file or a module body).
Result<std::vector<Node>> parse_items(ParseStream& in);
// A complete function item: attributes, visibility, signature, block
// (ItemFn). "expected `fn`" when the item is not a function.
Result<Node> parse_item_fn(ParseStream& in);
// A signature (Signature) starting at its qualifiers.
Result<Node> parse_signature(ParseStream& in);

// --- Accessors used by the macro's generator -----------------------------------------------
// Signature parts (see Signature in kinds/item.def).
struct SignatureParts {
  const Node* const_kw = nullptr;   // leaf `const`
  const Node* async_kw = nullptr;   // leaf `async`
  const Node* unsafe_kw = nullptr;  // leaf `unsafe` (or `safe`)
  const Node* abi = nullptr;        // Abi
  const Node* fn_kw = nullptr;      // leaf `fn`
  const Node* name = nullptr;       // leaf identifier
  const Node* generics = nullptr;   // Generics (maybe empty)
  size_t params_open = 0;           // index of the `(` leaf in Signature::kids
  size_t params_close = 0;          // index of the `)` leaf
  std::vector<const Node*> params;  // Receiver, FnArgTyped and Variadic nodes in order
  const Node* ret = nullptr;        // ReturnType (maybe empty)
  const Node* where = nullptr;      // WhereClause (maybe empty)
};
SignatureParts signature_parts(const Node& sig);

}  // namespace syntax
