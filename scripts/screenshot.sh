#!/usr/bin/env bash
# Takes docs/screenshot.png: the launcher as a player sees it a few seconds after start, on a
# virtual 1920x1200 screen with a black desktop. The launcher runs from a temporary client folder
# with the built-in server address; the update check cannot reach it here, so the window shows a
# failed connection, which also puts a pictograph line into the log view.
# Usage: scripts/screenshot.sh [build dir]   (default: build; configured and built when needed)
# Needs: Xvfb, ImageMagick's import, xwininfo; installs an emoji font when missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=$root/docs/screenshot.png
settle_seconds=${SETTLE_SECONDS:-4}

fail() { echo "screenshot: $*" >&2; exit 1; }

for tool in Xvfb import xwininfo; do
    command -v "$tool" >/dev/null || fail "$tool not found (Debian packages xvfb, imagemagick, x11-utils)"
done

# The log view's pictographs need a colour emoji font; without one they show as empty boxes.
if ! dpkg-query -W -f='${Status}' fonts-noto-color-emoji 2>/dev/null | grep -q "install ok installed"; then
    echo "screenshot: installing fonts-noto-color-emoji"
    sudo_cmd=()
    [ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
    apt=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
    "${apt[@]}" install -y -q fonts-noto-color-emoji \
        || { "${apt[@]}" update -q && "${apt[@]}" install -y -q fonts-noto-color-emoji; } \
        || fail "could not install fonts-noto-color-emoji"
fi

if [ ! -x "$build/src/QuorvaneLauncher" ]; then
    cmake -S "$root" -B "$build" -G Ninja
fi
cmake --build "$build" --target QuorvaneLauncher

work=$(mktemp -d)
xvfb_pid=
launcher_pid=
cleanup() {
    [ -z "$launcher_pid" ] || kill "$launcher_pid" 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A free display: the server picks it and writes its number to the given descriptor.
Xvfb -displayfd 3 -screen 0 1920x1200x24 -br -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 50); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
export DISPLAY=:$(head -n1 "$work/display")

# The launcher writes its game settings file beside itself: give it a client folder of its own.
mkdir "$work/client" "$work/runtime"
chmod 700 "$work/runtime"
cp "$build/src/QuorvaneLauncher" "$work/client/"
(cd "$work/client" && QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" \
    exec ./QuorvaneLauncher >"$work/launcher.log" 2>&1) &
launcher_pid=$!

# Fade-in ends at 0.9 s, the check starts at 1 s and fails at once without a server.
sleep "$settle_seconds"
kill -0 "$launcher_pid" 2>/dev/null || { cat "$work/launcher.log" >&2; fail "the launcher ended"; }

info=$(xwininfo -name QUORVANE) || fail "no window named QUORVANE"
x=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
width=$(awk '/Width:/ {print $NF}' <<<"$info")
height=$(awk '/Height:/ {print $NF}' <<<"$info")

mkdir -p "$(dirname "$out")"
import -window root -crop "${width}x${height}+${x}+${y}" +repage -strip "$out"
echo "screenshot: wrote $out (${width}x${height} at $x,$y on $DISPLAY)"
