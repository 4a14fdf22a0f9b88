// libFuzzer target for the C ABI on raw bytes: any buffer handed to
// morvane_v1_expand gets a result, never a crash or a leak. A buffer that
// does not decode must be refused with an internal-error result; one that
// decodes must give a result the Rust side accepts, and may be refused only
// when it holds a token the Rust side could never send (an identifier,
// literal or punctuation character the compiler has no token for).
#include <cstdint>

#include "tools/fuzz_check.hpp"

namespace {

// Whether the Rust side could send this token: what its compiler hands a
// macro is what our lexer makes (with `$crate` from declarative macros), or
// a negative number literal built by another macro.
bool sendable(const syntax::Token& t) {
  switch (t.kind) {
    case syntax::TokenKind::Ident: {
      if (t.text == "$crate") return true;
      syntax::Result<syntax::TokenStream> ts = syntax::lex(t.text, nullptr);
      return ts && ts->size() == 1 && (*ts)[0].is_ident() && (*ts)[0].text == t.text;
    }
    case syntax::TokenKind::Literal:
      return fuzz::valid_utf8(t.text) && fuzz::lit::valid(t.text) && fuzz::lexes_as_literal(t.text);
    case syntax::TokenKind::Punct:
      return fuzz::valid_punct(static_cast<uint8_t>(t.punct));
    default:
      return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  syntax::Result<morvane::bridge::Input> in = morvane::bridge::decode_input(data, size);
  morvane::bridge::Input none;
  fuzz::Received rx(in ? *in : none);
  fuzz::Verdict v = fuzz::expand_and_read("fuzz_expand_raw", data, size, rx);
  if (v.outcome == fuzz::Outcome::Malformed) fuzz::fail("fuzz_expand_raw", "malformed result: " + v.what);
  if (!in) {
    if (v.outcome != fuzz::Outcome::InternalError)
      fuzz::fail("fuzz_expand_raw", "an input that does not decode was not refused");
    return 0;
  }
  if (v.outcome == fuzz::Outcome::InternalError) {
    bool sendable_input = true;
    for (const syntax::TokenStream* ts : {&in->args, &in->item})
      for (const syntax::Token& t : ts->tokens()) sendable_input = sendable_input && sendable(t);
    if (sendable_input) fuzz::fail("fuzz_expand_raw", "internal error: " + v.what);
  }
  return 0;
}
