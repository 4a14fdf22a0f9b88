#include "syntax/parser.hpp"

namespace syntax {

// Statement
Result<Node> parse_stmt(ParseStream& in) { return in.error("statements not supported yet"); }

// Statements
Result<std::vector<Node>> parse_stmts(ParseStream& in) { return in.error("statements not supported yet"); }

}  // namespace syntax
