#!/usr/bin/env bash
# The formatting check of the test command: every C and C++ file of the source folders must be
# exactly as clang-format 14 writes it with the root's .clang-format. Lists the files that
# differ and fails; skips with a message when clang-format 14 is not installed.
# `clang-format -i <file>` puts a listed file right.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# The folders checked; those that do not exist are left out.
folders=(src include tests examples bench fuzz)

# Other versions break some lines differently.
tool=""
for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" > /dev/null && "$candidate" --version | grep -q ' version 14\.'; then
        tool=$candidate
        break
    fi
done
if [ -z "$tool" ]; then
    echo "== formatting check skipped: clang-format 14 is not installed"
    exit 0
fi

present=()
for folder in "${folders[@]}"; do
    if [ -d "$folder" ]; then present+=("$folder"); fi
done
# Templates that CMake configures (*.h.in) are no C until it has filled them in.
mapfile -t files < <(find "${present[@]}" -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' \
    -o -name '*.h' -o -name '*.hpp' \) | sort)
# One file a call, as many at once as there are processors.
mapfile -t differing < <(printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "$(nproc)" \
    sh -c '"$0" --dry-run -Werror "$1" > /dev/null 2>&1 || echo "$1"' "$tool" | sort)
if [ ${#differing[@]} -ne 0 ]; then
    echo "== formatting check failed: these files differ from what $tool makes of them" >&2
    printf '  %s\n' "${differing[@]}" >&2
    exit 1
fi
echo "== formatting check: ${#files[@]} files as $tool writes them"
