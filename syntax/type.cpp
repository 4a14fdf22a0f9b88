#include "syntax/parser.hpp"

namespace syntax {

// Type
Result<Node> parse_type(ParseStream& in) { return in.error("types not supported yet"); }
// TypeNoBounds
Result<Node> parse_type_no_bounds(ParseStream& in) { return in.error("types not supported yet"); }
// FunctionReturnType
Result<Node> parse_return_type(ParseStream& in) { return in.error("types not supported yet"); }

}  // namespace syntax
