# Set-up shared by the scripts: installs what a fresh Debian machine lacks and
# puts cargo on PATH. Sourced, not run. `setup build` is enough to build the
# crate; `setup test` adds what the C++ tests and benchmarks need.

setup_fail() {
  echo "error: $*" >&2
  exit 1
}

# apt packages for the missing tools; installs them when there are any.
setup_apt() {
  local missing=("$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "==> installing ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" != 0 ]; then
    command -v sudo >/dev/null || setup_fail "missing ${missing[*]}; run as root or install them"
    sudo=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  # From the package lists already on the machine first; refresh them only
  # when that fails, so that a machine without network but with the packages
  # cached still works.
  "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" ||
    { "${sudo[@]}" apt-get update && "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; } ||
    setup_fail "could not install ${missing[*]}"
}

# libFuzzer, for the fuzz targets: clang's runtime libraries, which recent
# Debian releases package apart from the compiler (libclang-rt-N-dev).
setup_libfuzzer() {
  fuzzer_links() {
    local exe
    exe=$(mktemp) || return 1
    echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
      clang++ -x c++ -fsanitize=fuzzer,address,undefined - -o "$exe" 2>/dev/null
    local rc=$?
    rm -f "$exe"
    return $rc
  }
  fuzzer_links && return 0
  local v
  v=$(clang++ -dumpversion | cut -d. -f1)
  setup_apt "libclang-rt-$v-dev"
  fuzzer_links || setup_fail "clang++ cannot link -fsanitize=fuzzer,address,undefined: install libFuzzer (libclang-rt-$v-dev)"
}

setup() {
  local missing=()
  command -v g++ >/dev/null || [ -n "${CXX:-}" ] || missing+=(g++)
  if [ "${1:-build}" = test ]; then
    command -v cmake >/dev/null || missing+=(cmake)
    command -v ninja >/dev/null || missing+=(ninja-build)
    [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
    [ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
    command -v clang++ >/dev/null || missing+=(clang)
  fi
  setup_apt "${missing[@]}"
  [ "${1:-build}" = test ] && setup_libfuzzer
  if ! command -v cargo >/dev/null; then
    export PATH="$HOME/.cargo/bin:$PATH"
  fi
  command -v cargo >/dev/null ||
    setup_fail "cargo not found (looked on PATH and in \$HOME/.cargo/bin): install a Rust toolchain"
  # Everything the crate needs is in the repository.
  export CARGO_NET_OFFLINE=true
}
