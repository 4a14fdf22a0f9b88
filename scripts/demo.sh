#!/usr/bin/env bash
# Runs the demo: an instrumented program and the spans it records.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
setup build
exec cargo run --example demo
