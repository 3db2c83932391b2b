#!/usr/bin/env bash
# Runs a command inside a private, throw-away desktop session: an X server, a session bus, an unlocked keyring, an
# audio server with a speaker and a virtual microphone, a notification daemon that logs what it gets, and a tray.
# Everything lives in a fresh temporary HOME/XDG tree and is stopped and removed when the command ends, so tests never
# touch the developer's own desktop, keyring or sound card.
#
#   scripts/test-desktop.sh [--keep] -- COMMAND [ARGS...]
#
# Exit status: the command's; 125 when the desktop could not be started; 2 for bad usage.
# The fake notification daemon and tray come from the build folder $QUILLVANE_BUILD_DIR (default ./build).
set -euo pipefail

readonly SELF=test-desktop
readonly START_TIMEOUT=10 # seconds per service; they normally take milliseconds

usage() {
    cat <<EOF
Usage: scripts/test-desktop.sh [--keep] -- COMMAND [ARGS...]
Runs COMMAND in a private test desktop (Xvfb, session bus, gnome-keyring, PulseAudio, fake notifications and tray).
  -k, --keep   keep the temporary tree (service logs, notification log) and print where it is
Environment: QUILLVANE_BUILD_DIR  build folder with tests/desktop/qv-fake-* (default ./build)
EOF
}

die_setup() {
    echo "$SELF: $*" >&2
    exit 125
}

keep=0
while (($#)); do
    case $1 in
        --) shift; break ;;
        -k | --keep) keep=1; shift ;;
        -h | --help) usage; exit 0 ;;
        -*) echo "$SELF: unknown option $1" >&2; usage >&2; exit 2 ;;
        *) break ;;
    esac
done
if (($# == 0)); then
    usage >&2
    exit 2
fi

# --- What is needed, checked before anything starts ---------------------------------------------------------------
build_arg=${QUILLVANE_BUILD_DIR:-build}
build_dir=$(cd -- "$build_arg" 2>/dev/null && pwd) ||
    die_setup "build folder '$build_arg' not found: build the project or set QUILLVANE_BUILD_DIR"
notifications_bin=$build_dir/tests/desktop/qv-fake-notifications
tray_bin=$build_dir/tests/desktop/qv-fake-tray-watcher
for tool in "$notifications_bin" "$tray_bin"; do
    [[ -x $tool ]] || die_setup "$tool is not built: run 'cmake --build $build_arg --target quillvane_desktop_tools'"
done
# The desktop runs without a compositing manager; tests of window opacity start xcompmgr themselves, one test at a
# time, and stop it by its PID.
for tool in Xvfb dbus-daemon dbus-send gnome-keyring-daemon pulseaudio pactl xcompmgr; do
    command -v "$tool" >/dev/null || die_setup "$tool is missing: run 'scripts/setup-deps.sh --test'"
done

# The caller's own desktop must not leak in: with its DISPLAY or bus address a test could type into the
# developer's windows or write into their keyring.
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS DBUS_SESSION_BUS_PID SESSION_MANAGER \
    GNOME_KEYRING_CONTROL XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION XDG_SESSION_ID \
    QT_QPA_PLATFORMTHEME PULSE_SERVER PULSE_SINK PULSE_SOURCE PULSE_COOKIE PULSE_RUNTIME_PATH PULSE_CLIENTCONFIG
# Builds run inside keep finding the pinned whisper.cpp source although HOME changes.
export QUILLVANE_CACHE="${QUILLVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quillvane}"

# --- Teardown: every process by its PID, on any exit -------------------------------------------------------------
root=""
pids=()     # services, in start order
fifo_fds=() # readiness pipes this shell reads; no child may inherit them
cmd_pid=""
signalled=""

is_running() { # a zombie has exited, even before it is reaped
    local stat
    { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
    stat=${stat##*) }
    [[ ${stat:0:1} != Z ]]
}

now_ms() {
    local now=${EPOCHREALTIME//[!0-9]/} # microseconds, whatever the locale's decimal mark
    echo $((now / 1000))
}

wait_exit() { # pid milliseconds: true once it has exited
    local deadline=$(($(now_ms) + $2))
    while is_running "$1"; do
        (($(now_ms) < deadline)) || return 1
        sleep 0.01
    done
}

# TERM first, all at once; KILL what is still there after 3 s.
stop_all() {
    local pid
    for pid in "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait_exit "$pid" 3000 || kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    pids=()
}

cleanup() {
    local status=$?
    trap - EXIT INT TERM HUP
    if [[ -n $cmd_pid ]] && is_running "$cmd_pid"; then
        kill -TERM "$cmd_pid" 2>/dev/null || true
        wait_exit "$cmd_pid" 3000 || kill -KILL "$cmd_pid" 2>/dev/null || true
        wait "$cmd_pid" 2>/dev/null || true
    fi
    stop_all
    if [[ -n $root ]]; then
        if ((keep)); then
            echo "$SELF: kept $root" >&2
        else
            rm -rf -- "$root"
        fi
    fi
    exit "$status"
}

# Handlers only take note; the loops below act on it. Bash is fragile when a trap runs commands or exits while a
# builtin such as wait is under way: it can abort, or wait forever for a child it has already reaped.
on_signal() {
    signalled=$1
}

exit_if_signalled() {
    [[ -z $signalled ]] || exit $((128 + $(kill -l "$signalled")))
}

trap cleanup EXIT
trap 'on_signal INT' INT
trap 'on_signal TERM' TERM
trap 'on_signal HUP' HUP

# --- The private tree ---------------------------------------------------------------------------------------------
root=$(mktemp -d "${TMPDIR:-/tmp}/quillvane-desktop.XXXXXX")
mkdir -m 700 "$root"/{home,config,data,cache,runtime,run,logs}
export HOME=$root/home XDG_CONFIG_HOME=$root/config XDG_DATA_HOME=$root/data XDG_CACHE_HOME=$root/cache
export XDG_RUNTIME_DIR=$root/runtime
logs=$root/logs
run=$root/run

fail_service() { # name reason log
    echo "$SELF: $1 did not start: $2" >&2
    if [[ -s $3 ]]; then
        echo "--- last lines of $3:" >&2
        tail -n 20 "$3" >&2
    fi
    exit 125
}

# Starts a service in its own session (a Ctrl-C meant for the command must not kill the desktop under it first)
# and records its PID; setsid execs in place, so $! is the service itself. Redirections are the caller's; the
# explicit <&0 keeps bash from replacing a background command's input with /dev/null.
spawn() { # command...
    (
        for fd in "${fifo_fds[@]}"; do
            exec {fd}<&-
        done
        exec setsid "$@"
    ) <&0 &
    pids+=("$!")
}

# Fifos opened read-write never block, so every service can start at once; the read below has a timeout and
# checks the writer is still alive, so a crash is reported at once instead of after the timeout.
open_fifo() { # variable-name path
    local fd
    mkfifo -m 600 "$2"
    exec {fd}<>"$2"
    fifo_fds+=("$fd")
    printf -v "$1" %s "$fd"
}

close_fifo() { # fd
    local fd=$1 i
    exec {fd}<&-
    for i in "${!fifo_fds[@]}"; do
        [[ ${fifo_fds[i]} != "$1" ]] || unset 'fifo_fds[i]'
    done
}

# "read -t 0" only asks whether a line is waiting: a read with a real timeout could be cut by a signal mid-way.
# Services write their line in one go, so once anything is there the whole line is.
read_ready() { # fd pid name log -> REPLY
    local fd=$1 pid=$2 name=$3 log=$4 deadline=$((SECONDS + START_TIMEOUT))
    until read -r -t 0 -u "$fd"; do
        exit_if_signalled
        is_running "$pid" || fail_service "$name" "it exited" "$log"
        ((SECONDS < deadline)) || fail_service "$name" "not ready after ${START_TIMEOUT}s" "$log"
        sleep 0.005
    done
    IFS= read -r -u "$fd" REPLY
}

poll_ready() { # pid name log check-command...
    local pid=$1 name=$2 log=$3 deadline=$((SECONDS + START_TIMEOUT))
    shift 3
    until "$@" >/dev/null 2>&1; do
        exit_if_signalled
        is_running "$pid" || fail_service "$name" "it exited" "$log"
        ((SECONDS < deadline)) || fail_service "$name" "not ready after ${START_TIMEOUT}s" "$log"
        sleep 0.005
    done
}

# --- X server, session bus and audio server start together ------------------------------------------------------
open_fifo xvfb_fd "$run/x.fifo"
# -noreset: without it the server resets whenever its last client leaves, which happens between tests.
spawn Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset \
    3>"$run/x.fifo" </dev/null >"$logs/xvfb.log" 2>&1
xvfb_pid=$!

# A bus of our own with no activatable services: the system's would start an accessibility bus, keyring prompters
# and the like on demand, processes nobody would stop. Without them a request fails at once instead.
cat >"$run/session-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=$XDG_RUNTIME_DIR/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
open_fifo bus_fd "$run/bus.fifo"
spawn dbus-daemon --nofork --nopidfile --config-file="$run/session-bus.conf" --print-address=3 \
    3>"$run/bus.fifo" </dev/null >"$logs/dbus.log" 2>&1
bus_pid=$!

# Clients must never start an audio server of their own (one nobody would stop).
mkdir -p "$XDG_CONFIG_HOME/pulse"
echo "autospawn = no" >"$XDG_CONFIG_HOME/pulse/client.conf"
# The application never records an output's monitor as a microphone, so the microphone is a plain source remapped
# from the speaker's monitor; it is the only input, so it is also what "the default microphone" means.
cat >"$run/audio.pa" <<EOF
load-module module-native-protocol-unix
load-module module-null-sink sink_name=spk sink_properties=device.description=Speaker
load-module module-remap-source master=spk.monitor source_name=mic source_properties=device.description=Microphone
set-default-sink spk
set-default-source mic
EOF
spawn pulseaudio -n -F "$run/audio.pa" --daemonize=no --system=no --exit-idle-time=-1 \
    --use-pid-file=no --realtime=no --high-priority=no --no-cpu-limit=yes --log-target=stderr \
    </dev/null >"$logs/pulseaudio.log" 2>&1
audio_pid=$!
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native

read_ready "$bus_fd" "$bus_pid" dbus-daemon "$logs/dbus.log"
close_fifo "$bus_fd"
export DBUS_SESSION_BUS_ADDRESS=$REPLY

# --- Services on the bus ------------------------------------------------------------------------------------------
# The keyring's password is random and dies with the tree: the keyring is created and unlocked with it, nobody
# ever needs to type it.
head -c 24 /dev/urandom | base64 | tr -d '\n' >"$run/keyring-password"
spawn gnome-keyring-daemon --foreground --unlock --components=secrets \
    <"$run/keyring-password" >"$logs/gnome-keyring.log" 2>&1
keyring_pid=$!

export QUILLVANE_TEST_NOTIFICATIONS=$run/notifications.jsonl
open_fifo notifications_fd "$run/notifications.fifo"
spawn "$notifications_bin" </dev/null >"$run/notifications.fifo" 2>"$logs/notifications.log"
notifications_pid=$!

open_fifo tray_fd "$run/tray.fifo"
spawn "$tray_bin" </dev/null >"$run/tray.fifo" 2>"$logs/tray.log"
tray_pid=$!

# --- Wait for all of them -----------------------------------------------------------------------------------------
read_ready "$xvfb_fd" "$xvfb_pid" Xvfb "$logs/xvfb.log"
close_fifo "$xvfb_fd"
export DISPLAY=:$REPLY

read_ready "$notifications_fd" "$notifications_pid" qv-fake-notifications "$logs/notifications.log"
close_fifo "$notifications_fd"
read_ready "$tray_fd" "$tray_pid" qv-fake-tray-watcher "$logs/tray.log"
close_fifo "$tray_fd"

name_has_owner() {
    [[ $(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1") == *true* ]]
}
poll_ready "$keyring_pid" gnome-keyring-daemon "$logs/gnome-keyring.log" name_has_owner org.freedesktop.secrets
rm -f -- "$run/keyring-password"

# --- Accessibility bus -------------------------------------------------------------------------------------------
# What screen readers read the windows through, and the accessibility tests with them. The launcher answers
# org.a11y.Bus on our session bus and runs the accessibility bus, whose registry is started on it on demand; they go
# when the launcher is stopped. Applications expose their windows on it only when asked to (an assistive
# technology turned on, or QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 for Qt), so other tests are not slowed by it.
atspi_launcher=/usr/libexec/at-spi-bus-launcher
[[ -x $atspi_launcher ]] || die_setup "$atspi_launcher is missing: run 'scripts/setup-deps.sh --test'"
spawn "$atspi_launcher" --launch-immediately </dev/null >"$logs/at-spi.log" 2>&1
poll_ready "$!" at-spi-bus-launcher "$logs/at-spi.log" name_has_owner org.a11y.Bus

audio_ready() {
    [[ $(pactl list short sources) == *$'\tmic\t'* ]]
}
poll_ready "$audio_pid" pulseaudio "$logs/pulseaudio.log" audio_ready

# --- Run the command ----------------------------------------------------------------------------------------------
exit_if_signalled
export QUILLVANE_TEST_DESKTOP=1 QUILLVANE_TEST_DESKTOP_DIR=$root QUILLVANE_BUILD_DIR=$build_dir
export QUILLVANE_TEST_SPEAKER=spk QUILLVANE_TEST_MIC=mic
export QT_QPA_PLATFORM=xcb XDG_SESSION_TYPE=x11

# Run in the background so a signal to this script is handled at once; the command gets back the terminal's input
# and the Ctrl-C that background commands ignore by default.
( trap - INT QUIT; exec "$@" ) <&0 &
cmd_pid=$!
while :; do
    signalled=""
    status=0
    wait "$cmd_pid" || status=$?
    [[ -n $signalled ]] || break
    # A Ctrl-C reaches the command by itself (same process group), and a second SIGINT could cut its own cleanup
    # short: it only gets a TERM if still running after a grace period. Other signals are meant for this script
    # alone and are passed on, or the command would outlive its desktop. One that ignores them is killed.
    if [[ $signalled == INT ]]; then
        wait_exit "$cmd_pid" 2000 || kill -TERM "$cmd_pid" 2>/dev/null || true
    else
        kill -s "$signalled" "$cmd_pid" 2>/dev/null || true
    fi
    wait_exit "$cmd_pid" 5000 || kill -KILL "$cmd_pid" 2>/dev/null || true
done
cmd_pid=""
exit "$status"
