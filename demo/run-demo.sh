#!/usr/bin/env bash
# The launcher at work, in one command, on a fresh Debian 12 machine (as root: it installs what is
# missing with apt-get). It publishes a sample client with mkpatch, serves it over HTTPS from a
# loopback nginx with a CA made for the occasion, builds the launcher for that server and starts it
# in an older copy of the client. With a display you press update, then play; without one it runs
# on a virtual display, presses the buttons itself and saves a screenshot of each stage.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=SCRIPTDIR/lib.sh
source demo/lib.sh
T0=$(qv_now)

PACKAGES=(cmake ninja-build g++ pkg-config qtbase5-dev qtbase5-dev-tools qt5-image-formats-plugins
          libcurl4-openssl-dev nlohmann-json3-dev libssl-dev openssl xvfb xauth xdotool x11-utils imagemagick
          fonts-noto-color-emoji)
missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Any nginx will do; a machine that has one keeps it.
command -v nginx > /dev/null || missing+=(nginx-light)
if [ ${#missing[@]} -gt 0 ]; then
    [ "$(id -u)" = 0 ] || qv_die "missing packages (${missing[*]}): run this as root to install them"
    qv_say "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
fi

BUILD=build/demo
LAUNCHER_BUILD=build/demo-launcher
SHOTS=$PWD/$BUILD/screenshots

qv_say "building mkpatch and layout_probe ($BUILD)"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$BUILD" --target mkpatch layout_probe -j"$(nproc)" > "$BUILD/build.log" 2>&1 ||
    { tail -50 "$BUILD/build.log"; qv_die "build failed"; }

QV_WORK=$(mktemp -d /tmp/quorvane-demo.XXXXXX)
trap 'qv_cleanup; rm -rf "$QV_WORK"' EXIT
NEW=$QV_WORK/client-3.0.1
CLIENT=$QV_WORK/client
PUBLISHED=$QV_WORK/published
MARKERS=$QV_WORK/markers

qv_say "making a sample client and an older copy of it"
qv_make_clients "$NEW" "$CLIENT"
# The release key stays out of what the server serves; its public half goes into the launcher.
qv_say "making a release key with mkpatch keygen"
RELEASE_KEY=$QV_WORK/release.key
RELEASE_PUBLIC_KEY=$("$BUILD/tools/mkpatch/mkpatch" keygen "$RELEASE_KEY" 2> /dev/null) ||
    qv_die "mkpatch could not make a release key"
qv_say "release key: $RELEASE_PUBLIC_KEY"
qv_say "publishing the newer one with mkpatch, signed"
qv_publish "$BUILD/tools/mkpatch/mkpatch" "$NEW" "$PUBLISHED" "$RELEASE_KEY"

qv_say "making a CA and a certificate for 127.0.0.1, serving the client over HTTPS"
qv_make_certificates "$QV_WORK/tls"
qv_start_nginx "$QV_WORK/nginx" "$PUBLISHED" "$QV_WORK/tls"
URL="https://127.0.0.1:$QV_PORT/patch"
qv_say "patch server: $URL"
qv_say "checking it as players will see it: mkpatch --verify"
"$BUILD/tools/mkpatch/mkpatch" --verify "$URL" --ca "$QV_WORK/tls/ca.pem" --key "$RELEASE_PUBLIC_KEY" "$PUBLISHED" |
    sed 's/^/   /' ||
    qv_die "the server does not serve what was published"
# The summary at the end shows the launcher's requests alone.
qv_rotate_access_log "$QV_WORK/nginx" "$QV_WORK/nginx/verify-access.log"

qv_say "building the launcher for $URL, trusting the demo CA and the release key ($LAUNCHER_BUILD)"
qv_build_launcher "$LAUNCHER_BUILD" "$URL" "$QV_WORK/tls/ca.pem" "$RELEASE_PUBLIC_KEY"
qv_place_launcher "$CLIENT"
ACCESS_LOG=$QV_WORK/nginx/access.log

summary() {
    echo
    qv_say "what the launcher asked the server for (nginx's access log)"
    cut -d'|' -f1,3,5- "$ACCESS_LOG" | sed 's/^/   /'
    qv_say "the client folder against the patch list"
    qv_list_as_md5sums "$PUBLISHED/patch_list.json" > "$QV_WORK/list.md5"
    (cd "$CLIENT" && md5sum -c "$QV_WORK/list.md5") | sed 's/^/   /' || true
    [ -f "$CLIENT/velkar.cfg" ] && qv_say "default game settings written: $CLIENT/velkar.cfg"
    if [ -f "$MARKERS/game-started" ]; then
        qv_say "the game started in $(sed -n 2p "$MARKERS/game-started")"
    fi
}

if qv_display_usable; then
    qv_say "starting the launcher on $DISPLAY: press UPDATE, then PLAY (it closes itself after PLAY)"
    qv_start_launcher "$CLIENT" "$MARKERS" "$QV_WORK/launcher.log"
    qv_wait_launcher 3600
    summary
    qv_say "the launcher ended with status $QV_LAUNCHER_STATUS"
    exit 0
fi

qv_say "no display: running on Xvfb and pressing the buttons with xdotool"
qv_start_xvfb "$QV_WORK/xvfb"
qv_start_launcher "$CLIENT" "$MARKERS" "$QV_WORK/launcher.log"
qv_locate_buttons "$BUILD/tests/layout_probe" "$URL"
rm -rf "$SHOTS"
mkdir -p "$SHOTS"

# The list itself, not its signature.
list_fetched() { [ "$(qv_requests "$ACCESS_LOG" "GET /patch/patch_list.json HTTP/")" -ge "$1" ]; }
files_fetched() { [ "$(qv_requests "$ACCESS_LOG" "GET /patch/files/")" -ge "${#QV_FETCHED[@]}" ]; }
game_started() { [ -f "$MARKERS/game-started" ]; }

# The check starts a second after the window and scans a few MiB once it has the list.
qv_wait_for 30 list_fetched 1 || qv_die "the launcher never asked for the patch list"
sleep 2
qv_screenshot "$SHOTS/1-after-check.png"
qv_say "after the check: $SHOTS/1-after-check.png"

qv_click_until "$QV_UPDATE_XY" 10 3 list_fetched 2 || qv_die "the update button did not start an update"
qv_wait_for 60 files_fetched || qv_die "the update did not fetch the missing and changed files"
sleep 1.5
qv_screenshot "$SHOTS/2-after-update.png"
qv_say "after the update: $SHOTS/2-after-update.png"

qv_click_until "$QV_PLAY_XY" 10 3 game_started || qv_die "the play button did not start the game"
sleep 0.7
qv_screenshot "$SHOTS/3-after-play.png"
qv_say "after play: $SHOTS/3-after-play.png"
qv_wait_launcher 15
summary
qv_say "the launcher closed itself with status $QV_LAUNCHER_STATUS; the demo took $(qv_elapsed "$T0" "$(qv_now)") s"
qv_say "screenshots: $SHOTS"
