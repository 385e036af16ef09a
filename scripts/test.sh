#!/usr/bin/env bash
# Checks the formatting, then builds everything and runs every test: the native build, the
# same under AddressSanitizer and UndefinedBehaviorSanitizer, and the 32-bit Windows build
# under Wine. Each build is a preset of CMakePresets.json.
#   KX_NATIVE_ONLY=1  leaves out the Windows build, for a machine without Wine
#   KX_JOBS=<n>       compile and test jobs at once (default: one per processor)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
native_only=${KX_NATIVE_ONLY:-0}
packages=("${KX_NATIVE_PACKAGES[@]}")
if [ "$native_only" != 1 ]; then packages+=("${KX_WINDOWS_PACKAGES[@]}"); fi
# clang-format and clang are installed where that is possible; without them only the
# formatting check and the fuzz smoke run are left out.
if [ "$(id -u)" -eq 0 ]; then packages+=("${KX_FORMAT_PACKAGES[@]}" "${KX_FUZZ_PACKAGES[@]}"); fi
kx_install_packages "${packages[@]}"

# Before anything is built: a file that differs fails the command at once.
bash "$root/scripts/check_format.sh"

# Presets are found in the current directory.
cd "$root"
jobs=${KX_JOBS:-$(nproc)}
configure_and_build() {
    cmake --preset "$1"
    cmake --build --preset "$1" -j "$jobs"
}
run_tests() {
    ctest --preset "$1" -j "$jobs"
}

echo "== native build"
configure_and_build native
run_tests native

echo "== sanitizer build"
configure_and_build sanitize
run_tests sanitize

echo "== fuzz smoke"
bash "$root/fuzz/smoke.sh"

if [ "$native_only" = 1 ]; then
    echo "== Windows build left out (KX_NATIVE_ONLY=1)"
    exit 0
fi

echo "== Windows build under Wine"
configure_and_build windows
# Create the private prefix once, before tests start Wine side by side.
export WINEPREFIX="$root/build/windows/wineprefix" WINEDEBUG=-all
wine cmd /c exit > /dev/null 2>&1
status=0
run_tests windows || status=$?
wineserver -k 2> /dev/null || true
exit $status
