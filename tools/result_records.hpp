// A result buffer in a form that does not depend on how the core's encoder
// batches tokens, for comparing the results of two builds or two encodings
// of one call (tools/expand_dump.cpp, the fuzz targets, the bridge's tests).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "src/bridge/codec.hpp"
#include "syntax/lexer.hpp"

namespace tools {

inline uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The result buffer with its text runs and group contents written out as the
// records they stand for: a new record per token of a run, an original per
// tree of the contents. So the hash does not depend on how the encoder
// chooses to batch tokens, and stays comparable with that of a build that
// sends every token as its own record. `in` is the whole input of the call;
// where the call had opaque groups (encode_input_opaque_body), `origins`
// maps its origins to those of the whole input, and contents are read from
// the whole input. Null when the buffer is malformed.
inline std::optional<std::vector<uint8_t>> records_form(const uint8_t* p, size_t n, const morvane::bridge::Input& in,
                                                        const std::vector<uint32_t>* origins = nullptr) {
  auto whole_origin = [&](uint32_t k) { return origins && k < origins->size() ? (*origins)[k] : k; };
  namespace b = morvane::bridge;
  using syntax::Token;
  if (n < 8 || le32(p + 4) != b::kTokens) return std::vector<uint8_t>(p, p + n);
  std::vector<uint8_t> out(p, p + 8);
  b::Writer w{out};
  size_t i = 8;
  auto need = [&](size_t k) { return n - i >= k; };
  std::vector<std::vector<Token>> runs;
  size_t next_run = 0;
  while (i < n) {
    uint8_t tag = p[i];
    size_t start = i++;
    size_t len;
    switch (tag) {
      case b::kIdent:
      case b::kLiteral:
        if (!need(8)) return std::nullopt;
        len = 8 + le32(p + i + 4);
        break;
      case b::kPunct:
        len = 6;
        break;
      case b::kOpen:
        len = 5;
        break;
      case b::kClose:
        len = 0;
        break;
      case b::kOriginal:
        len = 4;
        break;
      case b::kRespan:
        len = 8;
        break;
      case b::kRuns: {
        if (!need(4) || !need(4 + le32(p + i))) return std::nullopt;
        std::string_view text(reinterpret_cast<const char*>(p + i + 4), le32(p + i));
        i += 4 + text.size();
        auto lexed = syntax::lex(text, nullptr);
        if (!lexed) return std::nullopt;
        const std::vector<Token>& k = lexed->tokens();
        for (size_t at = 0; at < k.size(); at = lexed->next_tree(at)) {
          if (!k[at].is_open(syntax::Delimiter::Parenthesis)) return std::nullopt;
          runs.emplace_back(k.begin() + at + 1, k.begin() + at + k[at].match);
        }
        continue;
      }
      case b::kText: {
        if (next_run >= runs.size()) return std::nullopt;
        for (const Token& t : runs[next_run++]) {
          switch (t.kind) {
            case syntax::TokenKind::Ident:
            case syntax::TokenKind::Literal:
              w.u8(t.kind == syntax::TokenKind::Ident ? b::kIdent : b::kLiteral);
              w.u32(0);
              w.str(t.text);
              break;
            case syntax::TokenKind::Punct:
              w.u8(b::kPunct);
              w.u8(static_cast<uint8_t>(t.punct));
              w.u8(t.joint() ? 1 : 0);
              w.u32(0);
              break;
            case syntax::TokenKind::Open:
              w.u8(b::kOpen);
              w.u8(static_cast<uint8_t>(t.delim));
              w.u32(0);
              break;
            case syntax::TokenKind::Close:
              w.u8(b::kClose);
              break;
          }
        }
        continue;
      }
      case b::kContents: {
        if (!need(4)) return std::nullopt;
        uint32_t origin = whole_origin(le32(p + i));
        i += 4;
        const Token* open = in.at(origin);
        if (!open || open->kind != syntax::TokenKind::Open) return std::nullopt;
        for (uint32_t k = origin + 1; k < origin + open->match;) {
          w.u8(b::kOriginal);
          w.u32(k);
          const Token* t = in.at(k);
          k += t->kind == syntax::TokenKind::Open ? t->match + 1 : 1;
        }
        continue;
      }
      default:
        return std::nullopt;
    }
    if (!need(len)) return std::nullopt;
    i += len;
    out.insert(out.end(), p + start, p + i);
    if (tag == b::kOriginal || tag == b::kRespan) {
      uint8_t* o = out.data() + out.size() - len;
      uint32_t k = whole_origin(le32(o));
      for (int byte = 0; byte < 4; ++byte) o[byte] = static_cast<uint8_t>(k >> (8 * byte));
    }
  }
  return out;
}

}  // namespace tools
