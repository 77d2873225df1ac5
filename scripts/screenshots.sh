#!/usr/bin/env bash
# Makes the pictures of the main windows in docs/screens/ again: builds,
# starts a private Xvfb display at 1280×1024 and runs kelvora-screens on a
# generated database.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELVORA_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
if ! command -v Xvfb >/dev/null; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get install -y -qq --no-install-recommends xvfb
fi
"$root/scripts/build.sh"

display=":$(( 90 + RANDOM % 9 ))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
sleep 1
DISPLAY="$display" QT_QPA_PLATFORM=xcb "$build/tools/screens/kelvora-screens" "$root/docs/screens"
