#!/usr/bin/env bash
# The build script's rebuilds are exact with its grouped translation units: on
# a copy of the crate, a touched source recompiles only the unit that holds
# it, a touched header only the units whose dependency files name it, and a
# rerun with nothing changed recompiles nothing.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
command -v cargo >/dev/null 2>&1 || export PATH="$HOME/.cargo/bin:$PATH"

W="$ROOT/target/incremental-build"
rm -rf "$W"
mkdir -p "$W/crate"
(cd "$ROOT" && git ls-files -co --exclude-standard -- Cargo.toml 'build*.rs' src syntax tests/support README.md |
    tar -cf - -T -) | tar -xf - -C "$W/crate"
export CARGO_TARGET_DIR="$W/target"
build() { (cd "$W/crate" && cargo build --offline --quiet); }

build
out=$(ls -d "$CARGO_TARGET_DIR"/debug/build/morvane-instrument-*/out)
# Object name and time of every unit of the current plan.
stamps() {
    for u in "$out"/units/*.cpp; do
        o="$out/obj/$(basename "$u" .cpp)_cpp.o"
        echo "$(basename "$o") $(stat -c %y "$o")"
    done
}
# The units recompiled since `stamps` gave $1.
rebuilt() { { diff <(echo "$1") <(stamps) || true; } | sed -n 's/^> \([^ ]*\) .*/\1/p' | sort | tr '\n' ' '; }
# The units whose own source includes $1 (a source) or whose dependency file names $1.
holders() {
    for u in "$out"/units/*.cpp; do
        n=$(basename "$u" .cpp)
        if grep -qF "#include \"$1\"" "$u" || grep -qF "$W/crate/$1" "$out/obj/${n}_cpp.d"; then
            echo "${n}_cpp.o"
        fi
    done | sort | tr '\n' ' '
}

status=0
expect() { # what touched-file
    local before want got
    before=$(stamps)
    sleep 1
    [ -z "$2" ] || touch "$W/crate/$2"
    build
    got=$(rebuilt "$before")
    want=$([ -z "$2" ] || holders "$2")
    if [ "$got" != "$want" ]; then
        echo "incremental_build.sh: $1: recompiled [$got], expected [$want]" >&2
        status=1
    elif [ -z "$got" ] && [ -n "$2" ]; then
        echo "incremental_build.sh: $1: nothing recompiled" >&2
        status=1
    else
        echo "incremental_build.sh: $1: recompiled [${got}]"
    fi
}

n_units=$(ls "$out"/units/*.cpp | wc -l)
if [ "$n_units" -lt 2 ]; then
    echo "incremental_build.sh: only $n_units unit" >&2
    exit 1
fi
expect "nothing changed" ""
expect "a source" syntax/literal.cpp
expect "a header of the argument list" src/attr/kw.hpp
expect "a header of every unit" syntax/token.hpp
[ "$status" -eq 0 ] && echo "incremental_build.sh: ok"
exit "$status"
