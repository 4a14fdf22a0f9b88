// The annotated function as the generator sees it: attributes, visibility
// and signature as syntax trees, the body as the tokens between its braces.
#pragma once

#include <span>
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
  // The tokens between the braces: a balanced run of tokens, in the parsed
  // stream for a lenient reading (which must outlive this), else in
  // `printed_body`.
  std::span<const syntax::Token> body;
  syntax::TokenStream printed_body;

  MaybeItemFn() = default;
  MaybeItemFn(MaybeItemFn&&) = default;
  MaybeItemFn& operator=(MaybeItemFn&&) = default;
  // A copy would leave `body` in the original's `printed_body`.
  MaybeItemFn(const MaybeItemFn&) = delete;
  MaybeItemFn& operator=(const MaybeItemFn&) = delete;

  // Attributes, visibility and signature as a function item has them, inner
  // attributes between the signature and the brace group, then the brace
  // group taken as raw tokens (also from inside the invisible groups of a
  // block fragment), uncopied.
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
  std::span<const syntax::Token> body;
};

// The text of a signature's name, `r#` kept.
std::string fn_name(const syntax::Node& signature);

}  // namespace morvane
