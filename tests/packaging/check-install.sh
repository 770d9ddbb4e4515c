#!/usr/bin/env bash
# Installs the given build into a temporary prefix and starts the installed launcher from another
# working folder: it must run, write the game settings file beside itself, and find its pictures
# where its build puts them (inside the program, or in "resources" beside it).
# Usage: check-install.sh <build dir> <cmake> <embedded: 1 or 0>
set -euo pipefail

build=$1
cmake=$2
embedded=$3

work=$(mktemp -d)
launcher_pid=
cleanup() {
    if [ -n "$launcher_pid" ]; then kill "$launcher_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "check-install: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log" \
    || { cat "$work/install.log" >&2; fail "cmake --install failed"; }

bin="$work/prefix/bin"
[ -x "$bin/QuorvaneLauncher" ] || fail "no executable at bin/QuorvaneLauncher"

pictures=(background.png logo.png logo@2x.png
          ui/button_update.png ui/button_config.png ui/button_play.png
          ui/button_update@2x.png ui/button_config@2x.png ui/button_play@2x.png
          ui/progress_bar_empty.png ui/progress_bar_full.png
          ui/progress_bar_empty@2x.png ui/progress_bar_full@2x.png)
if [ "$embedded" = 1 ]; then
    [ ! -e "$bin/resources" ] || fail "embedded build installed a resources folder"
else
    for picture in "${pictures[@]}"; do
        [ -f "$bin/resources/$picture" ] || fail "missing bin/resources/$picture"
    done
fi

mkdir "$work/elsewhere" "$work/runtime"
chmod 700 "$work/runtime"
(cd "$work/elsewhere" && QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime" \
    exec "$bin/QuorvaneLauncher" >"$work/out.log" 2>"$work/err.log") &
launcher_pid=$!

for _ in $(seq 100); do
    [ -f "$bin/velkar.cfg" ] && break
    kill -0 "$launcher_pid" 2>/dev/null || break
    sleep 0.1
done
[ -f "$bin/velkar.cfg" ] || { cat "$work/err.log" >&2; fail "no velkar.cfg beside the installed launcher"; }
# Past the update check's start at one second (it fails here): still running.
sleep 2
kill -0 "$launcher_pid" 2>/dev/null || { cat "$work/err.log" >&2; fail "the installed launcher ended early"; }
[ -z "$(ls -A "$work/elsewhere")" ] || fail "the launcher wrote into its working folder"

kill "$launcher_pid"
wait "$launcher_pid" 2>/dev/null || true
launcher_pid=
echo "check-install: installed launcher runs (embedded pictures: $embedded)"
