#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: every database test runs on
# SQLite and on a private PostgreSQL server that this script starts.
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

# One PostgreSQL database with the shipped schema; each test copies it.
export KELVORA_TEST_PGTEMPLATE=kelvora_template
PGPASSWORD="$KELVORA_TEST_PGPASSWORD" "$build/tools/dbinit/kelvora-dbinit" --pgsql \
  --host "$KELVORA_TEST_PGHOST:$KELVORA_TEST_PGPORT" --user "$KELVORA_TEST_PGUSER" \
  --database "$KELVORA_TEST_PGTEMPLATE"

cd "$build"
ctest --output-on-failure -j"$(nproc)" "$@"
