// libFuzzer target for the whole expansion: text, lexed by our lexer, numbered
// and encoded as the Rust side sends it, expanded through morvane_v1_expand,
// and the result read as the Rust side decodes it. The first line of an input
// is the attribute's argument text, the rest the item; `⟦` and `⟧` mark an
// invisible group (tools/fuzz_check.hpp).
//
// Findings, besides the sanitizers' and libFuzzer's own (crash, leak,
// timeout): an internal-error result, a result the Rust side would reject,
// and a first call (the body's groups opaque) that neither gives the whole
// input's expansion nor asks for the whole input.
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
  std::vector<uint8_t> whole = fuzz::expand("fuzz_expand", buf->data(), buf->size());
  fuzz::Verdict v = fuzz::read_result(whole.data(), whole.size(), rx);
  if (v.outcome == fuzz::Outcome::InternalError) fuzz::fail("fuzz_expand", "internal error: " + v.what);
  if (v.outcome == fuzz::Outcome::Malformed) fuzz::fail("fuzz_expand", "malformed result: " + v.what);
  // The Rust side's first call sends the body's groups opaque: its result
  // must be the same expansion, or ask for the whole input.
  std::vector<uint32_t> full_origins;
  std::vector<uint8_t> first = morvane::bridge::encode_input_opaque_body(in->args, in->item, &full_origins);
  syntax::Result<morvane::bridge::Input> first_in = morvane::bridge::decode_input(first.data(), first.size());
  if (!first_in) fuzz::fail("fuzz_expand", "the opaque input does not decode: " + first_in.error().message());
  fuzz::Received first_rx(*first_in);
  std::vector<uint8_t> a = fuzz::expand("fuzz_expand", first.data(), first.size());
  fuzz::Verdict fv = fuzz::read_result(a.data(), a.size(), first_rx);
  if (fv.outcome == fuzz::Outcome::Tokens) {
    if (auto diff = fuzz::differs_from_whole(a, whole, *in, full_origins))
      fuzz::fail("fuzz_expand", "opaque body groups changed the expansion: " + *diff);
  } else if (fv.outcome != fuzz::Outcome::WholeInput) {
    fuzz::fail("fuzz_expand", "the opaque input's result: " + fv.what);
  }
  return 0;
}
