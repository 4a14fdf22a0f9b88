#!/usr/bin/env bash
# The proc macro of a default build holds only the two shipping entries of the
# C++ core (the bridge's test entry and its helpers are left out); with the
# bridge-test feature it holds the test entry too.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT"
command -v cargo >/dev/null 2>&1 || export PATH="$HOME/.cargo/bin:$PATH"
command -v nm >/dev/null 2>&1 || { echo "exports.sh: nm is not installed" >&2; exit 1; }

# The proc-macro library that `cargo build` makes with the given arguments.
library() {
    cargo build --offline --lib --message-format=json "$@" 2>/dev/null |
        sed -n 's/.*"filenames":\["\([^"]*\.\(so\|dylib\)\)".*/\1/p' | tail -1
}

# The core's C ABI functions in a library, and whether the test helpers' text is in it.
entries() {
    nm "$1" | awk '{print $NF}' | sed 's/^_//' | grep -E '^morvane_v1_[a-z_]+$' | sort -u | tr '\n' ' '
    if grep -qa "thrown on purpose" "$1"; then echo "+helpers"; else echo "-helpers"; fi
}

status=0
check() {
    local what=$1 want=$2 lib got
    shift 2
    lib=$(library "$@")
    if [ -z "$lib" ]; then
        echo "exports.sh: $what: cargo build made no library" >&2
        status=1
        return
    fi
    got=$(entries "$lib")
    if [ "$got" != "$want" ]; then
        echo "exports.sh: $what ($lib): got '$got', want '$want'" >&2
        status=1
    fi
}
check "default build" "morvane_v1_expand morvane_v1_free -helpers"
check "bridge-test build" "morvane_v1_expand morvane_v1_free morvane_v1_test +helpers" --features bridge-test
exit $status
