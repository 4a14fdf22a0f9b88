#!/usr/bin/env bash
# The crate itself, its tests and examples must pass `cargo clippy --all-targets -- -D
# warnings`, with and without the bridge-test feature; that includes clippy's
# incompatible_msrv, which fails on a std API newer than `rust-version` in Cargo.toml.
# Its documentation must build without a warning.
#
# Then the crate is packaged as it would be published (`cargo package`, which builds
# the packaged copy on its own), the .crate is unpacked, and edition 2018, 2021 and
# 2024 crates that depend on the unpacked package must build with `-D warnings` and
# pass `cargo clippy -- -D warnings`: instrumented code causes no warning, and a file
# that the build needs but `include` leaves out fails here. The crates are generated
# under target/ and share one target directory.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
command -v cargo >/dev/null 2>&1 || export PATH="$HOME/.cargo/bin:$PATH"
if ! cargo clippy --version >/dev/null 2>&1; then
    echo "lints.sh: cargo clippy is not installed" >&2
    exit 1
fi

WORK="$ROOT/target/lint-check"
export CARGO_TARGET_DIR="$WORK/target"
# The same flags for build and clippy, so that the dependencies are built once.
export RUSTFLAGS="-D warnings"
mkdir -p "$WORK"

# The package is made from the working tree as it is, committed or not.
echo "lints.sh: cargo package"
rm -f "$CARGO_TARGET_DIR"/package/morvane-instrument-*.crate
if ! (cd "$ROOT" && cargo package --offline --quiet --allow-dirty); then
    echo "lints.sh: the packaged crate does not build on its own (is a file it needs missing from \`include\` in Cargo.toml?)" >&2
    echo "lints.sh: FAILED" >&2
    exit 1
fi
crates=("$CARGO_TARGET_DIR"/package/morvane-instrument-*.crate)
if [ ${#crates[@]} -ne 1 ] || [ ! -f "${crates[0]}" ]; then
    echo "lints.sh: expected one packaged crate, found: ${crates[*]}" >&2
    exit 1
fi
rm -rf "$WORK/package"
mkdir -p "$WORK/package"
# -m: the archive dates every file alike, so an unpacked file that changed
# would not look changed to the build script's rerun-if-changed.
tar -xzmf "${crates[0]}" -C "$WORK/package"
PACKAGE="$(basename "${crates[0]}" .crate)"
PACKAGE="$WORK/package/$PACKAGE"

write_crate() {
    local edition=$1 dir=$2
    mkdir -p "$dir/src"
    cat > "$dir/Cargo.toml" <<EOF
[package]
name = "lint_check_$edition"
version = "0.0.0"
edition = "$edition"
publish = false

[dependencies]
morvane-instrument = { path = "$PACKAGE" }
morvane = { path = "$ROOT/tests/support/morvane" }

[workspace]
EOF
    cat > "$dir/src/lib.rs" <<'EOF'
//! Instrumented functions in many forms; none of them may cause a warning.

use morvane::Level;
use morvane_instrument::instrument;
use std::fmt;
use std::future::Future;
use std::pin::Pin;

#[derive(Debug)]
pub struct Failure;

impl fmt::Display for Failure {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("failure")
    }
}

impl std::error::Error for Failure {}

#[instrument]
pub fn unit() {}

#[instrument]
pub fn plain(a: u32, b: &str, c: Vec<u8>) -> usize {
    a as usize + b.len() + c.len()
}

#[instrument(
    level = "debug",
    name = "custom",
    target = "lints",
    skip(b),
    fields(extra = a + 1, ?len = b.len(), empty = ::morvane::field::Empty, %shown = a)
)]
pub fn options(a: u8, b: Vec<u8>) -> u8 {
    a + b.len() as u8
}

#[instrument(level = Level::WARN, skip_all, ret)]
pub fn ret_value(a: u8) -> u8 {
    a * 2
}

#[instrument(level = 1, ret(Display), err(Debug))]
pub fn both(ok: bool) -> Result<u8, Failure> {
    if ok {
        Ok(1)
    } else {
        Err(Failure)
    }
}

#[instrument(err)]
pub fn err_unit(ok: bool) -> Result<(), Failure> {
    if ok {
        Ok(())
    } else {
        Err(Failure)
    }
}

#[instrument(ret)]
pub fn unit_ret() {}

#[instrument(ret)]
pub fn early_return(a: u8) -> u8 {
    if a > 3 {
        return 3;
    }
    a
}

#[instrument(err)]
pub fn question_mark(s: &str) -> Result<u8, std::num::ParseIntError> {
    let v: u8 = s.parse()?;
    Ok(v)
}

#[instrument(err, ret)]
pub fn boxed_error(s: &str) -> Result<u8, Box<dyn std::error::Error>> {
    Ok(s.parse()?)
}

#[instrument]
pub fn generic<'a, T, const N: usize>(t: &'a T, _arr: [u8; N]) -> T
where
    T: fmt::Debug + Clone + 'a,
{
    t.clone()
}

#[instrument]
pub fn impl_trait(n: u8) -> impl Iterator<Item = u8> {
    0..n
}

#[instrument(ret)]
pub fn impl_trait_ret(n: u8) -> impl fmt::Debug {
    n
}

#[instrument(skip(f))]
pub fn impl_arg(f: impl Fn(u8) -> u8) -> u8 {
    f(1)
}

#[instrument]
pub fn patterns((a, b): (u8, u8), &c: &u8, _: u8) -> u8 {
    a + b + c
}

#[instrument]
pub fn mutable(mut v: Vec<u8>) -> Vec<u8> {
    v.push(1);
    v
}

#[instrument(parent = None, follows_from = causes)]
pub fn links(causes: &[morvane::Span]) {}

#[instrument]
pub fn diverges(code: u8) -> ! {
    panic!("exit {}", code)
}

#[instrument]
pub fn with_inner_attribute() -> u8 {
    #![allow(clippy::let_and_return)]
    let v = 1;
    v
}

/// # Safety
/// `p` must be valid for reads.
#[instrument]
pub unsafe fn unsafe_fn(p: *const u8) -> u8 {
    unsafe { *p }
}

#[instrument]
pub async fn async_plain(a: u8) -> u8 {
    a
}

#[instrument(level = "trace")]
pub async fn async_unit() {}

#[instrument(ret, err)]
pub async fn async_both(ok: bool) -> Result<u8, Failure> {
    if ok {
        Ok(1)
    } else {
        Err(Failure)
    }
}

#[instrument(err)]
pub async fn async_err_unit(ok: bool) -> Result<(), Failure> {
    if ok {
        Ok(())
    } else {
        Err(Failure)
    }
}

#[instrument(ret)]
pub async fn async_ret_ref(s: &str) -> &str {
    s
}

#[derive(Debug, Default)]
pub struct Service {
    items: Vec<u8>,
}

pub type BoxFuture<'a, T> = Pin<Box<dyn Future<Output = T> + Send + 'a>>;

impl Service {
    #[instrument]
    pub fn by_ref(&self) -> usize {
        self.items.len()
    }

    #[instrument(skip(self))]
    pub fn by_mut(&mut self, v: u8) {
        self.items.push(v)
    }

    #[instrument(ret)]
    pub fn by_value(self) -> Vec<u8> {
        self.items
    }

    #[instrument(fields(len = self.items.len()))]
    pub async fn async_method(&self) -> usize {
        self.items.len()
    }

    #[instrument(err)]
    pub fn boxed(&self) -> BoxFuture<'_, Result<u8, Failure>> {
        Box::pin(async move { Ok(self.items.len() as u8) })
    }

    #[instrument(ret, fields(size = std::mem::size_of::<Self>()))]
    pub fn inner_async(&self) -> BoxFuture<'_, usize> {
        async fn run(_self: &Service) -> usize {
            _self.items.len()
        }
        Box::pin(run(self))
    }

    #[instrument]
    pub fn boxed_with_inner_attribute(&self) -> BoxFuture<'_, usize> {
        #![allow(clippy::let_and_return)]
        let future = Box::pin(async move { self.items.len() });
        future
    }

    #[instrument]
    pub fn async_like_with_inner_attribute(&self) -> BoxFuture<'_, usize> {
        #![allow(unused_variables)]
        let unused = 1;
        Box::pin(async move { self.items.len() })
    }

    #[instrument]
    pub fn unboxed(&self) -> impl Future<Output = usize> + '_ {
        async move { self.items.len() }
    }
}

#[instrument]
pub fn nested_impl_trait(n: u8) -> Option<impl Iterator<Item = impl fmt::Debug>> {
    Some(0..n)
}

#[instrument]
pub fn attributes_on_parameters(#[allow(unused_variables)] unused: u8, r#type: u8) -> u8 {
    r#type
}

#[instrument(skip(f))]
pub fn higher_ranked<F>(f: F) -> u8
where
    F: for<'a> Fn(&'a u8) -> u8,
{
    f(&1)
}

#[instrument(ret, fields(doubled = x * 2))]
pub fn shadows_generated_names(x: u8, e: u8, cause: u8) -> u8 {
    x + e + cause
}

#[instrument(err)]
pub fn body_with_items_and_macros(n: usize) -> Result<String, Failure> {
    #[derive(Debug)]
    struct Inner(usize);
    impl Inner {
        fn get(&self) -> usize {
            self.0
        }
    }
    let values = vec![Inner(n)];
    let mut limit = 3;
    let total = 'outer: loop {
        for v in &values {
            if v.get() > limit {
                break 'outer v.get();
            }
        }
        if limit == 0 {
            break 0;
        }
        limit -= 1;
    };
    match total {
        0 => Err(Failure),
        t => Ok(format!("{}", t)),
    }
}

#[instrument]
pub async fn async_generic<'a, T: fmt::Debug + Sync>(t: &'a T, f: impl fmt::Debug + Send) -> &'a T {
    let _ = f;
    t
}

/// # Safety
/// Reads nothing; unsafe only to test the qualifier.
#[instrument]
pub async unsafe fn async_unsafe(v: u8) -> u8 {
    v
}

#[derive(Debug)]
pub struct Pinned(u8);

impl Pinned {
    #[instrument]
    pub fn new(v: u8) -> Self {
        Pinned(v)
    }

    #[instrument(ret)]
    pub fn poll_like(self: std::pin::Pin<&mut Self>) -> u8 {
        self.0
    }
}

pub trait Defaulted: fmt::Debug {
    #[instrument]
    fn provided(&self) -> u8 {
        1
    }
}

/// Documented, and surrounded by other attributes.
#[inline]
#[instrument(ret)]
#[must_use]
#[track_caller]
pub fn attributed(v: u8) -> u8 {
    v
}

#[instrument(name = "outer")]
#[instrument(name = "inner", err)]
pub fn instrumented_twice(ok: bool) -> Result<(), Failure> {
    if ok {
        Ok(())
    } else {
        Err(Failure)
    }
}

pub trait Handler {
    fn handle(&self, v: u8) -> u8;
}

impl Handler for Service {
    #[instrument(skip(self))]
    fn handle(&self, v: u8) -> u8 {
        v
    }
}

pub fn run_all() -> usize {
    unit();
    unit_ret();
    let s = Service::default();
    let n = morvane::block_on(s.async_method()) + morvane::block_on(s.inner_async());
    n + plain(1, "b", vec![]) + s.by_ref() + s.handle(1) as usize
}
EOF
}

failed=0
for features in "" bridge-test; do
    echo "lints.sh: cargo clippy --all-targets ${features:+--features $features }-- -D warnings"
    if ! (cd "$ROOT" && cargo clippy --offline --quiet --all-targets ${features:+--features "$features"} -- -D warnings -D clippy::incompatible_msrv); then
        echo "lints.sh: the crate's own targets produced clippy warnings or errors" >&2
        failed=1
    fi
done
echo "lints.sh: cargo doc with -D warnings"
if ! (cd "$ROOT" && RUSTDOCFLAGS="-D warnings" cargo doc --offline --quiet --no-deps); then
    echo "lints.sh: the crate's documentation has warnings (a broken link?)" >&2
    failed=1
fi
for edition in 2018 2021 2024; do
    dir="$WORK/edition$edition"
    write_crate "$edition" "$dir"
    echo "lints.sh: edition $edition: cargo build with -D warnings"
    if ! (cd "$dir" && cargo build --offline --quiet); then
        echo "lints.sh: edition $edition: build produced warnings or errors" >&2
        failed=1
        continue
    fi
    echo "lints.sh: edition $edition: cargo clippy -- -D warnings"
    if ! (cd "$dir" && cargo clippy --offline --quiet -- -D warnings); then
        echo "lints.sh: edition $edition: clippy produced warnings or errors" >&2
        failed=1
    fi
done
if [ "$failed" -ne 0 ]; then
    echo "lints.sh: FAILED" >&2
    exit 1
fi
echo "lints.sh: ok"
