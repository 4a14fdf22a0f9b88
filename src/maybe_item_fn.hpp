// The annotated function as the generator sees it: attributes, visibility
// and signature as syntax trees, the body as the tokens between its braces.
#pragma once

#include <vector>

#include "syntax/error.hpp"
#include "syntax/parse.hpp"
#include "syntax/token.hpp"
#include "syntax/tree.hpp"

namespace morvane {

// The body's brace group: its two delimiter tokens, which carry the spans of
// the opening brace, the closing brace and the whole group.
struct BraceGroup {
  syntax::Token open;
  syntax::Token close;
  syntax::Span span() const { return open.group_span; }
};

struct MaybeItemFnView;

struct MaybeItemFn {
  std::vector<syntax::Node> outer_attributes;
  std::vector<syntax::Node> inner_attributes;
  syntax::Node visibility;
  syntax::Node signature;
  BraceGroup body_braces;
  syntax::TokenStream body;

  // Attributes, visibility and signature as a function item has them, inner
  // attributes between the signature and the brace group, then the brace
  // group taken as raw tokens (also from inside the invisible groups of a
  // block fragment).
  static syntax::Result<MaybeItemFn> parse(syntax::ParseStream& in);
  // A fully parsed function item (ItemFn); its statements are printed back.
  static MaybeItemFn from(syntax::Node item_fn);
  MaybeItemFnView as_ref() const;
};

struct MaybeItemFnView {
  const std::vector<syntax::Node>& outer_attributes;
  const std::vector<syntax::Node>& inner_attributes;
  const syntax::Node& visibility;
  const syntax::Node& signature;
  const BraceGroup& body_braces;
  const syntax::TokenStream& body;
};

// The text of a signature's name, `r#` kept.
std::string fn_name(const syntax::Node& signature);

}  // namespace morvane
