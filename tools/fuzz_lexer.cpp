// libFuzzer target for the token layer: lexing, printing, literal decoding
// and templates.
//
// Checks, besides the sanitizers: every group's `match` points at its
// partner; printed tokens lex back to the same tokens with the same spacing;
// the literal functions accept every literal the lexer makes without faults;
// the input used as a template expands to balanced groups.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "syntax/lexer.hpp"
#include "syntax/literal.hpp"
#include "syntax/quote.hpp"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_lexer: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view src(reinterpret_cast<const char*>(data), size);
  syntax::SourceMap map;
  syntax::Result<syntax::TokenStream> lexed = syntax::lex(src, &map);
  if (!lexed) return 0;
  const syntax::TokenStream& ts = *lexed;
  for (size_t i = 0; i < ts.size(); ++i) {
    const syntax::Token& t = ts[i];
    if (t.is_open()) {
      check(i + t.match < ts.size() && ts[i + t.match].is_close() && ts[i + t.match].match == t.match,
            "open without its close");
    }
    if (t.is_literal()) {
      syntax::LitKind k = syntax::classify_literal(t.text);
      check(k != syntax::LitKind::Unknown, "lexed literal not classified");
      (void)syntax::string_literal_value(t.text);
      (void)syntax::int_literal_digits(t.text);
    }
  }
  std::string printed = syntax::to_string(ts);
  syntax::Result<syntax::TokenStream> again = syntax::lex(printed, nullptr);
  check(again.ok(), "printed text does not lex");
  check(again->same_as(ts), "printed text lexes to other tokens");
  for (size_t i = 0; i < ts.size(); ++i) {
    check(ts[i].spacing == (*again)[i].spacing, "printed text changes spacing");
  }
  (void)syntax::to_debug_string(ts, map);

  syntax::Template tmpl(src);
  syntax::Bindings b;
  b.set("a", ts).set_seq("s", {ts, syntax::TokenStream()});
  syntax::TokenStream out = tmpl.expand(syntax::Span{1}, b);
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i].is_open()) {
      check(i + out[i].match < out.size() && out[i + out[i].match].is_close(), "template group without its close");
    }
  }
  return 0;
}
