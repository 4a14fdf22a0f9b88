// Cost of one call through the C ABI, per token: decoding the input buffer,
// running the entry, encoding the result. Rates are reported as tokens per
// second; 1e9 / rate * 1000 is the cost per 1,000 tokens in nanoseconds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "src/bridge/abi.h"
#include "src/bridge/codec.hpp"
#include "syntax/lexer.hpp"

namespace {

// A function of about `tokens` tokens: statements with nested groups.
std::vector<uint8_t> input_of(size_t tokens, size_t* count) {
  std::string src = "fn f(a: u32, b: u32) -> u32 { let mut x = 0u32;";
  // Each statement is 16 tokens.
  for (size_t i = 0; 16 * i < tokens; ++i) {
    src += " x = x.wrapping_add((a * " + std::to_string(i) + ") ^ [b][0]);";
  }
  src += " x }";
  auto item = syntax::lex(src, nullptr);
  auto args = syntax::lex("level = \"debug\", skip(b)", nullptr);
  if (!item || !args) return {};
  *count = item->size();
  return morvane::bridge::encode_input(*args, *item);
}

void run(benchmark::State& state, uint32_t mode, bool expand) {
  size_t count = 0;
  std::vector<uint8_t> in = input_of(static_cast<size_t>(state.range(0)), &count);
  for (auto _ : state) {
    uint8_t* out = nullptr;
    size_t len = 0;
    int rc = expand ? morvane_v1_expand(in.data(), in.size(), &out, &len)
                    : morvane_v1_test(mode, in.data(), in.size(), &out, &len);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(out);
    morvane_v1_free(out, len);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
  state.counters["tokens"] = static_cast<double>(count);
}

// The item back unchanged: the top-level trees go back as references.
void BM_RoundTripEcho(benchmark::State& state) { run(state, MORVANE_V1_TEST_ECHO, false); }
// Every token re-encoded as new: the upper bound of the encoder's cost.
void BM_RoundTripFresh(benchmark::State& state) { run(state, MORVANE_V1_TEST_FRESH, false); }
// The real entry: `#[instrument(level = "debug", skip(b))]` on the function.
void BM_Expand(benchmark::State& state) { run(state, 0, true); }

BENCHMARK(BM_RoundTripEcho)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_RoundTripFresh)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_Expand)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace
