#!/usr/bin/env bash
# Times compiling a crate of N instrumented functions against the same crate
# without the attribute (hyperfine; the macro and dependencies are built once
# beforehand, so each run compiles only the generated crate).
#
#   bash bench/compile_crate.sh [N]
set -euo pipefail
cd "$(dirname "$0")/.."
command -v cargo >/dev/null || export PATH="$HOME/.cargo/bin:$PATH"
command -v hyperfine >/dev/null || { echo "hyperfine is missing: apt-get install hyperfine" >&2; exit 1; }
N=${1:-2000}
OUT=target/bench-crate
python3 bench/gen_crate.py "$OUT" "$N"
export CARGO_TARGET_DIR="$PWD/$OUT/target" CARGO_NET_OFFLINE=true
for c in with_attr without_attr; do
  cargo build -q --manifest-path "$OUT/$c/Cargo.toml"
done
hyperfine --warmup 1 --runs 10 \
  -n "with #[instrument] ($N fns)" "touch $OUT/with_attr/src/lib.rs && cargo build -q --manifest-path $OUT/with_attr/Cargo.toml" \
  -n "without ($N fns)" "touch $OUT/without_attr/src/lib.rs && cargo build -q --manifest-path $OUT/without_attr/Cargo.toml"
