// libFuzzer target for the whole expansion: text, lexed by our lexer, numbered
// and encoded as the Rust side sends it, expanded through morvane_v1_expand,
// and the result read as the Rust side decodes it. The first line of an input
// is the attribute's argument text, the rest the item; `⟦` and `⟧` mark an
// invisible group (tools/fuzz_check.hpp).
//
// Findings, besides the sanitizers' and libFuzzer's own (crash, leak,
// timeout): an internal-error result, and a result the Rust side would reject.
#include <cstdint>
#include <string_view>

#include "tools/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The compiler reads only UTF-8 sources, and text that does not lex never
  // reaches the macro.
  if (!fuzz::valid_utf8(text)) return -1;
  std::optional<std::vector<uint8_t>> buf = fuzz::encode_text(text);
  if (!buf) return -1;
  syntax::Result<morvane::bridge::Input> in = morvane::bridge::decode_input(buf->data(), buf->size());
  if (!in) fuzz::fail("fuzz_expand", "the encoded input does not decode: " + in.error().message());
  fuzz::Received rx(*in);
  fuzz::Verdict v = fuzz::expand_and_read("fuzz_expand", buf->data(), buf->size(), rx);
  if (v.outcome == fuzz::Outcome::InternalError) fuzz::fail("fuzz_expand", "internal error: " + v.what);
  if (v.outcome == fuzz::Outcome::Malformed) fuzz::fail("fuzz_expand", "malformed result: " + v.what);
  return 0;
}
