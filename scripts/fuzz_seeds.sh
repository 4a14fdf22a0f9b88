#!/usr/bin/env bash
# Regenerates the seed corpus of the expansion fuzz targets from the Rust
# end-to-end tests: one text seed per instrumented item in tests/*.rs and
# tests/ui/*.rs (tests/fuzz/expand/FILE__NAME.txt), one per lexer seed with an
# empty argument line (lexer__NAME.txt), and every text seed encoded as an
# input buffer for the raw-input target (tests/fuzz/expand_raw/NAME.bin, and
# NAME.opaque.bin as the Rust side's first call sends it, the body opaque).
# Seeds without `__` in their name (regressions) are kept as they are; raw
# seeds named raw_* have no text form and are kept too.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
setup test

JOBS=${JOBS:-4}
cmake -S . -B build-seeds -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-seeds -j "$JOBS" --target seed_corpus

text=tests/fuzz/expand
raw=tests/fuzz/expand_raw
mkdir -p "$text" "$raw"
find "$text" -name '*__*.txt' -delete
find "$raw" -name '*.bin' ! -name 'raw_*' -delete
build-seeds/seed_corpus extract "$text" tests/*.rs tests/ui/*.rs
for f in tests/fuzz/lexer/*.rs; do
  { echo; cat "$f"; } > "$text/lexer__$(basename "$f" .rs).txt"
done
build-seeds/seed_corpus encode "$text" "$raw"
