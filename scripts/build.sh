#!/usr/bin/env bash
# The main job: build the library in release mode and show what it exports.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
kx_install_packages "${KX_NATIVE_PACKAGES[@]}"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_BUILD_TESTS=OFF
cmake --build "$build"
library="$build/src/libKX_DOded.so"
echo "built $library; it exports:"
nm -D --defined-only "$library"
