// Stack use of a whole expansion (decode, both parse attempts, generation,
// encode) on inputs nested past the parser's depth bound: every form of real
// nesting stops at the bound, and the deepest stack it reaches leaves half of
// an 8 MiB thread stack free. Long chains and sequences are no nesting: they
// expand on the precise road at any length within the same stack.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "src/bridge/abi.h"
#include "src/bridge/codec.hpp"
#include "syntax/lexer.hpp"
#include "syntax/parse.hpp"

namespace {

using syntax::TokenStream;

constexpr size_t kThreadStack = size_t{8} << 20;
constexpr unsigned char kPaint = 0xa5;

struct Run {
  const std::function<void()>* f;
};

void* run_thread(void* arg) {
  (*static_cast<Run*>(arg)->f)();
  return nullptr;
}

// Runs `f` on a thread with an 8 MiB stack painted with a pattern, below a
// guard page, and returns how many bytes of it were written: the deepest
// point the stack reached, the thread's own descriptor at its top included.
size_t peak_stack(const std::function<void()>& f) {
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t total = kThreadStack + page;
  void* mem = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return SIZE_MAX;
  unsigned char* base = static_cast<unsigned char*>(mem);
  mprotect(base, page, PROT_NONE);
  unsigned char* stack = base + page;
  std::memset(stack, kPaint, kThreadStack);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack, kThreadStack);
  Run run{&f};
  pthread_t th;
  size_t used = SIZE_MAX;
  if (pthread_create(&th, &attr, run_thread, &run) == 0) {
    pthread_join(th, nullptr);
    size_t i = 0;
    while (i < kThreadStack && stack[i] == kPaint) ++i;
    used = kThreadStack - i;
  }
  pthread_attr_destroy(&attr);
  munmap(mem, total);
  return used;
}

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Lexes and expands `#[instrument(args)] item` through the C ABI; returns
// the decoded result as text, or the internal error.
std::string expand(const std::string& args, const std::string& item) {
  auto a = syntax::lex(args, nullptr);
  auto i = syntax::lex(item, nullptr);
  if (!a || !i) return "lex error";
  std::vector<uint8_t> in = morvane::bridge::encode_input(*a, *i);
  uint8_t* out = nullptr;
  size_t out_len = 0;
  if (morvane_v1_expand(in.data(), in.size(), &out, &out_len) != MORVANE_V1_OK) return "no result";
  auto input = morvane::bridge::decode_input(in.data(), in.size());
  auto res = morvane::bridge::decode_result(out, out_len, *input);
  morvane_v1_free(out, out_len);
  if (!res) return "internal error: " + res.error().message();
  std::string text;
  for (const syntax::Token& t : res->tokens()) {
    text += syntax::token_text(t);
    text += ' ';
  }
  return text;
}

struct Form {
  const char* name;
  std::string args;  // the attribute's arguments; the nesting goes where `@` is
  std::string item;
  std::string open, mid, close;
};

std::string fill(const std::string& tmpl, const Form& f, size_t depth) {
  std::string nest = repeat(f.open, depth) + f.mid + repeat(f.close, depth);
  std::string out = tmpl;
  size_t at = out.find('@');
  if (at != std::string::npos) out.replace(at, 1, nest);
  return out;
}

// The forms of real nesting: everything that recurses in the parser, the
// generator and the tree operations. A body is parsed only where its
// reading can change the expansion; the inner attribute makes it so.
const std::vector<Form>& forms() {
  static const std::vector<Form> kForms = {
      {"parentheses", "ret", "fn f() -> u8 { #![a] @ }", "(", "x", ")"},
      // Each level waits on an operand of every precedence at once.
      {"operator ladders", "", "fn f() { #![a] @ }", "(a = a .. a || a && a == a | a ^ a & a << a + a as T * -", "x", ")"},
      {"blocks", "ret", "fn f() -> u8 { #![a] @ }", "{", "x", "}"},
      {"if in if", "", "fn f() { #![a] @ }", "if x {", "", "}"},
      {"match in arm", "", "fn f() { #![a] @ }", "match x { _ => ", "x", "}"},
      {"closures", "", "fn f() { #![a] @ }", "|a| ", "x", ""},
      {"prefix operators", "", "fn f() { #![a] @ }", "-!*&", "x", ""},
      {"let in let", "", "fn f() { #![a] if @ {} }", "let a = ", "x", ""},
      {"calls", "", "fn f() { #![a] @ }", "f(", "x", ")"},
      {"method arguments", "", "fn f() { #![a] @ }", "x.f(", "x", ")"},
      {"struct literals", "", "fn f() { #![a] @ }", "S { a: ", "x", " }"},
      {"arrays", "", "fn f() { #![a] @ }", "[", "x", "]"},
      {"returns", "", "fn f() { #![a] @ }", "return ", "x", ""},
      {"async blocks", "", "fn f() -> impl Future<Output = ()> { async move { @ } }", "async {", "", "}"},
      {"boxed async", "", "fn f() -> Pin<Box<dyn Future<Output = ()>>> { Box::pin(async move { @ }) }", "(", "x", ")"},
      {"items in bodies", "", "fn f() { #![a] @ }", "fn g() {", "", "}"},
      {"impls in bodies", "", "fn f() { #![a] @ }", "impl S { fn g() {", "", "} }"},
      {"modules in bodies", "", "fn f() { #![a] @ }", "mod m {", "", "}"},
      {"tuple types", "", "fn f(a: @) {}", "(", "u8", ",)"},
      {"reference types", "", "fn f(a: @) {}", "&", "u8", ""},
      {"generic types", "", "fn f(a: @) {}", "Vec<", "u8", ">"},
      {"impl return types", "ret", "fn f() -> @ { x }", "impl Fn() -> ", "u8", ""},
      {"qualified paths", "", "fn f(a: @) {}", "<", "T", " as A>::B"},
      {"array lengths", "", "fn f(a: [u8; @]) {}", "{", "1", "}"},
      {"tuple patterns", "", "fn f(@: u8) {}", "(", "a", ",)"},
      {"reference patterns", "", "fn f(@: u8) {}", "&", "a", ""},
      {"struct patterns", "", "fn f(@: u8) {}", "S { a: ", "b", " }"},
      {"where bounds", "", "fn f() where T: @ {}", "Fn(", "u8", ")"},
      {"field values", "fields(a = @)", "fn f() {}", "(", "x", ")"},
      {"field values with self", "fields(a = @)", "fn f(&self) {}", "(", "Self::x", ")"},
      {"parent", "parent = @", "fn f() {}", "(", "x", ")"},
  };
  return kForms;
}

size_t baseline() {
  static size_t b = peak_stack([] {});
  return b;
}

// Nested far past the bound, each form stops there; the stack it takes
// stays within half of the thread's 8 MiB.
TEST(StackUse, NestingPastTheBoundStaysWithinHalfOfEightMiB) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "frames of a sanitized build are not those of the shipping build";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "frames of a sanitized build are not those of the shipping build";
#endif
#endif
  constexpr size_t kDeep = 100000;
  for (const Form& f : forms()) {
    SCOPED_TRACE(f.name);
    std::string got;
    size_t used = peak_stack([&] { got = expand(fill(f.args, f, kDeep), fill(f.item, f, kDeep)); });
    EXPECT_EQ(got.find("internal error"), std::string::npos) << got.substr(0, 200);
    EXPECT_NE(got, "no result");
    EXPECT_LE(used, kThreadStack / 2) << f.name;
    // The input really went down to the bound (it was parsed, not passed
    // over as tokens): a level takes a few hundred bytes at least.
    EXPECT_GE(used - baseline(), size_t{256} * syntax::kMaxParseDepth) << f.name;
    std::printf("%-24s %8zu bytes at the bound (%zu per unit of depth)\n", f.name, used - baseline(),
                (used - baseline()) / syntax::kMaxParseDepth);
  }
}

}  // namespace
