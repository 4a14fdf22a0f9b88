// Parameter patterns and how their values are recorded as span fields.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "syntax/token.hpp"
#include "syntax/tree.hpp"

namespace morvane::expand {

// How a parameter's value is recorded: the value itself, or a reference to it
// passed to `::morvane::field::debug`.
class RecordType {
 public:
  enum Value : uint8_t { AsValue, AsDebug };
  constexpr RecordType(Value v) : v_(v) {}  // NOLINT(google-explicit-constructor)
  constexpr operator Value() const { return v_; }  // NOLINT(google-explicit-constructor)

  // Judged by the written name of the last path segment alone, looking
  // through references; every other kind of type is recorded with Debug.
  static RecordType parse_from_ty(const syntax::Node& ty);

 private:
  Value v_;
};

// The only type names whose parameters are recorded as values.
inline constexpr std::array<std::string_view, 30> VALUE_TYPE_NAMES = {
    "bool",       "str",        "u8",         "i8",          "u16",         "i16",
    "u32",        "i32",        "u64",        "i64",         "u128",        "i128",
    "f32",        "f64",        "usize",      "isize",       "String",      "NonZeroU8",
    "NonZeroI8",  "NonZeroU16", "NonZeroI16", "NonZeroU32",  "NonZeroI32",  "NonZeroU64",
    "NonZeroI64", "NonZeroU128", "NonZeroI128", "NonZeroUsize", "NonZeroIsize", "Wrapping",
};

using ParamName = std::pair<syntax::Token, RecordType>;

// The identifiers a parameter pattern binds, in written order, each with its
// record type: `record_type` for an identifier reached through references
// only, `AsDebug` below a struct, tuple or tuple-struct pattern. The
// identifier tokens are moved out of `pat` unchanged.
std::vector<ParamName> param_names(syntax::Node pat, RecordType record_type);

}  // namespace morvane::expand
