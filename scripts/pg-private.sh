#!/usr/bin/env bash
# Starts a private PostgreSQL server for the tests: initdb into a temporary
# folder as a non-root user, listening on a loopback port only (IPv4 and,
# where the machine has it, IPv6), password
# authentication. Prints the environment the tests read; stop it with
#   scripts/pg-private.sh stop DIR
set -euo pipefail

pgbin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
[ -n "$pgbin" ] || { echo "PostgreSQL server binaries not found" >&2; exit 1; }

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

if [ "${1:-}" = "stop" ]; then
  as_owner "$pgbin/pg_ctl" -D "$2/data" -m fast stop >/dev/null 2>&1 || true
  rm -rf "$2"
  exit 0
fi

dir="$(mktemp -d /tmp/kelvora-pg.XXXXXX)"
chmod 755 "$dir"
if [ "$(id -u)" -eq 0 ]; then chown postgres "$dir"; fi
port="${KELVORA_TEST_PGPORT:-$(( 20000 + RANDOM % 20000 ))}"
user=kelvora
password="kt-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
printf '%s\n' "$password" > "$dir/pw"
if [ "$(id -u)" -eq 0 ]; then chown postgres "$dir/pw"; fi

as_owner "$pgbin/initdb" -D "$dir/data" -U "$user" --pwfile="$dir/pw" \
  --auth=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
as_owner "$pgbin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
  -o "-p $port -k $dir -c listen_addresses=127.0.0.1,::1 -c fsync=off -c max_connections=200" \
  start >/dev/null

echo "KELVORA_PG_DIR=$dir"
echo "KELVORA_TEST_PGHOST=127.0.0.1"
echo "KELVORA_TEST_PGPORT=$port"
echo "KELVORA_TEST_PGUSER=$user"
echo "KELVORA_TEST_PGPASSWORD=$password"
