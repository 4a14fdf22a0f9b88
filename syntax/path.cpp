#include "syntax/parser.hpp"

namespace syntax {

// PathInExpression | TypePath | SimplePath | QualifiedPath
Result<Node> parse_path(ParseStream& in, PathStyle style) {
  (void)style;
  return in.error("paths not supported yet");
}
// Lifetime
Result<Node> parse_lifetime(ParseStream& in) { return in.error("lifetimes not supported yet"); }
// GenericArgs
Result<Node> parse_generic_args(ParseStream& in) { return in.error("generic arguments not supported yet"); }

}  // namespace syntax
