#!/usr/bin/env bash
# Configures and builds into build/ (or $KELVORA_BUILD_DIR). KELVORA_DEBUG_INFO
# (full, lines or none; full by default) sets the debug information and
# KELVORA_BUILD_BENCH=OFF leaves the benchmarks out. KELVORA_BUILD_TARGETS (names
# separated by blanks) builds only those targets and what they need.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELVORA_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" \
  -DKELVORA_DEBUG_INFO="${KELVORA_DEBUG_INFO:-full}" \
  -DKELVORA_BUILD_BENCH="${KELVORA_BUILD_BENCH:-ON}" >/dev/null

# moc does not notice a header that appears after a build: when the set of
# headers changed, let it scan again.
headers="$(cd "$root" && find . -path ./build -prune -o -path './build-*' -prune -o -name '*.h' -print | sort | md5sum)"
if [ "$(cat "$build/.kelvora-headers" 2>/dev/null)" != "$headers" ]; then
  find "$build" -maxdepth 3 -type d -name '*_autogen' -exec rm -rf {} + 2>/dev/null || true
  find "$build" -name ParseCache.txt -delete 2>/dev/null || true
fi
targets=()
for t in ${KELVORA_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j"${KELVORA_BUILD_JOBS:-$(nproc)}" "${targets[@]}"
# A partial build leaves the other targets' scans as they were.
[ ${#targets[@]} -gt 0 ] || printf '%s' "$headers" > "$build/.kelvora-headers"
