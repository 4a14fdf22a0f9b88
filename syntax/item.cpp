#include "syntax/parser.hpp"

namespace syntax {

// Item
Result<Node> parse_item(ParseStream& in) { return in.error("items not supported yet"); }

bool peek_item_start(const ParseStream& in) {
  (void)in;
  return false;
}

// Items
Result<std::vector<Node>> parse_items(ParseStream& in) { return in.error("items not supported yet"); }

// ItemFn
Result<Node> parse_item_fn(ParseStream& in) { return in.error("items not supported yet"); }

// Signature
Result<Node> parse_signature(ParseStream& in) { return in.error("items not supported yet"); }

SignatureParts signature_parts(const Node& sig) {
  (void)sig;
  return {};
}

}  // namespace syntax
