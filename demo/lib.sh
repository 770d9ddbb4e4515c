# Shared by demo/run-demo.sh and tests/e2e/e2e.sh (sourced, not run): a sample client and an older
# copy of it, published with mkpatch and served by nginx over HTTPS on loopback with a CA of its
# own, and the real launcher built to trust that CA, placed in the older copy with stand-ins for
# the game and its configuration tool, started, and driven by real clicks under Xvfb.
#
# Functions report failures with qv_die; the caller sets `set -euo pipefail` and installs
# `trap qv_cleanup EXIT` before starting anything.
# shellcheck disable=SC2034 # the QV_ results are read by the scripts that source this file

QV_SOURCE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Processes this script started, stopped by qv_cleanup (by id, newest first).
QV_PIDS=()
QV_NGINX_PID=""
QV_XVFB_PID=""
QV_LAUNCHER_PID=""

qv_say() { printf '== %s\n' "$*"; }
qv_die() { printf 'FAILED: %s\n' "$*" >&2; exit 1; }

qv_now() { date +%s.%N; }

# Runs COMMAND and prints whether it held, under DESCRIPTION; QV_FAILURES counts those that did not.
QV_FAILURES=0
qv_check() { # DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then
        printf 'ok   %s\n' "$what"
    else
        printf 'FAIL %s\n' "$what"
        QV_FAILURES=$((QV_FAILURES + 1))
    fi
}

# Seconds between two qv_now stamps, to the millisecond.
qv_elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# Whether a number lies in [low, high).
qv_between() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v >= lo && v < hi) }'; }

qv_stop_pid() {
    local pid=$1
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || return 0
    local i
    for i in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

# The demo programs started by the launcher are not our children: they leave their ids in their
# markers. Only a process that still runs the program the marker names is stopped.
qv_stop_marked() {
    local marker=$1 program=$2 pid
    [ -f "$marker" ] || return 0
    pid=$(sed -n 3p "$marker")
    [ -n "$pid" ] && [ -r "/proc/$pid/cmdline" ] || return 0
    if tr '\0' ' ' < "/proc/$pid/cmdline" | grep -q "$program"; then
        kill "$pid" 2>/dev/null || true
    fi
}

qv_cleanup() {
    local status=$?
    set +e
    qv_stop_pid "$QV_LAUNCHER_PID"
    if [ -n "${QV_WORK:-}" ]; then
        qv_stop_marked "$QV_WORK/markers/game-started" xmessage
        qv_stop_marked "$QV_WORK/markers/config-opened" xmessage
    fi
    qv_stop_pid "$QV_NGINX_PID"
    qv_stop_pid "$QV_XVFB_PID"
    local i
    for ((i = ${#QV_PIDS[@]} - 1; i >= 0; i--)); do
        qv_stop_pid "${QV_PIDS[i]}"
    done
    return $status
}

# ---------------------------------------------------------------------------------------------
# The sample client

qv_random_file() { # PATH KIB
    mkdir -p "$(dirname "$1")"
    head -c "$(($2 * 1024))" /dev/urandom > "$1"
}

# Paths of the sample client that the launcher must fetch into the older copy, and the one whose
# published body qv_corrupt_published spoils.
QV_FETCHED=("data/maps/zone 1.dat" "lang/café.txt" "pack/sound/forge.ogg" "pack/textures/stone.pak"
            "bin/engine.dll" "readme.txt")
QV_CORRUPTED="bin/engine.dll"
QV_EXTRA="notes/my notes.txt"

# NEW: the current client, a few MiB in nested folders; OLD: a player's older copy of it, where
# some files are missing, some differ, one stands unchanged and one is the player's own.
qv_make_clients() { # NEW OLD
    local new=$1 old=$2
    rm -rf "$new" "$old"
    qv_random_file "$new/data/maps/zone 1.dat" 1024
    qv_random_file "$new/data/maps/zone 2.dat" 512
    qv_random_file "$new/pack/textures/stone.pak" 2048
    qv_random_file "$new/pack/sound/forge.ogg" 256
    qv_random_file "$new/bin/engine.dll" 768
    mkdir -p "$new/lang"
    printf 'Bienvenue au café de la forge.\n' > "$new/lang/café.txt"
    printf 'Quorvane client 3.0.1\n' > "$new/readme.txt"

    cp -a "$new" "$old"
    rm -f "$old/data/maps/zone 1.dat" "$old/lang/café.txt"
    rm -rf "$old/pack/sound"
    qv_random_file "$old/pack/textures/stone.pak" 1024
    qv_random_file "$old/bin/engine.dll" 700
    printf 'Quorvane client 3.0.0\n' > "$old/readme.txt"
    mkdir -p "$old/notes"
    printf 'my own notes: the forge opens at dusk\n' > "$old/$QV_EXTRA"
}

# With KEYFILE the list is signed (mkpatch --sign), for a launcher built with its public key.
qv_publish() { # MKPATCH NEW PUBLISHED [KEYFILE]
    local sign=()
    [ -z "${4:-}" ] || sign=(--sign "$4")
    "$1" "${sign[@]}" "$2" "$3" || qv_die "mkpatch could not publish $2"
}

# A body the server serves for QV_CORRUPTED that no longer matches the listed digest. It is
# replaced rather than written through, in case it was published with --link.
qv_corrupt_published() { # PUBLISHED
    local file="$1/files/$QV_CORRUPTED"
    rm -f "$file"
    printf 'not the listed content\n' > "$file"
}

# The patch list as md5sum check lines ("digest  path"), for `md5sum -c` in a client folder.
qv_list_as_md5sums() { # PATCH_LIST_JSON
    sed -n -e 's/^ *"md5": "\([0-9a-f]*\)",\{0,1\}$/\1/p' -e 's/^ *"path": "\(.*\)",\{0,1\}$/P\1/p' "$1" |
        awk '/^P/ { print md5 "  " substr($0, 2); next } { md5 = $0 }'
}

# ---------------------------------------------------------------------------------------------
# Certificates and the HTTPS server

# A CA and a server certificate for 127.0.0.1 and localhost signed by it, in DIR: ca.pem,
# server.pem, server.key.
qv_make_certificates() { # DIR
    local dir=$1
    mkdir -p "$dir"
    cat > "$dir/ca.cnf" <<'EOF'
[req]
distinguished_name = dn
prompt = no
x509_extensions = ca_ext
[dn]
CN = Quorvane Demo CA
[ca_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
EOF
    cat > "$dir/server.cnf" <<'EOF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = localhost
[server_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
authorityKeyIdentifier = keyid
EOF
    openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 \
        -config "$dir/ca.cnf" -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null ||
        qv_die "openssl could not make the CA"
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -config "$dir/server.cnf" -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null ||
        qv_die "openssl could not make the server key"
    openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
        -days 30 -extfile "$dir/server.cnf" -extensions server_ext -out "$dir/server.pem" 2>/dev/null ||
        qv_die "openssl could not sign the server certificate"
}

# nginx serving PUBLISHED at https://127.0.0.1:PORT/patch/, everything it writes in DIR. Each
# request is logged to DIR/access.log with its request line, length and every header the launcher
# may send (or must not send), separated by "|".
qv_write_nginx_conf() { # DIR PORT PUBLISHED CERT_DIR
    local dir=$1 port=$2 published=$3 certs=$4 temp_paths="" kind
    # Only the modules this nginx has know their temp path directive.
    for kind in proxy fastcgi uwsgi scgi; do
        if nginx -V 2>&1 | grep -q -- "--http-$kind-temp-path"; then
            temp_paths+="    ${kind}_temp_path $dir/temp/$kind;"$'\n'
        fi
    done
    mkdir -p "$dir/temp"
    {
        # A master started as root hands requests to workers of another user, who could not
        # read the files in a private temporary folder.
        [ "$(id -u)" = 0 ] && echo "user root;"
        cat <<EOF
worker_processes 1;
daemon off;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 64; }
http {
    log_format headers '\$request|\$request_length|\$status|\$body_bytes_sent|host=\$http_host|ua=\$http_user_agent|ae=\$http_accept_encoding|conn=\$http_connection|cookie=\$http_cookie|accept=\$http_accept|al=\$http_accept_language|referer=\$http_referer|range=\$http_range|te=\$http_te';
    access_log $dir/access.log headers;
    client_body_temp_path $dir/temp/body;
$temp_paths
    server {
        listen 127.0.0.1:$port ssl;
        server_name localhost;
        ssl_certificate     $certs/server.pem;
        ssl_certificate_key $certs/server.key;

        # The list changes with every release: caches must ask again every time.
        location = /patch/patch_list.json {
            alias $published/patch_list.json;
            default_type application/json;
            add_header Cache-Control "no-cache";
        }
        # Its signature changes with it.
        location = /patch/patch_list.json.sig {
            alias $published/patch_list.json.sig;
            default_type text/plain;
            add_header Cache-Control "no-cache";
        }
        location /patch/ {
            alias $published/;
            types { }
            default_type application/octet-stream;
        }
    }
}
EOF
    } > "$dir/nginx.conf"
}

qv_port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Starts nginx on a free loopback port; sets QV_PORT and QV_NGINX_PID.
qv_start_nginx() { # DIR PUBLISHED CERT_DIR
    local dir=$1 published=$2 certs=$3 port i
    mkdir -p "$dir"
    for _ in $(seq 10); do
        port=$((20000 + RANDOM % 40000))
        qv_port_in_use "$port" && continue
        qv_write_nginx_conf "$dir" "$port" "$published" "$certs"
        : > "$dir/error.log"
        nginx -p "$dir" -c "$dir/nginx.conf" -e "$dir/error.log" > "$dir/nginx.out" 2>&1 &
        QV_NGINX_PID=$!
        for i in $(seq 100); do
            kill -0 "$QV_NGINX_PID" 2>/dev/null || break
            if qv_port_in_use "$port"; then
                QV_PORT=$port
                return 0
            fi
            sleep 0.05
        done
        # Another program took the port first, most likely: try another one.
        qv_stop_pid "$QV_NGINX_PID"
        QV_NGINX_PID=""
        grep -q "Address already in use" "$dir/error.log" "$dir/nginx.out" ||
            qv_die "nginx did not start: $(cat "$dir/error.log" "$dir/nginx.out")"
    done
    qv_die "no free loopback port for nginx"
}

# ---------------------------------------------------------------------------------------------
# The launcher

# Configures BUILD_DIR for SERVER_URL and CA and builds the launcher alone; later runs with the same
# folder only rebuild what the new address or CA changes.
# RELEASE_KEYS (mkpatch keygen's public keys, comma-separated): the launcher then takes signed
# lists only. Without it, any list.
qv_build_launcher() { # BUILD_DIR SERVER_URL CA_PEM [RELEASE_KEYS]
    local build=$1 url=$2 ca=$3 keys=${4:-}
    mkdir -p "$build"
    # The CA lives beside the build so that the build never refers to a deleted temporary file.
    cmp -s "$ca" "$build/extra-ca.pem" 2>/dev/null || cp "$ca" "$build/extra-ca.pem"
    local generator=()
    [ -f "$build/CMakeCache.txt" ] || generator=(-G "${CMAKE_GENERATOR:-Ninja}")
    cmake -S "$QV_SOURCE_DIR" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DLAUNCHER_BUILD_TESTS=OFF -DLAUNCHER_SERVER_URL="$url" -DLAUNCHER_EXTRA_CA="$build/extra-ca.pem" \
        -DLAUNCHER_RELEASE_KEYS="$keys" \
        > "$build/configure.log" 2>&1 || { cat "$build/configure.log"; qv_die "could not configure the launcher"; }
    cmake --build "$build" --target QuorvaneLauncher -j"$(nproc)" > "$build/build.log" 2>&1 ||
        { tail -50 "$build/build.log"; qv_die "could not build the launcher"; }
    QV_LAUNCHER_BINARY="$build/src/QuorvaneLauncher"
    [ -x "$QV_LAUNCHER_BINARY" ] || qv_die "no launcher at $QV_LAUNCHER_BINARY"
}

# A stand-in program for CLIENT/NAME: it records when, where and as which process it started in
# $QUORVANE_DEMO_MARKERS/MARKER (or the working folder), then shows a small window when it can.
qv_write_demo_program() { # CLIENT NAME MARKER TEXT
    cat > "$1/$2" <<EOF
#!/bin/sh
# Demo stand-in: records its start (time, working folder, process id), then shows a small window.
marker="\${QUORVANE_DEMO_MARKERS:-.}/$3"
{ date +%s.%N; pwd; echo \$\$; } > "\$marker.tmp" && mv "\$marker.tmp" "\$marker"
if [ -z "\${QUORVANE_DEMO_QUIET:-}" ] && [ -n "\${DISPLAY:-}" ] && command -v xmessage > /dev/null; then
    exec xmessage -center -timeout 20 "$4
Working folder: \$(pwd)"
fi
EOF
    chmod +x "$1/$2"
}

# The launcher beside the client's files, with the game and the configuration tool it starts.
qv_place_launcher() { # CLIENT
    cp "$QV_LAUNCHER_BINARY" "$1/QuorvaneLauncher"
    qv_write_demo_program "$1" Quorvane.exe game-started "QUORVANE is running (the demo game)."
    qv_write_demo_program "$1" config.exe config-opened "The game's configuration tool (a demo)."
}

# Starts the launcher from another working folder than its own; sets QV_LAUNCHER_PID.
qv_start_launcher() { # CLIENT MARKER_DIR LOG
    mkdir -p "$2"
    # The player's local data (the record of accepted releases) goes beside the markers, so that a
    # run leaves nothing behind in this user's home.
    (cd / && QUORVANE_DEMO_MARKERS="$2" XDG_DATA_HOME="$2/data" exec "$1/QuorvaneLauncher") > "$3" 2>&1 &
    QV_LAUNCHER_PID=$!
}

# Waits up to SECONDS for the launcher to end by itself; sets QV_LAUNCHER_STATUS and
# QV_LAUNCHER_END (a qv_now stamp). Fails if it is still running then.
qv_wait_launcher() { # SECONDS
    local deadline=$((SECONDS + $1)) state
    while :; do
        # Our own child stays a zombie until it is waited for: that is its end.
        state=$(awk '{ print $3 }' "/proc/$QV_LAUNCHER_PID/stat" 2>/dev/null || echo gone)
        [ "$state" = Z ] || [ "$state" = gone ] && break
        [ $SECONDS -lt $deadline ] || qv_die "the launcher did not close by itself within $1 s"
        sleep 0.02
    done
    QV_LAUNCHER_END=$(qv_now)
    QV_LAUNCHER_STATUS=0
    wait "$QV_LAUNCHER_PID" || QV_LAUNCHER_STATUS=$?
    QV_LAUNCHER_PID=""
}

# ---------------------------------------------------------------------------------------------
# A virtual display and clicks

# Starts Xvfb on a free display number with a screen of SCREEN (WIDTHxHEIGHTxDEPTH, 1920x1080x24
# unless given) at DPI (96 unless given); exports DISPLAY and sets QV_XVFB_PID. The server keeps
# what clients leave on it (resources, root properties) after they disconnect.
qv_start_xvfb() { # DIR [SCREEN [DPI]]
    local dir=$1 screen=${2:-1920x1080x24} dpi=${3:-96} i
    mkdir -p "$dir"
    rm -f "$dir/display"
    Xvfb -displayfd 3 -screen 0 "$screen" -dpi "$dpi" -noreset -nolisten tcp 3> "$dir/display" > "$dir/xvfb.log" 2>&1 &
    QV_XVFB_PID=$!
    for i in $(seq 200); do
        [ -s "$dir/display" ] && break
        kill -0 "$QV_XVFB_PID" 2>/dev/null || qv_die "Xvfb did not start: $(cat "$dir/xvfb.log")"
        sleep 0.05
    done
    [ -s "$dir/display" ] || qv_die "Xvfb named no display"
    DISPLAY=":$(head -n1 "$dir/display")"
    export DISPLAY
    # A desktop session has a runtime folder; without one Qt warns on the console.
    if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
        mkdir -p -m 0700 "$dir/runtime"
        export XDG_RUNTIME_DIR="$dir/runtime"
    fi
}

qv_display_usable() { [ -n "${DISPLAY:-}" ] && xdpyinfo > /dev/null 2>&1; }

# Where the launcher's buttons are on the screen: the window's position from the display, each
# button's place in the window from layout_probe. Sets QV_UPDATE_XY, QV_CONFIG_XY, QV_PLAY_XY and
# QV_WINDOW_GEOMETRY (WxH+X+Y).
qv_locate_buttons() { # LAYOUT_PROBE SERVER_URL
    local geometry X Y name x y
    geometry=$(timeout 30 xdotool search --sync --onlyvisible --name '^QUORVANE$' getwindowgeometry --shell) ||
        qv_die "the launcher's window did not appear"
    eval "$(printf '%s\n' "$geometry" | grep -E '^[XY]=[0-9]+$' | head -n2)"
    [ -n "${X:-}" ] && [ -n "${Y:-}" ] || qv_die "no window position in: $geometry"
    QV_WINDOW_GEOMETRY=""
    while read -r name x y; do
        case $name in
            window) QV_WINDOW_GEOMETRY="${x}x${y}+$X+$Y" ;;
            update_btn) QV_UPDATE_XY="$((X + x)) $((Y + y))" ;;
            config_btn) QV_CONFIG_XY="$((X + x)) $((Y + y))" ;;
            play_btn) QV_PLAY_XY="$((X + x)) $((Y + y))" ;;
        esac
    done < <("$1" "$2" 2>/dev/null)
    [ -n "$QV_WINDOW_GEOMETRY" ] && [ -n "${QV_UPDATE_XY:-}" ] && [ -n "${QV_CONFIG_XY:-}" ] && [ -n "${QV_PLAY_XY:-}" ] ||
        qv_die "layout_probe named no buttons"
}

qv_click() { # "X Y"
    # No --sync: it waits for the pointer to move, and a second click at the same place never does.
    # shellcheck disable=SC2086 # two numbers
    xdotool mousemove $1 sleep 0.1 click 1
}

# Clicks at "X Y" until CONDITION (a command) holds, trying again when a click found the button
# still disabled; gives up after TRIES clicks that each waited SECONDS.
qv_click_until() { # "X Y" TRIES SECONDS CONDITION...
    local xy=$1 tries=$2 seconds=$3 i
    shift 3
    for _ in $(seq "$tries"); do
        qv_click "$xy"
        for i in $(seq $((seconds * 20))); do
            "$@" && return 0
            sleep 0.05
        done
    done
    return 1
}

# Waits up to SECONDS for CONDITION (a command).
qv_wait_for() { # SECONDS CONDITION...
    local i seconds=$1
    shift
    for i in $(seq $((seconds * 20))); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

# The launcher's window as the screen shows it, with whatever stands over it.
qv_screenshot() { # FILE
    import -window root -crop "$QV_WINDOW_GEOMETRY" +repage "$1" 2> /dev/null ||
        qv_die "could not take a screenshot"
}

# Moves nginx's access log to SAVED_AS and has nginx start a new one, so that what follows is
# logged apart from what came before.
qv_rotate_access_log() { # DIR SAVED_AS
    mv "$1/access.log" "$2"
    kill -USR1 "$QV_NGINX_PID"
    qv_wait_for 10 test -e "$1/access.log" || qv_die "nginx did not reopen its access log"
}

# Requests in nginx's access log whose request line contains TEXT.
qv_requests() { # ACCESS_LOG TEXT
    grep -cF -- "$2" "$1" 2>/dev/null || true
}
