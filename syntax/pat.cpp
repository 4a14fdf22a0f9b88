#include "syntax/parser.hpp"

namespace syntax {

// Pattern
Result<Node> parse_pat(ParseStream& in) { return in.error("patterns not supported yet"); }
// PatternNoTopAlt
Result<Node> parse_pat_no_top_alt(ParseStream& in) { return in.error("patterns not supported yet"); }

}  // namespace syntax
