#!/usr/bin/env bash
# Builds and runs the benchmarks on SQLite and on a private PostgreSQL server
# that this script starts (as scripts/test.sh does): the reminder counts,
# the register list, the calibration save, the notice commands, the grid's
# batch column edit, the register list's other batch change, the register import, the statistics, the report
# engine, the grid export, and the load of many processes on shared rows
# (load_bench). Each benchmark is
# sampled 7 times, each sample at least 1 s of repeated runs, the samples of
# a program's benchmarks interleaved in random order, and its fastest sample
# compared with the baseline's: load only ever adds time, so the fastest
# samples are the least disturbed (the medians' ratio is printed beside).
# Arguments go to each benchmark program after these (e.g.
# --benchmark_repetitions=11); the script fails when any one fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELVORA_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

env_file="$(mktemp)"
"$root/scripts/pg-private.sh" > "$env_file"
set -a; . "$env_file"; set +a
rm -f "$env_file"
trap '"$root/scripts/pg-private.sh" stop "$KELVORA_PG_DIR"' EXIT

sampling=(--benchmark_repetitions=7 --benchmark_min_time=1
          --benchmark_enable_random_interleaving=true)
status=0
"$build/bench/reminder_bench" "${sampling[@]}" "$@" || status=1
"$build/bench/list_bench" "${sampling[@]}" "$@" || status=1
"$build/bench/calibration_bench" "${sampling[@]}" "$@" || status=1
"$build/bench/notice_bench" "${sampling[@]}" "$@" || status=1
"$build/bench/batchedit_bench" "${sampling[@]}" "$@" || status=1
"$build/bench/batchother_bench" "${sampling[@]}" "$@" || status=1
"$build/bench/import_bench" "${sampling[@]}" "$@" || status=1
"$build/bench/stats_bench" "${sampling[@]}" "$@" || status=1
"$build/bench/report_bench" "${sampling[@]}" "$@" || status=1
"$build/bench/export_bench" "${sampling[@]}" "$@" || status=1
# Mixed work of many processes on shared rows: not sampled, 30 s a kind.
"$build/bench/load_bench" || status=1
exit $status
