#!/usr/bin/env bash
# Builds everything and runs every test: the native build, the same under AddressSanitizer
# and UndefinedBehaviorSanitizer, and the 32-bit Windows build under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
kx_install_packages "${KX_NATIVE_PACKAGES[@]}" "${KX_WINDOWS_PACKAGES[@]}"

jobs=$(nproc)
configure_and_build() {
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$jobs"
}
run_tests() {
    ctest --test-dir "$1" --output-on-failure -j "$jobs"
}

echo "== native build"
configure_and_build "$root/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_tests "$root/build/test"

echo "== sanitizer build"
configure_and_build "$root/build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests "$root/build/sanitize"

echo "== Windows build under Wine"
windows="$root/build/windows"
configure_and_build "$windows" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
# Create the private prefix once, before tests start Wine side by side.
export WINEPREFIX="$windows/wineprefix" WINEDEBUG=-all
wine cmd /c exit > /dev/null 2>&1
status=0
run_tests "$windows" || status=$?
wineserver -k 2> /dev/null || true
exit $status
