#!/usr/bin/env bash
# Runs every test: the C++ unit tests (plain and with ASan+UBSan), the crate's
# Rust tests, the bridge's own tests and the checks in tests/checks/. Stops at
# the first failure. JOBS (else CARGO_BUILD_JOBS) caps the parallel jobs of
# every build and test step; the default is every core.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
setup test

JOBS=${JOBS:-${CARGO_BUILD_JOBS:-$(nproc 2>/dev/null || echo 4)}}
# cargo and the crate's build script (through cargo's jobserver) follow the
# first, the Rust test binaries and doctests the second.
export CARGO_BUILD_JOBS="$JOBS"
export RUST_TEST_THREADS="${RUST_TEST_THREADS:-$JOBS}"
CURRENT=""
trap 'if [ -n "$CURRENT" ]; then echo >&2; echo "FAILED: $CURRENT" >&2; fi' EXIT
step() {
  CURRENT="$*"
  echo
  echo "==> $*"
}

step "C++ build and unit tests"
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-test -j "$JOBS"
ctest --test-dir build-test --output-on-failure -j "$JOBS"

step "C++ unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-test-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_SANITIZE=ON
cmake --build build-test-sanitize -j "$JOBS"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  ctest --test-dir build-test-sanitize --output-on-failure -j "$JOBS"

step "fuzz targets: a short fixed run of each over its seeds"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DMORVANE_FUZZ=ON
cmake --build build-fuzz -j "$JOBS"
for target in build-fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=${target#build-fuzz/fuzz_}
  # New inputs go to a scratch corpus, listed first, not into the seeds.
  scratch=$(mktemp -d)
  log=build-fuzz/smoke-$name.log
  if ! "$target" -runs=20000 -seed=1 -timeout=10 -artifact_prefix=build-fuzz/ "$scratch" "tests/fuzz/$name" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    rm -rf "$scratch"
    false
  fi
  rm -rf "$scratch"
  echo "fuzz_$name: $(tail -n 1 "$log")"
done

step "cargo test"
cargo test

step "cargo test --features bridge-test"
cargo test --features bridge-test

shopt -s nullglob
for check in tests/checks/*.sh; do
  [ -x "$check" ] || continue
  step "$check"
  "$check"
done

CURRENT=""
echo
echo "All tests passed."
