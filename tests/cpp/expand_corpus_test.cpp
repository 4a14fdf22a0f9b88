// Every function of the standard library sources that parses as a function
// item comes out of the macro as a function item that parses again, carrying
// its span, or as the `const fn` refusal.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "src/expand/async_body.hpp"
#include "src/lib.hpp"
#include "tools/corpus_lib.hpp"

namespace {

using syntax::Node;
using syntax::NodeKind;
using syntax::TokenStream;

TEST(ExpandCorpus, InstrumentedFunctionsParseAgain) {
  std::string root = corpus::default_root();
  if (root.empty()) GTEST_SKIP() << "no rendered standard library sources found (rust-docs not installed)";
  const char* arg_lists[] = {"", "skip_all, err, ret, follows_from = [a], parent = p, fields(k = self)"};
  std::vector<TokenStream> args;
  for (const char* a : arg_lists) args.push_back(*syntax::lex(a, nullptr));

  TokenStream refusal = *syntax::lex(
      "compile_error!(\"the `#[instrument]` attribute may not be used with `const fn`s\");", nullptr);
  // Every 16th page, or all of them with MORVANE_EXPAND_CORPUS_ALL set.
  size_t step = std::getenv("MORVANE_EXPAND_CORPUS_ALL") ? 1 : 16;
  std::vector<corpus::fs::path> pages = corpus::source_pages(root);
  size_t functions = 0, refused = 0, compared = 0, failures = 0;
  for (size_t i = 0; i < pages.size(); i += step) {
    const corpus::fs::path& page = pages[i];
    std::optional<std::string> html = corpus::read_file(page);
    std::optional<std::string> src = html ? corpus::decode_source_page(*html) : std::nullopt;
    if (!src) continue;
    auto lexed = syntax::lex(*src, nullptr);
    if (!lexed) continue;
    auto file = corpus::parse_file_items(*lexed);
    if (!file) continue;
    for (const Node* fn : corpus::functions_with_body(*file)) {
      TokenStream item = fn->to_tokens();
      auto parsed = syntax::parse_all(item, [](syntax::ParseStream& in) { return syntax::parse_item_fn(in); });
      if (!parsed) continue;
      ++functions;
      bool is_const = syntax::signature_parts(*parsed->find(NodeKind::Signature)).const_kw;
      // The lenient road gives the same function as the precise one when the
      // body holds no inner attributes (which the two roads place apart) and
      // is not async-like.
      const Node* block = parsed->find(NodeKind::Block);
      if (!is_const && !block->find(NodeKind::Attribute) && !morvane::expand::AsyncInfo::from_fn(*parsed)) {
        auto args_value = syntax::parse_all(args[1], [](syntax::ParseStream& in) {
          return morvane::attr::InstrumentArgs::parse(in);
        });
        TokenStream lenient = morvane::instrument_speculative(args_value->clone(), item);
        TokenStream precise = *morvane::instrument_precise(std::move(*args_value), item);
        if (!lenient.same_as(precise) && ++failures <= 10) {
          ADD_FAILURE() << corpus::relative_name(page, root) << ": " << corpus::function_name(*fn)
                        << ": the two roads differ\n"
                        << syntax::to_string(lenient) << "\n" << syntax::to_string(precise);
        }
        ++compared;
      }
      for (const TokenStream& a : args) {
        TokenStream out = morvane::instrument(a, item);
        auto again = syntax::parse_all(out, [](syntax::ParseStream& in) { return syntax::parse_item_fn(in); });
        bool ok = again.ok();
        if (is_const) {
          ok = out.same_as(refusal);
          refused += ok;
        } else if (ok) {
          ok = false;
          for (const syntax::Token& t : out.tokens()) ok = ok || t.is_ident("__morvane_attr_span");
        }
        if (!ok && ++failures <= 10) {
          ADD_FAILURE() << corpus::relative_name(page, root) << ": " << corpus::function_name(*fn) << ": "
                        << (again.ok() ? "no span" : again.error().message()) << "\n"
                        << syntax::to_string(out);
        }
      }
    }
  }
  std::printf("expand corpus: %zu functions, %zu const fn refusals, %zu compared on both roads, %zu failures\n",
              functions, refused, compared, failures);
  EXPECT_GT(functions, 0u);
  EXPECT_EQ(failures, 0u);
}

}  // namespace
