// Encoding and decoding of the token buffers that cross the C ABI between the
// Rust proc-macro crate and the C++ core. The byte format is described in
// src/bridge/FORMAT.md; every function here is iterative and linear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/error.hpp"
#include "syntax/token.hpp"

namespace morvane::bridge {

inline constexpr uint32_t kMagic = 0x3156524d;  // "MRV1" read as little-endian

// Record tags. Input buffers use kIdent..kClose and kOpaque; result buffers
// kIdent..kRuns.
enum Tag : uint8_t {
  kIdent = 1,
  kPunct = 2,
  kLiteral = 3,
  kOpen = 4,
  kClose = 5,
  // The input token tree at an origin, re-emitted as it came in.
  kOriginal = 6,
  // A copy of the input identifier or literal at an origin with another span.
  kRespan = 7,
  // New tokens at the call site: the next run of the runs record.
  kText = 8,
  // The contents of the input group at an origin, as they came in.
  kContents = 9,
  // Every text run of the result, as source text for the compiler to parse
  // at once.
  kRuns = 10,
  // An input group whose contents stay on the Rust side: a group open record
  // and flags; its close record comes next.
  kOpaque = 11,
};

// Flags of an opaque group: `async` or `pin` stand at its top level.
inline constexpr uint8_t kOpaqueAsyncOrPin = 1;

// Result status word.
// kWholeInput asks for the call again with every group's contents: the
// outcome depends on the contents of an opaque group.
enum Status : uint32_t { kTokens = 0, kInternalError = 1, kWholeInput = 2 };

// The decoded input of one call. Every token's origin is its index in the
// concatenation of `args` and `item`.
struct Input {
  syntax::TokenStream args;
  syntax::TokenStream item;
  // Origins of the first and last opaque group's open (kNoOrigin when there
  // is none); such a group reads as an empty one. Only the item has them.
  uint32_t opaque_first = syntax::kNoOrigin;
  uint32_t opaque_last = syntax::kNoOrigin;
  // Whether an opaque group has `async` or `pin` at its top level.
  bool opaque_async_or_pin = false;

  size_t size() const { return args.size() + item.size(); }
  // The input token at an origin, or null when there is none.
  const syntax::Token* at(uint32_t origin) const;
};

// Appends little-endian fields to a buffer.
struct Writer {
  std::vector<uint8_t>& out;
  void u8(uint8_t v) { out.push_back(v); }
  void u32(uint32_t v);
  // A u32 byte length and the bytes.
  void str(std::string_view s);
};

// Decodes an input buffer. A malformed buffer gives an error at the call site.
syntax::Result<Input> decode_input(const uint8_t* data, size_t len);

// Encodes the result of a call. Input tokens that come back unchanged are sent
// as references to their origin: a whole group when the group and everything
// in it are unchanged, in the same order, and so the whole contents of a
// group where they end a group. Runs of new trees at the call site go as
// text. An unbalanced stream is refused with an internal-error result. Each
// empty group of `out` whose Open carries the origin syntax::kBodyMark is sent
// with `body` inside, a balanced run of `in`'s tokens, as references to them;
// or, where `opaque_body` is an opaque group's origin, with that group's
// contents, which the Rust side has.
std::vector<uint8_t> encode_result(const syntax::TokenStream& out, const Input& in,
                                   std::span<const syntax::Token> body = {},
                                   uint32_t opaque_body = syntax::kNoOrigin);

// A result carrying an internal error message instead of tokens.
std::vector<uint8_t> encode_internal_error(std::string_view message);

// The result that asks for the whole input (kWholeInput).
std::vector<uint8_t> encode_whole_input_request();

// The Rust side's half, for tests and benchmarks: encodes two streams as an
// input buffer (spans are sent as they are; a group sends its Open span as
// the opening, its Close span as the closing and its group span as the
// whole span).
std::vector<uint8_t> encode_input(const syntax::TokenStream& args, const syntax::TokenStream& item);

// The Rust side's first encoding of a call: as encode_input, but where the
// item's last tree is a brace group (the body), the body goes as one opaque
// group when nothing at its top level is `#` or an invisible group; else each
// group at its top level goes as an opaque group, except invisible groups,
// which go whole. When `full_origins` is given, it receives for each origin
// of this encoding the origin of the same token in encode_input's.
std::vector<uint8_t> encode_input_opaque_body(const syntax::TokenStream& args, const syntax::TokenStream& item,
                                              std::vector<uint32_t>* full_origins = nullptr);

// Decodes a result buffer against the input it answers, expanding references
// to copies of the input tokens (which keep their origins; new tokens carry
// kNoOrigin). An internal-error result gives an error with its message.
syntax::Result<syntax::TokenStream> decode_result(const uint8_t* data, size_t len, const Input& in);

}  // namespace morvane::bridge
