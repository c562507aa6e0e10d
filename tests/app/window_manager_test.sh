#!/usr/bin/env bash
# Feature windows under a real window manager (openbox on Xvfb): each opens
# wholly on the screen and, where the screen holds both, beside the main
# window rather than over it. Usage: window_manager_test.sh QUENDAL
# A maximised terminal comes back to its size. Exits 77 (skipped) when Xvfb,
# openbox, xdotool or wmctrl is missing.
set -euo pipefail

quendal="$1"
for tool in Xvfb openbox xdotool wmctrl; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The client geometry of a window as "x y w h".
geometry() {
  xdotool getwindowgeometry --shell "$1" | awk -F= '
    $1 == "X" { x = $2 } $1 == "Y" { y = $2 } $1 == "WIDTH" { w = $2 } $1 == "HEIGHT" { h = $2 }
    END { print x, y, w, h }'
}

# Waits up to 15 s for a visible window whose title is exactly $1; prints its id.
wait_window() {
  local id=""
  for _ in $(seq 150); do
    id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)"
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# One screen: a fresh user, the program on the virtual module, then each
# feature window opened from its button on the main window.
run_screen() {
  local width=$1 height=$2 beside=$3
  local home="$work/home-$width"
  mkdir -p "$home/run"
  chmod 700 "$home/run"

  Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp 3>"$work/display-$width" \
    >"$work/xvfb-$width.log" 2>&1 &
  local xvfb=$!
  pids+=("$xvfb")
  for _ in $(seq 100); do
    [ -s "$work/display-$width" ] && break
    sleep 0.1
  done
  export DISPLAY=":$(head -1 "$work/display-$width")"
  openbox >"$work/openbox-$width.log" 2>&1 &
  local wm=$!
  pids+=("$wm")
  sleep 0.5

  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run" \
    "$quendal" --virtual-module >"$work/quendal-$width.log" 2>&1 &
  local program=$!
  pids+=("$program")

  local main
  if ! main="$(wait_window Quendal)"; then
    fail "${width}x${height}: the main window did not appear"
    cat "$work/quendal-$width.log"
    return
  fi
  sleep 1  # the virtual module's Connect

  # title, button centre on the main window (x y); the terminal last, as the
  # widest window may cover the main window on a small screen.
  local windows=("SMS Messaging:70:70" "Settings:300:70" "AT Terminal:530:350")
  for entry in "${windows[@]}"; do
    IFS=: read -r title bx by <<<"$entry"
    xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
    xdotool mousemove --window "$main" "$bx" "$by" click 1
    local id
    if ! id="$(wait_window "$title")"; then
      fail "${width}x${height}: \"$title\" did not open"
      continue
    fi
    sleep 0.5  # placed again once shown
    read -r mx my mw mh <<<"$(geometry "$main")"
    read -r x y w h <<<"$(geometry "$id")"
    echo "${width}x${height}: main ${mx},${my} ${mw}x${mh}; \"$title\" ${x},${y} ${w}x${h}"
    if [ "$x" -lt 0 ] || [ "$y" -lt 0 ] || [ $((x + w)) -gt "$width" ] || [ $((y + h)) -gt "$height" ]; then
      fail "${width}x${height}: \"$title\" runs past the screen"
    fi
    # Beside: at most the snap overlap (14 px of frame) over the main window.
    if [ "$beside" = yes ] && [ "$x" -lt $((mx + mw - 16)) ] && [ $((x + w)) -gt $((mx + 16)) ]; then
      fail "${width}x${height}: \"$title\" covers the main window"
    fi
  done

  # Maximised, then restored: the terminal's own size again.
  local terminal
  if terminal="$(wait_window "AT Terminal")"; then
    local before after
    before="$(geometry "$terminal")"
    wmctrl -i -r "$terminal" -b add,maximized_vert,maximized_horz
    sleep 0.5
    wmctrl -i -r "$terminal" -b remove,maximized_vert,maximized_horz
    sleep 0.5
    after="$(geometry "$terminal")"
    echo "${width}x${height}: terminal ${before}; maximised and restored: ${after}"
    if [ "${before#* * }" != "${after#* * }" ]; then
      fail "${width}x${height}: the restored terminal is not its size before"
    fi
  fi

  kill "$program" "$wm" "$xvfb" 2>/dev/null || true
  wait "$program" "$wm" "$xvfb" 2>/dev/null || true
}

run_screen 1920 1080 yes
run_screen 1280 800 no

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "every window on the screen"
