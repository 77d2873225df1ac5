#!/usr/bin/env bash
# Sets up, builds, prepares a home folder with the shipped empty SQLite
# database and starts PranvelADV on it. Without a display it starts under
# the offscreen platform for a few seconds, to show that it starts.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELVORA_BUILD_DIR:-$root/build}"
home="${KELVORA_HOME:-$root/home}"

"$root/scripts/setup.sh"
# Only what it runs: the two programs, the database tool and the template.
KELVORA_BUILD_TARGETS="PranvelADV Sentrel kelvora-dbinit template_db" "$root/scripts/build.sh"
"$build/tools/dbinit/kelvora-dbinit" --home "$home" --template-from "$build/db/version7.0.db"
export KELVORA_HOME="$home"
# The first-use guide page (kept when the home already has one).
mkdir -p "$home/locWWW"
[ -e "$home/locWWW/first.htm" ] || cp "$root/locWWW/first.htm" "$home/locWWW/"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: starting PranvelADV offscreen for 10 seconds."
  # The offscreen screen is 800 by 600 unless told otherwise; the program
  # needs at least 1024 by 768.
  screen="$(mktemp --suffix=.json)"
  trap 'rm -f "$screen"' EXIT
  printf '{"screens": [{"name": "offscreen", "x": 0, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]}\n' > "$screen"
  export QT_QPA_PLATFORM="offscreen:configfile=$screen"
  set +e
  timeout 10 "$build/app/PranvelADV"
  rc=$?
  set -e
  if [ "$rc" -eq 124 ]; then
    echo "PranvelADV started and was running when stopped."
    exit 0
  fi
  echo "PranvelADV ended with status $rc." >&2
  exit "$rc"
fi
exec "$build/app/PranvelADV"
