// Peak heap use of one call through the C ABI (decode, entry, encode, the
// result buffer included) on a function with a body of about 1 MB of source:
// 60,000 `let` statements, read leniently, and the same body parsed. The
// allocator's functions are interposed here to count the bytes live during
// the call; the counters report the peak per byte of the encoded input
// buffer and per byte of source text.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "src/bridge/abi.h"
#include "src/bridge/codec.hpp"
#include "syntax/lexer.hpp"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

void note_alloc(void* p) {
  if (!p) return;
  int64_t now = g_live.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed) +
                static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

void note_free(void* p) {
  if (p) g_live.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}

}  // namespace

// Every allocation of the process goes through these, operator new included.
extern "C" {
void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  note_alloc(p);
  return p;
}
void* calloc(size_t n, size_t size) {
  void* p = __libc_calloc(n, size);
  note_alloc(p);
  return p;
}
void* realloc(void* old, size_t n) {
  note_free(old);
  void* p = __libc_realloc(old, n);
  // A failed realloc leaves the old block in place.
  note_alloc(p ? p : (n ? old : nullptr));
  return p;
}
void* memalign(size_t align, size_t n) {
  void* p = __libc_memalign(align, n);
  note_alloc(p);
  return p;
}
void* aligned_alloc(size_t align, size_t n) { return memalign(align, n); }
int posix_memalign(void** out, size_t align, size_t n) {
  void* p = memalign(align, n);
  if (!p) return 12;  // ENOMEM
  *out = p;
  return 0;
}
void free(void* p) {
  note_free(p);
  __libc_free(p);
}
}

namespace {

// `first` opens the body: an inner attribute makes the body's reading
// matter, so that it is parsed.
void run(benchmark::State& state, const std::string& first) {
  std::string src = "fn f(a: u32) -> u32 {\n" + first;
  for (int i = 0; i < 60000; ++i) src += "let x" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  src += "    a\n}\n";
  auto item = syntax::lex(src, nullptr);
  auto args = syntax::lex("", nullptr);
  if (!item || !args) {
    state.SkipWithError("lexing failed");
    return;
  }
  std::vector<uint8_t> in = morvane::bridge::encode_input(*args, *item);
  int64_t peak = 0;
  for (auto _ : state) {
    int64_t base = g_live.load();
    g_peak.store(base);
    uint8_t* out = nullptr;
    size_t len = 0;
    int rc = morvane_v1_expand(in.data(), in.size(), &out, &len);
    benchmark::DoNotOptimize(rc);
    if (rc != MORVANE_V1_OK || len < 8 || std::memcmp(out + 4, "\0\0\0\0", 4) != 0) {
      state.SkipWithError("the call gave no tokens");
      morvane_v1_free(out, len);
      return;
    }
    int64_t used = g_peak.load() - base;
    if (used > peak) peak = used;
    morvane_v1_free(out, len);
  }
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["input_bytes"] = static_cast<double>(in.size());
  state.counters["source_bytes"] = static_cast<double>(src.size());
  state.counters["per_input_byte"] = static_cast<double>(peak) / static_cast<double>(in.size());
  state.counters["per_source_byte"] = static_cast<double>(peak) / static_cast<double>(src.size());
}
void BM_MemoryLargeBody(benchmark::State& state) { run(state, ""); }
BENCHMARK(BM_MemoryLargeBody)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MemoryLargeParsedBody(benchmark::State& state) { run(state, "#![allow(unused)]\n"); }
BENCHMARK(BM_MemoryLargeParsedBody)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
