#!/usr/bin/env bash
# Builds the workbook reader's fuzz target with clang (in build-fuzz/ or
# $KELVORA_FUZZ_BUILD_DIR) and runs it over fuzz/corpus for the given number
# of seconds (default 60). New inputs go to a scratch folder, so the corpus
# in the repository stays as it is; a crash, a hang (10 s) or memory past
# 4 GiB fails the run and leaves the input in the build folder. At the end it
# prints how many inputs each reader (.xlsx, .xls) received and read; a run
# in which a reader read none fails too.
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
log="$(mktemp)"
trap 'rm -rf "$scratch" "$log"' EXIT
cd "$build"
status=0
ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/workbook_fuzz" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=4096 -print_final_stats=1 "$scratch" "$root/fuzz/corpus" 2>&1 | tee "$log" \
  || status=$?
counts="$(grep '^workbook_fuzz: ' "$log" | tail -n 1 || true)"
if [ -z "$counts" ]; then
  echo "fuzz: the target printed no reader counts" >&2
  exit 1
fi
echo "$counts"
for reader in xlsx xls; do
  read_count="$(sed -n "s/.* $reader reader: [0-9]* inputs, \([0-9]*\) read.*/\1/p" <<<"$counts")"
  if [ "${read_count:-0}" -eq 0 ]; then
    echo "fuzz: the $reader reader read no input" >&2
    status=1
  fi
done
exit "$status"
