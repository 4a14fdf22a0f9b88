#include "syntax/parser.hpp"

namespace syntax {

// GenericParams
Result<Node> parse_generics(ParseStream& in) { return in.error("generics not supported yet"); }
// WhereClause
Result<Node> parse_where_clause(ParseStream& in) { return in.error("where clauses not supported yet"); }
// TypeParamBounds
Result<Node> parse_bounds(ParseStream& in) { return in.error("bounds not supported yet"); }

}  // namespace syntax
