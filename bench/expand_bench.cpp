// Expansion time per function: the whole entry (argument parse, precise
// parse, generation) for a small function, an async-trait method, and a
// generated function of growing size, whose time must grow linearly.
#include <benchmark/benchmark.h>

#include <string>

#include "src/lib.hpp"
#include "syntax/lexer.hpp"

namespace {

// Each pass adds one `let` line and one `if` line of the same shape. The loop number stays within
// single tokens, so the token count rises by the same amount per statement, whatever the digits.
// With zero statements only the signature and `Ok(a)` remain.
std::string large_function(int64_t statements) {
  std::string src =
      "pub fn f<'a, T: Clone>(&self, a: u32, (b, c): (&'a T, Vec<T>)) -> Result<u32, E> where T: Send {\n";
  for (int64_t i = 0; i < statements; ++i) {
    src += "    let x" + std::to_string(i) + ": u32 = a.wrapping_add(" + std::to_string(i) +
           ") * (b.len() as u32 + 1);\n";
    src += "    if x" + std::to_string(i) +
           " > 3 && !c.is_empty() { match a { 0 => return Ok(1), n => { a = n - 1; } } }\n";
  }
  src += "    Ok(a)\n}\n";
  return src;
}

void run(benchmark::State& state, const std::string& args_src, const std::string& item_src) {
  // Both inputs are lexed once, outside the timed loop, so the loop measures `instrument` alone on
  // the same two streams.
  auto args = syntax::lex(args_src, nullptr);
  auto item = syntax::lex(item_src, nullptr);
  if (!args || !item) {
    state.SkipWithError("lexing failed");
    return;
  }
  for (auto _ : state) {
    syntax::TokenStream out = morvane::instrument(*args, *item);
    benchmark::DoNotOptimize(out);
  }
  state.counters["tokens"] = static_cast<double>(item->size());
  // The fit uses the item's token count as N, not the statement count passed as the range
  // argument. The argument list is not counted.
  state.SetComplexityN(static_cast<int64_t>(item->size()));
}

void BM_ExpandSmall(benchmark::State& state) { run(state, "", "fn add(a: u32, b: u32) -> u32 { a + b }"); }
BENCHMARK(BM_ExpandSmall)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_ExpandSmallWithOptions(benchmark::State& state) {
  run(state, "level = \"debug\", skip(b), err, ret, fields(k = a + 1)",
      "fn add(a: u32, b: u32) -> Result<u32, E> { Ok(a + b) }");
}
BENCHMARK(BM_ExpandSmallWithOptions)->Repetitions(9)->ReportAggregatesOnly(true);

// The method is not an `async fn`: it returns a pinned boxed future and its body is a single
// `Box::pin(async move { ... })`.
void BM_ExpandAsyncTraitMethod(benchmark::State& state) {
  run(state, "",
      "fn get<'a>(&'a self, k: u32) -> Pin<Box<dyn Future<Output = u32> + Send + 'a>> {"
      " Box::pin(async move { self.map.get(&k).copied().unwrap_or(0) }) }");
}
BENCHMARK(BM_ExpandAsyncTraitMethod)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_ExpandLarge(benchmark::State& state) { run(state, "err", large_function(state.range(0))); }
// The sizes are 4, 16, 64, 256, 1024 and 4096 statements. The `oN` fit needs the N that `run` sets
// for each size.
BENCHMARK(BM_ExpandLarge)->RangeMultiplier(4)->Range(4, 4096)->Complexity(benchmark::oN);

}  // namespace
