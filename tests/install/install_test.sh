#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts the installed program
# on a fresh user: its home must be made in the XDG data folder from the
# installed template, and the desktop entry must be valid.
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/PranvelADV bin/Sentrel share/kelvora/db/version7.0.db share/kelvora/locWWW/first.htm \
         share/applications/kelvora.desktop share/icons/hicolor/scalable/apps/kelvora.svg; do
  [ -e "$prefix/$f" ] || { echo "missing after install: $f" >&2; exit 1; }
done
desktop-file-validate "$prefix/share/applications/kelvora.desktop"
grep -qx "Exec=\"$prefix/bin/PranvelADV\"" "$prefix/share/applications/kelvora.desktop" \
  || { echo "the desktop entry does not name the installed program" >&2; exit 1; }

# A fresh user: nothing in the XDG data folder, no KELVORA_HOME.
unset KELVORA_HOME
export HOME="$work/user" XDG_DATA_HOME="$work/user/data" XDG_CONFIG_HOME="$work/user/config"
export XDG_RUNTIME_DIR="$work/user/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
screen="$work/screen.json"
printf '{"screens": [{"name": "offscreen", "x": 0, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]}\n' > "$screen"
export QT_QPA_PLATFORM="offscreen:configfile=$screen"
set +e
timeout 8 "$prefix/bin/PranvelADV" >"$work/out.log" 2>&1
rc=$?
set -e
if [ "$rc" -ne 124 ]; then
  echo "the installed program ended with status $rc instead of waiting at its login" >&2
  cat "$work/out.log" >&2
  exit 1
fi
home="$XDG_DATA_HOME/kelvora"
for f in db/Halvern.db db/version7.0.db db/set.ini locWWW/first.htm; do
  [ -s "$home/$f" ] || { echo "the first start did not make $home/$f" >&2; exit 1; }
done
perms="$(stat -c %a "$home/db/Halvern.db")"
[ "$perms" = 600 ] || { echo "the working database is not owner-only ($perms)" >&2; exit 1; }

# A home that lost its template (the server kind keeps no working file to
# tell it by): the next start makes it again from the installed one.
rm "$home/db/version7.0.db"
set +e
timeout 8 "$prefix/bin/PranvelADV" >"$work/out2.log" 2>&1
rc=$?
set -e
if [ "$rc" -ne 124 ]; then
  echo "the installed program ended with status $rc on a home without its template" >&2
  cat "$work/out2.log" >&2
  exit 1
fi
[ -s "$home/db/version7.0.db" ] || { echo "the start did not make the missing template" >&2; exit 1; }
cmp -s "$home/db/version7.0.db" "$prefix/share/kelvora/db/version7.0.db" \
  || { echo "the template made is not the installed one" >&2; exit 1; }
echo "installed and started on a fresh home"
