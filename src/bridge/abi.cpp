// The C ABI of the C++ core: the functions the Rust proc-macro crate calls.
// No exception leaves these functions; the core keeps no state between calls.
#include "src/bridge/abi.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "src/bridge/codec.hpp"
#include "src/lib.hpp"

namespace {

using morvane::bridge::Input;
using syntax::Span;
using syntax::Token;
using syntax::TokenKind;
using syntax::TokenStream;

// Moves a buffer into malloc'd memory owned by the caller until it is passed
// back to morvane_v1_free.
int hand_over(const std::vector<uint8_t>& buf, uint8_t** out, size_t* out_len) noexcept {
  auto* p = static_cast<uint8_t*>(std::malloc(buf.empty() ? 1 : buf.size()));
  if (p == nullptr) return MORVANE_V1_NO_RESULT;
  if (!buf.empty()) std::memcpy(p, buf.data(), buf.size());
  *out = p;
  *out_len = buf.size();
  return MORVANE_V1_OK;
}

// Decodes the input, runs `f` on it and hands over the result buffer; any
// failure, exceptions included, becomes an internal-error result.
template <typename F>
int guarded(const uint8_t* in, size_t len, uint8_t** out, size_t* out_len, F&& f) noexcept {
  if (out == nullptr || out_len == nullptr) return MORVANE_V1_NO_RESULT;
  *out = nullptr;
  *out_len = 0;
  std::vector<uint8_t> buf;
  try {
    try {
      syntax::Result<Input> input = morvane::bridge::decode_input(in, len);
      if (!input) {
        buf = morvane::bridge::encode_internal_error(input.error().message());
      } else {
        buf = f(input.value());
      }
    } catch (const std::exception& e) {
      buf = morvane::bridge::encode_internal_error(std::string("C++ exception: ") + e.what());
    } catch (...) {
      buf = morvane::bridge::encode_internal_error("unknown C++ exception");
    }
  } catch (...) {
    // Not even the error message could be built.
    return MORVANE_V1_NO_RESULT;
  }
  return hand_over(buf, out, out_len);
}

#ifdef MORVANE_BRIDGE_TEST
// --- test entries -----------------------------------------------------------
// Built only for the bridge's own tests (the bridge-test feature, and the
// C++ test build), so that the shipping library has just the two entries.

// Origins of the tokens at nesting depth 0 (or every depth) are dropped, so
// those tokens reach the compiler rebuilt from their text.
TokenStream drop_origins(const TokenStream& item, bool all) {
  TokenStream out = item;
  int depth = 0;
  for (Token& t : out.mutable_tokens()) {
    if (t.kind == TokenKind::Close) --depth;
    if (all || depth == 0) t.origin = syntax::kNoOrigin;
    if (t.kind == TokenKind::Open) ++depth;
  }
  return out;
}

// The first identifier of the argument stream, or "".
std::string first_ident(const TokenStream& args) {
  for (const Token& t : args.tokens()) {
    if (t.is_ident()) return t.text;
  }
  return "";
}

// One error message at every item identifier named by the argument, in order.
TokenStream error_at(const Input& in) {
  std::string name = first_ident(in.args);
  std::optional<syntax::Error> err;
  int k = 0;
  for (const Token& t : in.item.tokens()) {
    if (!t.is_ident(name)) continue;
    syntax::Error e(t.span, "mark " + std::to_string(++k) + " at `" + name + "`");
    if (err) {
      err->combine(std::move(e));
    } else {
      err = std::move(e);
    }
  }
  if (!err) err.emplace(Span::call_site(), "no identifier `" + name + "` in the item");
  return err->to_compile_error();
}

// The contents of the argument's first literal (a raw string literal, taken
// between its quotes), or "".
std::string argument_text(const Input& in) {
  for (const Token& t : in.args.tokens()) {
    if (!t.is_literal()) continue;
    size_t open = t.text.find('"');
    size_t close = t.text.rfind('"');
    if (open != std::string::npos && close > open) return t.text.substr(open + 1, close - open - 1);
    break;
  }
  return "";
}

// A result of a runs record whose text is the argument's, as it is, and one
// text run taken from it.
std::vector<uint8_t> text_run(const Input& in) {
  using namespace morvane::bridge;
  std::vector<uint8_t> buf;
  Writer w{buf};
  w.u32(kMagic);
  w.u32(kTokens);
  w.u8(kRuns);
  w.str(argument_text(in));
  w.u8(kText);
  return buf;
}

// The item with its first literal replaced by a new literal whose text is the
// contents of the argument.
TokenStream replace_literal(const Input& in) {
  std::string text = argument_text(in);
  TokenStream out = in.item;
  for (Token& t : out.mutable_tokens()) {
    if (!t.is_literal()) continue;
    t = Token::literal(text, t.span);
    break;
  }
  return out;
}

// Deliberately malformed result buffers, one per fault the Rust side must catch.
std::vector<uint8_t> malformed(const Input& in) {
  using namespace morvane::bridge;
  std::string kind = first_ident(in.args);
  std::vector<uint8_t> buf;
  Writer w{buf};
  w.u32(kind == "bad_magic" ? 0xdeadbeef : kMagic);
  w.u32(kind == "bad_status" ? 7u : static_cast<uint32_t>(kTokens));
  auto ident = [&](std::string_view text) {
    w.u8(kIdent);
    w.u32(0);
    w.str(text);
  };
  if (kind == "bad_tag") {
    w.u8(99);
  } else if (kind == "truncated") {
    w.u8(kIdent);
    w.u32(0);
    w.u32(10);
    w.u8('a');
  } else if (kind == "bad_span") {
    w.u8(kPunct);
    w.u8(';');
    w.u8(0);
    w.u32(0xffffff00);
  } else if (kind == "bad_origin") {
    w.u8(kOriginal);
    w.u32(0xffffff00);
  } else if (kind == "close_origin") {
    w.u8(kOriginal);
    uint32_t close = 0;
    for (uint32_t i = 0; i < in.size(); ++i) {
      if (in.at(i)->kind == TokenKind::Close) close = i;
    }
    w.u32(close);
  } else if (kind == "respan_punct") {
    w.u8(kRespan);
    uint32_t punct = 0;
    for (uint32_t i = 0; i < in.size(); ++i) {
      if (in.at(i)->kind == TokenKind::Punct) punct = i;
    }
    w.u32(punct);
    w.u32(0);
  } else if (kind == "unbalanced") {
    w.u8(kOpen);
    w.u8(0);
    w.u32(0);
  } else if (kind == "stray_close") {
    w.u8(kClose);
  } else if (kind == "bad_delim") {
    w.u8(kOpen);
    w.u8(9);
    w.u32(0);
    w.u8(kClose);
  } else if (kind == "bad_ident") {
    ident("1abc");
  } else if (kind == "empty_ident") {
    ident("");
  } else if (kind == "bad_raw") {
    ident("r#self");
  } else if (kind == "non_ascii") {
    ident("h\xc3\xa9llo");
  } else if (kind == "bad_utf8") {
    ident("a\xff");
  } else if (kind == "bad_punct") {
    w.u8(kPunct);
    w.u8('a');
    w.u8(0);
    w.u32(0);
  } else if (kind == "bad_literal") {
    w.u8(kLiteral);
    w.u32(0);
    w.str("\"unterminated");
  } else if (kind == "two_literals") {
    w.u8(kLiteral);
    w.u32(0);
    w.str("1 2");
  } else if (kind == "missing_run") {
    w.u8(kText);
  } else if (kind == "contents_of_ident") {
    w.u8(kContents);
    uint32_t ident = 0;
    for (uint32_t i = 0; i < in.size(); ++i) {
      if (in.at(i)->kind == TokenKind::Ident) ident = i;
    }
    w.u32(ident);
  }
  return buf;
}
#endif  // MORVANE_BRIDGE_TEST

}  // namespace

extern "C" int morvane_v1_expand(const uint8_t* input, size_t len, uint8_t** out,
                                 size_t* out_len) noexcept {
  return guarded(input, len, out, out_len, [](const Input& in) {
    morvane::Expansion e = morvane::instrument_unspliced(in.args, in.item,
                                                         {in.opaque_first, in.opaque_last, in.opaque_async_or_pin});
    if (e.whole_input_needed) return morvane::bridge::encode_whole_input_request();
    return morvane::bridge::encode_result(e.tokens, in, e.body, e.opaque_body);
  });
}

extern "C" void morvane_v1_free(uint8_t* buf, size_t len) noexcept {
  (void)len;
  std::free(buf);
}

#ifdef MORVANE_BRIDGE_TEST
extern "C" int morvane_v1_test(uint32_t mode, const uint8_t* input, size_t len, uint8_t** out,
                               size_t* out_len) noexcept {
  return guarded(input, len, out, out_len, [mode](const Input& in) -> std::vector<uint8_t> {
    using morvane::bridge::encode_result;
    if (in.opaque_first != syntax::kNoOrigin) return morvane::bridge::encode_internal_error("opaque groups");
    switch (mode) {
      case MORVANE_V1_TEST_ECHO:
        return encode_result(in.item, in);
      case MORVANE_V1_TEST_SHALLOW:
        return encode_result(drop_origins(in.item, false), in);
      case MORVANE_V1_TEST_FRESH:
        return encode_result(drop_origins(in.item, true), in);
      case MORVANE_V1_TEST_ERROR:
        return encode_result(error_at(in), in);
      case MORVANE_V1_TEST_THROW:
        throw std::runtime_error("thrown on purpose");
      case MORVANE_V1_TEST_MALFORMED:
        return malformed(in);
      case MORVANE_V1_TEST_LITERAL:
        return encode_result(replace_literal(in), in);
      case MORVANE_V1_TEST_RUN:
        return text_run(in);
      default:
        return morvane::bridge::encode_internal_error("unknown test mode");
    }
  });
}
#endif  // MORVANE_BRIDGE_TEST
