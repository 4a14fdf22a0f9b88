/*
 * Builds the `span!` call that opens a function's span, and the name it carries. Parameters are
 * first flattened into entries, one per bound identifier; the entries are then used to check the
 * skip list, to produce the automatic fields and to rename identifiers inside the user's own field
 * values. The rewriting happens inside the caller's `args`, so a second call with the same `args`
 * would start from changed values.
 */
#include "src/expand/span.hpp"

#include <string>
#include <string_view>
#include <unordered_set>

#include "src/expand/params.hpp"
#include "src/expand/rewrite.hpp"
#include "syntax/quote.hpp"

namespace morvane::expand {

using syntax::Bindings;
using syntax::Node;
using syntax::NodeKind;
using syntax::Span;
using syntax::Token;
using syntax::TokenStream;

namespace {

// One identifier bound by a parameter: recorded under `field_name`, read
// from `binding`.
struct ParamEntry {
  Token field_name;
  Token binding;
  RecordType record_type;
};

// With a `self_type`, a parameter `_self` is recorded under `self` but still read from `_self`;
// without one it keeps its own name. A pattern that binds several names gives several entries, and
// one that binds none, such as `_`, gives none.
std::vector<ParamEntry> param_entries(const std::vector<const Node*>& params, const Node* self_type) {
  std::vector<ParamEntry> entries;
  for (const Node* p : params) {
    if (p->is(NodeKind::Receiver)) {
      Token self = Token::ident("self", p->span());
      entries.push_back({self, self, RecordType::AsDebug});
      continue;
    }
    if (!p->is(NodeKind::FnArgTyped)) continue;
    const Node* pat = p->find_if(syntax::is_pat_kind);
    const Node* ty = p->find_if(syntax::is_type_kind);
    if (!pat || !ty) continue;
    for (auto& [ident, rt] : param_names(*pat, RecordType::parse_from_ty(*ty))) {
      if (self_type && ident.text == "_self") {
        entries.push_back({Token::ident("self", ident.span), ident, rt});
      } else {
        entries.push_back({ident, ident, rt});
      }
    }
  }
  return entries;
}

// The parameter names that `fields` entries stand in for: an entry named
// `a` or `a. .. .a` replaces the parameter `a`.
std::unordered_set<std::string_view> shadowed_names(const attr::InstrumentArgs& args) {
  // The views point into `args.fields`, so the set must not outlive it. An entry `user` suppresses
  // the automatic `user` field, but `user.id` does not, because its first and last identifiers
  // differ.
  std::unordered_set<std::string_view> out;
  if (!args.fields) return out;
  for (const attr::Fields::Entry& e : args.fields->entries) {
    const attr::FieldName& name = e.field.name;
    if (name.kind() != attr::FieldName::Kind::Dotted || name.idents().empty()) continue;
    const std::string& first = name.idents().front().text;
    if (first == name.idents().back().text) out.insert(first);
  }
  return out;
}

TokenStream one_ident(const Token& t) {
  TokenStream out;
  out.append_token(t);
  return out;
}

// An integer parameter `n` becomes `n = n`. A `_self` entry recorded through Debug becomes `self =
// ::morvane::field::debug(& _self)`.
TokenStream param_field(const ParamEntry& e) {
  Bindings b;
  b.set("name", one_ident(e.field_name)).set("binding", one_ident(e.binding));
  if (e.record_type == RecordType::AsValue) {
    static const syntax::Template& t = SYNTAX_TEMPLATE("#name = #binding");
    return t.expand(Span::call_site(), std::move(b));
  }
  static const syntax::Template& t = SYNTAX_TEMPLATE("#name = ::morvane::field::debug(& #binding)");
  return t.expand(Span::call_site(), std::move(b));
}

}  // namespace

TokenStream gen_span_name(const attr::InstrumentArgs& args, std::string_view fn_name) {
  TokenStream out;
  if (args.span_name) {
    args.span_name->print_tokens(out);
  } else {
    // The function name is turned into a quoted string literal, while a name given in the
    // arguments is printed as its own tokens.
    out.push_literal(syntax::quote_string(fn_name), Span::call_site());
  }
  return out;
}

TokenStream gen_span_creation(const std::vector<const Node*>& params, const Node* self_type,
                              attr::InstrumentArgs& args, const attr::Level& level, const TokenStream& span_name) {
  std::vector<ParamEntry> entries = param_entries(params, self_type);

  // The set holds views into `entries`, which must not change while it is in use. It is keyed by
  // recorded name, so a `_self` parameter shown as `self` has to be skipped as `self`.
  std::unordered_set<std::string_view> names;
  for (const ParamEntry& e : entries) names.insert(e.field_name.text);
  // The first unknown name ends the work: the `compile_error!` is returned in place of the span
  // expression and carries the skipped token's span, so the compiler points at that name. The
  // check also runs under `skip_all`.
  for (const Token& skipped : args.skipped_params) {
    if (!names.count(skipped.text)) {
      static const syntax::Template& t =
          SYNTAX_TEMPLATE("compile_error!(\"attempting to skip non-existent parameter\")");
      return t.expand(skipped.span, {});
    }
  }

  TokenStream target = args.target();

  TokenStream param_fields;
  if (!args.skip_all) {
    std::unordered_set<std::string_view> shadowed = shadowed_names(args);
    for (const ParamEntry& e : entries) {
      if (args.skipped_params.count(e.field_name) || shadowed.count(e.field_name.text)) continue;
      param_fields.append(param_field(e));
      // Each automatic field brings its own trailing comma, so the user's fields can follow
      // directly and an empty list leaves no stray comma.
      param_fields.push_punct(',', syntax::Spacing::Alone, Span::call_site());
    }
  }

  TokenStream fields;
  if (args.fields) {
    IdentAndTypesRenamer renamer;
    if (self_type) renamer.type_renames.emplace_back("Self", *self_type);
    // Field values are written in terms of recorded names, so a `self` in them has to become
    // `_self` where that is the real binding. For other parameters the text stays the same.
    // Renaming covers skipped parameters too, since values may still use them.
    for (const ParamEntry& e : entries) renamer.ident_renames.emplace_back(e.field_name, e.binding);
    for (attr::Fields::Entry& f : args.fields->entries) {
      // Only values are visited, not field names, and this must come before the fields are printed
      // below.
      if (f.field.value) renamer.visit(*f.field.value);
    }
    args.fields->print_tokens(fields);
  }

  TokenStream parent;
  if (args.parent) {
    // The comma belongs to this piece, so `#parent #level` stays well formed when there is no
    // parent.
    static const syntax::Template& t = SYNTAX_TEMPLATE("parent: #expr,");
    Bindings b;
    b.set("expr", args.parent->to_tokens());
    parent = t.expand(Span::call_site(), std::move(b));
  }

  TokenStream level_tokens;
  level.print_tokens(level_tokens);

  static const syntax::Template& t = SYNTAX_TEMPLATE(
      "::morvane::span!(target: #target, #parent #level, #name, #param_fields #fields)");
  Bindings b;
  b.set("target", std::move(target))
      .set("parent", std::move(parent))
      .set("level", std::move(level_tokens))
      .set("name", span_name)
      .set("param_fields", std::move(param_fields))
      .set("fields", std::move(fields));
  return t.expand(Span::call_site(), std::move(b));
}

}  // namespace morvane::expand
