#!/usr/bin/env bash
# Feature windows under a real window manager (openbox on Xvfb): each opens
# wholly on the screen and, where the screen has the room, beside the main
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

# Ends the processes: TERM, then KILL for any still there after 5 s.
stop() {
  local pid
  for pid in "$@"; do kill "$pid" 2>/dev/null || true; done
  for _ in $(seq 50); do
    local alive=0
    for pid in "$@"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ "$alive" = 0 ] && break
    sleep 0.1
  done
  for pid in "$@"; do kill -9 "$pid" 2>/dev/null || true; done
  wait "$@" 2>/dev/null || true
}
cleanup() {
  if [ "${#pids[@]}" -gt 0 ]; then stop "${pids[@]}"; fi
  rm -rf "$work"
}
trap cleanup EXIT
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Polls `$1` (a command) every 0.1 s for up to $2 seconds; true once it succeeds.
within() {
  local tries=$(($2 * 10))
  for _ in $(seq "$tries"); do
    if eval "$1" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

# The client geometry of a window as "x y w h", once two reads 0.2 s apart
# agree (the window manager places windows a moment after they are mapped);
# fails when it cannot be read.
geometry() {
  local last="" now=""
  for _ in $(seq 50); do
    now="$(xdotool getwindowgeometry --shell "$1" 2>/dev/null | awk -F= '
      $1 == "X" { x = $2 } $1 == "Y" { y = $2 } $1 == "WIDTH" { w = $2 } $1 == "HEIGHT" { h = $2 }
      END { print x, y, w, h }')" || now=""
    if [[ "$now" =~ ^-?[0-9]+\ -?[0-9]+\ [0-9]+\ [0-9]+$ ]] && [ "$now" = "$last" ]; then
      echo "$now"
      return 0
    fi
    last="$now"
    sleep 0.2
  done
  return 1
}

# The id of the visible window whose title is exactly $1, if there is one.
find_window() {
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1
}

# Clicks at ($2, $3) on the main window $1 until the window titled $4 is
# shown (the main window ignores input while Connect runs); prints its id.
open_window() {
  local main=$1 x=$2 y=$3 title=$4 id=""
  for _ in $(seq 30); do
    xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
    xdotool mousemove --window "$main" "$x" "$y" click 1 >/dev/null 2>&1 || true
    for _ in $(seq 10); do
      id="$(find_window "$title" || true)"
      if [ -n "$id" ]; then
        echo "$id"
        return 0
      fi
      sleep 0.1
    done
  done
  return 1
}

# One screen: a fresh user, the program on the virtual module, then each
# feature window opened from its button on the main window.
run_screen() {
  local width=$1 height=$2 beside=$3
  local home="$work/home-$width"
  mkdir -p "$home/run" "$home/config"
  chmod 700 "$home/run"

  Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp 3>"$work/display-$width" \
    >"$work/xvfb-$width.log" 2>&1 &
  local xvfb=$!
  pids+=("$xvfb")
  if ! within "[ -s '$work/display-$width' ]" 10; then
    fail "${width}x${height}: Xvfb did not start"
    cat "$work/xvfb-$width.log"
    return
  fi
  export DISPLAY=":$(head -1 "$work/display-$width")"
  HOME="$home" XDG_CONFIG_HOME="$home/config" openbox >"$work/openbox-$width.log" 2>&1 &
  local wm=$!
  pids+=("$wm")
  if ! within "wmctrl -m" 10; then
    fail "${width}x${height}: openbox did not start"
    cat "$work/openbox-$width.log"
    return
  fi

  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run" \
    "$quendal" --virtual-module >"$work/quendal-$width.log" 2>&1 &
  local program=$!
  pids+=("$program")

  local main=""
  if ! within "[ -n \"\$(find_window Quendal)\" ]" 15; then
    fail "${width}x${height}: the main window did not appear"
    cat "$work/quendal-$width.log"
    return
  fi
  main="$(find_window Quendal)"

  # title, button centre on the main window (x y); the terminal last, as the
  # widest window may cover the main window on a small screen.
  local windows=("SMS Messaging:70:70" "Settings:300:70" "AT Terminal:530:350")
  local entry title bx by id placed mainPlaced mx my mw mh x y w h
  for entry in "${windows[@]}"; do
    IFS=: read -r title bx by <<<"$entry"
    if ! id="$(open_window "$main" "$bx" "$by" "$title")"; then
      fail "${width}x${height}: \"$title\" did not open"
      continue
    fi
    if ! placed="$(geometry "$id")" || ! mainPlaced="$(geometry "$main")"; then
      fail "${width}x${height}: the geometry of \"$title\" or the main window cannot be read"
      continue
    fi
    read -r x y w h <<<"$placed"
    read -r mx my mw mh <<<"$mainPlaced"
    echo "${width}x${height}: main ${mx},${my} ${mw}x${mh}; \"$title\" ${x},${y} ${w}x${h}"
    if [ "$x" -lt 0 ] || [ "$y" -lt 0 ] || [ $((x + w)) -gt "$width" ] || [ $((y + h)) -gt "$height" ]; then
      fail "${width}x${height}: \"$title\" runs past the screen"
    fi
    # Beside: at most the snap overlap (14 px of frame) over the main window.
    if [ "$beside" = yes ] && [ "$x" -lt $((mx + mw - 16)) ] && [ $((x + w)) -gt $((mx + 16)) ]; then
      fail "${width}x${height}: \"$title\" covers the main window"
    fi
    # Closed again, so that it covers no button of the next one.
    if [ "$title" != "AT Terminal" ]; then
      wmctrl -i -c "$id"
      within "[ -z \"\$(find_window '$title')\" ]" 5 || fail "${width}x${height}: \"$title\" does not close"
    fi
  done

  # Maximised, then restored: the terminal's own size again.
  local terminal before after
  terminal="$(find_window "AT Terminal" || true)"
  if [ -n "$terminal" ] && before="$(geometry "$terminal")"; then
    wmctrl -i -r "$terminal" -b add,maximized_vert,maximized_horz
    within "[ \"\$(geometry $terminal)\" != '$before' ]" 5 || true
    wmctrl -i -r "$terminal" -b remove,maximized_vert,maximized_horz
    within "[ \"\$(geometry $terminal | cut -d' ' -f3-)\" = '${before#* * }' ]" 5 || true
    after="$(geometry "$terminal" || true)"
    echo "${width}x${height}: terminal ${before}; maximised and restored: ${after}"
    if [ "${before#* * }" != "${after#* * }" ]; then
      fail "${width}x${height}: the restored terminal is not its size before"
    fi
  fi

  stop "$program" "$wm" "$xvfb"
  pids=()
}

run_screen 1920 1080 yes
run_screen 1280 800 no

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "every window on the screen"
