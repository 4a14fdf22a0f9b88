#!/usr/bin/env bash
# Cold debug build of a small crate that uses this attribute macro, side by
# side with the same crate on a peer macro written on the syntax-tree, quoting
# and token crates that Debian packages (librust-syn-dev, librust-quote-dev,
# librust-proc-macro2-dev; installed with apt-get when missing). Each run starts
# from an empty target directory; runs are interleaved (every variant once per
# repetition, at full parallelism and at -j2). Prints wall and CPU (user + sys
# of cargo and everything it ran) as min / median / max, the ratios of the
# medians to the peer's, and compile-time tables of this crate's C++ (units and
# source files) with the exact command lines its build script used, slowest
# first (bench/cxx_unit_times.py).
#
#   bash bench/cold_build.sh [-n RUNS] [CHECKOUT...]
#
# CHECKOUT: other checkouts of this repository to measure in the same run
# (e.g. a `git worktree` of an older commit); default: this one only.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
command -v cargo >/dev/null || export PATH="$HOME/.cargo/bin:$PATH"
RUNS=5
if [ "${1:-}" = "-n" ]; then RUNS=$2; shift 2; fi
CHECKOUTS=("$@")
[ ${#CHECKOUTS[@]} -gt 0 ] || CHECKOUTS=("$here")

REG=/usr/share/cargo/registry
peer_pkgs=(librust-syn-dev librust-quote-dev librust-proc-macro2-dev)
if ! ls -d "$REG"/syn-1.* "$REG"/quote-1.* "$REG"/proc-macro2-1.* >/dev/null 2>&1; then
  echo "installing ${peer_pkgs[*]} (the peer's crate sources)" >&2
  apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${peer_pkgs[@]}" >/dev/null
fi

W="$here/target/cold-build"
rm -rf "$W"
mkdir -p "$W/.cargo"
# The peer's dependencies come from Debian's crate sources, offline.
cat > "$W/.cargo/config.toml" <<EOF
[source.crates-io]
replace-with = "debian"
[source.debian]
directory = "$REG"
[net]
offline = true
EOF

# The user crate: the same functions for both macros.
user_lib() {
  cat <<'EOF'
use std::collections::HashMap;

#[derive(Debug)]
pub struct Order {
    pub id: u32,
    pub items: Vec<String>,
}

#[instrument]
pub fn total(order: &Order, prices: &HashMap<String, u32>) -> u32 {
    order.items.iter().filter_map(|i| prices.get(i)).sum()
}

#[instrument(level = "debug", skip(prices))]
pub fn check(order: &Order, prices: &HashMap<String, u32>) -> Result<u32, String> {
    let t = total(order, prices);
    if t == 0 { Err(format!("order {} is empty", order.id)) } else { Ok(t) }
}

pub struct Store {
    orders: Vec<Order>,
}

impl Store {
    #[instrument(skip(self))]
    pub fn find(&self, id: u32) -> Option<&Order> {
        self.orders.iter().find(|o| o.id == id)
    }

    #[instrument(skip_all, fields(n = self.orders.len()))]
    pub async fn count(&self) -> usize {
        self.orders.len()
    }
}
EOF
}

user_crate() { # dir name macro-dependency-line use-line
  mkdir -p "$1/src"
  cat > "$1/Cargo.toml" <<EOF
[package]
name = "$2"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
$3
morvane = { path = "$here/tests/support/morvane" }

[workspace]
EOF
  { echo "$4"; user_lib; } > "$1/src/lib.rs"
}

# The peer macro: parses the function item with the syntax-tree crate and
# re-emits it with two statements added at the top of its body.
mkdir -p "$W/peer-macro/src"
cat > "$W/peer-macro/Cargo.toml" <<'EOF'
[package]
name = "peer-macro"
version = "0.0.0"
edition = "2021"
publish = false

[lib]
proc-macro = true

[dependencies]
proc-macro2 = "1"
quote = "1"
syn = { version = "1", features = ["full", "visit-mut", "extra-traits"] }

[workspace]
EOF
cat > "$W/peer-macro/src/lib.rs" <<'EOF'
use proc_macro::TokenStream;
use quote::quote;
use syn::parse::Parser;
use syn::punctuated::Punctuated;
use syn::{parse_macro_input, parse_quote, Expr, ItemFn, Token};

#[proc_macro_attribute]
pub fn instrument(args: TokenStream, item: TokenStream) -> TokenStream {
    let metas = match Punctuated::<Expr, Token![,]>::parse_terminated.parse(args) {
        Ok(m) => m,
        Err(e) => return e.to_compile_error().into(),
    };
    let mut f = parse_macro_input!(item as ItemFn);
    let name = f.sig.ident.to_string();
    let n = metas.len();
    let stmts: Vec<syn::Stmt> = vec![
        parse_quote! { let __name: &'static str = ::core::concat!(::core::module_path!(), "::", #name); },
        parse_quote! { let _ = ::core::hint::black_box((__name, #n)); },
    ];
    f.block.stmts.splice(0..0, stmts);
    quote!(#f).into()
}
EOF

names=()
dirs=()
i=0
for c in "${CHECKOUTS[@]}"; do
  c="$(cd "$c" && pwd)"
  d="$W/user-$i"
  user_crate "$d" "cold_user_$i" "morvane-instrument = { path = \"$c\" }" "use morvane_instrument::instrument;"
  label="$(basename "$c")@$(git -C "$c" rev-parse --short HEAD 2>/dev/null || echo '?')"
  names+=("$label")
  dirs+=("$d")
  i=$((i + 1))
done
user_crate "$W/user-peer" "cold_user_peer" "peer-macro = { path = \"$W/peer-macro\" }" "use peer_macro::instrument;"
names+=("peer")
dirs+=("$W/user-peer")

# Unset anything that would share or cache work between runs.
unset RUSTC_WRAPPER CARGO_BUILD_RUSTC_WRAPPER CARGO_TARGET_DIR CARGO_BUILD_TARGET_DIR CARGO_INCREMENTAL
for d in "${dirs[@]}"; do
  (cd "$d" && cargo generate-lockfile -q --offline)
  # One untimed build each, so that a broken variant fails before timing.
  (cd "$d" && cargo build -q --offline)
done

# Wall and CPU (user + sys of every descendant) of one cold build.
measure() { # dir jobs
  python3 - "$1" "$2" <<'EOF'
import os, resource, shutil, subprocess, sys, time
d, jobs = sys.argv[1], sys.argv[2]
shutil.rmtree(os.path.join(d, "target"), ignore_errors=True)
cmd = ["cargo", "build", "-q", "--offline"] + ([] if jobs == "full" else ["-j", jobs])
t0 = time.monotonic()
subprocess.run(cmd, cwd=d, check=True)
wall = time.monotonic() - t0
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{wall:.3f} {r.ru_utime + r.ru_stime:.3f}")
EOF
}

res="$W/results.txt"
: > "$res"
echo "machine: $(nproc) cores; load at start:$(uptime | sed 's/.*load average:/ /')"
for r in $(seq 1 "$RUNS"); do
  for jobs in full 2; do
    for k in "${!dirs[@]}"; do
      echo "$jobs $k $(measure "${dirs[$k]}" "$jobs")" >> "$res"
    done
  done
  echo "  repetition $r/$RUNS done; load:$(uptime | sed 's/.*load average:/ /')"
done

python3 - "$res" "${names[@]}" <<'EOF'
import statistics, sys
res, names = sys.argv[1], sys.argv[2:]
rows = [l.split() for l in open(res)]
peer = len(names) - 1
print()
print(f"{'variant':<28} {'jobs':>4} | {'wall s (min / median / max)':>28} {'ratio':>6} | {'CPU s (min / median / max)':>28} {'ratio':>6}")
for jobs in ("full", "2"):
    med = {}
    data = {}
    for k in range(len(names)):
        w = sorted(float(r[2]) for r in rows if r[0] == jobs and int(r[1]) == k)
        c = sorted(float(r[3]) for r in rows if r[0] == jobs and int(r[1]) == k)
        data[k] = (w, c)
        med[k] = (statistics.median(w), statistics.median(c))
    for k in range(len(names)):
        w, c = data[k]
        fw = f"{w[0]:.2f} / {med[k][0]:.2f} / {w[-1]:.2f}"
        fc = f"{c[0]:.2f} / {med[k][1]:.2f} / {c[-1]:.2f}"
        rw = med[k][0] / med[peer][0]
        rc = med[k][1] / med[peer][1]
        print(f"{names[k]:<28} {jobs:>4} | {fw:>28} {rw:>5.2f}x | {fc:>28} {rc:>5.2f}x")
EOF

# Compile times of the first checkout's C++, one compile at a time, with the
# build script's own command lines: per translation unit and per source file.
echo
echo "C++ of ${names[0]}, compiled one at a time with the build script's command lines:"
out=$(ls -d "${dirs[0]}"/target/debug/build/morvane-instrument-*/out | head -1)
python3 "$here/bench/cxx_unit_times.py" "$out" "$(cd "${CHECKOUTS[0]}" && pwd)"
