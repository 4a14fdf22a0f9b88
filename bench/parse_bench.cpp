// Parse speed in tokens per second: a generated function of growing size (the
// time must grow linearly) and a few standard library files, when the
// rendered sources are installed.
#include <benchmark/benchmark.h>

#include <string>

#include "syntax/lexer.hpp"
#include "syntax/parse.hpp"
#include "syntax/parser.hpp"
#include "tools/corpus_lib.hpp"

namespace {

// The attribute, `async` and the signature are a fixed cost, while each statement adds the same
// number of tokens. At the smallest sizes the fixed part therefore weighs noticeably in the time
// per token.
std::string generated_function(int64_t statements) {
  std::string src = "#[inline] pub async fn f<'a, T: Clone + 'a>(&self, a: u32, (b, c): (&'a T, Vec<T>)) -> Result<u32, E> where T: Send {\n";
  for (int64_t i = 0; i < statements; ++i) {
    src += "    let x" + std::to_string(i) + ": u32 = a.wrapping_add(" + std::to_string(i) +
           ") * (b.len() as u32 + 1);\n";
    src += "    if x" + std::to_string(i) + " > 3 && !c.is_empty() { match a { 0 => return Ok(1), n => { a = n - 1; } } }\n";
  }
  src += "    Ok(a)\n}\n";
  return src;
}

void BM_ParseGeneratedFunction(benchmark::State& state) {
  syntax::SourceMap map;
  auto ts = syntax::lex(generated_function(state.range(0)), &map);
  if (!ts) {
    state.SkipWithError("lexing failed");
    return;
  }
  for (auto _ : state) {
    // Each iteration parses the same lexed stream from its start and builds a new result, so
    // lexing stays out of the measured time.
    auto r = syntax::parse_all(*ts, [](syntax::ParseStream& in) { return syntax::parse_item_fn(in); });
    if (!r) {
      // `SkipWithError` does not leave the loop by itself, so the return must follow it.
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
  // The library multiplies this value by the iteration count and divides by the elapsed time:
  // 1,000 tokens over 500 iterations in 0.25 s gives 2,000,000 tokens/s.
  state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(ts->size()), benchmark::Counter::kIsIterationInvariantRate);
  state.SetComplexityN(static_cast<int64_t>(ts->size()));
}
BENCHMARK(BM_ParseGeneratedFunction)->RangeMultiplier(4)->Range(1, 16384)->Complexity(benchmark::oN);

void BM_ParseStdFile(benchmark::State& state, const char* file) {
  std::string root = corpus::default_root();
  // The page's path is the source path with `.html` appended, so `core/option.rs` is read from
  // `core/option.rs.html` under the root. An empty root, an unreadable page or a failed decode
  // each leaves `src` empty, and the benchmark is then skipped with a message.
  auto html = root.empty() ? std::nullopt : corpus::read_file(corpus::fs::path(root) / (std::string(file) + ".html"));
  auto src = html ? corpus::decode_source_page(*html) : std::nullopt;
  if (!src) {
    state.SkipWithError("rendered standard library sources not found");
    return;
  }
  syntax::SourceMap map;
  auto ts = syntax::lex(*src, &map);
  if (!ts) {
    state.SkipWithError("lexing failed");
    return;
  }
  for (auto _ : state) {
    // A source file may open with inner attributes such as `#![...]`, which belong to the file and
    // not to an item, so they are read before the item list.
    auto r = syntax::parse_all(*ts, [](syntax::ParseStream& in) -> syntax::Result<std::vector<syntax::Node>> {
      TRY_ASSIGN(std::vector<syntax::Node> inner, syntax::parse_inner_attrs(in));
      benchmark::DoNotOptimize(inner);
      return syntax::parse_items(in);
    });
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
  state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(ts->size()), benchmark::Counter::kIsIterationInvariantRate);
}
// The second argument becomes part of the benchmark's name, as in `BM_ParseStdFile/option`; the
// third is passed on as `file`.
BENCHMARK_CAPTURE(BM_ParseStdFile, option, "core/option.rs");
BENCHMARK_CAPTURE(BM_ParseStdFile, iterator, "core/iter/traits/iterator.rs");
BENCHMARK_CAPTURE(BM_ParseStdFile, vec, "alloc/vec/mod.rs");

}  // namespace
