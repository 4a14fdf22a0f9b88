// Seeds for the expansion fuzz targets (tools/fuzz_expand*.cpp), made by
// scripts/fuzz_seeds.sh:
//
//   seed_corpus extract OUT_DIR FILE.rs...
//     writes one text seed per item with an `#[instrument]` attribute in the
//     files: the attribute's arguments on the first line, the item after it.
//     Items that a file's own declarative macros build are included: each call
//     of a macro defined in the same file is expanded here, its fragments in
//     invisible groups as the compiler hands them to the attribute. Seeds are
//     named STEM__NAME.txt (STEM from the file's path, NAME the function's).
//   seed_corpus encode TEXT_DIR RAW_DIR
//     writes every text seed of TEXT_DIR as the input buffer the Rust side
//     would send for it, RAW_DIR/NAME.bin, the seeds of the raw-input target.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/fuzz_check.hpp"

namespace {

namespace fs = std::filesystem;
using syntax::Delimiter;
using syntax::Token;
using syntax::TokenKind;
using syntax::TokenStream;

// Token trees [b, e) of a flat stream.
struct Range {
  const TokenStream* ts;
  size_t b, e;
  size_t next(size_t i) const { return ts->next_tree(i); }
  const Token& operator[](size_t i) const { return (*ts)[i]; }
};

void append(TokenStream& out, Range r) {
  for (size_t i = r.b; i < r.e; ++i) out.append_token(r[i]);
}

Token delimiter(TokenKind kind) {
  Token t;
  t.kind = kind;
  t.delim = Delimiter::None;
  return t;
}

bool same_tree(Range a, size_t i, Range b, size_t j) {
  size_t n = a.next(i) - i;
  if (b.next(j) - j != n) return false;
  for (size_t k = 0; k < n; ++k)
    if (!a[i + k].same_as(b[j + k])) return false;
  return true;
}

// One rule of a declarative macro: its matcher and its body, both without
// their delimiters.
struct Rule {
  TokenStream matcher, body;
};

struct Fragment {
  std::string kind;
  TokenStream tokens;
};

// Matches the call's tokens against a matcher of `$name:kind` fragments and
// literal tokens (no repetitions); nullopt when they do not match.
std::optional<std::map<std::string, Fragment>> match(const TokenStream& m, Range in) {
  std::map<std::string, Fragment> bound;
  size_t i = 0, j = in.b;
  Range mr{&m, 0, m.size()};
  while (i < m.size()) {
    bool frag = i + 3 < m.size() && m[i].is_punct('$') && m[i + 1].is_ident() && m[i + 2].is_punct(':') &&
                m[i + 3].is_ident();
    if (!frag) {
      if (m[i].is_punct('$')) return std::nullopt;  // repetition
      if (j >= in.e || !same_tree(mr, i, in, j)) return std::nullopt;
      j = in.next(j);
      i = mr.next(i);
      continue;
    }
    Fragment f{m[i + 3].text, {}};
    std::string name = m[i + 1].text;
    i += 4;
    size_t start = j;
    const std::string& k = f.kind;
    if (k == "ident" || k == "tt") {
      if (j >= in.e || (k == "ident" && !in[j].is_ident())) return std::nullopt;
      j = in.next(j);
    } else if (k == "lifetime") {
      if (j + 1 >= in.e || !in[j].is_punct('\'') || !in[j + 1].is_ident()) return std::nullopt;
      j += 2;
    } else if (k == "literal") {
      if (j < in.e && in[j].is_punct('-')) ++j;
      if (j >= in.e || !in[j].is_literal()) return std::nullopt;
      ++j;
    } else if (k == "vis") {
      if (j < in.e && in[j].is_ident("pub")) {
        ++j;
        if (j < in.e && in[j].is_open(Delimiter::Parenthesis)) j = in.next(j);
      }
    } else {
      // Up to the matcher's next literal token, at least one tree.
      while (j < in.e && !(i < m.size() && !m[i].is_punct('$') && same_tree(mr, i, in, j))) j = in.next(j);
      if (j == start) return std::nullopt;
    }
    append(f.tokens, Range{in.ts, start, j});
    bound[name] = std::move(f);
  }
  if (j != in.e) return std::nullopt;
  return bound;
}

// The body with every bound fragment substituted: in an invisible group
// except identifiers, lifetimes and token trees, and a fragment that already
// is one invisible group (handed on by another macro).
TokenStream substitute(const TokenStream& body, const std::map<std::string, Fragment>& bound) {
  TokenStream out;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i].is_punct('$') && i + 1 < body.size() && body[i + 1].is_ident()) {
      auto it = bound.find(body[i + 1].text);
      if (it != bound.end()) {
        const Fragment& f = it->second;
        const TokenStream& t = f.tokens;
        bool bare = f.kind == "ident" || f.kind == "lifetime" || f.kind == "tt" ||
                    (!t.empty() && t[0].is_open(Delimiter::None) && t.next_tree(0) == t.size());
        if (!bare) out.append_token(delimiter(TokenKind::Open));
        for (const Token& x : t.tokens()) out.append_token(x);
        if (!bare) out.append_token(delimiter(TokenKind::Close));
        ++i;
        continue;
      }
    }
    out.append_token(body[i]);
  }
  return out;
}

struct Seed {
  std::string name;
  TokenStream args, item;
};

class Extractor {
 public:
  std::vector<Seed> seeds;

  void file(const TokenStream& ts) {
    definitions(ts);
    scan(ts, 0);
  }

 private:
  std::map<std::string, std::vector<Rule>> macros_;
  std::map<size_t, size_t> skip_;  // definitions in the file: start -> end

  // `macro_rules! NAME { (MATCHER) => { BODY }; ... }`
  void definitions(const TokenStream& ts) {
    for (size_t i = 0; i + 3 < ts.size(); ++i) {
      if (!ts[i].is_ident("macro_rules") || !ts[i + 1].is_punct('!') || !ts[i + 2].is_ident() || !ts[i + 3].is_open())
        continue;
      std::vector<Rule> rules;
      size_t end = ts.next_tree(i + 3);
      for (size_t j = i + 4; j + 3 < end && ts[j].is_open();) {
        size_t arrow = ts.next_tree(j);
        if (!ts[arrow].is_punct('=') || !ts[arrow + 1].is_punct('>') || !ts[arrow + 2].is_open()) break;
        Rule r;
        append(r.matcher, Range{&ts, j + 1, arrow - 1});
        size_t body = arrow + 2;
        append(r.body, Range{&ts, body + 1, ts.next_tree(body) - 1});
        rules.push_back(std::move(r));
        j = ts.next_tree(body);
        if (j < end && ts[j].is_punct(';')) ++j;
      }
      macros_[ts[i + 2].text] = std::move(rules);
      skip_[i] = end;
    }
  }

  void scan(const TokenStream& ts, int depth) {
    for (size_t i = 0; i < ts.size(); ++i) {
      if (depth == 0) {
        auto d = skip_.find(i);
        if (d != skip_.end()) {
          i = d->second - 1;
          continue;
        }
      }
      if (ts[i].is_punct('#') && i + 1 < ts.size() && ts[i + 1].is_open(Delimiter::Bracket)) {
        attribute(ts, i);
        continue;
      }
      if (ts[i].is_ident() && i + 2 < ts.size() && ts[i + 1].is_punct('!') && ts[i + 2].is_open()) {
        auto m = macros_.find(ts[i].text);
        if (m == macros_.end() || depth > 8) continue;
        Range call{&ts, i + 3, ts.next_tree(i + 2) - 1};
        for (const Rule& r : m->second) {
          if (auto bound = match(r.matcher, call)) {
            scan(substitute(r.body, *bound), depth + 1);
            break;
          }
        }
        i = ts.next_tree(i + 2) - 1;
      }
    }
  }

  // `#[instrument]` or `#[instrument(ARGS)]` (possibly by a path) at `at`:
  // records the item after it, which ends with its first `;` or braced group
  // (written out or in an invisible group) at its own level.
  void attribute(const TokenStream& ts, size_t at) {
    size_t open = at + 1, close = ts.next_tree(open) - 1;
    size_t last = close;  // the path ends before `last`
    if (close > open + 1 && ts[close - 1].is_close() && ts[close - 1].delim == Delimiter::Parenthesis)
      last = close - 1 - ts[close - 1].match;
    if (last == open + 1 || !ts[last - 1].is_ident("instrument")) return;
    Seed s;
    if (last != close) append(s.args, Range{&ts, last + 1, close - 1});
    size_t j = close + 1;
    while (j + 1 < ts.size() && ts[j].is_punct('#') && ts[j + 1].is_open(Delimiter::Bracket)) j = ts.next_tree(j + 1);
    size_t b = close + 1;
    for (; j < ts.size(); j = ts.next_tree(j)) {
      const Token& t = ts[j];
      if (t.is_punct(';') || t.is_open(Delimiter::Brace) ||
          (t.is_open(Delimiter::None) && j + 1 < ts.size() && ts[j + 1].is_open(Delimiter::Brace))) {
        j = ts.next_tree(j);
        break;
      }
    }
    append(s.item, Range{&ts, b, j});
    s.name = "item";
    for (size_t k = 0; k + 1 < s.item.size(); ++k) {
      if (s.item[k].is_ident("fn")) {
        size_t n = k + 1;
        while (n < s.item.size() && s.item[n].is_open(Delimiter::None)) ++n;
        if (n < s.item.size() && s.item[n].is_ident()) s.name = s.item[n].text;
        break;
      }
    }
    seeds.push_back(std::move(s));
  }
};

std::optional<std::string> read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool write(const fs::path& p, std::string_view bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// tests/ui/args_level.rs -> ui_args_level; tests/instrument_async.rs -> instrument_async.
std::string stem(const fs::path& p) {
  std::string s = p.stem().string();
  std::string dir = p.parent_path().filename().string();
  return dir == "tests" || dir.empty() ? s : dir + "_" + s;
}

int extract(const fs::path& out_dir, const std::vector<std::string>& files) {
  size_t written = 0;
  for (const std::string& f : files) {
    std::optional<std::string> text = read(f);
    if (!text) {
      std::fprintf(stderr, "seed_corpus: cannot read %s\n", f.c_str());
      return 1;
    }
    syntax::Result<TokenStream> ts = syntax::lex(*text, nullptr);
    if (!ts) {
      std::fprintf(stderr, "seed_corpus: %s does not lex: %s\n", f.c_str(), ts.error().message().c_str());
      return 1;
    }
    Extractor ex;
    ex.file(*ts);
    std::map<std::string, int> taken;
    for (const Seed& s : ex.seeds) {
      std::string name = stem(f) + "__" + s.name;
      if (int n = ++taken[name]; n > 1) name += "_" + std::to_string(n);
      std::string args = fuzz::print_marked(s.args);
      std::string seed = args + "\n" + fuzz::print_marked(s.item) + "\n";
      if (args.find('\n') != std::string::npos || !fuzz::encode_text(seed)) {
        std::fprintf(stderr, "seed_corpus: %s: %s does not fit the text form, left out\n", f.c_str(), name.c_str());
        continue;
      }
      if (!write(out_dir / (name + ".txt"), seed)) {
        std::fprintf(stderr, "seed_corpus: cannot write %s\n", name.c_str());
        return 1;
      }
      ++written;
    }
  }
  std::fprintf(stderr, "seed_corpus: %zu text seeds\n", written);
  return 0;
}

int encode(const fs::path& text_dir, const fs::path& raw_dir) {
  size_t written = 0;
  for (const auto& e : fs::directory_iterator(text_dir)) {
    if (!e.is_regular_file()) continue;
    std::optional<std::string> text = read(e.path());
    // Each seed also as the Rust side's first call sends it, with the body's
    // groups opaque, where that differs.
    std::optional<std::vector<uint8_t>> whole;
    for (bool opaque : {false, true}) {
      std::optional<std::vector<uint8_t>> buf = text ? fuzz::encode_text(*text, opaque) : std::nullopt;
      if (!buf) {
        std::fprintf(stderr, "seed_corpus: %s does not lex, not encoded\n", e.path().c_str());
        break;
      }
      if (opaque && *buf == *whole) break;
      std::string_view bytes(reinterpret_cast<const char*>(buf->data()), buf->size());
      if (!write(raw_dir / (e.path().stem().string() + (opaque ? ".opaque.bin" : ".bin")), bytes)) {
        std::fprintf(stderr, "seed_corpus: cannot write into %s\n", raw_dir.c_str());
        return 1;
      }
      whole = std::move(buf);
      ++written;
    }
  }
  std::fprintf(stderr, "seed_corpus: %zu raw seeds\n", written);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "extract" && argc >= 3) return extract(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  if (mode == "encode" && argc == 4) return encode(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: seed_corpus extract OUT_DIR FILE.rs...\n"
               "       seed_corpus encode TEXT_DIR RAW_DIR\n");
  return 2;
}
