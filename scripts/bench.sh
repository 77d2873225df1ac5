#!/usr/bin/env bash
# Builds and runs the benchmarks on SQLite and on a private PostgreSQL server
# that this script starts (as scripts/test.sh does): the reminder counts,
# the register list, the calibration save, the register import, the statistics, the report
# engine and the grid export. Arguments go
# to each benchmark program (e.g.
# --benchmark_min_time=2); the script fails when either one fails.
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

status=0
"$build/bench/reminder_bench" "$@" || status=1
"$build/bench/list_bench" "$@" || status=1
"$build/bench/calibration_bench" "$@" || status=1
"$build/bench/import_bench" "$@" || status=1
"$build/bench/stats_bench" "$@" || status=1
"$build/bench/report_bench" "$@" || status=1
"$build/bench/export_bench" "$@" || status=1
exit $status
