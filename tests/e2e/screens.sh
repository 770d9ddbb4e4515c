#!/usr/bin/env bash
# The real launcher executable on screens of several sizes and scales, under Xvfb with the
# desktop's DPI set as a session sets it (the Xft.dpi resource): the window comes up at the
# factor chosen for the screen, centred on its work area, wholly inside it where it fits and with
# its controls on the screen where it cannot; and a real click at the update button's place,
# scaled by that factor, presses the button (the launcher asks the server for the list again).
#
#   screens.sh MKPATCH LAYOUT_PROBE WORK_DIR LAUNCHER_BUILD_DIR
#
# WORK_DIR is emptied first and kept afterwards; LAUNCHER_BUILD_DIR is the end-to-end test's.
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 MKPATCH LAYOUT_PROBE WORK_DIR LAUNCHER_BUILD_DIR" >&2; exit 2; }
MKPATCH=$1
LAYOUT_PROBE=$2
QV_WORK=$3
LAUNCHER_BUILD=$4
# shellcheck source=SCRIPTDIR/../../demo/lib.sh
source "$(dirname "$0")/../../demo/lib.sh"

for program in nginx openssl Xvfb xdotool xrdb xprop; do
    command -v "$program" > /dev/null || qv_die "this test needs $program (packages nginx-light, xvfb, xdotool, x11-xserver-utils, x11-utils)"
done


rm -rf "$QV_WORK"
mkdir -p "$QV_WORK"
trap qv_cleanup EXIT
NEW=$QV_WORK/client-new
OLD=$QV_WORK/client-old
PUBLISHED=$QV_WORK/published
ACCESS_LOG=$QV_WORK/nginx/access.log

qv_say "sample client, certificates, nginx, the launcher"
qv_make_clients "$NEW" "$OLD"
qv_publish "$MKPATCH" "$NEW" "$PUBLISHED"
qv_make_certificates "$QV_WORK/tls"
qv_start_nginx "$QV_WORK/nginx" "$PUBLISHED" "$QV_WORK/tls"
URL="https://127.0.0.1:$QV_PORT/patch"
qv_build_launcher "$LAUNCHER_BUILD" "$URL" "$QV_WORK/tls/ca.pem"

# The window's logical size and the update button's centre in it.
read -r _ WINDOW_WIDTH WINDOW_HEIGHT < <("$LAYOUT_PROBE" "$URL" | grep '^window ')
read -r _ UPDATE_X UPDATE_Y < <("$LAYOUT_PROBE" "$URL" | grep '^update_btn ')
[ -n "${UPDATE_X:-}" ] || qv_die "layout_probe named no update button"
# The column of controls and the window buttons: what must stay on a screen too small.
CONTROLS=(320 100 891 669)

lists_fetched() { [ "$(qv_requests "$ACCESS_LOG" "GET /patch/patch_list.json")" -ge "$1" ]; }
# Integer arithmetic of a factor given as WIDTH / WINDOW_WIDTH, rounded to the nearest pixel.
scaled() { echo $((($1 * WIDTH * 2 + WINDOW_WIDTH) / (WINDOW_WIDTH * 2))); }

# SCREEN DPI WORK_AREA (x,y,w,h or "-") EXPECTED_WINDOW (WxH+X+Y) FITS (yes/no)
run_screen() {
    local screen=$1 dpi=$2 work_area=$3 expected=$4 fits=$5 name=${1%x24}-$2dpi
    [ "$work_area" != - ] && name+=-work-area
    echo
    qv_say "$name"
    local client=$QV_WORK/client-$name
    cp -a "$OLD" "$client"
    qv_place_launcher "$client"
    qv_start_xvfb "$QV_WORK/xvfb-$name" "$screen" "$dpi"
    printf 'Xft.dpi: %s\n' "$dpi" | xrdb -nocpp -merge
    if [ "$work_area" != - ]; then
        # What a window manager publishes around its panels.
        xprop -root -format _NET_WORKAREA 32c -set _NET_WORKAREA "$work_area"
    fi
    local lists_before
    lists_before=$(qv_requests "$ACCESS_LOG" "GET /patch/patch_list.json")
    export QUORVANE_DEMO_QUIET=1
    qv_start_launcher "$client" "$QV_WORK/markers-$name" "$QV_WORK/launcher-$name.log"

    local geometry X= Y= WIDTH= HEIGHT=
    geometry=$(timeout 30 xdotool search --sync --onlyvisible --name '^QUORVANE$' getwindowgeometry --shell) ||
        qv_die "the launcher's window did not appear"
    eval "$(printf '%s\n' "$geometry" | grep -E '^(X|Y|WIDTH|HEIGHT)=-?[0-9]+$')"
    local screen_width=${screen%%x*} rest=${screen#*x}
    local screen_height=${rest%%x*}
    qv_check "$name: the window is ${expected} (it is ${WIDTH}x${HEIGHT}+$X+$Y)" \
        test "${WIDTH}x${HEIGHT}+$X+$Y" = "$expected"
    if [ "$fits" = yes ]; then
        local left=0 top=0 right=$screen_width bottom=$screen_height
        if [ "$work_area" != - ]; then
            IFS=, read -r left top right bottom <<< "$work_area"
            right=$((left + right))
            bottom=$((top + bottom))
        fi
        qv_check "$name: wholly inside the work area" \
            test "$X" -ge "$left" -a "$Y" -ge "$top" -a $((X + WIDTH)) -le "$right" -a $((Y + HEIGHT)) -le "$bottom"
        qv_check "$name: centred (left and right, top and bottom margins within a pixel)" \
            test $((X - left - (right - X - WIDTH))) -ge -1 -a $((X - left - (right - X - WIDTH))) -le 1 \
            -a $((Y - top - (bottom - Y - HEIGHT))) -ge -1 -a $((Y - top - (bottom - Y - HEIGHT))) -le 1
    else
        local cx=$((X + $(scaled "${CONTROLS[0]}"))) cy=$((Y + $(scaled "${CONTROLS[1]}")))
        qv_check "$name: the controls lie on the screen" \
            test "$cx" -ge 0 -a "$cy" -ge 0 -a $((cx + $(scaled "${CONTROLS[2]}"))) -le "$screen_width" \
            -a $((cy + $(scaled "${CONTROLS[3]}"))) -le "$screen_height"
    fi

    qv_wait_for 30 lists_fetched $((lists_before + 1)) || qv_die "$name: the launcher never asked for the patch list"
    local click="$((X + $(scaled "$UPDATE_X"))) $((Y + $(scaled "$UPDATE_Y")))"
    qv_check "$name: a click at the update button's scaled centre ($click) starts an update" \
        qv_click_until "$click" 10 3 lists_fetched $((lists_before + 2))
    qv_check "$name: the launcher wrote nothing to its console" test ! -s "$QV_WORK/launcher-$name.log"

    qv_stop_pid "$QV_LAUNCHER_PID"
    QV_LAUNCHER_PID=""
    qv_stop_pid "$QV_XVFB_PID"
    QV_XVFB_PID=""
    unset DISPLAY
}

# 1 at 96 DPI does not fit 1366 x 768, and below 1 the toolkit cannot draw.
run_screen 1366x768x24 96 - 1536x1024+-83+-51 no
# 1.5 would not fit; the largest step that does is 67/64.
run_screen 1920x1080x24 144 - 1608x1072+156+4 yes
# 1.5 would not fit 1440 pixels high; 90/64 fills the height.
run_screen 2560x1440x24 144 - 2160x1440+200+0 yes
# A panel 40 pixels high along the bottom: 65/64.
run_screen 1920x1080x24 144 0,0,1920,1040 1560x1040+180+0 yes

echo
qv_say "done, $QV_FAILURES failed checks (work folder: $QV_WORK)"
[ "$QV_FAILURES" -eq 0 ]
