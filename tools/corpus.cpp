// corpus: parses the standard library sources of the installed documentation
// and reports parse failures and round-trip mismatches.
//
//   corpus [--root DIR] [--limit N] [--verbose] [--dump FILE] [--damage N]
//
// --root defaults to <sysroot>/share/doc/rust/html/src; --limit stops after N
// pages; --verbose lists every page; --dump prints the decoded source of one
// page (a path under the root, e.g. core/option.rs) and exits; --damage N
// instead parses N damaged copies of every function and file (run it under
// the sanitizers: the parser must return on any input).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/corpus_lib.hpp"

int main(int argc, char** argv) {
  std::string root;
  size_t limit = 0;
  bool verbose = false;
  std::string dump;
  size_t damage = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--root" && i + 1 < argc) {
      root = argv[++i];
    } else if (a == "--limit" && i + 1 < argc) {
      limit = std::strtoul(argv[++i], nullptr, 10);
    } else if (a == "--verbose" || a == "-v") {
      verbose = true;
    } else if (a == "--dump" && i + 1 < argc) {
      dump = argv[++i];
    } else if (a == "--damage" && i + 1 < argc) {
      damage = std::strtoul(argv[++i], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: corpus [--root DIR] [--limit N] [--verbose] [--dump FILE] [--damage N]\n");
      return 2;
    }
  }
  if (root.empty()) root = corpus::default_root();
  if (root.empty() || !corpus::fs::is_directory(root)) {
    std::fprintf(stderr, "corpus: no source pages found (give --root or set MORVANE_CORPUS_DIR)\n");
    return 2;
  }
  if (!dump.empty()) {
    auto html = corpus::read_file(corpus::fs::path(root) / (dump + ".html"));
    auto src = html ? corpus::decode_source_page(*html) : std::nullopt;
    if (!src) {
      std::fprintf(stderr, "corpus: cannot decode %s\n", dump.c_str());
      return 1;
    }
    std::fwrite(src->data(), 1, src->size(), stdout);
    return 0;
  }

  auto t0 = std::chrono::steady_clock::now();
  if (damage) {
    std::vector<corpus::fs::path> pages = corpus::source_pages(root);
    if (limit && pages.size() > limit) pages.resize(limit);
    size_t parses = 0;
    for (const auto& p : pages) {
      auto html = corpus::read_file(p);
      auto src = html ? corpus::decode_source_page(*html) : std::nullopt;
      if (src) parses += corpus::damage_source(*src, damage);
      if (verbose) std::printf("%s\n", corpus::relative_name(p, root).c_str());
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("damaged parses: %zu in %.2f s, all returned\n", parses, secs);
    return 0;
  }
  corpus::Stats st = corpus::run(root, limit, [&](const std::string& rel, bool ok) {
    if (verbose) std::printf("%s: %s\n", rel.c_str(), ok ? "ok" : "FAILED");
  });
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  size_t mismatches = 0;
  for (const auto& f : st.failures) {
    if (f.round_trip) ++mismatches;
    std::printf("%s\n", corpus::describe(f).c_str());
  }
  std::printf(
      "files: %zu, parsed: %zu; functions: %zu, parsed alone: %zu; default fns skipped: %zu; "
      "parse failures: %zu, round-trip mismatches: %zu; %zu tokens in %.2f s\n",
      st.files, st.files_parsed, st.functions, st.functions_parsed, st.skipped_default,
      st.failures.size() - mismatches, mismatches, st.tokens, secs);
  return st.failures.empty() ? 0 : 1;
}
