/*
 * Wraps a function body, given as Rust tokens, in code that runs it inside a span. The pieces are
 * built first (span name, level, follows-from loop, span expression, events) and then handed to
 * the async or the plain form, which splices them into a template around the body. The pieces meet
 * through names in the generated code: the templates bind `__morvane_attr_span`, `x` and `e`, and
 * the follows-from loop and the events refer to them, so renaming one means changing both sides.
 */
#include "src/expand/block.hpp"

#include <optional>
#include <utility>

#include "src/expand/span.hpp"
#include "syntax/quote.hpp"

namespace morvane::expand {

using syntax::Bindings;
using syntax::Span;
using syntax::TokenStream;

namespace {

// Bindings of a body form: the body and the span statements moved in, the
// events present.
Bindings form_bindings(TokenStream& body, TokenStream* stmts, const std::optional<TokenStream>& ret_event,
                       const std::optional<TokenStream>& err_event) {
  // `body` and `*stmts` are moved from here, so a form can call this only once per expansion. A
  // null `stmts` or an absent event sets no binding, which works because the template chosen for
  // that case has no such placeholder. Note that ret_event precedes err_event here but follows it
  // in the form functions; both have the same type, so a swap would still compile.
  Bindings b;
  b.set("body", std::move(body));
  if (stmts) b.set("stmts", std::move(*stmts));
  if (ret_event) b.set("ret_event", *ret_event);
  if (err_event) b.set("err_event", *err_event);
  return b;
}

// For a body that starts with an opening delimiter the span is that of the group, not of the
// delimiter alone.
Span body_span(const TokenStream& body) {
  if (body.empty()) return Span::call_site();
  const syntax::Token& t = body[0];
  return t.is_open() ? t.group_span : t.span;
}

TokenStream level_tokens(const attr::Level& level) {
  TokenStream out;
  level.print_tokens(out);
  return out;
}

TokenStream sigil(char c) {
  TokenStream out;
  out.push_punct(c, syntax::Spacing::Alone, Span::call_site());
  return out;
}

// `::morvane::event!(target: .., level, field = sigil value)`, no `;`.
TokenStream gen_event(const TokenStream& target, const attr::Level& level, std::string_view field, char sig,
                      std::string_view value) {
  // The value is pushed as an identifier, so it must name a variable that the surrounding template
  // binds. Field "error", sigil '%' and value "e" end the call with `error = %e`.
  TokenStream field_name, value_name;
  field_name.push_ident(std::string(field), Span::call_site());
  value_name.push_ident(std::string(value), Span::call_site());
  static const syntax::Template& t =
      SYNTAX_TEMPLATE("::morvane::event!(target: #target, #level, #field = #sigil #value)");
  Bindings b;
  b.set("target", target)
      .set("level", level_tokens(level))
      .set("field", std::move(field_name))
      .set("sigil", sigil(sig))
      .set("value", std::move(value_name));
  return t.expand(Span::call_site(), std::move(b));
}

// Without an expression the stream is empty and `#follows` expands to nothing. The loop reads
// `__morvane_attr_span`, so it has to stand after the span's assignment.
TokenStream gen_follows_from(const std::optional<syntax::Node>& follows_from) {
  if (!follows_from) return {};
  static const syntax::Template& t =
      SYNTAX_TEMPLATE("for cause in #expr { __morvane_attr_span.follows_from(cause); }");
  Bindings b;
  b.set("expr", follows_from->to_tokens());
  return t.expand(Span::call_site(), std::move(b));
}

// The span is attached to the future instead of being entered through a guard as in the plain
// form, because a guard held across an `.await` would stay alive while the task is suspended.
void gen_async_form(TokenStream& out, TokenStream body, Span bs, TokenStream span_expr, TokenStream follows,
                    const std::optional<TokenStream>& err_event, const std::optional<TokenStream>& ret_event) {
  TokenStream future;
  // The case with both events is tested first, since either single test would also accept it and
  // lose the other event. The body gets its own inner `async move` block, so a `return` or `?` in
  // it ends only that block and its result still reaches the event code.
  if (err_event && ret_event) {
    static const syntax::Template& t = SYNTAX_TEMPLATE(
        "async move {"
        "  let __match_scrutinee = async move #body.await;"
        "  match __match_scrutinee {"
        "    ##[allow(clippy::unit_arg)]"
        "    Ok(x) => { #ret_event; Ok(x) },"
        "    Err(e) => { #err_event; Err(e) }"
        "  }"
        "}");
    future = t.expand(bs, form_bindings(body, nullptr, ret_event, err_event));
  } else if (err_event) {
    static const syntax::Template& t = SYNTAX_TEMPLATE(
        "async move {"
        "  match async move #body.await {"
        "    ##[allow(clippy::unit_arg)]"
        "    Ok(x) => Ok(x),"
        "    Err(e) => { #err_event; Err(e) }"
        "  }"
        "}");
    future = t.expand(bs, form_bindings(body, nullptr, ret_event, err_event));
  } else if (ret_event) {
    // Here `x` is the whole return value, so an `Err(..)` is recorded too. When an err event is
    // also present, `x` is only the content of `Ok`.
    static const syntax::Template& t =
        SYNTAX_TEMPLATE("async move { let x = async move #body.await; #ret_event; x }");
    future = t.expand(bs, form_bindings(body, nullptr, ret_event, err_event));
  } else {
    static const syntax::Template& t = SYNTAX_TEMPLATE("async move #body");
    future = t.expand(bs, form_bindings(body, nullptr, ret_event, err_event));
  }
  // The future is created before the check but does nothing until awaited, so either branch can
  // run it. A disabled span skips both the follows-from loop and the instrument wrapper.
  static const syntax::Template& t = SYNTAX_TEMPLATE(
      "let __morvane_attr_span = #span_expr;"
      "let __morvane_instrument_future = #future;"
      "if !__morvane_attr_span.is_disabled() {"
      "  #follows"
      "  ::morvane::Instrument::instrument(__morvane_instrument_future, __morvane_attr_span).await"
      "} else {"
      "  __morvane_instrument_future.await"
      "}");
  Bindings b;
  b.set("span_expr", std::move(span_expr)).set("follows", std::move(follows)).set("future", std::move(future));
  t.expand_into(out, Span::call_site(), std::move(b));
}

// The forms with events run the body as a closure called on the spot: `return` and `?` then leave
// the closure, not the function, and the event code after it is still reached. The guard is still
// held at that point, so the events fall inside the span.
void gen_plain_form(TokenStream& out, TokenStream body, Span bs, TokenStream span_expr, TokenStream follows,
                    const attr::Level& level,
                           const std::optional<TokenStream>& err_event,
                           const std::optional<TokenStream>& ret_event) {
  // Both variables are declared outside the `if` so that they last as long as the body, not just
  // the branch. Rust drops locals in reverse order, so the guard goes before the span it came
  // from. If both level checks fail, they stay unassigned and the span expression, with its field
  // values, is not evaluated.
  static const syntax::Template& stmts_t = SYNTAX_TEMPLATE(
      "let __morvane_attr_span; let __morvane_attr_guard;"
      "if ::morvane::level_enabled!(#level)"
      "  || ::morvane::if_log_enabled!(#level, { true } else { false }) {"
      "  __morvane_attr_span = #span_expr;"
      "  #follows"
      "  __morvane_attr_guard = __morvane_attr_span.enter();"
      "}");
  Bindings stmts_b;
  stmts_b.set("level", level_tokens(level)).set("span_expr", std::move(span_expr)).set("follows", std::move(follows));
  TokenStream stmts = stmts_t.expand(Span::call_site(), std::move(stmts_b));
  if (err_event && ret_event) {
    static const syntax::Template& t = SYNTAX_TEMPLATE(
        "#stmts"
        "##[allow(clippy::redundant_closure_call)]"
        "match (move || #body)() {"
        "  ##[allow(clippy::unit_arg)]"
        "  Ok(x) => { #ret_event; Ok(x) },"
        "  Err(e) => { #err_event; Err(e) }"
        "}");
    return t.expand_into(out, bs, form_bindings(body, &stmts, ret_event, err_event));
  }
  if (err_event) {
    static const syntax::Template& t = SYNTAX_TEMPLATE(
        "#stmts"
        "##[allow(clippy::redundant_closure_call)]"
        "match (move || #body)() {"
        "  ##[allow(clippy::unit_arg)]"
        "  Ok(x) => Ok(x),"
        "  Err(e) => { #err_event; Err(e) }"
        "}");
    return t.expand_into(out, bs, form_bindings(body, &stmts, ret_event, err_event));
  }
  if (ret_event) {
    static const syntax::Template& t = SYNTAX_TEMPLATE(
        "#stmts"
        "##[allow(clippy::redundant_closure_call)]"
        "let x = (move || #body)();"
        "#ret_event;"
        "x");
    return t.expand_into(out, bs, form_bindings(body, &stmts, ret_event, err_event));
  }
  // With no event to emit afterwards the body needs no closure: a `return` leaves the function
  // directly and drops the guard on the way.
  static const syntax::Template& t = SYNTAX_TEMPLATE(
      "##[allow(clippy::suspicious_else_formatting)]"
      "{"
      "  #stmts"
      "  ##[warn(clippy::suspicious_else_formatting)]"
      "  #body"
      "}");
  t.expand_into(out, bs, form_bindings(body, &stmts, ret_event, err_event));
}

}  // namespace

TokenStream gen_block(TokenStream body, const std::vector<const syntax::Node*>& params, bool async_context,
                      attr::InstrumentArgs args, std::string_view fn_name, const syntax::Node* self_type) {
  TokenStream out;
  gen_block_into(out, std::move(body), params, async_context, std::move(args), fn_name, self_type);
  return out;
}

void gen_block_into(TokenStream& out, TokenStream body, const std::vector<const syntax::Node*>& params,
                    bool async_context, attr::InstrumentArgs args, std::string_view fn_name,
                    const syntax::Node* self_type) {
  TokenStream span_name = gen_span_name(args, fn_name);
  attr::Level level = args.level();
  TokenStream follows = gen_follows_from(args.follows_from);
  // This call takes `args` by non-const reference and rewrites the field values in it; `args` was
  // passed by value, so the change stays local.
  TokenStream span_expr = gen_span_creation(params, self_type, args, level, span_name);
  TokenStream target = args.target();

  std::optional<TokenStream> err_event, ret_event;
  // A format mode other than Debug gives '%', so errors use Display by default. The level passed
  // in is Error, not the span's own.
  if (args.err_options) {
    const attr::EventArgs& o = *args.err_options;
    char sig = o.format_mode == attr::FormatMode::Debug ? '?' : '%';
    err_event = gen_event(target, o.level(attr::Level(attr::Level::Error)), "error", sig, "e");
  }
  // The default is the reverse of `err`: a mode other than Display gives '?', as in `return = ?x`.
  // The level passed in is the span's.
  if (args.ret_options) {
    const attr::EventArgs& o = *args.ret_options;
    char sig = o.format_mode == attr::FormatMode::Display ? '%' : '?';
    ret_event = gen_event(target, o.level(level), "return", sig, "x");
  }

  // Must be read before the body is moved into one of the forms, since it looks at the first
  // token.
  Span bs = body_span(body);
  if (async_context) {
    return gen_async_form(out, std::move(body), bs, std::move(span_expr), std::move(follows), err_event, ret_event);
  }
  gen_plain_form(out, std::move(body), bs, std::move(span_expr), std::move(follows), level, err_event, ret_event);
}

}  // namespace morvane::expand
