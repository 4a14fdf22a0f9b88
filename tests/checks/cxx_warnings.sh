#!/usr/bin/env bash
# The crate's own build of the C++ core (build.rs, at its optimisation levels) must be free of
# -Wall -Wextra warnings with each GCC-style compiler installed here: g++ and
# clang++. The CMake build already makes warnings errors, but only with one
# compiler and with the bridge's test entry compiled in.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
command -v cargo >/dev/null 2>&1 || export PATH="$HOME/.cargo/bin:$PATH"

tried=0
failed=0
for cxx in g++ clang++; do
    command -v "$cxx" >/dev/null 2>&1 || continue
    tried=$((tried + 1))
    echo "cxx_warnings.sh: cargo build with CXX=$cxx CXXFLAGS=\"-Wall -Wextra -Werror\""
    if ! (cd "$ROOT" && CXX="$cxx" CXXFLAGS="-Wall -Wextra -Werror" \
        CARGO_TARGET_DIR="$ROOT/target/cxx-warnings/$cxx" cargo build --offline --quiet); then
        echo "cxx_warnings.sh: $cxx reports warnings in the C++ core" >&2
        failed=1
    fi
done
if [ "$tried" -eq 0 ]; then
    echo "cxx_warnings.sh: neither g++ nor clang++ is installed" >&2
    exit 1
fi
if [ "$failed" -ne 0 ]; then
    echo "cxx_warnings.sh: FAILED" >&2
    exit 1
fi
echo "cxx_warnings.sh: ok"
