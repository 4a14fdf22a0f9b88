// Template builder: generated code written as Rust text with holes.
//
//   static const Template& t = SYNTAX_TEMPLATE("let #name = #value;");
//   TokenStream ts = t.expand(span, {{"name", name_ts}, {"value", value_ts}});
//
// A template is lexed once and cached. Its own tokens get the span passed to
// `expand` (groups: that span as open, close and whole span); interpolated
// pieces keep their own spans. Holes: `#ident` inserts the binding of that
// name; `#( ... )*` repeats its contents once per element of the sequence
// bindings used inside it, `#( ... ),*` the same with a separator between
// repetitions (one to three punctuation characters, such as `,`, `;` or
// `=>`). Inside a repetition a sequence name stands for its current element
// and a single binding for itself. `##` stands for one literal `#`.
//
// Misuse (a template that does not lex, a hole without binding, sequences of
// different lengths in one repetition) expands to a `compile_error!`
// invocation naming the problem, so that it shows in tests and never crashes.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "syntax/token.hpp"

namespace syntax {

class Bindings {
 public:
  Bindings() = default;
  // Each value is copied once, straight from the caller's stream (or moved
  // into by `set`): the list holds references, not copies.
  Bindings(std::initializer_list<std::pair<std::string_view, const TokenStream&>> items);
  Bindings& set(std::string_view name, TokenStream value);
  Bindings& set_seq(std::string_view name, std::vector<TokenStream> values);
  // Lookup used by expand.
  const TokenStream* get(std::string_view name) const;
  const std::vector<TokenStream>* get_seq(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, TokenStream>> single_;
  std::vector<std::pair<std::string, std::vector<TokenStream>>> seq_;
};

class Template {
 public:
  explicit Template(std::string_view text);
  ~Template();
  Template(const Template&) = delete;
  Template& operator=(const Template&) = delete;
  // Instantiates the template; every template token carries `span`.
  TokenStream expand(Span span, const Bindings& b) const;
  void expand_into(TokenStream& out, Span span, const Bindings& b) const;
  // Same, but a single binding that the template uses exactly once, outside
  // any repetition, is moved into the result instead of copied.
  TokenStream expand(Span span, Bindings&& b) const;
  void expand_into(TokenStream& out, Span span, Bindings&& b) const;

 private:
  void expand_impl(TokenStream& out, Span span, const Bindings& b, bool move_single) const;
  struct Impl;
  Impl* impl_;  // owned (no <memory> in this header)
};

}  // namespace syntax

// A template lexed once, on first use, thread-safely.
#define SYNTAX_TEMPLATE(text)                             \
  ([]() -> const ::syntax::Template& {                    \
    static const ::syntax::Template syntax_template_(text); \
    return syntax_template_;                              \
  }())
