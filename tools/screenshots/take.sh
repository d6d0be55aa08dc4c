#!/usr/bin/env bash
# Screenshots of the main window after a real scan, under Xvfb: astropy
# writes the frames, xdotool types the folder and presses Ctrl+Enter, the
# window is captured at 100 % and 150 % into docs/screenshots/.
# Needs Xvfb, xdotool, ImageMagick's import and a built build/bin/corvane-uploader.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
display=${SCREENSHOT_DISPLAY:-93}
/usr/bin/python3 tools/screenshots/make_frames.py "$work/frames"
Xvfb ":$display" -screen 0 1440x900x24 >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=":$display" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
       XDG_DATA_HOME="$work/home/.local/share" CORVANE_SOFTWARE_RENDERING=1
mkdir -p "$HOME" docs/screenshots "$XDG_CONFIG_HOME/Corvane"
# No welcome over the window and no guide beside the tables: the clicks below
# are meant for the toolbar and the tables at their full width.
echo '{"ShowWelcome": false, "ShowGettingStarted": false}' >"$XDG_CONFIG_HOME/Corvane/uploader.json"
sleep 1
build/bin/corvane-uploader >"$work/app.log" 2>&1 &
app=$!
trap 'kill $app $xvfb 2>/dev/null; rm -rf "$work"' EXIT
sleep 3
# The window opens 1280 x 800 at (80, 50): positions below are on the screen.
xdotool mousemove 380 74 click 1 && xdotool type --delay 5 "$work/frames" && xdotool key ctrl+Return
sleep 6
import -window root docs/screenshots/sessions-100.png
xdotool mousemove 1296 169 click 1; sleep 0.5      # Every frame
xdotool mousemove 930 209 click 1; sleep 0.7       # sort by Exposure
xdotool mousemove 300 269 click 1; xdotool keydown ctrl mousemove 300 325 click 1 keyup ctrl
xdotool keydown shift mousemove 300 381 click 1 keyup shift; sleep 0.5
import -window root docs/screenshots/frames-by-exposure-100.png
xdotool mousemove 1304 833 click 1; sleep 0.6; xdotool mousemove 1290 753 click 1; sleep 0.8   # 150 %
import -window root docs/screenshots/frames-by-exposure-150.png
xdotool mousemove 1267 233 click 1; sleep 0.3      # back to the sessions
xdotool mousemove 700 880; sleep 0.5               # the button's tooltip away
import -window root docs/screenshots/sessions-150.png
xdotool mousemove 578 87 click 1; sleep 0.6        # recent folders
import -window root docs/screenshots/recent-flyout-150.png
