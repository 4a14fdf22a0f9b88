// Async-like bodies: a function that is not `async` but builds and returns
// a future from an `async` block, `Box::pin(async { .. })`, or
// `Box::pin(inner(..))` of an inner `async fn`. That future is instrumented
// in place of the outer function.
#pragma once

#include <optional>
#include <string_view>

#include "src/attr/args.hpp"
#include "syntax/token.hpp"
#include "syntax/tree.hpp"

namespace morvane::expand {

struct AsyncBodyKind {
  enum Case : uint8_t { InnerFunction, AsyncBlock };
  Case kind;
  // InnerFunction: the inner `async fn` item (ItemFn).
  const syntax::Node* inner_fn = nullptr;
  // AsyncBlock: the `async` block expression (ExprAsync), and whether it was
  // the first argument of the boxing call.
  const syntax::Node* async_block = nullptr;
  bool pinned = false;
};

struct AsyncInfo {
  const syntax::Node* recognised_statement;
  AsyncBodyKind body_kind;
  std::optional<syntax::Node> self_param_type;
  const syntax::Node* annotated_function;

  // `item_fn` is a complete function item (ItemFn); the result borrows it.
  static std::optional<AsyncInfo> from_fn(const syntax::Node& item_fn);
  // The outer function with the recognised statement replaced by its
  // instrumented form.
  syntax::TokenStream gen_async(attr::InstrumentArgs args, std::string_view fn_name) &&;
};

}  // namespace morvane::expand
