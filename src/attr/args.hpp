// The argument list of `#[instrument(...)]`: its data model, the parsers that
// fill it, and the printing of levels, names, targets and fields as tokens.
//
// Every type here has value semantics: a copy is deep and shares nothing with
// its source. `clone()` is the explicit spelling of that copy. Expressions and
// paths are syntax::Node, identifiers syntax::Token of kind Ident, string
// literals syntax::Token of kind Literal kept exactly as written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "syntax/error.hpp"
#include "syntax/parse.hpp"
#include "syntax/token.hpp"
#include "syntax/tree.hpp"

namespace morvane::attr {

using syntax::Error;
using syntax::ParseStream;
using syntax::Result;

// How an event records its value: `Debug` or `Display` inside `err(...)` /
// `ret(...)`, or `Default` when neither was given.
class FormatMode {
 public:
  enum Case : uint8_t { Default, Display, Debug };
  constexpr FormatMode() = default;
  constexpr FormatMode(Case c) : c_(c) {}  // NOLINT(google-explicit-constructor)
  constexpr operator Case() const { return c_; }  // NOLINT(google-explicit-constructor)
  FormatMode clone() const { return *this; }

 private:
  Case c_ = Default;
};

// A level of the span or of an event: one of the five named levels, or a
// path the user wrote (`level = my::LEVEL`), held as parsed.
class Level {
 public:
  enum Case : uint8_t { Trace, Debug, Info, Warn, Error, Path };
  // A named level. `Level(Path)` without a path prints nothing; use from_path.
  Level(Case c) : c_(c) {}  // NOLINT(google-explicit-constructor)
  static Level from_path(syntax::Node path);

  Case kind() const { return c_; }
  // The path of `Level::Path`, else null.
  const syntax::Node* path() const { return path_ ? &*path_ : nullptr; }
  Level clone() const { return *this; }

  // `level = "info" | 3 | some::path`, standing at the keyword `level`.
  static Result<Level> parse(ParseStream& in);
  // `::morvane::Level::INFO` (call-site spans) for a named level; the path's
  // own tokens for `Level::Path`.
  void print_tokens(syntax::TokenStream& out) const;

 private:
  Case c_;
  std::optional<syntax::Node> path_;
};

// Whether the integer literal `lit` denotes the level number `level` (1..5).
bool is_level(const syntax::Token& lit, uint64_t level);

// The value of `name` or `target`: a string literal or an identifier.
class LitStrOrIdent {
 public:
  enum class Kind : uint8_t { LitStr, Ident };
  static LitStrOrIdent LitStr(syntax::Token lit);
  static LitStrOrIdent Ident(syntax::Token ident);

  Kind kind() const { return kind_; }
  // The literal token (with its quotes) or the identifier token.
  const syntax::Token& token() const { return tok_; }
  LitStrOrIdent clone() const { return *this; }

  // A string literal, else an identifier that is not a keyword.
  static Result<LitStrOrIdent> parse(ParseStream& in);
  // The token as written, with its own span.
  void print_tokens(syntax::TokenStream& out) const;

 private:
  LitStrOrIdent(Kind k, syntax::Token t) : kind_(k), tok_(std::move(t)) {}
  Kind kind_;
  syntax::Token tok_;
};

// How a field entry's value is recorded: `?` Debug, `%` Display, or as is.
class FieldKind {
 public:
  enum Case : uint8_t { Debug, Display, Value };
  constexpr FieldKind() = default;
  constexpr FieldKind(Case c) : c_(c) {}  // NOLINT(google-explicit-constructor)
  constexpr operator Case() const { return c_; }  // NOLINT(google-explicit-constructor)
  FieldKind clone() const { return *this; }
  // `?` or `%` with the call-site span; nothing for Value.
  void print_tokens(syntax::TokenStream& out) const;

 private:
  Case c_ = Value;
};

// The name of a field entry: `a.b.c` (identifiers of any kind joined by `.`)
// or `{ expr }`.
class FieldName {
 public:
  enum class Kind : uint8_t { Braced, Dotted };
  static FieldName Braced(syntax::Node expr);
  // `idents` non-empty; `dots` holds the `.` tokens between them, one fewer.
  static FieldName Dotted(std::vector<syntax::Token> idents, std::vector<syntax::Token> dots);

  Kind kind() const { return kind_; }
  // Braced: the expression written inside the braces.
  const syntax::Node& expr() const { return expr_; }
  syntax::Node& expr() { return expr_; }
  // Dotted: the identifiers in order, and the points between them.
  const std::vector<syntax::Token>& idents() const { return idents_; }
  const std::vector<syntax::Token>& dots() const { return dots_; }
  FieldName clone() const { return *this; }

  // Dotted: identifiers and points with their own spans. Braced: a new brace
  // group (call-site span) around the expression's tokens.
  void print_tokens(syntax::TokenStream& out) const;

 private:
  FieldName() = default;
  Kind kind_ = Kind::Dotted;
  syntax::Node expr_;
  std::vector<syntax::Token> idents_;
  std::vector<syntax::Token> dots_;
};

// One entry of `fields(...)`: `[?|%] name [= [?|%] expr]`.
struct Field {
  FieldName name;
  std::optional<syntax::Node> value;
  FieldKind kind = FieldKind::Value;

  Field clone() const { return *this; }
  static Result<Field> parse(ParseStream& in);
  // `name = [sigil] value`, `name = ::morvane::field::Empty`, or `sigil name`.
  void print_tokens(syntax::TokenStream& out) const;
};

// The entries of `fields(...)`, each with the comma written after it, if any.
struct Fields {
  struct Entry {
    Field field;
    std::optional<syntax::Token> comma;
  };
  std::vector<Entry> entries;

  Fields clone() const { return *this; }
  // `fields ( entry, ... )`, standing at the keyword `fields`.
  static Result<Fields> parse(ParseStream& in);
  // Each entry followed by its own comma, if it had one.
  void print_tokens(syntax::TokenStream& out) const;
};

// The options of the `err` or `ret` event.
struct EventArgs {
  std::optional<Level> given_level;
  FormatMode format_mode = FormatMode::Default;

  EventArgs clone() const { return *this; }
  // A copy of `given_level`, else `default_level`.
  Level level(Level default_level) const;
  // Optional `( option [, option] )`, standing after the keyword.
  static Result<EventArgs> parse(ParseStream& in);
};

// Identifiers compared and hashed by text alone.
struct IdentTextHash {
  size_t operator()(const syntax::Token& t) const;
};
struct IdentTextEq {
  bool operator()(const syntax::Token& a, const syntax::Token& b) const { return a.text == b.text; }
};
using IdentSet = std::unordered_set<syntax::Token, IdentTextHash, IdentTextEq>;

// The whole argument list.
struct InstrumentArgs {
  std::optional<Level> given_level;
  std::optional<LitStrOrIdent> span_name;
  std::optional<LitStrOrIdent> given_target;
  std::optional<syntax::Node> parent;
  std::optional<syntax::Node> follows_from;
  IdentSet skipped_params;
  bool skip_all = false;
  std::optional<Fields> fields;
  std::optional<EventArgs> err_options;
  std::optional<EventArgs> ret_options;
  // One per unrecognised top-level token tree, in input order.
  std::vector<Error> input_warnings;

  InstrumentArgs clone() const { return *this; }

  // Reads the whole list; run it through syntax::parse_all so that leftovers
  // inside `err(...)`, `ret(...)` and braced field names are refused.
  static Result<InstrumentArgs> parse(ParseStream& in);

  // A copy of `given_level`, else `Level::Info`.
  Level level() const;
  // The target as written, else `module_path!()` (call-site spans).
  syntax::TokenStream target() const;
  // The block of deprecation warnings for `input_warnings`: `{ }` when none.
  syntax::TokenStream warnings() const;
};

// `skip ( ident, ... )`, standing at the keyword `skip`.
struct Skips {
  IdentSet idents;
  static Result<Skips> parse(ParseStream& in);
};

// `kw = <string literal or identifier>` for `name` and `target`.
template <typename Kw>
struct StrArg {
  LitStrOrIdent value;
  static Result<StrArg> parse(ParseStream& in);
};

// `kw = <expression>` for `parent` and `follows_from`.
template <typename Kw>
struct ExprArg {
  syntax::Node value;
  static Result<ExprArg> parse(ParseStream& in);
};

}  // namespace morvane::attr
