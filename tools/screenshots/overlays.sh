#!/usr/bin/env bash
# Screenshots of the seven overlays in the real main window under Xvfb, at
# 100 % and 150 %, the welcome again with the software renderer, and controls
# with the keyboard focus, into docs/screenshots/. The overlay tests set up each overlay over real view
# models and save the window when CORVANE_SCREENSHOT_DIR is set.
# Needs Xvfb and a built build/bin/overlays_tests.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=$(pwd)/docs/screenshots
work=$(mktemp -d)
display=${SCREENSHOT_DISPLAY:-94}
Xvfb ":$display" -screen 0 2000x1300x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
sleep 1
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
/usr/bin/python3 tools/fixtures/make_fixtures.py build/fixtures >/dev/null

shots() {  # scale suffix [filter]
  rm -rf "$work/shots" && mkdir -p "$work/shots"
  CORVANE_SCREENSHOT_DIR="$work/shots" CORVANE_SCREENSHOT_SCALE=$1 build/bin/overlays_tests --gtest_brief=1 \
    --gtest_filter="${3:-FrameTest.ScreenshotsOfEachOverlay:FolderPickerCardTest.ADeepRoot*}" >/dev/null
  for f in "$work"/shots/*.png; do cp "$f" "$out/overlay-$(basename "$f" .png)-$2.png"; done
}
shots 1.0 100
shots 1.5 150
# Controls with the keyboard focus (after Tab), each with the window around it.
focus() {  # scale suffix
  rm -rf "$work/shots" && mkdir -p "$work/shots"
  CORVANE_SCREENSHOT_DIR="$work/shots" CORVANE_SCREENSHOT_SCALE=$1 build/bin/overlays_tests --gtest_brief=1 \
    --gtest_filter=KeysTest.ScreenshotsOfFocusedControls >/dev/null
  for f in "$work"/shots/*.png; do cp "$f" "$out/$(basename "$f" .png)-$2.png"; done
}
focus 1.0 100
focus 1.5 150
CORVANE_SOFTWARE_RENDERING=1 shots 1.0 software-100 FrameTest.ScreenshotsOfEachOverlay
mv "$out/overlay-welcome-software-100.png" "$work/keep.png"
rm -f "$out"/overlay-*-software-100.png
mv "$work/keep.png" "$out/overlay-welcome-software-100.png"
ls "$out"/overlay-*.png "$out"/focus-*.png
