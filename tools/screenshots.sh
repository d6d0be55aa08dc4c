#!/usr/bin/env bash
# Takes screenshots of the real window under a virtual X display with openbox:
# the empty window at 100 % and at 150 %, into docs/screenshots/.
#   tools/screenshots.sh [build/bin/corvane-uploader]
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/bin/corvane-uploader}")
out=$(pwd)/docs/screenshots
mkdir -p "$out"

shoot() {  # scale file
  local home
  home=$(mktemp -d)
  mkdir -p "$home/.config/Corvane"
  printf '{"UiScale": %s, "ShowWelcome": false}\n' "$1" >"$home/.config/Corvane/uploader.json"
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$home \
    CORVANE_BASE_URL=http://127.0.0.1:9 tools/xvfb-session.sh bash -c '
      "$0" & app=$!
      for _ in $(seq 100); do wmctrl -l | grep -q "Corvane Uploader" && break; sleep 0.1; done
      sleep 1
      import -window "$(xwininfo -name "Corvane Uploader" | awk "/Window id:/ {print \$4}")" "$1"
      wmctrl -c "Corvane Uploader"; wait $app' "$program" "$out/$2"
  rm -rf "$home"
  echo "$out/$2"
}

shoot 1.0 window-100.png
shoot 1.5 window-150.png
