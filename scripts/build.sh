#!/usr/bin/env bash
# The main job: build the library in release mode and run the example host, which packs
# a sample tree into an archive, changes it, extracts it again and compares.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
kx_install_packages "${KX_NATIVE_PACKAGES[@]}"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_BUILD_TESTS=OFF
cmake --build "$build"
echo "built $build/src/libKX_DOded.so; it exports:"
nm -D --defined-only "$build/src/libKX_DOded.so"

work="$build/example_work"
rm -rf "$work"
"$build/examples/kx_example" "$work"
