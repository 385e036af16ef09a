#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang in build/fuzz, makes their seed corpora, replays
# the saved regression inputs and runs each harness for a fixed number of inputs. Exits
# non-zero on any crash, leak, hang, memory error, undefined behaviour or failed check; skips
# (exit 0) when clang or its fuzzer runtime is not available.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${KX_FUZZ_RUNS:-2000}
harnesses=(archive_read damaged_transaction hostile_names)

if ! command -v clang > /dev/null || ! command -v clang++ > /dev/null; then
    echo "fuzz smoke: skipped, clang is not installed"
    exit 0
fi
source "$root/scripts/deps.sh"
kx_install_packages cmake ninja-build zlib1g-dev

probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
fuzzer_runtime_works() {
    echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
        > "$probe/probe.cpp"
    clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2> /dev/null
}
if ! fuzzer_runtime_works; then
    # Debian ships the fuzzer runtime in a package of its own.
    major=$(clang++ -dumpversion | cut -d. -f1)
    if [ "$(id -u)" -eq 0 ]; then kx_install_packages "libclang-rt-$major-dev" || true; fi
    if ! fuzzer_runtime_works; then
        echo "fuzz smoke: skipped, clang's fuzzer runtime (libclang-rt-$major-dev) is missing"
        exit 0
    fi
fi

build="$root/build/fuzz"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_FUZZ=ON \
    -DKX_BUILD_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ > /dev/null
cmake --build "$build" --target kx_fuzz

# The harnesses' scratch directories, in memory when the machine has it; removed at the end,
# with what an input that crashed left behind.
scratch_base=${KX_FUZZ_TMP:-${TMPDIR:-/tmp}}
if [ -z "${KX_FUZZ_TMP:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch_base=/dev/shm; fi
KX_FUZZ_TMP=$(mktemp -d "$scratch_base/kx_fuzz_smoke.XXXXXX")
export KX_FUZZ_TMP
trap 'rm -rf "$probe" "$KX_FUZZ_TMP"' EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

work="$build/smoke"
rm -rf "$work"
mkdir -p "$work"
"$build/fuzz/kx_fuzz_seeds" "$work/seeds"

smoke_one() {
    local harness=$1
    local binary="$build/fuzz/fuzz_$harness"
    local regressions="$root/fuzz/regressions/$harness"
    mkdir -p "$work/corpus/$harness" "$work/artifacts/$harness"
    if compgen -G "$regressions/*" > /dev/null; then
        "$binary" -artifact_prefix="$work/artifacts/$harness/" "$regressions"/* || return 1
    fi
    "$binary" -runs="$runs" -seed=1 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$work/artifacts/$harness/" \
        "$work/corpus/$harness" "$work/seeds/$harness"
}

pids=()
for harness in "${harnesses[@]}"; do
    smoke_one "$harness" > "$work/$harness.log" 2>&1 &
    pids+=($!)
done
status=0
for i in "${!harnesses[@]}"; do
    harness=${harnesses[$i]}
    if wait "${pids[$i]}"; then
        echo "fuzz smoke: $harness: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/$harness.log" | tail -n 1)"
    else
        status=1
        echo "fuzz smoke: $harness FAILED; end of $work/$harness.log:"
        tail -n 40 "$work/$harness.log"
    fi
done
exit $status
