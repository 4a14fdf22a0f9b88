// Internal interface between the statement parser and the expression parser
// (syntax/stmt.cpp and syntax/expr.cpp); not for other callers.
#pragma once

#include <vector>

#include "syntax/error.hpp"
#include "syntax/parse.hpp"
#include "syntax/tree.hpp"

namespace syntax::detail {

// The expression of an expression statement, after its outer attributes
// (already parsed, prepended to the expression). Sets `*is_macro` when the
// statement is a macro invocation standing alone (`m!{}`, `m!();`, a tail
// `m!()`): the result is then the ExprMacro, its attributes included.
Result<Node> parse_stmt_expr(ParseStream& in, std::vector<Node> attrs, bool* is_macro);

// Whether a statement made of this expression needs no `;` to end it.
bool is_block_like(const Node& e);

// Outer (inner) attributes; no call into the attribute parser when no `#`
// stands next.
Result<std::vector<Node>> outer_attrs(ParseStream& in);
Result<std::vector<Node>> inner_attrs(ParseStream& in);

// Whether `t` opens a `$b:block` fragment: an invisible group whose only
// tree is a brace group (or another such fragment). Also used by the where
// clause parser, which stops before a body.
bool is_block_fragment(const Token* t);

// parse_block (a brace block or a `$b:block` fragment).
Result<Node> parse_block_impl(ParseStream& in);

}  // namespace syntax::detail
