#!/usr/bin/env bash
# Installs what building and testing need on Debian 12: the mingw cross
# compilers (32-bit for the module and its host, 64-bit for the VST3 and CLAP
# plugins), wine (32-bit) and wine64 to run them, the VST3 and CLAP interface
# headers (dpf-source), the -m32 toolchain with sanitizer runtimes, CMake, Ninja and GoogleTest's source; CLI11 and nlohmann-json for the
# host; sox, gnuplot and numpy for its tests and the demo; LV2's headers and
# schemas, lilv and the LV2 hosts the plugin is tested in (lv2apply, lv2info,
# sord_validate, jalv on JACK's server with its dummy driver); with the argument
# `bench`, also Google Benchmark (packages, and Debian's source for the mingw
# build); with `web`, what builds the page (clang's wasm32-wasi target with
# wasi-libc) and node; with `browser`, what its tests and benchmark drive it
# with: Debian's Chromium and, from npm, puppeteer-core and Lighthouse
# (tests/web/package-lock.json), which download no browser of their own, and
# sndfile-info. `make demo` needs neither. Arguments may be
# combined. Installs nothing that is present.
#
# Where the kernel cannot run 32-bit x86 programs (its 32-bit emulation is
# turned off), it registers user-mode emulation for them through binfmt_misc:
# Debian's qemu from bookworm-backports, whose memory bookkeeping starts a wine
# process in seconds, or, where that suite cannot be reached, bookworm's own
# qemu-user-static, which works but takes about a minute per wine process.
# A machine that runs 32-bit programs natively is never touched.
set -euo pipefail

toolchain=(cmake ninja-build make pkgconf googletest
           g++-mingw-w64-i686 binutils-mingw-w64-i686
           g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 dpf-source
           g++-multilib lib32asan8 lib32ubsan1 clang-14 libclang-rt-14-dev
           libmpfr-dev python3-mpmath
           libcli11-dev nlohmann-json3-dev
           sox gnuplot-nox python3 python3-numpy
           lv2-dev liblilv-dev lilv-utils sordi jalv jackd2)
# Installed once 32-bit programs run, so that their set-up scripts can run them.
win32_runtime=(wine wine32:i386 wine64)
# For make bench (install-deps.sh bench): Google Benchmark for the native and
# -m32 builds, and its source, unpacked where bench/CMakeLists.txt looks for
# it, for the mingw build, which Debian does not package.
benchmark=(libbenchmark-dev libbenchmark-dev:i386 dpkg-dev)
benchmark_source=/usr/local/src/google-benchmark
# For the page (install-deps.sh web): clang 14 (above) for wasm32-wasi, its C
# and C++ runtimes, its linker; node, where the machine has none, for the
# wasm core's tests and benchmark.
web=(wasi-libc libc++-14-dev-wasm32 libclang-rt-14-dev-wasm32 lld-14)
node=(nodejs npm)
# For the page's browser tests (install-deps.sh browser): the browser, and
# libsndfile's sndfile-info, which reads a WAV file's channel mask.
browser=(chromium sndfile-programs)

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks whether to give the audio group real-time priority; the answer
# (no) is given here, so that the installation never waits for one.
echo 'jackd2 jackd/tweak_rt_limits boolean false' | $SUDO debconf-set-selections
apt_updated= # empty until apt-get update has run since the sources last changed

update_package_lists() {
  [ -n "$apt_updated" ] && return 0
  $SUDO apt-get update -qq
  apt_updated=yes
}

install() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
    apt_updated=
  fi
  update_package_lists
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}

binfmt=/proc/sys/fs/binfmt_misc
# The ELF header of a 32-bit x86 executable or shared object, and the bits compared.
i386_magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
i386_mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

backports=/etc/apt/sources.list.d/bookworm-backports.sources

# Installs qemu's user-mode emulator for 32-bit x86 and prints its path.
install_emulator() {
  if [ ! -e "$backports" ] && ! grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d; then
    printf '%s\n' 'Types: deb' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm-backports' \
      'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
      $SUDO tee "$backports" >/dev/null
    apt_updated=
  fi
  # A source that cannot be reached fails the update; the fallback below copes.
  update_package_lists || true
  if $SUDO apt-get install -y -qq --no-install-recommends -t bookworm-backports qemu-user </dev/null >&2 &&
     [ -x /usr/bin/qemu-i386 ]; then
    echo /usr/bin/qemu-i386
  else
    echo "install-deps: bookworm-backports unreachable; bookworm's qemu-user-static is much slower" >&2
    install qemu-user-static >&2
    echo /usr/bin/qemu-i386-static
  fi
}

# Runs 32-bit x86 programs through `emulator` from now on. F: the kernel opens
# the emulator at registration, so it works in every mount namespace; P: the
# program sees its own name as argv[0].
register_emulator() {
  local emulator=$1
  [ -e "$binfmt/register" ] || $SUDO mount -t binfmt_misc binfmt_misc "$binfmt"
  if [ -e "$binfmt/qemu-i386" ]; then echo -1 | $SUDO tee "$binfmt/qemu-i386" >/dev/null; fi
  printf '%s' ":qemu-i386:M::$i386_magic:$i386_mask:$emulator:FP" | $SUDO tee "$binfmt/register" >/dev/null
}

# Unpacks Debian's source of Google Benchmark, with its patches, into $benchmark_source.
install_benchmark_source() {
  [ -f "$benchmark_source/CMakeLists.txt" ] && return 0
  if ! grep -rqs 'deb-src' /etc/apt/sources.list /etc/apt/sources.list.d; then
    printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm' \
      'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
      $SUDO tee /etc/apt/sources.list.d/bookworm-src.sources >/dev/null
    apt_updated=
  fi
  update_package_lists
  local work
  work=$(mktemp -d)
  chmod a+rwx "$work" # apt's download user writes there
  (cd "$work" && apt-get source -qq benchmark >/dev/null)
  $SUDO mkdir -p "$(dirname "$benchmark_source")"
  $SUDO mv "$work"/benchmark-*/ "$benchmark_source"
  rm -rf "$work"
}

install "${toolchain[@]}"

probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
echo 'int main(void) { return 0; }' | gcc -m32 -x c - -o "$probe_dir/probe"
if ! "$probe_dir/probe" 2>/dev/null; then
  echo "install-deps: this kernel cannot run 32-bit programs; registering qemu's user-mode emulation for them, which is slower" >&2
  register_emulator "$(install_emulator)"
  "$probe_dir/probe" || { echo "install-deps: 32-bit programs do not run even emulated" >&2; exit 1; }
fi

install "${win32_runtime[@]}"

# puppeteer-core and Lighthouse as tests/web/package-lock.json pins them, into
# tests/web/node_modules; again only when the lock file changed.
install_test_modules() {
  local folder
  folder=$(dirname "$0")/../tests/web
  cmp -s "$folder/package-lock.json" "$folder/node_modules/.installed-lock" && return 0
  (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error && cp package-lock.json node_modules/.installed-lock)
}

for argument in "$@"; do
  case $argument in
    bench)
      install "${benchmark[@]}"
      install_benchmark_source ;;
    web)
      install "${web[@]}"
      command -v node >/dev/null || install "${node[@]}" ;;
    browser)
      install "${browser[@]}"
      command -v npm >/dev/null || install "${node[@]}"
      install_test_modules ;;
    *)
      echo "install-deps: unknown argument $argument (bench, web, browser)" >&2
      exit 2 ;;
  esac
done
