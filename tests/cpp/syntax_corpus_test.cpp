#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/corpus_lib.hpp"

namespace {

// Files and functions of the corpus that use syntax which is not stable
// Rust, each with the unstable feature it uses. Any other parse failure, and
// every round-trip mismatch, fails the test.
const std::vector<corpus::Allowed> kAllowed = {
};

TEST(CorpusDecode, PageToSource) {
  const std::string page =
      "<html><body><pre class=\"rust\"><code>"
      "<a href=#1 id=1 data-nosnippet>1</a><span class=\"kw\">fn </span>f&lt;T&gt;(x: &amp;T) -&gt; u8 {\n"
      "<a href=#2 id=2 data-nosnippet>2</a>    <span class=\"string\">\"&#39;a&#x27;&quot;&#233;\"</span>; 0 }"
      "</code></pre></body></html>";
  std::optional<std::string> src = corpus::decode_source_page(page);
  ASSERT_TRUE(src.has_value());
  EXPECT_EQ(*src, "fn f<T>(x: &T) -> u8 {\n    \"'a'\"\xc3\xa9\"; 0 }");
  EXPECT_FALSE(corpus::decode_source_page("<html>no code here</html>").has_value());
  // Unknown and unterminated entities stay as written.
  EXPECT_EQ(corpus::unescape_html("a &bogus; b & c &#;"), "a &bogus; b & c &#;");
  // A four-byte character decodes; a number past the last code point stays.
  EXPECT_EQ(corpus::unescape_html("&#x1F600; &#x110000;"), "\xF0\x9F\x98\x80 &#x110000;");
}

TEST(CorpusCheck, ReportsFailuresWithPosition) {
  corpus::Stats st;
  corpus::check_source("t.rs", "fn ok() { 1 }\nimpl X {\n    fn m(&self) {}\n}\n", st);
  EXPECT_EQ(st.files_parsed, 1u);
  EXPECT_EQ(st.functions, 2u);
  EXPECT_EQ(st.functions_parsed, 2u);
  EXPECT_TRUE(st.failures.empty());

  corpus::check_source("bad.rs", "fn a() {}\nstruct S {\n  x u8 }\n", st);
  ASSERT_EQ(st.failures.size(), 1u);
  const corpus::Failure& f = st.failures[0];
  EXPECT_EQ(f.file, "bad.rs");
  EXPECT_EQ(f.line, 3u);
  EXPECT_EQ(f.col, 5u);
  EXPECT_EQ(f.message, "expected `:`");
  EXPECT_EQ(f.snippet, "x u8 }");
  EXPECT_FALSE(f.round_trip);
}

TEST(Corpus, StandardLibraryParses) {
  std::string root = corpus::default_root();
  if (root.empty()) GTEST_SKIP() << "no rendered standard library sources found (rust-docs not installed)";
  corpus::Stats st = corpus::run(root);
  ASSERT_GT(st.files, 0u);
  size_t unexpected = 0;
  for (const corpus::Failure& f : st.failures) {
    if (corpus::is_allowed(f, kAllowed)) continue;
    ++unexpected;
    ADD_FAILURE() << corpus::describe(f);
  }
  std::printf("corpus: %zu files (%zu parsed), %zu functions (%zu parsed alone), %zu failures, %zu unexpected\n",
              st.files, st.files_parsed, st.functions, st.functions_parsed, st.failures.size(), unexpected);
  EXPECT_EQ(unexpected, 0u);
}

// Damaged copies of real code (a token removed from each function, files cut
// short): every parse must return, with or without an error. Meaningful
// chiefly in the sanitizer build, where a stray read fails the run.
TEST(Corpus, DamagedInputReturns) {
  std::string root = corpus::default_root();
  if (root.empty()) GTEST_SKIP() << "no rendered standard library sources found (rust-docs not installed)";
  std::vector<corpus::fs::path> pages = corpus::source_pages(root);
  size_t parses = 0;
  for (size_t i = 0; i < pages.size(); i += 16) {
    auto html = corpus::read_file(pages[i]);
    auto src = html ? corpus::decode_source_page(*html) : std::nullopt;
    if (src) parses += corpus::damage_source(*src, 3);
  }
  EXPECT_GT(parses, 0u);
}

}  // namespace
