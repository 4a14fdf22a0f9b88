// Helpers shared by the path, generics, type and pattern parsers (not part of
// the toolkit's interface).
#pragma once

#include "syntax/parser.hpp"

namespace syntax::detail {

// True when the next raw tree is an invisible group holding more than one
// token (a `$t:ty`, `$p:path` or `$m:meta` fragment). Such a group must be
// entered, never taken as one token.
bool peek_multi_none_group(const ParseStream& in);
// An identifier that is not a keyword (raw identifiers included) into a leaf
// of `n`. "expected identifier", or "expected identifier, found keyword `k`"
// at a keyword other than `true` and `false`.
Status parse_ident(ParseStream& in, Node& n);
// `self`, `super`, `crate`, `Self`: keywords that may stand as path segments.
bool is_path_keyword(std::string_view text);
// Whether a path can start at the next token: an identifier that is not a
// keyword, a path keyword, `::`, or (unless `style` is Mod) `<`.
bool peek_path_start(const ParseStream& in, PathStyle style);
// `::` followed by more segments, appended to `path`.
Status parse_path_rest(ParseStream& in, Node& path, PathStyle style);
// A path segment appended to `path` (an identifier and its arguments, or the
// segments of an invisible group spliced in).
Status parse_path_segment(ParseStream& in, Node& path, PathStyle style);
// The rest of a type that began with `path` (macro type, bare trait object
// when `allow_plus`, otherwise a path type).
Result<Node> finish_path_type(ParseStream& in, Node path, bool allow_plus);
// A const generic argument or default: literal, `-` literal, `true`/`false`
// or block expression. Call only when peek_const_arg holds.
bool peek_const_arg(const ParseStream& in);
Result<Node> parse_const_arg(ParseStream& in);
// TypeParamBound: Lifetime | TraitBound | UseBound.
Result<Node> parse_bound(ParseStream& in);
// Whether a bound can start here.
bool peek_bound_start(const ParseStream& in);
// ForLifetimes: `for` `<` (LifetimeParam `,`)* `>`.
Result<Node> parse_for_lifetimes(ParseStream& in);
// Lifetime bounds `'a + 'b` after a `:`, appended to `n` (may be empty).
Status parse_lifetime_bounds(ParseStream& in, Node& n);
// Abi: `extern` string-literal?
Node parse_abi(ParseStream& in);

}  // namespace syntax::detail
