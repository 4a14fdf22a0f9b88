// Error values: one or more (span, message) pairs, passed back as values.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <new>
#include <vector>

#include "syntax/token.hpp"

namespace syntax {

class Error {
 public:
  struct Message {
    // Start and end of the range the message covers; equal for one token.
    Span start;
    Span end;
    std::string text;
  };

  Error(Span s, std::string text) { msgs_.push_back({s, s, std::move(text)}); }
  Error(Span start, Span end, std::string text) { msgs_.push_back({start, end, std::move(text)}); }

  // Displayed as text, an error shows its first message alone.
  const std::string& message() const { return msgs_.front().text; }
  Span span() const { return msgs_.front().start; }
  const std::vector<Message>& messages() const { return msgs_; }
  void combine(Error other) {
    for (auto& m : other.msgs_) msgs_.push_back(std::move(m));
  }

  // For each message, in order: `::` `core` `::` `compile_error` `!` and a
  // brace group holding the message as one string literal. The tokens before
  // the group carry the start span, the group and the literal the end span.
  TokenStream to_compile_error() const;
  void to_compile_error(TokenStream& out) const;

 private:
  std::vector<Message> msgs_;
};

// How quote_string escapes. Plain: `"`, `\` and control characters (`\xNN`
// for those without a short escape). Doc: as the compiler escapes the `doc`
// attribute it makes of a doc comment: `'` too, control characters as
// `\u{N}`, and CRLF read as LF (line ends are normalised on loading).
enum class QuoteStyle : uint8_t { Plain, Doc };

// Quotes `text` as an ordinary Rust string literal.
std::string quote_string(std::string_view text, QuoteStyle style = QuoteStyle::Plain);

// Result of a fallible operation: a value or an error. A tagged union of its
// own rather than std::variant: every Result<T> in every file instantiates
// it, and the variant machinery costs far more to compile.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : ok_(true) { new (&val_) T(std::move(value)); }  // NOLINT(google-explicit-constructor)
  Result(Error err) : ok_(false) { new (&err_) Error(std::move(err)); }  // NOLINT(google-explicit-constructor)
  Result(Result&& o) noexcept : ok_(o.ok_) {
    if (ok_) {
      new (&val_) T(std::move(o.val_));
    } else {
      new (&err_) Error(std::move(o.err_));
    }
  }
  Result(const Result& o) : ok_(o.ok_) {
    if (ok_) {
      new (&val_) T(o.val_);
    } else {
      new (&err_) Error(o.err_);
    }
  }
  Result& operator=(Result o) noexcept {
    destroy();
    ok_ = o.ok_;
    if (ok_) {
      new (&val_) T(std::move(o.val_));
    } else {
      new (&err_) Error(std::move(o.err_));
    }
    return *this;
  }
  ~Result() { destroy(); }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok(); }
  T& value() & { return val_; }
  const T& value() const& { return val_; }
  T&& value() && { return std::move(val_); }
  T& operator*() & { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  Error& error() & { return err_; }
  Error&& error() && { return std::move(err_); }

 private:
  void destroy() {
    if (ok_) {
      val_.~T();
    } else {
      err_.~Error();
    }
  }
  union {
    T val_;
    Error err_;
  };
  bool ok_;
};

// Result of an operation that yields nothing but may fail.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error err) : err_(std::move(err)) {}  // NOLINT(google-explicit-constructor)
  static Status Ok() { return Status(); }
  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }
  Error& error() & { return *err_; }
  Error&& error() && { return std::move(*err_); }

 private:
  std::optional<Error> err_;
};

}  // namespace syntax

// Early-return helpers. TRY(expr) for a Status; TRY_ASSIGN(var, expr) for a
// Result, declaring `var` with its value.
#define SYNTAX_CONCAT_(a, b) a##b
#define SYNTAX_CONCAT(a, b) SYNTAX_CONCAT_(a, b)
#define TRY(expr)                                              \
  do {                                                         \
    auto try_status_ = (expr);                                 \
    if (!try_status_) return std::move(try_status_).error();   \
  } while (0)
#define TRY_ASSIGN_IMPL_(tmp, var, expr)     \
  auto tmp = (expr);                         \
  if (!tmp) return std::move(tmp).error();   \
  var = std::move(tmp).value()
#define TRY_ASSIGN(var, expr) TRY_ASSIGN_IMPL_(SYNTAX_CONCAT(try_result_, __LINE__), var, expr)
