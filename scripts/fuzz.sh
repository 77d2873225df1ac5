#!/usr/bin/env bash
# Builds the workbook reader's fuzz target with clang (in build-fuzz/ or
# $KELVORA_FUZZ_BUILD_DIR) and runs it over fuzz/corpus for the given number
# of seconds (default 60). New inputs go to a scratch folder, so the corpus
# in the repository stays as it is; a crash, a hang (10 s) or memory past
# 4 GiB fails the run and leaves the input in the build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELVORA_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-60}"

if ! command -v clang++ >/dev/null; then
  echo "clang++ is not installed: no fuzzing" >&2
  exit 1
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVORA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target workbook_fuzz -j"$(nproc)"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$build"
ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/workbook_fuzz" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=4096 -print_final_stats=1 "$scratch" "$root/fuzz/corpus"
