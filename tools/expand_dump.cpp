// expand_dump: expands every function with a body of a set of sources through
// the C ABI and prints one line per expansion, with a hash of the exact result
// buffer (tokens, spacing, spans and references to input tokens), so that two
// builds of the core can be compared output for output (text runs and group
// contents are hashed as the records they stand for):
//
//   expand_dump [--root DIR] [--full] [--opaque-body] > before.txt
//   ... change the core ...
//   expand_dump [--root DIR] > after.txt && diff before.txt after.txt
//
// DIR (default: the standard library's rendered sources) is searched for
// `*.rs.html` pages and plain `*.rs` files. A function whose first attribute
// is `#[instrument(...)]` is expanded once with that attribute's arguments;
// any other function once with each of a few fixed argument lists. --full
// prints the decoded result with `@line:col` spans instead of its hash.
// --opaque-body calls the core as the Rust side does: first with the body's
// groups sent opaque, again with the whole input when the core asks for it;
// origins are printed as those of the whole input, so the dump compares
// equal to one made without it (--full shows opaque groups empty).
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "src/bridge/abi.h"
#include "src/bridge/codec.hpp"
#include "tools/corpus_lib.hpp"
#include "tools/result_records.hpp"

namespace {

using syntax::Node;
using syntax::NodeKind;
using syntax::Token;
using syntax::TokenStream;

uint64_t fnv1a(const uint8_t* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

std::vector<corpus::fs::path> sources(const corpus::fs::path& root) {
  std::vector<corpus::fs::path> out;
  std::error_code ec;
  for (corpus::fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string name = it->path().filename().string();
    auto ends = [&](const char* s) {
      size_t n = std::strlen(s);
      return name.size() > n && name.compare(name.size() - n, n, s) == 0;
    };
    if (ends(".rs.html") || ends(".rs")) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  bool full = false, opaque = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--root" && i + 1 < argc) {
      root = argv[++i];
    } else if (a == "--full") {
      full = true;
    } else if (a == "--opaque-body") {
      opaque = true;
    } else {
      std::fprintf(stderr, "usage: expand_dump [--root DIR] [--full] [--opaque-body]\n");
      return 2;
    }
  }
  if (root.empty()) root = corpus::default_root();
  if (root.empty() || !corpus::fs::is_directory(root)) {
    std::fprintf(stderr, "expand_dump: no sources found (give --root or set MORVANE_CORPUS_DIR)\n");
    return 2;
  }
  const char* arg_lists[] = {"", "skip_all, err, ret, follows_from = [a], parent = p, fields(k = self)",
                             "level = \"debug\", name = \"n\", target = \"t\", skip(self), ret(Debug), err(Display)"};

  size_t expansions = 0;
  for (const auto& path : sources(root)) {
    std::optional<std::string> text = corpus::read_file(path);
    if (!text) continue;
    std::string rel = corpus::fs::relative(path, root).generic_string();
    bool html = rel.size() > 5 && rel.compare(rel.size() - 5, 5, ".html") == 0;
    std::optional<std::string> src = html ? corpus::decode_source_page(*text) : text;
    if (!src) continue;
    syntax::SourceMap map;
    auto lexed = syntax::lex(*src, &map);
    if (!lexed) continue;
    auto file = corpus::parse_file_items(*lexed);
    if (!file) continue;
    for (const Node* fn : corpus::functions_with_body(*file)) {
      TokenStream whole = fn->to_tokens();
      std::vector<std::pair<TokenStream, TokenStream>> calls;  // (args, item)
      {
        TokenStream args, item;
        if (corpus::split_instrument_attr(whole, args, item)) calls.emplace_back(std::move(args), std::move(item));
      }
      if (calls.empty())
        for (const char* a : arg_lists) calls.emplace_back(*syntax::lex(a, nullptr), whole);
      auto at = map.get(fn->span());
      for (size_t k = 0; k < calls.size(); ++k) {
        // The whole input, and where --opaque-body asks, the first call's.
        std::vector<uint8_t> whole = morvane::bridge::encode_input(calls[k].first, calls[k].second);
        std::vector<uint32_t> full_origins;
        std::vector<uint8_t> first;
        if (opaque) first = morvane::bridge::encode_input_opaque_body(calls[k].first, calls[k].second, &full_origins);
        const std::vector<uint8_t>* in = opaque ? &first : &whole;
        uint8_t* out = nullptr;
        size_t out_len = 0;
        int rc = morvane_v1_expand(in->data(), in->size(), &out, &out_len);
        if (opaque && rc == MORVANE_V1_OK && out_len >= 8 && tools::le32(out + 4) == morvane::bridge::kWholeInput) {
          morvane_v1_free(out, out_len);
          in = &whole;
          full_origins.clear();
          rc = morvane_v1_expand(in->data(), in->size(), &out, &out_len);
        }
        std::printf("%s:%u:%u %s #%zu rc=%d ", rel.c_str(), at.line, at.col, corpus::function_name(*fn).c_str(), k,
                    rc);
        if (rc != MORVANE_V1_OK) {
          std::printf("\n");
          continue;
        }
        if (full) {
          auto input = morvane::bridge::decode_input(in->data(), in->size());
          auto decoded = morvane::bridge::decode_result(out, out_len, *input);
          std::printf("\n%s\n", decoded ? syntax::to_debug_string(*decoded, map).c_str()
                                        : ("decode error: " + decoded.error().message()).c_str());
        } else {
          auto whole_in = morvane::bridge::decode_input(whole.data(), whole.size());
          auto records =
              tools::records_form(out, out_len, *whole_in, full_origins.empty() ? nullptr : &full_origins);
          if (records) {
            std::printf("%016llx\n", static_cast<unsigned long long>(fnv1a(records->data(), records->size())));
          } else {
            std::printf("malformed result\n");
          }
        }
        morvane_v1_free(out, out_len);
        ++expansions;
      }
    }
  }
  std::fprintf(stderr, "expand_dump: %zu expansions\n", expansions);
  return 0;
}
