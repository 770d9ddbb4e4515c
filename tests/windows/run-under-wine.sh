#!/usr/bin/env bash
# Cross-compiles the Windows half of the platform layer with MinGW-w64 (warnings are errors)
# together with small test programs, and runs them under Wine without a display:
#   - the shell starter starts a stand-in with "open" and "runas" in a client folder whose name
#     has spaces and letters outside ASCII, and the stand-in reports that folder;
#   - the settings file placement writes the file, replaces nothing, leaves no temporary file;
#   - the system's roots for TLS servers are read from the ROOT store;
#   - the user's proxy is read from the Internet settings written into Wine's registry, and from
#     an automatic configuration script served on loopback;
#   - the screen the launcher opens on (size, work area, display scale) is read on X screens of
#     the sizes in the launcher's table, with the scale set where Windows keeps it, and gives the
#     factor and window the table expects (these runs need Xvfb and xprop).
# Usage: run-under-wine.sh WORK_FOLDER [RESOURCE.rc]. With the launcher's configured resource
# script, the stand-in is linked with the launcher's icon and version resource, which shows that
# the script compiles. The Wine prefix lives in WORK_FOLDER/prefix; it is made
# on the first run (about 15 s) and kept for later ones, whose every setting is written anew.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
platform="$here/../../src/platform"
work=${1:?usage: run-under-wine.sh WORK_FOLDER [RESOURCE.rc]}
resource_script=${2:-}
cxx=${MINGW_CXX:-x86_64-w64-mingw32-g++}
windres=${MINGW_WINDRES:-x86_64-w64-mingw32-windres}

find_tool() {
    for candidate in "$@"; do
        if command -v "$candidate" >/dev/null 2>&1; then
            command -v "$candidate"
            return 0
        fi
    done
    return 1
}
# Debian's wine64 package installs the loader outside PATH.
wine=$(find_tool wine64 wine /usr/lib/wine/wine64) || { echo "run-under-wine: Wine not found (Debian package wine64)" >&2; exit 2; }
wineserver=$(find_tool wineserver /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver) || { echo "run-under-wine: wineserver not found" >&2; exit 2; }
command -v "$cxx" >/dev/null 2>&1 || { echo "run-under-wine: $cxx not found (Debian package g++-mingw-w64-x86-64)" >&2; exit 2; }

mkdir -p "$work/bin"
bin="$work/bin"

echo "== cross-compiling"
flags=(-std=c++17 -Wall -Wextra -Werror -O1 -municode -static -I"$platform" -I"$here")
pure=("$platform/ProxyEnvironment.cpp" "$platform/InternetSettingsProxy.cpp")
resource=()
if [ -n "$resource_script" ]; then
    "$windres" -O coff -i "$resource_script" -o "$bin/launcher_resource.o"
    resource=("$bin/launcher_resource.o")
fi
"$cxx" "${flags[@]}" -o "$bin/stand_in.exe" "$here/stand_in.cpp" "${resource[@]}"
"$cxx" "${flags[@]}" -o "$bin/wine_program_starter.exe" "$here/wine_program_starter.cpp" \
    "$platform/win/ShellProgramStarter.cpp" -lshell32 -lole32
"$cxx" "${flags[@]}" -o "$bin/wine_file_placement.exe" "$here/wine_file_placement.cpp" "$platform/win/FilePlacement.cpp"
"$cxx" "${flags[@]}" -o "$bin/wine_system_roots.exe" "$here/wine_system_roots.cpp" "$platform/win/SystemRoots.cpp" \
    -lcrypt32
"$cxx" "${flags[@]}" -o "$bin/wine_user_proxy.exe" "$here/wine_user_proxy.cpp" "$platform/win/UserProxy.cpp" \
    "${pure[@]}" -lwinhttp -lws2_32
"$cxx" "${flags[@]}" -o "$bin/wine_start_screen.exe" "$here/wine_start_screen.cpp" "$platform/win/StartScreen.cpp" \
    "$platform/ScreenFit.cpp" -lgdi32

# Headless and quiet: no display, no installer dialog for Mono or Gecko, no debug channels.
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX="$work/prefix" WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all WINEARCH=win64
# Only this prefix's server is stopped, and only the one this run used; and the X server of the
# screen runs, if one is up.
xvfb_pid=""
stop_xvfb() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=""
    fi
    unset DISPLAY
}
trap '"$wineserver" -k >/dev/null 2>&1 || true; stop_xvfb' EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "== making the Wine prefix"
    rm -rf "$WINEPREFIX"
    timeout 300 "$wine" wineboot --init >/dev/null 2>&1
    "$wineserver" -w
fi

# Every program runs, so that one failure does not hide another.
failed=0
run() {
    echo "== $*"
    timeout 120 "$wine" "$@" || failed=1
}

run "$bin/wine_program_starter.exe"
run "$bin/wine_file_placement.exe"
run "$bin/wine_system_roots.exe"

# The Internet settings as Windows keeps them: the values that the settings dialog shows, and
# the connection record that WinHTTP reads them from (a little-endian header, then each text
# preceded by its length: proxy list, bypass list, configuration script address).
settings='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
proxy_list='http=web.proxy.test:80;https=secure.proxy.test:8443;socks=socks.proxy.test:1080'
bypass_list='*.intranet.test; <local>;https://exempt.test;10.0.0.*;ported.test:8443'
le32() { printf '%02x%02x%02x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }
hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }
connection_record() { # flags: 1 direct, 2 proxy, 4 script, 8 detect
    printf '%s' "$(le32 0x46)$(le32 1)$(le32 "$1")" \
        "$(le32 ${#proxy_list})$(hex "$proxy_list")" "$(le32 ${#bypass_list})$(hex "$bypass_list")" \
        "$(le32 0)$(le32 0)$(le32 0)$(le32 0)$(le32 0)"
}
set_settings() { # proxy on (1) or off (0)
    local flags=1
    [ "$1" = 1 ] && flags=3
    "$wine" reg add "$settings" /v ProxyEnable /t REG_DWORD /d "$1" /f >/dev/null
    "$wine" reg add "$settings" /v ProxyServer /t REG_SZ /d "$proxy_list" /f >/dev/null
    "$wine" reg add "$settings" /v ProxyOverride /t REG_SZ /d "$bypass_list" /f >/dev/null
    "$wine" reg add "$settings\\Connections" /v DefaultConnectionSettings /t REG_BINARY \
        /d "$(connection_record "$flags")" /f >/dev/null
}

set_settings 1
run "$bin/wine_user_proxy.exe" manual
set_settings 0
run "$bin/wine_user_proxy.exe" off
run "$bin/wine_user_proxy.exe" script

# The screen: Wine shows the X screen as the one monitor, the work area a window manager would
# publish around its panels as the monitor's work area, and the DPI that Windows keeps for the
# display scale as the monitor's effective DPI. The task bar lies along the bottom, 40 pixels high
# at 100 % and growing with the scale.
for tool in Xvfb xprop; do
    command -v "$tool" >/dev/null 2>&1 || { echo "run-under-wine: $tool not found (packages xvfb, x11-utils)" >&2; exit 2; }
done
screen_run() { # WIDTH HEIGHT DPI WORK_HEIGHT SCALE FACTOR WINDOW
    local width=$1 height=$2 dpi=$3 work_height=$4 display_file="$work/display" i
    rm -f "$display_file"
    Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -noreset -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    xvfb_pid=$!
    for i in $(seq 200); do
        [ -s "$display_file" ] && break
        sleep 0.05
    done
    export DISPLAY=":$(head -n1 "$display_file")"
    xprop -root -format _NET_WORKAREA 32c -set _NET_WORKAREA "0,0,$width,$work_height"
    "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
    # Wine takes the DPI when its server starts, as Windows does at sign-in.
    "$wineserver" -k >/dev/null 2>&1 || true
    "$wineserver" -w
    run "$bin/wine_start_screen.exe" "$width" "$height" 0 0 "$width" "$work_height" "$5" "$6" "$7"
    "$wineserver" -k >/dev/null 2>&1 || true
    "$wineserver" -w
    stop_xvfb
}
screen_run 1366 768 96 728 1.0 1.0 1536x1024+-83+-71
screen_run 1920 1080 96 1040 1.0 1.0 1536x1024+192+8
screen_run 1920 1080 120 1030 1.25 1.0 1536x1024+192+3
screen_run 1920 1080 144 1020 1.5 1.0 1536x1024+192+0
screen_run 1920 1080 168 1010 1.75 1.0 1536x1024+192+0
screen_run 2560 1440 96 1400 1.0 1.0 1536x1024+512+188
screen_run 2560 1440 144 1380 1.5 1.34375 2064x1376+248+2
screen_run 3000 2000 192 1920 2.0 1.875 2880x1920+60+0
screen_run 3840 2160 144 2100 1.5 1.5 2304x1536+768+282
screen_run 3840 2160 192 2080 2.0 2.0 3072x2048+384+16
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null

if [ "$failed" != 0 ]; then
    echo "run-under-wine: the Windows half FAILED" >&2
    exit 1
fi
echo "run-under-wine: the Windows half passed"
