#include "syntax/parser.hpp"

namespace syntax {

// OuterAttribute*
Result<std::vector<Node>> parse_outer_attrs(ParseStream& in) { return in.error("attributes not supported yet"); }
// InnerAttribute*
Result<std::vector<Node>> parse_inner_attrs(ParseStream& in) { return in.error("attributes not supported yet"); }
bool is_inner_attr(const Node& attr) { return attr.kids.size() > 1 && attr.kids[1].is_punct('!'); }
// Visibility
Result<Node> parse_visibility(ParseStream& in) { return in.error("visibility not supported yet"); }

}  // namespace syntax
