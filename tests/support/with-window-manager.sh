#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb) with a window manager (openbox), for the tests of what only shows
# under one: where windows are placed, what a move does, which window gets the keyboard. The test desktop's display
# has no window manager and is shared by the tests, so these get a private one; everything else (session bus,
# keyring, audio) stays the test desktop's. CTest runs such tests through this script.
#
#   tests/support/with-window-manager.sh [--monitors WxH[+X+Y][,WxH[+X+Y]...]] [--] COMMAND [ARGS...]
#
# The monitors of one X screen, the first one primary; one without a position stands right of the one before, at the
# top (so 1366x768,1366x768 are side by side, and 1920x1080,1366x768+0+1080 one above the other). Without the option
# they come from QUILLVANE_TEST_MONITORS, which a test runner can set per test, else one of 1366x768 (a common laptop
# screen).
# Listing a test binary's tests needs no display and runs the command as it is. Exit status: the command's; 125 when
# the X server or the window manager could not be started; 2 for bad usage.
set -euo pipefail

readonly SELF=with-window-manager
readonly START_TIMEOUT=10 # seconds; both normally take milliseconds

usage() {
    echo "usage: $SELF [--monitors WxH[+X+Y][,WxH[+X+Y]...]] [--] COMMAND [ARGS...]" >&2
    exit 2
}
monitors=${QUILLVANE_TEST_MONITORS:-1366x768}
while (($#)); do
    case $1 in
        --monitors) (($# > 1)) || usage; monitors=$2; shift 2 ;;
        --) shift; break ;;
        *) break ;;
    esac
done
(($#)) || usage
IFS=, read -r -a specs <<<"$monitors"
# Each monitor as W/H/X/Y; the X screen spans them all.
geometries=() width=0 height=0 x=0
for spec in "${specs[@]}"; do
    [[ $spec =~ ^([0-9]+)x([0-9]+)(\+([0-9]+)\+([0-9]+))?$ ]] || usage
    w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=${BASH_REMATCH[4]:-$x} y=${BASH_REMATCH[5]:-0}
    geometries+=("$w/$h/$x/$y")
    ((x + w <= width)) || width=$((x + w))
    ((y + h <= height)) || height=$((y + h))
    x=$((x + w))
done
for argument; do
    [[ $argument != --gtest_list_tests ]] || exec "$@"
done
for tool in Xvfb openbox xprop xrandr; do
    command -v "$tool" >/dev/null || {
        echo "$SELF: $tool is missing: run 'scripts/setup-deps.sh --test'" >&2
        exit 125
    }
done

run=$(mktemp -d "${TMPDIR:-/tmp}/quillvane-wm.XXXXXX")
pids=()
cleanup() {
    local status=$? pid
    trap - EXIT INT TERM HUP
    for pid in "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf -- "$run"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

fail() { # reason log
    echo "$SELF: $1" >&2
    [[ ! -s $2 ]] || tail -n 20 "$2" >&2
    exit 125
}

# The server writes its display number to the pipe once it accepts clients.
mkfifo -m 600 "$run/x.fifo"
exec {xfd}<>"$run/x.fifo"
Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp -noreset \
    3>"$run/x.fifo" {xfd}<&- </dev/null >"$run/xvfb.log" 2>&1 &
pids+=("$!")
deadline=$((SECONDS + START_TIMEOUT))
until read -r -t 0 -u "$xfd"; do
    kill -0 "${pids[0]}" 2>/dev/null || fail "Xvfb exited" "$run/xvfb.log"
    ((SECONDS < deadline)) || fail "Xvfb not ready after ${START_TIMEOUT}s" "$run/xvfb.log"
    sleep 0.005
done
read -r -u "$xfd" display
exec {xfd}<&-
export DISPLAY=:$display
unset XAUTHORITY

# Monitors as RandR 1.5 describes them, which Qt and openbox both read; the first takes the server's one output.
if ((${#geometries[@]} > 1)); then
    output=screen
    for i in "${!geometries[@]}"; do
        IFS=/ read -r w h x y <<<"${geometries[i]}"
        xrandr --setmonitor "monitor-$i" "$w/$((w * 254 / 960))x$h/$((h * 254 / 960))+$x+$y" "$output" \
            >"$run/xrandr.log" 2>&1 || fail "xrandr could not set the monitors" "$run/xrandr.log"
        output=none
    done
fi

# Openbox as installed, without a session manager; it is ready once it names itself on the root window.
openbox --sm-disable </dev/null >"$run/openbox.log" 2>&1 &
pids+=("$!")
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    kill -0 "${pids[1]}" 2>/dev/null || fail "openbox exited" "$run/openbox.log"
    ((SECONDS < deadline)) || fail "openbox not ready after ${START_TIMEOUT}s" "$run/openbox.log"
    sleep 0.005
done

export QUILLVANE_WINDOW_MANAGER=openbox
"$@"
