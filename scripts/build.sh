#!/usr/bin/env bash
# The main job: build the library in release mode and run the example host, which packs
# a sample tree into an archive, changes it, extracts it again and compares.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
kx_install_packages "${KX_NATIVE_PACKAGES[@]}"

# Presets are found in the current directory.
cd "$root"
build="$root/build/release"
cmake --preset release
cmake --build --preset release -j "${KX_JOBS:-$(nproc)}"
echo "built $build/src/libKX_DOded.so.1; it exports:"
nm -D --defined-only "$build/src/libKX_DOded.so.1"

work="$build/example_work"
rm -rf "$work"
"$build/examples/kx_example" "$work"
