#include "syntax/parser.hpp"

namespace syntax {

// Expression
Result<Node> parse_expr(ParseStream& in) { return in.error("expressions not supported yet"); }

// ExpressionExceptStructExpression
Result<Node> parse_expr_no_struct(ParseStream& in) { return in.error("expressions not supported yet"); }

// BlockExpression
Result<Node> parse_block(ParseStream& in) { return in.error("blocks not supported yet"); }

}  // namespace syntax
