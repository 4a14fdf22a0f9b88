// Expands one annotated function, for debugging the generator:
//
//   expand [--args 'ARGS'] [--spans] [FILE]
//
// Reads Rust source of one item from FILE (or standard input). A leading
// `#[instrument]` or `#[instrument(ARGS)]` attribute is taken as the
// attribute's argument list unless --args gives one. Prints the expansion as
// Rust text; with --spans every token is followed by `@line:col` (`@0:0` for
// the call site).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "src/lib.hpp"
#include "syntax/lexer.hpp"

namespace {

// Removes a leading `#[instrument ...]` from `item` and returns its argument
// tokens, or nothing when the item does not start with one.
bool take_instrument_attr(syntax::TokenStream& item, syntax::TokenStream& args) {
  const auto& t = item.tokens();
  if (t.size() < 4 || !t[0].is_punct('#') || !t[1].is_open(syntax::Delimiter::Bracket) ||
      !t[2].is_ident("instrument"))
    return false;
  size_t close = 1 + t[1].match;
  if (t[3].is_open(syntax::Delimiter::Parenthesis)) {
    for (size_t i = 4; i < 3 + t[3].match; ++i) args.append_token(t[i]);
  }
  syntax::TokenStream rest;
  for (size_t i = close + 1; i < t.size(); ++i) rest.append_token(t[i]);
  item = std::move(rest);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string args_src, path;
  bool have_args = false, spans = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--args" && i + 1 < argc) {
      args_src = argv[++i];
      have_args = true;
    } else if (a == "--spans") {
      spans = true;
    } else if (a == "-h" || a == "--help") {
      std::puts("usage: expand [--args 'ARGS'] [--spans] [FILE]");
      return 0;
    } else {
      path = a;
    }
  }
  std::stringstream buf;
  if (path.empty()) {
    buf << std::cin.rdbuf();
  } else {
    std::ifstream f(path);
    if (!f) {
      std::fprintf(stderr, "expand: cannot read %s\n", path.c_str());
      return 2;
    }
    buf << f.rdbuf();
  }

  syntax::SourceMap map;
  auto item = syntax::lex(buf.str(), &map);
  if (!item) {
    std::fprintf(stderr, "expand: %s\n", item.error().message().c_str());
    return 1;
  }
  syntax::TokenStream args;
  if (have_args) {
    auto lexed = syntax::lex(args_src, &map);
    if (!lexed) {
      std::fprintf(stderr, "expand: arguments: %s\n", lexed.error().message().c_str());
      return 1;
    }
    args = std::move(*lexed);
    syntax::TokenStream ignored;
    take_instrument_attr(*item, ignored);
  } else {
    take_instrument_attr(*item, args);
  }

  syntax::TokenStream out = morvane::instrument(args, *item);
  std::puts((spans ? syntax::to_debug_string(out, map) : syntax::to_string(out)).c_str());
  return 0;
}
