#!/usr/bin/env bash
# End-to-end test of the real launcher executable: a sample client published with mkpatch and
# served by nginx over HTTPS on loopback, the launcher built for that server and its CA, started in
# an older copy of the client under Xvfb, and driven by real clicks (configure, update, play).
#
#   e2e.sh MKPATCH LAYOUT_PROBE WORK_DIR LAUNCHER_BUILD_DIR
#
# WORK_DIR is emptied first and kept afterwards for a look at what happened. LAUNCHER_BUILD_DIR is
# kept between runs, so that a rerun only rebuilds what the new port and CA change.
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 MKPATCH LAYOUT_PROBE WORK_DIR LAUNCHER_BUILD_DIR" >&2; exit 2; }
MKPATCH=$1
LAYOUT_PROBE=$2
QV_WORK=$3
LAUNCHER_BUILD=$4
# shellcheck source=SCRIPTDIR/../../demo/lib.sh
source "$(dirname "$0")/../../demo/lib.sh"

for program in nginx openssl Xvfb xdotool md5sum; do
    command -v "$program" > /dev/null || qv_die "this test needs $program (packages nginx-light, xvfb, xdotool)"
done

stage() { qv_say "$(qv_elapsed "$T0" "$(qv_now)") s: $*"; }

T0=$(qv_now)
rm -rf "$QV_WORK"
mkdir -p "$QV_WORK"
# A failure leaves a picture of the screen as it was, beside the logs in WORK_DIR.
on_exit() {
    local status=$?
    if [ $status -ne 0 ] && [ -n "${DISPLAY:-}" ] && [ -n "$QV_XVFB_PID" ] && command -v import > /dev/null; then
        import -window root "$QV_WORK/failure.png" 2> /dev/null && echo "screen at the failure: $QV_WORK/failure.png"
    fi
    qv_cleanup
    return $status
}
trap on_exit EXIT
NEW=$QV_WORK/client-new
CLIENT=$QV_WORK/client
PUBLISHED=$QV_WORK/published
MARKERS=$QV_WORK/markers
ACCESS_LOG=$QV_WORK/nginx/access.log

stage "sample client, published"
qv_make_clients "$NEW" "$CLIENT"
qv_publish "$MKPATCH" "$NEW" "$PUBLISHED"
cp "$CLIENT/$QV_CORRUPTED" "$QV_WORK/corrupted-before"
cp "$CLIENT/$QV_EXTRA" "$QV_WORK/extra-before"

stage "certificates and nginx"
qv_make_certificates "$QV_WORK/tls"
qv_start_nginx "$QV_WORK/nginx" "$PUBLISHED" "$QV_WORK/tls"
URL="https://127.0.0.1:$QV_PORT/patch"

# The operator's check after deploying, once as published and once with one body spoiled.
stage "mkpatch --verify; one published body spoiled; mkpatch --verify"
VERIFY_STATUS=0
"$MKPATCH" --verify "$URL" --ca "$QV_WORK/tls/ca.pem" "$PUBLISHED" > "$QV_WORK/verify.out" 2>&1 || VERIFY_STATUS=$?
qv_corrupt_published "$PUBLISHED"
SPOILED_STATUS=0
"$MKPATCH" --verify "$URL" --ca "$QV_WORK/tls/ca.pem" "$PUBLISHED" > "$QV_WORK/verify-spoiled.out" 2>&1 ||
    SPOILED_STATUS=$?
qv_rotate_access_log "$QV_WORK/nginx" "$QV_WORK/nginx/verify-access.log"

stage "building the launcher for $URL in $LAUNCHER_BUILD"
qv_build_launcher "$LAUNCHER_BUILD" "$URL" "$QV_WORK/tls/ca.pem"
qv_place_launcher "$CLIENT"

stage "launcher on Xvfb"
qv_start_xvfb "$QV_WORK/xvfb"
# The stand-ins must not put windows over the launcher's buttons.
export QUORVANE_DEMO_QUIET=1
qv_start_launcher "$CLIENT" "$MARKERS" "$QV_WORK/launcher.log"
qv_locate_buttons "$LAYOUT_PROBE" "$URL"

list_fetched() { [ "$(qv_requests "$ACCESS_LOG" "GET /patch/patch_list.json")" -ge "$1" ]; }
files_fetched() { [ "$(qv_requests "$ACCESS_LOG" "GET /patch/files/")" -ge "${#QV_FETCHED[@]}" ]; }
config_opened() { [ -f "$MARKERS/config-opened" ]; }
game_started() { [ -f "$MARKERS/game-started" ]; }

qv_wait_for 30 list_fetched 1 || qv_die "the launcher never asked for the patch list"
stage "checked; pressing the configuration button"
qv_click_until "$QV_CONFIG_XY" 5 3 config_opened || qv_die "the configuration button did not open config.exe"
stage "pressing update"
# The update button stays disabled until the check has finished: a click before that is lost.
qv_click_until "$QV_UPDATE_XY" 10 3 list_fetched 2 || qv_die "the update button did not start an update"
qv_wait_for 60 files_fetched || qv_die "the update did not ask for every missing or changed file"
stage "updated; pressing play"
qv_click_until "$QV_PLAY_XY" 10 3 game_started || qv_die "the play button did not start the game"
qv_wait_launcher 15
stage "the launcher has ended"
qv_stop_pid "$QV_NGINX_PID" # flushes and closes the access log
QV_NGINX_PID=""

echo
echo "-- (a) requests: exactly the listed headers, percent-encoded paths"
expected_requests() {
    echo "/patch/patch_list.json"
    echo "/patch/patch_list.json"
    printf '/patch/files/%s\n' "${QV_FETCHED[@]}" |
        sed -e 's/ /%20/g' -e 's/é/%C3%A9/g'
}
actual_requests() { cut -d'|' -f1 "$ACCESS_LOG" | sed -n 's/^GET \([^ ]*\) HTTP\/1\.1$/\1/p'; }
same_requests() { diff <(expected_requests | sort) <(actual_requests | sort); }
qv_check "the check's list, the update's list and each missing or changed file, once each, nothing else" same_requests
qv_check "every request was a GET over HTTP/1.1" \
    test "$(actual_requests | wc -l)" -eq "$(wc -l < "$ACCESS_LOG")"
qv_check "a space is sent as %20" grep -qF "GET /patch/files/data/maps/zone%201.dat HTTP/1.1|" "$ACCESS_LOG"
qv_check "é is sent as %C3%A9" grep -qF "GET /patch/files/lang/caf%C3%A9.txt HTTP/1.1|" "$ACCESS_LOG"

HEADERS="host=127.0.0.1:$QV_PORT|ua=Quorvane/3.0|ae=identity|conn=close|cookie=-|accept=-|al=-|referer=-|range=-|te=-"
headers_exact() { # ACCESS_LOG
    local request length status rest expected_length bad=0
    while IFS='|' read -r request length status _ rest; do
        if [ "$rest" != "$HEADERS" ]; then
            echo "  $request: $rest"
            bad=1
        fi
        # Nothing else was sent: the request's size is the request line and these four headers.
        expected_length=$(printf '%s\r\nHost: 127.0.0.1:%s\r\nUser-Agent: Quorvane/3.0\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n' \
            "$request" "$QV_PORT" | wc -c)
        if [ "$length" != "$expected_length" ]; then
            echo "  $request: $length bytes, not $expected_length: another header was sent"
            bad=1
        fi
        if [ "$status" != 200 ]; then
            echo "  $request: status $status"
            bad=1
        fi
    done < "$1"
    return $bad
}
qv_check "each request carries Host, User-Agent Quorvane/3.0, Accept-Encoding identity, Connection close and no other header" \
    headers_exact "$ACCESS_LOG"

echo "-- (b) the client folder after the update"
qv_list_as_md5sums "$PUBLISHED/patch_list.json" > "$QV_WORK/list.md5"
qv_check "the patch list names every file of the sample client" \
    test "$(wc -l < "$QV_WORK/list.md5")" -eq "$(find "$NEW" -type f | wc -l)"
others_match() { (cd "$CLIENT" && grep -vF "  $QV_CORRUPTED" "$QV_WORK/list.md5" | md5sum -c --quiet -); }
qv_check "every listed file matches its digest, but the one served with a wrong body" others_match
qv_check "the file served with a wrong body keeps its old content" cmp -s "$QV_WORK/corrupted-before" "$CLIENT/$QV_CORRUPTED"
qv_check "the player's own file is untouched" cmp -s "$QV_WORK/extra-before" "$CLIENT/$QV_EXTRA"

echo "-- (c) the default game settings file"
settings_ok() {
    local cfg=$CLIENT/velkar.cfg
    [ -f "$cfg" ] && [ "$(wc -l < "$cfg")" -eq 39 ] && [ "$(head -n1 "$cfg")" = $'WIDTH\t1600' ] &&
        [ "$(tail -n1 "$cfg")" = $'DOG_MODE\t0' ]
}
qv_check "velkar.cfg was written (39 lines, WIDTH first, DOG_MODE last)" settings_ok

echo "-- (d) the programs it started, and its own end"
marker_folder() { [ "$(sed -n 2p "$1")" = "$CLIENT" ]; }
qv_check "config.exe started with the client folder as its working folder" marker_folder "$MARKERS/config-opened"
qv_check "Quorvane.exe started with the client folder as its working folder" marker_folder "$MARKERS/game-started"
qv_check "the launcher ended with status 0 (it was $QV_LAUNCHER_STATUS)" test "$QV_LAUNCHER_STATUS" -eq 0
GAME_START=$(sed -n 1p "$MARKERS/game-started")
CLOSE_DELAY=$(qv_elapsed "$GAME_START" "$QV_LAUNCHER_END")
qv_check "the launcher closed itself about 1.5 s after starting the game (${CLOSE_DELAY} s)" \
    qv_between "$CLOSE_DELAY" 1.4 10
qv_check "the launcher wrote nothing to its console" test ! -s "$QV_WORK/launcher.log"

echo "-- (e) mkpatch --verify against the live server"
VERIFY_ACCESS_LOG=$QV_WORK/nginx/verify-access.log
problem_lines() { grep -v -e '^warning: ' -e '^checked ' "$1" || true; }
qv_check "as published: exit status 0 (it was $VERIFY_STATUS), no problem, no warning" \
    test "$VERIFY_STATUS" -eq 0 -a "$(wc -l < "$QV_WORK/verify.out")" -eq 1
qv_check "as published: it says so" grep -q ": everything served as published$" "$QV_WORK/verify.out"
qv_check "spoiled: exit status 1 (it was $SPOILED_STATUS)" test "$SPOILED_STATUS" -eq 1
qv_check "spoiled: one problem line, the digest of $QV_CORRUPTED" \
    test "$(problem_lines "$QV_WORK/verify-spoiled.out" | grep -c .)" -eq 1 -a \
    "$(problem_lines "$QV_WORK/verify-spoiled.out" | grep -cF "\"$QV_CORRUPTED\": digest: ")" -eq 1
qv_check "it asked for the list and every file, twice" \
    test "$(wc -l < "$VERIFY_ACCESS_LOG")" -eq $((2 * ($(wc -l < "$QV_WORK/list.md5") + 1)))
qv_check "its requests carry exactly the launcher's headers" headers_exact "$VERIFY_ACCESS_LOG"

echo
stage "done, $QV_FAILURES failed checks (work folder: $QV_WORK)"
[ "$QV_FAILURES" -eq 0 ]
