#include "src/bridge/codec.hpp"

#include "syntax/lexer.hpp"

#include <bit>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace morvane::bridge {

using syntax::Delimiter;
using syntax::Error;
using syntax::kNoOrigin;
using syntax::Result;
using syntax::Spacing;
using syntax::Span;
using syntax::Token;
using syntax::TokenKind;
using syntax::TokenStream;

void Writer::u32(uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  out.insert(out.end(), b, b + 4);
}

void Writer::str(std::string_view s) {
  // Checked before the narrowing cast: a truncated length would make the decoder read the rest of
  // the text as records.
  if (s.size() > UINT32_MAX) throw std::length_error("token text longer than 4 GiB");
  u32(static_cast<uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

namespace {

// A little-endian u32 at p.
uint32_t load_u32(const uint8_t* p) {
  uint32_t v;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, 4);
  } else {
    v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
        static_cast<uint32_t>(p[3]) << 24;
  }
  return v;
}

// Bounds-checked reads; every read fails once the buffer is exhausted.
struct Reader {
  // Borrowed, so the buffer must outlive the Reader.
  const uint8_t* data;
  size_t len;
  size_t pos = 0;

  size_t left() const { return len - pos; }
  bool u8(uint8_t& v) {
    if (left() < 1) return false;
    v = data[pos++];
    return true;
  }
  bool u32(uint32_t& v) {
    if (left() < 4) return false;
    v = load_u32(data + pos);
    pos += 4;
    return true;
  }
  // Into an empty string: appending skips the overlap checks of an assign.
  bool str(std::string& s) {
    uint32_t n;
    if (!u32(n) || left() < n) return false;
    s.append(reinterpret_cast<const char*>(data + pos), n);
    pos += n;
    return true;
  }
};

Error malformed(const char* what) {
  return Error(Span::call_site(), std::string("malformed input buffer: ") + what);
}

// The enumerator values are themselves the wire codes, so reordering Delimiter changes the format.
// Decoders take None as the highest valid code.
uint8_t delim_code(Delimiter d) { return static_cast<uint8_t>(d); }

// The fewest tokens sent as one text run: below it, records are cheaper for
// the Rust side than a call of the compiler's parser.
constexpr size_t kMinRun = 4;

// The records for identifiers, literals and punctuation, the same in both
// directions: tag, span and text; or tag, character, spacing and span.
void write_text_record(Writer& w, const Token& tok) {
  // Callers pass identifiers and literals only; another kind would be tagged as a literal.
  w.u8(tok.kind == TokenKind::Ident ? kIdent : kLiteral);
  w.u32(tok.span.id);
  w.str(tok.text);
}
void write_punct_record(Writer& w, const Token& tok) {
  w.u8(kPunct);
  w.u8(static_cast<uint8_t>(tok.punct));
  w.u8(tok.spacing == Spacing::Joint ? 1 : 0);
  w.u32(tok.span.id);
}
// The rest of a record after its tag; false when the buffer ends first.
bool read_text_record(Reader& r, uint8_t tag, Token& t) {
  // `tag` must be kIdent or kLiteral. The token may be half filled when this returns false.
  t.kind = tag == kIdent ? TokenKind::Ident : TokenKind::Literal;
  return r.u32(t.span.id) && r.str(t.text);
}
// Any nonzero spacing byte reads as joint; `sp` is the byte itself, for a
// caller that rejects other values than 0 and 1.
bool read_punct_record(Reader& r, Token& t, uint8_t& sp) {
  uint8_t c;
  if (!r.u8(c) || !r.u8(sp) || !r.u32(t.span.id)) return false;
  t.kind = TokenKind::Punct;
  t.punct = static_cast<char>(c);
  t.spacing = sp ? Spacing::Joint : Spacing::Alone;
  return true;
}

// Decodes `count` records into `ts`; origins count on from `base`. Each
// record's fixed part is bounds-checked once, before it is read. Opaque
// groups are refused unless `in` is given, which records where they are.
syntax::Status decode_stream(Reader& r, uint32_t count, uint32_t base, TokenStream& ts, Input* in) {
  std::vector<Token>& v = ts.mutable_tokens();
  // Every record takes at least one byte: never reserve more than is there.
  v.reserve(count < r.left() ? count : r.left());
  struct Pending {
    size_t open;
    Span close_span;
  };
  std::vector<Pending> stack;
  const uint8_t* p = r.data + r.pos;
  const uint8_t* const end = r.data + r.len;
  // Set by an opaque group's open, whose close must come next.
  bool opaque_open = false;
  for (uint32_t i = 0; i < count; ++i) {
    if (p == end) return malformed("truncated record");
    const uint8_t tag = *p++;
    if (opaque_open && tag != kClose) return malformed("contents in an opaque group");
    opaque_open = false;
    const size_t left = static_cast<size_t>(end - p);
    // Decoded in place; on an error the whole input is dropped.
    Token& t = v.emplace_back();
    const size_t at = v.size() - 1;
    switch (tag) {
      case kIdent:
      case kLiteral: {
        // span, length, text
        if (left < 8) return malformed("truncated record");
        t.kind = tag == kIdent ? TokenKind::Ident : TokenKind::Literal;
        t.span.id = load_u32(p);
        const uint32_t n = load_u32(p + 4);
        p += 8;
        if (static_cast<size_t>(end - p) < n) return malformed("truncated record");
        t.text.append(reinterpret_cast<const char*>(p), n);
        p += n;
        // The core copies input texts into new tokens, which the Rust side refuses
        // unless they are UTF-8.
        if (!syntax::valid_utf8(t.text)) return malformed("text that is not UTF-8");
        break;
      }
      case kPunct:
        // character, spacing, span
        if (left < 6) return malformed("truncated record");
        if (p[1] > 1) return malformed("bad spacing");
        t.kind = TokenKind::Punct;
        t.punct = static_cast<char>(p[0]);
        t.spacing = p[1] ? Spacing::Joint : Spacing::Alone;
        t.span.id = load_u32(p + 2);
        p += 6;
        break;
      case kOpen:
      case kOpaque:
        // delimiter, open span, close span, whole span; an opaque group's
        // flags
        if (left < (tag == kOpen ? 13u : 14u)) return malformed("truncated record");
        if (p[0] > delim_code(Delimiter::None)) return malformed("bad delimiter");
        t.kind = TokenKind::Open;
        t.delim = static_cast<Delimiter>(p[0]);
        t.span.id = load_u32(p + 1);
        t.group_span.id = load_u32(p + 9);
        stack.push_back({at, Span{load_u32(p + 5)}});
        p += 13;
        if (tag == kOpaque) {
          if (in == nullptr) return malformed("an opaque group outside the item");
          // An invisible group is always sent whole: its contents are read
          // as if it were not there.
          if (t.delim == Delimiter::None) return malformed("bad delimiter");
          if (*p > kOpaqueAsyncOrPin) return malformed("bad flags");
          in->opaque_async_or_pin |= *p != 0;
          ++p;
          if (in->opaque_first == kNoOrigin) in->opaque_first = base + i;
          in->opaque_last = base + i;
          opaque_open = true;
        }
        break;
      case kClose: {
        if (stack.empty()) return malformed("unbalanced groups");
        Pending open_at = stack.back();
        stack.pop_back();
        Token& open = v[open_at.open];
        t.kind = TokenKind::Close;
        t.delim = open.delim;
        t.span = open_at.close_span;
        t.group_span = open.group_span;
        t.match = static_cast<uint32_t>(at - open_at.open);
        open.match = t.match;
        break;
      }
      default:
        return malformed("unknown record tag");
    }
    t.origin = base + i;
  }
  r.pos = static_cast<size_t>(p - r.data);
  if (!stack.empty()) return malformed("unbalanced groups");
  return syntax::Status::Ok();
}

// Locates an origin: the stream holding it and the index there.
std::pair<const TokenStream*, size_t> locate(const Input& in, uint32_t origin) {
  // With 3 argument and 5 item tokens, origin 2 is args[2], origin 4 is item[1] and origin 8 is
  // nothing. The subtraction below cannot wrap, since smaller origins have returned here.
  if (origin < in.args.size()) return {&in.args, origin};
  if (origin != kNoOrigin && origin - in.args.size() < in.item.size()) {
    return {&in.item, origin - in.args.size()};
  }
  return {nullptr, 0};
}

// A token equal to its origin in every field that reaches the compiler.
bool identical(const Token& a, const Token& b) {
  // `match` and `origin` are left out; encode_result checks group length and token order
  // separately.
  return a.kind == b.kind && a.delim == b.delim && a.punct == b.punct && a.spacing == b.spacing &&
         a.span == b.span && a.group_span == b.group_span && a.text == b.text;
}

// Index of the entry after the token tree at k of a balanced run.
size_t next_tree(std::span<const Token> run, size_t k) {
  return run[k].kind == TokenKind::Open ? k + run[k].match + 1 : k + 1;
}

// Whether a token can travel in a run of new tokens in text form (kText):
// a token made here at the call site whose text reads back as exactly that
// token. Joint punctuation must be followed by punctuation that keeps it
// joint; the run check on the Rust side enforces the same grammar.
bool textable_leaf(const Token& t, const Token* next) {
  if (t.kind != TokenKind::Open && t.kind != TokenKind::Close && t.span.id != 0) return false;
  switch (t.kind) {
    case TokenKind::Ident: {
      std::string_view s = t.text;
      if (s.size() > 2 && s[0] == 'r' && s[1] == '#') s.remove_prefix(2);
      if (s.empty() || !(s[0] == '_' || std::isalpha(static_cast<unsigned char>(s[0])))) return false;
      for (char c : s) {
        if (!(c == '_' || std::isalnum(static_cast<unsigned char>(c)))) return false;
      }
      return true;
    }
    case TokenKind::Literal:
      // A leading `-` would be read as its own token; C strings stay
      // literal records, read the same in every edition.
      return !t.text.empty() && t.text[0] != '-' && t.text[0] != 'c';
    case TokenKind::Punct:
      if (t.punct == '\'') return false;
      if (!t.joint()) return true;
      // Joint punctuation must read back as joint: followed by punctuation
      // that opens no comment. Joint `#` (a shebang line, or a token that
      // newer editions reserve) and `--` (front matter) stay records.
      return next && next->kind == TokenKind::Punct && next->punct != '\'' && t.punct != '#' &&
             !(t.punct == '/' && (next->punct == '/' || next->punct == '*')) &&
             !(t.punct == '-' && next->punct == '-');
    case TokenKind::Open:
      // A new group's record carries only its group span.
      return t.delim != Delimiter::None && t.group_span.id == 0;
    case TokenKind::Close:
      return t.delim != Delimiter::None;
  }
  return false;
}

// Whether the contents of the input group opened at `open` can go back as
// the input's own stream (kContents). The compiler's stream of a group keeps
// more than the token trees that it hands to a macro: an invisible group from
// a `macro_rules!` fragment keeps its fragment kind, and a doc comment stays a
// doc comment; neither may change meaning by coming back that way, so
// contents with either at their top level are sent tree by tree.
bool contents_as_stream(const TokenStream& src, size_t open) {
  const Token* t = src.tokens().data();
  size_t close = open + t[open].match;
  for (size_t k = open + 1; k < close;) {
    if (t[k].kind == TokenKind::Open) {
      if (t[k].delim == Delimiter::None) return false;
      k += t[k].match + 1;
      continue;
    }
    if (t[k].kind == TokenKind::Punct && t[k].punct == '#') return false;
    ++k;
  }
  return true;
}

void append_text(std::vector<uint8_t>& out, const Token& t) {
  switch (t.kind) {
    case TokenKind::Ident:
    case TokenKind::Literal:
      out.insert(out.end(), t.text.begin(), t.text.end());
      break;
    case TokenKind::Punct:
      out.push_back(static_cast<uint8_t>(t.punct));
      if (t.joint()) return;
      break;
    case TokenKind::Open:
      out.push_back(t.delim == Delimiter::Parenthesis ? '(' : t.delim == Delimiter::Bracket ? '[' : '{');
      break;
    case TokenKind::Close:
      out.push_back(t.delim == Delimiter::Parenthesis ? ')' : t.delim == Delimiter::Bracket ? ']' : '}');
      break;
  }
  out.push_back(' ');
}

// Status is this namespace's result word, not the syntax::Status that decode_stream returns.
void write_header(Writer& w, Status s) {
  w.u32(kMagic);
  w.u32(s);
}

}  // namespace

const Token* Input::at(uint32_t origin) const {
  auto [ts, i] = locate(*this, origin);
  // Points into the Input, so it is valid only while that stream is neither changed nor destroyed.
  return ts ? &(*ts)[i] : nullptr;
}

Result<Input> decode_input(const uint8_t* data, size_t len) {
  if (data == nullptr && len != 0) return malformed("null buffer");
  Reader r{data, len};
  uint32_t magic, nargs, nitem;
  if (!r.u32(magic) || magic != kMagic) return malformed("bad header");
  if (!r.u32(nargs) || !r.u32(nitem)) return malformed("bad header");
  if (static_cast<uint64_t>(nargs) + nitem >= kNoOrigin) return malformed("too many tokens");
  Input in;
  syntax::Status st = decode_stream(r, nargs, 0, in.args, nullptr);
  if (!st) return std::move(st).error();
  st = decode_stream(r, nitem, nargs, in.item, &in);
  if (!st) return std::move(st).error();
  if (r.left() != 0) return malformed("trailing bytes");
  return in;
}

std::vector<uint8_t> encode_internal_error(std::string_view message) {
  std::vector<uint8_t> buf;
  Writer w{buf};
  write_header(w, kInternalError);
  w.str(message);
  return buf;
}

std::vector<uint8_t> encode_whole_input_request() {
  std::vector<uint8_t> buf;
  Writer w{buf};
  write_header(w, kWholeInput);
  return buf;
}

std::vector<uint8_t> encode_result(const TokenStream& out, const Input& in, std::span<const Token> body,
                                   uint32_t opaque_body) {
  const std::vector<Token>& t = out.tokens();
  const size_t n = t.size();
  if (n >= UINT32_MAX) return encode_internal_error("result has too many tokens");

  // Partners of the group delimiters, from the delimiters themselves: the
  // stored `match` distances are not trusted.
  std::vector<uint32_t> partner(n);
  std::vector<uint32_t> stack;
  for (size_t i = 0; i < n; ++i) {
    if (t[i].kind == TokenKind::Open) {
      stack.push_back(static_cast<uint32_t>(i));
    } else if (t[i].kind == TokenKind::Close) {
      if (stack.empty()) return encode_internal_error("unbalanced groups in the result");
      partner[stack.back()] = static_cast<uint32_t>(i);
      stack.pop_back();
    }
  }
  if (!stack.empty()) return encode_internal_error("unbalanced groups in the result");

  // changed[i]: tokens before i that differ from their origin; breaks[i]:
  // positions j in 1..i-1 whose origin does not follow that of j-1. A range
  // [s, e] is an unchanged copy when both counts are flat over it.
  std::vector<uint32_t> changed(n + 1, 0), breaks(n + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    const Token* o = in.at(t[i].origin);
    changed[i + 1] = changed[i] + !(o && identical(t[i], *o));
    bool follows = i > 0 && t[i].origin != kNoOrigin && t[i - 1].origin != kNoOrigin &&
                   t[i].origin == t[i - 1].origin + 1;
    breaks[i + 1] = breaks[i] + (i > 0 && !follows);
  }

  // fresh[i]: token i is written as a new record (not as a reference to its
  // origin). text_ok[i]: it can also travel in a text run; a joint
  // punctuation character only together with the one after it. bad[i]:
  // tokens before i that cannot.
  auto is_respan = [&](size_t i) {
    const Token* o = in.at(t[i].origin);
    return o && o->kind == t[i].kind && o->text == t[i].text;
  };
  std::vector<uint8_t> text_ok(n + 1, 0);
  for (size_t i = n; i-- > 0;) {
    const Token& tok = t[i];
    bool fresh;
    switch (tok.kind) {
      case TokenKind::Ident:
      case TokenKind::Literal:
        fresh = changed[i + 1] != changed[i] && !is_respan(i);
        break;
      case TokenKind::Punct:
        fresh = changed[i + 1] != changed[i];
        break;
      default:
        // A group sent whole as its origin has the input's spans, which no
        // text run carries; a body's group is filled in below.
        fresh = tok.origin != syntax::kBodyMark;
        break;
    }
    text_ok[i] = fresh && textable_leaf(tok, i + 1 < n ? &t[i + 1] : nullptr) &&
                 (tok.kind != TokenKind::Punct || !tok.joint() || text_ok[i + 1]);
  }
  std::vector<uint32_t> bad(n + 1, 0);
  for (size_t i = 0; i < n; ++i) bad[i + 1] = bad[i] + !text_ok[i];
  auto tree_end = [&](size_t i) { return t[i].kind == TokenKind::Open ? size_t{partner[i]} + 1 : i + 1; };

  // Whether the body is the whole contents of an input group, in place.
  bool body_contents = false;
  if (!body.empty() && body[0].origin != kNoOrigin && body[0].origin > 0) {
    auto [src, open] = locate(in, body[0].origin - 1);
    body_contents = src && (*src)[open].kind == TokenKind::Open && (*src)[open].match == body.size() + 1 &&
                    body.data() == src->tokens().data() + open + 1 && contents_as_stream(*src, open);
  }

  std::vector<uint8_t> buf;
  // A body goes as one reference, or one per tree; a large one must not
  // make the buffer grow by doubling.
  size_t body_trees = 0;
  if (!body_contents)
    for (size_t k = 0; k < body.size(); k = next_tree(body, k)) ++body_trees;
  buf.reserve(16 + n * 10 + body_trees * 5);
  Writer w{buf};
  write_header(w, kTokens);
  // The text of every run, each in parentheses, for the runs record.
  std::vector<uint8_t> runs;
  for (size_t i = 0; i < n;) {
    const Token& tok = t[i];
    bool same = changed[i + 1] == changed[i];
    bool after_joint = i > 0 && t[i - 1].kind == TokenKind::Punct && t[i - 1].joint();
    // The whole contents of an input group, unchanged and in order, that end
    // a group here (or the result): one reference instead of one per tree.
    // Not after joint punctuation, nor followed by more tokens, which the
    // compiler could glue to the contents' first or last token.
    if (tok.origin != kNoOrigin && tok.origin > 0 && tok.kind != TokenKind::Close && !after_joint) {
      auto [src, open] = locate(in, tok.origin - 1);
      if (src && (*src)[open].kind == TokenKind::Open) {
        size_t len = (*src)[open].match - 1;
        if (i + len <= n && (i + len == n || t[i + len].kind == TokenKind::Close) &&
            changed[i + len] == changed[i] && breaks[i + len] == breaks[i + 1] && contents_as_stream(*src, open)) {
          w.u8(kContents);
          w.u32(tok.origin - 1);
          i += len;
          continue;
        }
      }
    }
    // A run of whole new trees in text form, unless the token before is
    // joint punctuation, which would glue to the run's first token.
    if (text_ok[i] && tok.kind != TokenKind::Close && !after_joint) {
      size_t e = i;
      while (e < n && t[e].kind != TokenKind::Close && bad[tree_end(e)] == bad[e]) e = tree_end(e);
      if (e - i >= kMinRun) {
        w.u8(kText);
        runs.push_back('(');
        runs.push_back(' ');
        for (size_t k = i; k < e; ++k) append_text(runs, t[k]);
        runs.push_back(')');
        runs.push_back(' ');
        i = e;
        continue;
      }
    }
    switch (tok.kind) {
      case TokenKind::Open: {
        size_t e = partner[i];
        if (same && changed[e + 1] == changed[i] && breaks[e + 1] == breaks[i + 1] &&
            in.at(tok.origin)->match == e - i) {
          w.u8(kOriginal);
          w.u32(tok.origin);
          i = e + 1;
          continue;
        }
        w.u8(kOpen);
        w.u8(delim_code(tok.delim));
        w.u32(tok.group_span.id);
        if (tok.origin == syntax::kBodyMark) {
          // Every tree of the body is an input tree as it came in: the
          // whole contents of their group in one reference where they can.
          if (opaque_body != kNoOrigin) {
            w.u8(kContents);
            w.u32(opaque_body);
            break;
          }
          if (body_contents) {
            w.u8(kContents);
            w.u32(body[0].origin - 1);
            break;
          }
          for (size_t k = 0; k < body.size(); k = next_tree(body, k)) {
            w.u8(kOriginal);
            w.u32(body[k].origin);
          }
        }
        break;
      }
      case TokenKind::Close:
        w.u8(kClose);
        break;
      case TokenKind::Ident:
      case TokenKind::Literal: {
        if (same) {
          w.u8(kOriginal);
          w.u32(tok.origin);
          break;
        }
        if (is_respan(i)) {
          w.u8(kRespan);
          w.u32(tok.origin);
          w.u32(tok.span.id);
          break;
        }
        write_text_record(w, tok);
        break;
      }
      case TokenKind::Punct:
        if (same) {
          w.u8(kOriginal);
          w.u32(tok.origin);
          break;
        }
        write_punct_record(w, tok);
        break;
    }
    ++i;
  }
  if (runs.empty()) return buf;
  // The runs record goes first, after the header.
  if (runs.size() > UINT32_MAX) throw std::length_error("token runs longer than 4 GiB");
  const size_t head = 8, rest = buf.size() - head, len = runs.size();
  std::vector<uint8_t> whole(head + 5 + len + rest);
  uint8_t* d = whole.data();
  std::memcpy(d, buf.data(), head);
  d[head] = kRuns;
  for (int b = 0; b < 4; ++b) d[head + 1 + b] = static_cast<uint8_t>(len >> (8 * b));
  std::memcpy(d + head + 5, runs.data(), len);
  if (rest > 0) std::memcpy(d + head + 5 + len, buf.data() + head, rest);
  return whole;
}

namespace {

// The record of one input token; a group's open record with `tag`.
void write_input_record(Writer& w, std::span<const Token> t, size_t i, Tag open_tag = kOpen) {
  const Token& tok = t[i];
  switch (tok.kind) {
    case TokenKind::Ident:
    case TokenKind::Literal:
      write_text_record(w, tok);
      break;
    case TokenKind::Punct:
      write_punct_record(w, tok);
      break;
    case TokenKind::Open: {
      w.u8(open_tag);
      w.u8(delim_code(tok.delim));
      w.u32(tok.span.id);
      size_t close = i + tok.match;
      w.u32(close < t.size() ? t[close].span.id : tok.span.id);
      w.u32(tok.group_span.id);
      break;
    }
    case TokenKind::Close:
      w.u8(kClose);
      break;
  }
}

}  // namespace

std::vector<uint8_t> encode_input(const TokenStream& args, const TokenStream& item) {
  std::vector<uint8_t> buf;
  buf.reserve(12 + (args.size() + item.size()) * 12);
  Writer w{buf};
  w.u32(kMagic);
  w.u32(static_cast<uint32_t>(args.size()));
  w.u32(static_cast<uint32_t>(item.size()));
  for (const TokenStream* ts : {&args, &item}) {
    for (size_t i = 0; i < ts->size(); ++i) write_input_record(w, ts->tokens(), i);
  }
  return buf;
}

std::vector<uint8_t> encode_input_opaque_body(const TokenStream& args, const TokenStream& item,
                                              std::vector<uint32_t>* full_origins) {
  std::span<const Token> t = item.tokens();
  // The body: the last tree, when it is a brace group.
  size_t body = t.size();
  if (!t.empty() && t.back().kind == TokenKind::Close && t.back().delim == Delimiter::Brace &&
      t.back().match < t.size())
    body = t.size() - 1 - t.back().match;
  bool async_or_pin = false;
  // A body whose contents can come back as the input's own stream goes as
  // one opaque group: no `#` or invisible group at its top level. Its flag
  // says whether `async` or `pin` stand there.
  bool whole_body_opaque = body + 2 < t.size();
  for (size_t i = body + 1; whole_body_opaque && i + 1 < t.size(); i = next_tree(t, i)) {
    const Token& k = t[i];
    whole_body_opaque = !(k.is_punct('#') || k.is_open(Delimiter::None));
    async_or_pin |= k.is_ident("async") || k.is_ident("pin");
  }
  // The item's record count goes into the header once it is known.
  std::vector<uint8_t> buf;
  buf.reserve(12 + (args.size() + item.size()) * 12);
  Writer w{buf};
  w.u32(kMagic);
  w.u32(static_cast<uint32_t>(args.size()));
  w.u32(0);
  if (full_origins) full_origins->clear();
  auto sent = [&](size_t full) {
    if (full_origins) full_origins->push_back(static_cast<uint32_t>(full));
  };
  for (size_t i = 0; i < args.size(); ++i) {
    write_input_record(w, args.tokens(), i);
    sent(i);
  }
  uint32_t nitem = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (whole_body_opaque && i == body) {
      write_input_record(w, t, i, kOpaque);
      w.u8(async_or_pin ? kOpaqueAsyncOrPin : 0);
      write_input_record(w, t, t.size() - 1);
      sent(args.size() + i);
      sent(args.size() + t.size() - 1);
      nitem += 2;
      break;
    }
    // Every token visited past the body's open is at the body's top level.
    const bool top_group = i > body && i + 1 < t.size() && t[i].kind == TokenKind::Open;
    const bool opaque = top_group && t[i].delim != Delimiter::None;
    const size_t last = top_group ? i + t[i].match : i;
    for (size_t k = i; k <= last && k < t.size(); ++k) {
      if (opaque && k > i && k < last) continue;
      write_input_record(w, t, k, opaque ? kOpaque : kOpen);
      if (opaque && k == i) w.u8(0);
      sent(args.size() + k);
      ++nitem;
    }
    i = last;
  }
  for (int b = 0; b < 4; ++b) buf[8 + b] = static_cast<uint8_t>(nitem >> (8 * b));
  return buf;
}

Result<TokenStream> decode_result(const uint8_t* data, size_t len, const Input& in) {
  auto bad = [](const char* what) {
    return Error(Span::call_site(), std::string("malformed result buffer: ") + what);
  };
  Reader r{data, len};
  uint32_t magic, status;
  if (!r.u32(magic) || magic != kMagic || !r.u32(status)) return bad("bad header");
  if (status == kInternalError) {
    std::string msg;
    if (!r.str(msg)) return bad("truncated message");
    return Error(Span::call_site(), msg);
  }
  if (status != kTokens) return bad("bad status");
  TokenStream ts;
  std::vector<Token>& v = ts.mutable_tokens();
  std::vector<size_t> stack;
  std::vector<std::vector<Token>> runs;
  size_t next_run = 0;
  while (r.left() > 0) {
    uint8_t tag;
    r.u8(tag);
    Token t;
    switch (tag) {
      case kIdent:
      case kLiteral:
        if (!read_text_record(r, tag, t)) return bad("truncated record");
        break;
      case kPunct: {
        uint8_t sp;
        if (!read_punct_record(r, t, sp)) return bad("truncated record");
        break;
      }
      case kOpen: {
        uint8_t d;
        if (!r.u8(d) || !r.u32(t.span.id)) return bad("truncated record");
        if (d > delim_code(Delimiter::None)) return bad("bad delimiter");
        t.kind = TokenKind::Open;
        t.delim = static_cast<Delimiter>(d);
        t.group_span = t.span;
        stack.push_back(v.size());
        break;
      }
      case kClose: {
        if (stack.empty()) return bad("unbalanced groups");
        Token& open = v[stack.back()];
        stack.pop_back();
        t.kind = TokenKind::Close;
        t.delim = open.delim;
        t.span = t.group_span = open.span;
        t.match = static_cast<uint32_t>(v.size() - (&open - v.data()));
        open.match = t.match;
        break;
      }
      case kOriginal: {
        uint32_t origin;
        if (!r.u32(origin)) return bad("truncated record");
        auto [src, at] = locate(in, origin);
        if (!src || (*src)[at].kind == TokenKind::Close) return bad("bad origin");
        size_t end = src->next_tree(at);
        for (size_t k = at; k < end; ++k) v.push_back((*src)[k]);
        continue;
      }
      case kContents: {
        uint32_t origin;
        if (!r.u32(origin)) return bad("truncated record");
        auto [src, at] = locate(in, origin);
        if (!src || (*src)[at].kind != TokenKind::Open) return bad("bad origin");
        size_t end = src->next_tree(at) - 1;
        for (size_t k = at + 1; k < end; ++k) v.push_back((*src)[k]);
        continue;
      }
      case kRuns: {
        std::string text;
        if (!r.str(text)) return bad("truncated record");
        auto lexed = syntax::lex(text, nullptr);
        if (!lexed) return bad("bad token runs");
        const std::vector<Token>& k = lexed->tokens();
        for (size_t at = 0; at < k.size(); at = lexed->next_tree(at)) {
          if (!k[at].is_open(Delimiter::Parenthesis)) return bad("bad token runs");
          std::vector<Token> run(k.begin() + at + 1, k.begin() + at + k[at].match);
          for (Token& tok : run) {
            tok.span = tok.group_span = Span::call_site();
            tok.origin = kNoOrigin;
          }
          runs.push_back(std::move(run));
        }
        continue;
      }
      case kText:
        if (next_run >= runs.size()) return bad("missing token run");
        for (Token& tok : runs[next_run++]) v.push_back(std::move(tok));
        continue;
      case kRespan: {
        uint32_t origin;
        Span s;
        if (!r.u32(origin) || !r.u32(s.id)) return bad("truncated record");
        const Token* o = in.at(origin);
        if (!o || (o->kind != TokenKind::Ident && o->kind != TokenKind::Literal)) {
          return bad("bad origin");
        }
        t = *o;
        t.span = s;
        break;
      }
      default:
        return bad("unknown record tag");
    }
    v.push_back(std::move(t));
  }
  if (!stack.empty()) return bad("unbalanced groups");
  return ts;
}

}  // namespace morvane::bridge
