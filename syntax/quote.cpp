#include "syntax/quote.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

#include "syntax/error.hpp"
#include "syntax/lexer.hpp"

namespace syntax {

Bindings::Bindings(std::initializer_list<std::pair<std::string_view, const TokenStream&>> items) {
  single_.reserve(items.size());
  for (const auto& [name, ts] : items) single_.emplace_back(std::string(name), ts);
}

Bindings& Bindings::set(std::string_view name, TokenStream value) {
  for (auto& [n, v] : single_) {
    if (n == name) {
      v = std::move(value);
      return *this;
    }
  }
  // Templates take a handful of bindings: one allocation for them.
  if (single_.empty()) single_.reserve(8);
  single_.emplace_back(std::string(name), std::move(value));
  return *this;
}

Bindings& Bindings::set_seq(std::string_view name, std::vector<TokenStream> values) {
  for (auto& [n, v] : seq_) {
    if (n == name) {
      v = std::move(values);
      return *this;
    }
  }
  seq_.emplace_back(std::string(name), std::move(values));
  return *this;
}

const TokenStream* Bindings::get(std::string_view name) const {
  for (const auto& [n, v] : single_) {
    if (n == name) return &v;
  }
  return nullptr;
}

const std::vector<TokenStream>* Bindings::get_seq(std::string_view name) const {
  for (const auto& [n, v] : seq_) {
    if (n == name) return &v;
  }
  return nullptr;
}

// The template compiled to a flat program: literal tokens, group delimiters,
// holes and repetitions, so that expansion is one linear pass.
struct Template::Impl {
  enum class OpKind : uint8_t { Tok, Open, Close, Hole, RepBegin, RepEnd };
  struct Op {
    OpKind kind;
    // Tok/Open/Close: index into `toks`. Hole: index into `names`.
    // RepBegin: index into `reps`. RepEnd: index of its RepBegin op.
    uint32_t arg;
  };
  struct Rep {
    uint32_t end_op = 0;            // index of the RepEnd op
    uint32_t sep = 0;               // separator tokens: toks[sep .. sep + sep_len)
    uint32_t sep_len = 0;
    std::vector<uint32_t> names;    // holes inside, nested repetitions included
  };
  std::vector<Token> toks;
  std::vector<std::string> names;
  std::vector<Rep> reps;
  std::vector<Op> ops;
  // Per name: set when exactly one hole uses it and that hole stands outside
  // every repetition, so an expansion may move its binding.
  std::vector<uint8_t> used_once;
  size_t max_depth = 0;
  // Set when the template text itself is malformed; expansion then yields
  // this error as compile-error tokens.
  std::optional<std::string> error;

  void compile(std::string_view text);
};

void Template::Impl::compile(std::string_view text) {
  Result<TokenStream> lexed = lex(text, nullptr);
  if (!lexed) {
    error = "template does not lex: " + lexed.error().message();
    return;
  }
  const std::vector<Token>& in = lexed->tokens();
  // Open repetitions: index of the lexed Close that ends the body, and the
  // RepBegin op.
  struct OpenRep {
    size_t close;
    uint32_t begin_op;
  };
  std::vector<OpenRep> open_reps;
  size_t depth = 0;
  auto push_tok = [&](OpKind k, const Token& t) {
    ops.push_back({k, static_cast<uint32_t>(toks.size())});
    toks.push_back(t);
  };
  // A hole's binding starts a new token: the punctuation before it must not
  // join to the binding's first token.
  auto detach_prev = [&]() {
    if (!ops.empty() && ops.back().kind == OpKind::Tok) toks[ops.back().arg].spacing = Spacing::Alone;
  };
  size_t i = 0;
  while (i < in.size()) {
    const Token& t = in[i];
    if (!open_reps.empty() && open_reps.back().close == i) {
      uint32_t begin = open_reps.back().begin_op;
      open_reps.pop_back();
      Rep& rep = reps[ops[begin].arg];
      rep.end_op = static_cast<uint32_t>(ops.size());
      ops.push_back({OpKind::RepEnd, begin});
      // Skip `)`, the separator, and `*`.
      i += rep.sep_len + 2;
      // The enclosing repetition counts the nested one's sequences too.
      if (!open_reps.empty()) {
        std::vector<uint32_t>& outer = reps[ops[open_reps.back().begin_op].arg].names;
        outer.insert(outer.end(), rep.names.begin(), rep.names.end());
      }
      continue;
    }
    if (t.is_punct('#') && i + 1 < in.size()) {
      const Token& n = in[i + 1];
      if (n.is_punct('#')) {
        push_tok(OpKind::Tok, n);
        i += 2;
        continue;
      }
      if (n.is_ident()) {
        detach_prev();
        uint32_t idx = 0;
        while (idx < names.size() && names[idx] != n.text) ++idx;
        if (idx == names.size()) {
          names.push_back(n.text);
          used_once.push_back(open_reps.empty());
        } else {
          used_once[idx] = false;
        }
        ops.push_back({OpKind::Hole, idx});
        if (!open_reps.empty()) reps[ops[open_reps.back().begin_op].arg].names.push_back(idx);
        i += 2;
        continue;
      }
      if (n.is_open(Delimiter::Parenthesis)) {
        size_t close = i + 1 + n.match;
        // The separator: up to three punctuation characters (e.g. `,` or
        // `=>`) before `*`.
        size_t star = close + 1;
        while (star < in.size() && star < close + 4 && in[star].kind == TokenKind::Punct && !in[star].is_punct('*')) {
          ++star;
        }
        if (star >= in.size() || !in[star].is_punct('*')) {
          error = "template repetition `#(...)` must be followed by `*` or by a separator and `*`";
          return;
        }
        Rep rep;
        rep.sep = static_cast<uint32_t>(toks.size());
        rep.sep_len = static_cast<uint32_t>(star - close - 1);
        toks.insert(toks.end(), in.begin() + static_cast<ptrdiff_t>(close + 1),
                    in.begin() + static_cast<ptrdiff_t>(star));
        // The last separator token was joint to the `*`.
        if (rep.sep_len) toks.back().spacing = Spacing::Alone;
        detach_prev();
        uint32_t begin = static_cast<uint32_t>(ops.size());
        ops.push_back({OpKind::RepBegin, static_cast<uint32_t>(reps.size())});
        reps.push_back(std::move(rep));
        open_reps.push_back({close, begin});
        i += 2;
        continue;
      }
    }
    if (t.is_open()) {
      push_tok(OpKind::Open, t);
      max_depth = std::max(max_depth, ++depth);
    } else if (t.is_close()) {
      push_tok(OpKind::Close, t);
      --depth;
    } else {
      push_tok(OpKind::Tok, t);
    }
    ++i;
  }
}

Template::Template(std::string_view text) : impl_(new Impl()) {
  try {
    impl_->compile(text);
  } catch (...) {
    delete impl_;
    throw;
  }
}
Template::~Template() { delete impl_; }

TokenStream Template::expand(Span span, const Bindings& b) const {
  TokenStream out;
  expand_impl(out, span, b, false);
  return out;
}

TokenStream Template::expand(Span span, Bindings&& b) const {
  TokenStream out;
  expand_impl(out, span, b, true);
  return out;
}

void Template::expand_into(TokenStream& out, Span span, const Bindings& b) const { expand_impl(out, span, b, false); }

void Template::expand_into(TokenStream& out, Span span, Bindings&& b) const { expand_impl(out, span, b, true); }

void Template::expand_impl(TokenStream& out, Span span, const Bindings& b, bool move_single) const {
  using OpKind = Impl::OpKind;
  const Impl& im = *impl_;
  size_t base = out.size();
  auto fail = [&](std::string msg) {
    out.mutable_tokens().resize(base);
    Error(span, std::move(msg)).to_compile_error(out);
  };
  if (im.error) return fail(*im.error);

  // Open groups of this expansion, innermost last.
  size_t small[32];
  std::vector<size_t> big;
  size_t* groups = small;
  if (im.max_depth > 32) {
    big.resize(im.max_depth);
    groups = big.data();
  }
  size_t ngroups = 0;
  // Active repetitions: their RepBegin op, element count and current element.
  struct Frame {
    uint32_t begin_op;
    size_t count;
    size_t k;
  };
  std::vector<Frame> frames;

  std::vector<Token>& toks = out.mutable_tokens();
  // One allocation for the usual case: the template plus each binding once.
  size_t need = toks.size() + im.toks.size();
  for (const std::string& n : im.names) {
    if (const TokenStream* ts = b.get(n)) need += ts->size();
    if (const std::vector<TokenStream>* seq = b.get_seq(n)) {
      for (const TokenStream& e : *seq) need += e.size() + im.toks.size();
    }
  }
  // Growth stays geometric when a caller expands into one stream repeatedly.
  if (need > toks.capacity()) toks.reserve(std::max(need, 2 * toks.capacity()));
  for (size_t pc = 0; pc < im.ops.size(); ++pc) {
    const Impl::Op& op = im.ops[pc];
    switch (op.kind) {
      case OpKind::Tok: {
        toks.push_back(im.toks[op.arg]);
        toks.back().span = span;
        break;
      }
      case OpKind::Open: {
        groups[ngroups++] = out.open_group(im.toks[op.arg].delim, span);
        break;
      }
      case OpKind::Close: {
        out.close_group(groups[--ngroups]);
        break;
      }
      case OpKind::Hole: {
        const std::string& name = im.names[op.arg];
        if (!frames.empty()) {
          if (const std::vector<TokenStream>* seq = b.get_seq(name)) {
            out.append((*seq)[frames.back().k]);
            break;
          }
        }
        if (const TokenStream* ts = b.get(name)) {
          if (move_single && im.used_once[op.arg]) {
            // The caller handed over a non-const Bindings (expand with an
            // rvalue), and no other hole reads this binding.
            std::vector<Token>& from = const_cast<TokenStream*>(ts)->mutable_tokens();
            toks.insert(toks.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
            from.clear();
          } else {
            out.append(*ts);
          }
          break;
        }
        if (b.get_seq(name)) return fail("template sequence `#" + name + "` used outside a repetition");
        return fail("template has no binding for `#" + name + "`");
      }
      case OpKind::RepBegin: {
        const Impl::Rep& rep = im.reps[op.arg];
        std::optional<size_t> count;
        for (uint32_t n : rep.names) {
          const std::vector<TokenStream>* seq = b.get_seq(im.names[n]);
          if (!seq) continue;
          if (count && *count != seq->size()) {
            return fail("template repetition over sequences of different lengths");
          }
          count = seq->size();
        }
        if (!count) return fail("template repetition uses no sequence binding");
        if (*count == 0) {
          pc = rep.end_op;
        } else {
          frames.push_back({static_cast<uint32_t>(pc), *count, 0});
        }
        break;
      }
      case OpKind::RepEnd: {
        Frame& f = frames.back();
        if (++f.k < f.count) {
          const Impl::Rep& rep = im.reps[im.ops[f.begin_op].arg];
          for (uint32_t s = rep.sep; s < rep.sep + rep.sep_len; ++s) {
            toks.push_back(im.toks[s]);
            toks.back().span = span;
          }
          pc = f.begin_op;
        } else {
          frames.pop_back();
        }
        break;
      }
    }
  }
}

}  // namespace syntax
