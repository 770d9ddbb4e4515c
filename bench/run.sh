#!/usr/bin/env bash
# Benchmarks of the patch engine and the window, beside the tools a user would compare them with.
#
#   bash bench/run.sh
#
# Builds the launcher, mkpatch and the drivers in bench/ in release mode (build/bench), prepares
# the data in a temporary folder (removed at the end), serves it with nginx over HTTPS on
# loopback, runs every measurement several times, prints a table of medians and ratios and
# rewrites docs/BENCHMARKS.md. As root on Debian 12 it installs what is missing with apt-get.
#
# Settings (environment): BENCH_RUNS (timed rounds per measurement, default 5, at least 3),
# BENCH_PORT (loopback port for nginx, default 48443; it is built into the benchmark's launcher),
# BENCH_TMPDIR (where the temporary folder goes, default /tmp; it needs about 4 GiB, and 8 GiB
# more on a disk for the section "cold"),
# BENCH_BUILD_DIR (default build/bench), BENCH_NO_DOC=1 (print only, leave docs/ alone),
# BENCH_ONLY (some of "scan cold download window", to run only those; implies BENCH_NO_DOC=1),
# BENCH_DOWNLOAD_DIR (where downloads are written, default /dev/shm: see docs/BENCHMARKS.md),
# BENCH_BEFORE (a git revision: the window section runs that revision's launcher too, built with
# the same settings, in turns with this one, start by start and idle run by idle run, and reports
# both).
# None of these is a setting of the launcher: the benchmark's build gets its server address and
# its extra CA through the documented cache variables, as an operator's build would.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD_DIR:-$ROOT/build/bench}
PORT=${BENCH_PORT:-48443}
RUNS=${BENCH_RUNS:-5}
[ "$RUNS" -ge 3 ] || RUNS=3
ONLY=${BENCH_ONLY:-scan cold download window}
[ -z "${BENCH_ONLY:-}" ] || BENCH_NO_DOC=1
wanted() { [[ " $ONLY " == *" $1 "* ]]; }
IDLE_RUNS=3
IDLE_SECONDS=20
STARTUP_RUNS=10
GiB=1073741824
BIG_BYTES=$GiB
SMALL_BYTES=65536
SCAN_SMALL_COUNT=10000
# The start-up check's large client: 10,000 files of 400 KiB (4.1 GB) in 100 folders.
LARGE_COUNT=10000
LARGE_BYTES=409600
DOWNLOAD_SMALL_COUNT=1000

say() { printf '== %s\n' "$*" >&2; }

# ---- Packages --------------------------------------------------------------------------------
need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for p in cmake ninja-build g++ pkg-config qtbase5-dev qtbase5-dev-tools libcurl4-openssl-dev nlohmann-json3-dev libssl-dev \
         libx11-dev openssl curl time xvfb; do
    have_pkg "$p" || need+=("$p")
done
command -v nginx >/dev/null 2>&1 || need+=(nginx-light)
if [ ${#need[@]} -gt 0 ]; then
    say "installing: ${need[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
NGINX=$(command -v nginx)

# ---- Build -----------------------------------------------------------------------------------
# The CA and the loopback server's certificate are the demo's (demo/lib.sh), and so is nginx's
# configuration. The launcher built here trusts that CA through LAUNCHER_EXTRA_CA. Both are kept
# with the build so that the build stays up to date between runs, and made again shortly before
# they expire; they only ever vouch for 127.0.0.1 and localhost.
# shellcheck source=../demo/lib.sh
source "$ROOT/demo/lib.sh"
CA_DIR=$BUILD/bench-ca
certificate_lasts() { [ -s "$1" ] && openssl x509 -checkend 86400 -noout -in "$1" >/dev/null 2>&1; }
if ! certificate_lasts "$CA_DIR/ca.pem" || ! certificate_lasts "$CA_DIR/server.pem" || [ ! -s "$CA_DIR/server.key" ]; then
    say "making the benchmark CA ($CA_DIR)"
    qv_make_certificates "$CA_DIR"
fi

say "configure and build, release mode ($BUILD)"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_BENCH=ON \
    -DLAUNCHER_BUILD_TESTS=OFF -DLAUNCHER_SERVER_URL="https://127.0.0.1:$PORT/patch/idle" \
    -DLAUNCHER_EXTRA_CA="$CA_DIR/ca.pem" >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target QuorvaneLauncher mkpatch bench_scan bench_download bench_first_frame bench_repaint_floor \
    | grep -v '^\[' || true
LAUNCHER=$BUILD/src/QuorvaneLauncher
MKPATCH=$BUILD/tools/mkpatch/mkpatch
SCAN=$BUILD/bench/bench_scan
DOWNLOAD=$BUILD/bench/bench_download
FIRST_FRAME=$BUILD/bench/bench_first_frame
REPAINT_FLOOR=$BUILD/bench/bench_repaint_floor
for f in "$LAUNCHER" "$MKPATCH" "$SCAN" "$DOWNLOAD" "$FIRST_FRAME" "$REPAINT_FLOOR"; do
    [ -x "$f" ] || { echo "run.sh: $f was not built" >&2; exit 1; }
done
# The launcher of another revision, for the window section: its sources exported beside the build,
# built with the same cache variables, so that the two differ only in their code.
BEFORE_LAUNCHER=
if [ -n "${BENCH_BEFORE:-}" ]; then
    BEFORE_REV=$(git -C "$ROOT" rev-parse --short "$BENCH_BEFORE^{commit}")
    BEFORE_SRC=$BUILD/before-$BEFORE_REV/src
    BEFORE_BUILD=$BUILD/before-$BEFORE_REV/build
    if [ ! -f "$BEFORE_SRC/CMakeLists.txt" ]; then
        rm -rf "$BEFORE_SRC"
        mkdir -p "$BEFORE_SRC"
        git -C "$ROOT" archive "$BEFORE_REV" | tar -x -C "$BEFORE_SRC"
    fi
    say "configure and build the launcher of $BEFORE_REV ($BEFORE_BUILD)"
    cmake -S "$BEFORE_SRC" -B "$BEFORE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=OFF \
        -DLAUNCHER_SERVER_URL="https://127.0.0.1:$PORT/patch/idle" -DLAUNCHER_EXTRA_CA="$CA_DIR/ca.pem" >/dev/null
    cmake --build "$BEFORE_BUILD" -j"$(nproc)" --target QuorvaneLauncher | grep -v '^\[' || true
    BEFORE_LAUNCHER=$BEFORE_BUILD/src/QuorvaneLauncher
    [ -x "$BEFORE_LAUNCHER" ] || { echo "run.sh: the launcher of $BEFORE_REV was not built" >&2; exit 1; }
fi

# ---- Temporary folder and the processes started here -------------------------------------------
WORK=$(mktemp -d "${BENCH_TMPDIR:-/tmp}/quorvane-bench.XXXXXX")
chmod 755 "$WORK"   # nginx's worker reads the files as an unprivileged user
NGINX_PID=
XVFB_PID=
XVFB2_PID=
LAUNCHER_PID=
LAUNCHER2_PID=
DOWNLOAD_DIR=
AUTOGROUP_NICE=
cleanup() {
    [ -z "$AUTOGROUP_NICE" ] || echo "$AUTOGROUP_NICE" > "/proc/$$/autogroup" 2>/dev/null || true
    for pid in "$LAUNCHER_PID" "$LAUNCHER2_PID" "$NGINX_PID" "$XVFB_PID" "$XVFB2_PID"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    [ "${DOWNLOAD_DIR:-$WORK}" = "$WORK" ] || rm -rf "$DOWNLOAD_DIR"
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Downloads go to memory (tmpfs) by default: on a virtual machine's disk a run that writes
# gigabytes measures the disk's write-back rather than the programs.
DISK_DIR=$WORK
DOWNLOAD_DIR=${BENCH_DOWNLOAD_DIR:-/dev/shm}
if [ -d "$DOWNLOAD_DIR" ] && [ -w "$DOWNLOAD_DIR" ]; then
    DOWNLOAD_DIR=$(mktemp -d "$DOWNLOAD_DIR/quorvane-bench-dl.XXXXXX")
else
    DOWNLOAD_DIR=$WORK
fi

LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)

# ---- Data ------------------------------------------------------------------------------------
# Pseudo-random bytes (AES-CTR of zeros): incompressible, and made far faster than /dev/urandom.
random_bytes() {
    # head ends the stream early on purpose: the cipher's broken pipe is no failure.
    { openssl enc -aes-128-ctr -nosalt -pass pass:quorvane-bench -pbkdf2 -in /dev/zero 2>/dev/null || true; } |
        head -c "$1"
}

say "preparing data in $WORK"
mkdir -p "$WORK/client/big" "$WORK/client/big8" "$WORK/client/small1k" "$WORK/idle/data"
random_bytes "$BIG_BYTES" > "$WORK/client/big/big.bin"
# The same gigabyte in 8 files of 128 MiB: large files that a scan can digest side by side.
split -b $((BIG_BYTES / 8)) -a 1 -d "$WORK/client/big/big.bin" "$WORK/client/big8/part"
# COUNT (10,000) files of SIZE bytes in 100 folders of 100 below client/SET, as a client's data
# tree might be.
files_in_folders() {   # set count size
    mkdir -p "$WORK/client/$1" "$WORK/split"
    random_bytes $(($2 * $3)) | (cd "$WORK/split" && split -b "$3" -a 5 -d - f)
    for d in $(seq -w 0 99); do
        mkdir "$WORK/client/$1/d$d"
        mv "$WORK/split"/f0"$d"?? "$WORK/client/$1/d$d/"
    done
    rmdir "$WORK/split"
}
files_in_folders small "$SCAN_SMALL_COUNT" "$SMALL_BYTES"
# The download's 1,000 small files: the first ten folders (hard links, no extra space).
for d in $(seq -w 0 9); do cp -al "$WORK/client/small/d0$d" "$WORK/client/small1k/"; done
# 4 GB that only the start-up check's rows read.
wanted cold && files_in_folders large "$LARGE_COUNT" "$LARGE_BYTES"
# The idle window's client: the launcher itself (mkpatch leaves it out of the list) and a few files.
cp "$LAUNCHER" "$WORK/idle/QuorvaneLauncher"
for i in $(seq 1 20); do random_bytes 4096 > "$WORK/idle/data/part$i.bin"; done
# The other revision's launcher in a client of its own with the same files (hard links): each
# launcher lives in the folder it checks, under the same name.
if [ -n "$BEFORE_LAUNCHER" ]; then
    mkdir -p "$WORK/idle-before"
    cp -al "$WORK/idle/data" "$WORK/idle-before/"
    cp "$BEFORE_LAUNCHER" "$WORK/idle-before/QuorvaneLauncher"
fi

# Hard links: nothing writes into these client folders, and copies would double the disk use.
say "publishing with mkpatch"
SETS="big big8 small small1k"
wanted cold && SETS="$SETS large"
for set in $SETS; do
    "$MKPATCH" --link "$WORK/client/$set" "$WORK/www/$set" >/dev/null
done
"$MKPATCH" --link "$WORK/idle" "$WORK/www/idle" >/dev/null
for set in $SETS; do
    "$SCAN" --checklist "$WORK/www/$set/patch_list.json" > "$WORK/$set.md5"
done
cut -d' ' -f3- "$WORK/small.md5" > "$WORK/small.paths"
cut -d' ' -f3- "$WORK/small1k.md5" > "$WORK/small1k.paths"
[ "$(wc -l < "$WORK/small.md5")" -eq "$SCAN_SMALL_COUNT" ] || { echo "run.sh: small set incomplete" >&2; exit 1; }
[ "$(wc -l < "$WORK/small1k.md5")" -eq "$DOWNLOAD_SMALL_COUNT" ] || { echo "run.sh: 1k set incomplete" >&2; exit 1; }

# ---- HTTPS server ----------------------------------------------------------------------------
say "starting nginx on 127.0.0.1:$PORT"
# Every published set under https://127.0.0.1:$PORT/patch/.
qv_write_nginx_conf "$WORK/nginx" "$PORT" "$WORK/www" "$CA_DIR"
"$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -e "$WORK/nginx/error.log" &
NGINX_PID=$!
BASE="https://127.0.0.1:$PORT/patch"
CA="$CA_DIR/ca.pem"
for _ in $(seq 1 50); do
    curl -sf --cacert "$CA" -o /dev/null "$BASE/idle/patch_list.json" && break
    sleep 0.1
done
curl -sf --cacert "$CA" -o /dev/null "$BASE/idle/patch_list.json" || { echo "run.sh: nginx does not answer" >&2; exit 1; }

# ---- Measuring -------------------------------------------------------------------------------
# A raised priority for this shell and everything it starts from here on (nginx was started just
# before and is raised with it): other work on the machine then disturbs every contender less.
if [ "$(id -u)" = 0 ]; then
    # shellcheck disable=SC2046
    renice -n -5 -p $$ "$NGINX_PID" $(pgrep -P "$NGINX_PID") >/dev/null 2>&1 || true
    # Where the kernel groups processes by session (autogroup), a nice value only orders the
    # processes of one session; against other sessions' work the session's own priority counts,
    # and without it a program on two threads gets no more of a shared machine than one on one.
    # It is set back when the run ends.
    if [ -w "/proc/$$/autogroup" ]; then
        AUTOGROUP_NICE=$(sed -n 's/.* nice \(-\{0,1\}[0-9]*\)$/\1/p' "/proc/$$/autogroup")
        echo -5 > "/proc/$$/autogroup" 2>/dev/null || AUTOGROUP_NICE=
    fi
fi
RESULTS=$WORK/results
: > "$RESULTS"
record() { echo "$1 $2" >> "$RESULTS"; }            # key value
median() {                                           # median of every value recorded under key
    awk -v k="$1" '$1 == k { print $2 }' "$RESULTS" | sort -g |
        awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2];
                                  else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
now_ns() { date +%s%N; }

# Runs a command; records its wall seconds under "$key" and its CPU seconds (user + system, children
# included) under "$key.cpu". The command's output goes to $WORK/out.
timed() {
    local key=$1
    shift
    local t0 t1 user sys rss
    t0=$(now_ns)
    /usr/bin/time -f '%U %S %M' -o "$WORK/time.out" "$@" > "$WORK/out" 2> "$WORK/err" || {
        echo "run.sh: '$*' failed:" >&2; cat "$WORK/err" >&2; exit 1; }
    t1=$(now_ns)
    read -r user sys rss < "$WORK/time.out"
    record "$key" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", (b - a) / 1e9 }')"
    record "$key.cpu" "$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')"
    record "$key.rss_kib" "$rss"
}
field() { sed -n "s/.*\\b$1=\\([0-9.]*\\).*/\\1/p" "$WORK/out"; }

# -- 1. Scan, warm page cache. Every contender reads the same files; the first round warms the cache
#       and is not recorded. Contenders take turns within each round, so that whatever else the
#       machine does falls on all of them alike.
scan_round() {
    local set=$1 dir=$WORK/client/$1 keep=$2
    local prefix=scan.$set
    [ "$keep" = 1 ] || prefix=warmup
    timed "$prefix.launcher.process" "$SCAN" "$WORK/www/$set/patch_list.json" "$dir"
    record "$prefix.launcher" "$(field scan_s)"
    record "$prefix.launcher.scan_cpu" "$(field cpu_s)"
    timed "$prefix.md5sum" bash -c 'cd "$1" && md5sum -c --quiet "$2"' _ "$dir" "$WORK/$set.md5"
    timed "$prefix.openssl" bash -c 'cd "$1" && xargs -d "\n" -a "$2" openssl dgst -md5 > /dev/null' _ "$dir" \
        "$WORK/$set.paths"
}
for set in big big8; do cut -d' ' -f3- "$WORK/$set.md5" > "$WORK/$set.paths"; done
if wanted scan; then
    for set in big big8 small; do
        say "scan: $set (1 warm-up round + $RUNS)"
        scan_round "$set" 0
        for _ in $(seq 1 "$RUNS"); do scan_round "$set" 1; done
    done
fi

# -- 1b. The start-up check of a large client, with the page cache dropped before each run (cold,
#        as after a reboot) and warm: the check with its record of the last check's digests, the
#        check as it was before it kept one (no record: every file read), the first check (no
#        record yet: every file read, and the record made), and md5sum -c. In turns, as above.
CAN_DROP=0
if [ "$(id -u)" = 0 ] && sync && echo 3 > /proc/sys/vm/drop_caches 2>/dev/null; then CAN_DROP=1; fi
drop_cache() { [ "$CAN_DROP" = 0 ] || { sync; echo 3 > /proc/sys/vm/drop_caches; }; }
check_round() {   # cold|warm, 1 to record
    local kind=$1 keep=$2 dir=$WORK/client/large list=$WORK/www/large/patch_list.json
    local prefix=$kind.large
    [ "$keep" = 1 ] || prefix=warmup
    [ "$kind" = warm ] || drop_cache
    timed "$prefix.record.process" "$SCAN" "$list" "$dir" "$WORK/large.rec"
    record "$prefix.record" "$(field scan_s)"
    record "$prefix.record.save" "$(field save_s)"
    [ "$kind" = warm ] || drop_cache
    timed "$prefix.none.process" "$SCAN" "$list" "$dir"
    record "$prefix.none" "$(field scan_s)"
    rm -f "$WORK/first.rec"
    [ "$kind" = warm ] || drop_cache
    timed "$prefix.first.process" "$SCAN" "$list" "$dir" "$WORK/first.rec"
    record "$prefix.first" "$(field scan_s)"
    record "$prefix.first.save" "$(field save_s)"
    [ "$kind" = warm ] || drop_cache
    timed "$prefix.md5sum" bash -c 'cd "$1" && md5sum -c --quiet "$2"' _ "$dir" "$WORK/large.md5"
}
if wanted cold; then
    [ "$CAN_DROP" = 1 ] || say "cannot drop the page cache (needs root): the cold rows are warm"
    # The record trusts only files whose times are 3 s older than its reading; mkpatch's links
    # have just moved the files' change times.
    sleep 4
    say "start-up check: large, cold (the first run makes the record) + $RUNS"
    check_round cold 0
    for _ in $(seq 1 "$RUNS"); do check_round cold 1; done
    say "start-up check: large, warm (1 warm-up round + $RUNS)"
    check_round warm 0
    for _ in $(seq 1 "$RUNS"); do check_round warm 1; done
fi

# -- 2. Download over HTTPS on loopback, one connection per file. The launcher's worker against
#       curl fetching the same files to disk and md5sum -c checking them afterwards.
# A player's launcher trusts the system's roots, well over a hundred certificates. Where libcurl
# has both a bundle file and a directory of roots (as on Debian), it reads the whole bundle again
# for every connection. The row "among the system's roots" trusts the bundle and the benchmark CA
# in one file, which libcurl and curl then read as they read the system's bundle.
SYSTEM_ROOTS=$(curl-config --ca 2>/dev/null || true)
ROOTS_CA=
if [ -n "$SYSTEM_ROOTS" ] && [ -s "$SYSTEM_ROOTS" ]; then
    ROOTS_CA=$WORK/roots.pem
    cat "$SYSTEM_ROOTS" "$CA" > "$ROOTS_CA"
fi
ROUND_CA=$CA
download_round() {   # set, 1 to record (0: warm-up), 1 to add curl per file, where to write
    local set=$1 keep=$2 dl=$4/dl
    local prefix=download.$set
    [ "$4" = "$DISK_DIR" ] && prefix=download_disk.$set
    [ "$ROUND_CA" = "$CA" ] || prefix=download_roots.$set
    [ "$keep" = 1 ] || prefix=warmup
    local CURL_COMMON=(curl -sS --fail --cacert "$ROUND_CA" --no-sessionid -H "Connection: close")
    rm -rf "$dl"; mkdir "$dl"
    timed "$prefix.launcher" "$DOWNLOAD" "$BASE/$set" "$dl" "$ROUND_CA"
    record "$prefix.launcher.worker" "$(field download_s)"
    rm -rf "$dl"; mkdir "$dl"
    # One curl process for all files: a fresh connection (Connection: close) and a full handshake
    # (no TLS session reuse) for each, as the launcher does.
    awk -v base="$BASE/$set/files/" -v dl="$dl/" '{ printf "url = \"%s%s\"\noutput = \"%s%s\"\n", base, $0, dl, $0 }' \
        "$WORK/$set.paths" > "$WORK/curl.cfg"
    timed "$prefix.curl" bash -c '"${@:3}" --create-dirs -K "$1" && cd "$2" && md5sum -c --quiet "$0"' \
        "$WORK/$set.md5" "$WORK/curl.cfg" "$dl" "${CURL_COMMON[@]}"
    if [ "$set" = small1k ] && [ "$keep" = 1 ] && [ "${3:-0}" = 1 ]; then
        rm -rf "$dl"; mkdir "$dl"
        # What a shell script would do: one curl process per file.
        timed "$prefix.curl_each" bash -c '
            sums=$1 paths=$2 dl=$3 base=$4; shift 4
            while IFS= read -r p; do "$@" --create-dirs -o "$dl/$p" "$base$p" || exit 1; done < "$paths"
            cd "$dl" && md5sum -c --quiet "$sums"' _ "$WORK/$set.md5" "$WORK/$set.paths" "$dl" \
            "$BASE/$set/files/" "${CURL_COMMON[@]}"
    fi
    rm -rf "$dl"
}
if wanted download; then
    for set in big small1k; do
        say "download: $set to $DOWNLOAD_DIR (1 warm-up round + $RUNS)"
        download_round "$set" 0 0 "$DOWNLOAD_DIR"
        for i in $(seq 1 "$RUNS"); do download_round "$set" 1 $((i <= 3)) "$DOWNLOAD_DIR"; done
    done
    # The same small files written to the disk of the temporary folder: there each file's flush
    # to the disk (the launcher's replace-when-complete writes sync before they rename) shows.
    say "download: small1k to the disk ($DISK_DIR, 3 rounds)"
    for _ in 1 2 3; do download_round small1k 1 0 "$DISK_DIR"; done
    if [ -n "$ROOTS_CA" ]; then
        say "download: small1k, the CA among the system's roots ($DOWNLOAD_DIR, 3 rounds)"
        ROUND_CA=$ROOTS_CA
        for _ in 1 2 3; do download_round small1k 1 0 "$DOWNLOAD_DIR"; done
        ROUND_CA=$CA
    fi
fi

# -- 3. and 4. The window under Xvfb.
if wanted window; then
display_number=90
while [ -e "/tmp/.X11-unix/X$display_number" ] || [ -e "/tmp/.X$display_number-lock" ]; do
    display_number=$((display_number + 1))
done
export DISPLAY=:$display_number
Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp -br >/dev/null 2>&1 &
XVFB_PID=$!
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$display_number" ] && break; sleep 0.1; done
unset QT_QPA_PLATFORM
CLK_TCK=$(getconf CLK_TCK)

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# The share of one core that process $1 uses over the next $IDLE_SECONDS, in per cent.
idle_cpu_percent() {
    local t0 t1 s0 s1
    t0=$(cpu_ticks "$1"); s0=$(now_ns)
    sleep "$IDLE_SECONDS"
    t1=$(cpu_ticks "$1"); s1=$(now_ns)
    awk -v a="$t0" -v b="$t1" -v hz="$CLK_TCK" -v s0="$s0" -v s1="$s1" \
        'BEGIN { printf "%.2f", (b - a) / hz / ((s1 - s0) / 1e9) * 100 }'
}
list_requests() { grep -c '^GET /patch/idle/patch_list.json HTTP/1.1|[0-9]*|200|' "$WORK/nginx/access.log" || true; }
# Starts the launcher in client folder $2 on display $3 (the section's own when not given), with no
# settings file left from the run before; its process id goes into the variable named $1.
start_idle_launcher() {
    rm -f "$2/velkar.cfg"
    (cd "$2" && DISPLAY=${3:-$DISPLAY} exec ./QuorvaneLauncher) >/dev/null 2>&1 &
    printf -v "$1" '%s' "$!"
}
# Waits for $1 more requests of the list than the $2 counted before the launchers started; their
# check starts at 1 s. Then waits for the check to settle and the progress bar to finish gliding
# (1.5 s).
await_idle() {
    local wanted_requests=$(($1 + $2))
    for _ in $(seq 1 100); do [ "$(list_requests)" -ge "$wanted_requests" ] && break; sleep 0.1; done
    [ "$(list_requests)" -ge "$wanted_requests" ] || { echo "run.sh: a launcher never asked for its list" >&2; exit 1; }
    sleep 3
}

# The builds measured, each as the prefix of its keys and its client folder: this one, and in
# turns with it the revision BENCH_BEFORE names. Each round changes which of them goes first.
BUILDS=(":$WORK/idle")
[ -z "$BEFORE_LAUNCHER" ] || BUILDS+=("before.:$WORK/idle-before")
in_turns() {   # round: the builds in this round's order
    local i n=${#BUILDS[@]}
    for i in $(seq 0 $((n - 1))); do echo "${BUILDS[$(( (i + $1) % n ))]}"; done
}

for run in $(seq 1 "$IDLE_RUNS"); do
  for build in $(in_turns "$run"); do
    prefix=${build%%:*}
    client=${build#*:}
    say "idle window${prefix:+ (the build before)}: run $run of $IDLE_RUNS (${IDLE_SECONDS} s)"
    before=$(list_requests)
    start_idle_launcher LAUNCHER_PID "$client"
    await_idle 1 "$before"
    record "${prefix}idle.cpu_percent" "$(idle_cpu_percent "$LAUNCHER_PID")"
    record "${prefix}idle.rss_mib" "$(awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$LAUNCHER_PID/status")"
    if [ "$run" = 1 ] && [ -z "$prefix" ] && [ -n "${BENCH_SCREENSHOT:-}" ] && command -v import >/dev/null; then
        import -window root "$BENCH_SCREENSHOT" 2>/dev/null || true
    fi
    kill "$LAUNCHER_PID"; wait "$LAUNCHER_PID" 2>/dev/null || true
    LAUNCHER_PID=
  done
done

# The floor program's modes, each measured as the launcher is: key, what it runs, its arguments.
repaint_floor_rows() {
    local key=$1 what=$2 run
    shift 2
    for run in $(seq 1 "$IDLE_RUNS"); do
        say "$what: run $run of $IDLE_RUNS (${IDLE_SECONDS} s)"
        "$REPAINT_FLOOR" "$@" >/dev/null 2>&1 &
        LAUNCHER_PID=$!
        sleep 3
        record "$key" "$(idle_cpu_percent "$LAUNCHER_PID")"
        kill "$LAUNCHER_PID"; wait "$LAUNCHER_PID" 2>/dev/null || true
        LAUNCHER_PID=
    done
}
repaint_floor_rows idle.floor_percent "the toolkit's repaint alone"
repaint_floor_rows idle.sparks_percent "the background layer and its sparks alone" --sparks "$ROOT/resources"
repaint_floor_rows idle.animations_percent "the three animated layers alone" --animations "$ROOT/resources"

# With BENCH_BEFORE the two builds also idle side by side, each on a display of its own, measured
# over the same seconds, the displays swapped each run: whatever else the machine does then weighs
# on both alike, where runs in turns can catch it in one build's turn only.
if [ -n "$BEFORE_LAUNCHER" ]; then
    display_2=$((display_number + 1))
    while [ -e "/tmp/.X11-unix/X$display_2" ] || [ -e "/tmp/.X$display_2-lock" ]; do
        display_2=$((display_2 + 1))
    done
    Xvfb ":$display_2" -screen 0 1920x1080x24 -nolisten tcp -br >/dev/null 2>&1 &
    XVFB2_PID=$!
    for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$display_2" ] && break; sleep 0.1; done
    for run in $(seq 1 "$IDLE_RUNS"); do
        say "idle window, the two builds side by side: run $run of $IDLE_RUNS (${IDLE_SECONDS} s)"
        displays=("$DISPLAY" ":$display_2")
        [ $((run % 2)) = 1 ] || displays=(":$display_2" "$DISPLAY")
        before=$(list_requests)
        start_idle_launcher LAUNCHER_PID "$WORK/idle" "${displays[0]}"
        start_idle_launcher LAUNCHER2_PID "$WORK/idle-before" "${displays[1]}"
        await_idle 2 "$before"
        idle_cpu_percent "$LAUNCHER_PID" > "$WORK/side.this" &
        this_measure=$!
        idle_cpu_percent "$LAUNCHER2_PID" > "$WORK/side.before" &
        wait "$this_measure" "$!"
        record side.idle.cpu_percent "$(cat "$WORK/side.this")"
        record before.side.idle.cpu_percent "$(cat "$WORK/side.before")"
        kill "$LAUNCHER_PID" "$LAUNCHER2_PID"; wait "$LAUNCHER_PID" "$LAUNCHER2_PID" 2>/dev/null || true
        LAUNCHER_PID=
        LAUNCHER2_PID=
    done
    kill "$XVFB2_PID"; wait "$XVFB2_PID" 2>/dev/null || true
    XVFB2_PID=
fi

say "start-up to first frame: 1 warm-up + $STARTUP_RUNS"
for run in $(seq 0 "$STARTUP_RUNS"); do
  for build in $(in_turns "$run"); do
    prefix=${build%%:*}
    client=${build#*:}
    rm -f "$client/velkar.cfg"
    (cd "$client" && "$FIRST_FRAME" QUORVANE 30 -- ./QuorvaneLauncher) > "$WORK/out" 2> "$WORK/err" || {
        cat "$WORK/err" >&2; exit 1; }
    [ "$run" = 0 ] && continue
    record "${prefix}startup.mapped_ms" "$(field mapped_ms)"
    record "${prefix}startup.frame_ms" "$(field frame_ms)"
  done
done
kill "$XVFB_PID"; wait "$XVFB_PID" 2>/dev/null || true
XVFB_PID=
fi

# ---- Report ----------------------------------------------------------------------------------
m() { median "$1"; }
fmt() { awk -v v="$1" -v d="${2:-2}" 'BEGIN { if (v == "nan") print "n/a"; else printf "%.*f", d, v }'; }
mbps() { awk -v b="$1" -v s="$2" 'BEGIN { if (s == "nan") print "n/a"; else printf "%.0f", b / s / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "nan" || b == "nan") print "n/a"; else printf "%.2f", a / b }'; }
verdict() { awk -v v="$1" -v t="$2" -v op="$3" 'BEGIN { if (v == "n/a" || v == "nan") { print "not run"; exit }
                                                     ok = (op == ">=") ? v >= t : v < t; print ok ? "met" : "missed" }'; }

BIG_MB=$BIG_BYTES
SMALL_SCAN_B=$((SCAN_SMALL_COUNT * SMALL_BYTES))
SMALL_DL_B=$((DOWNLOAD_SMALL_COUNT * SMALL_BYTES))

scan_row() {   # label set bytes target
    local l md o
    l=$(m "scan.$2.launcher"); md=$(m "scan.$2.md5sum"); o=$(m "scan.$2.openssl")
    local r1 r2
    r1=$(ratio "$md" "$l"); r2=$(ratio "$o" "$l")
    printf '| %s | %s s, %s MB/s (CPU %s s) | %s s, %s MB/s (CPU %s s) | %s s, %s MB/s (CPU %s s) | **%s** | %s | %s |\n' \
        "$1" "$(fmt "$l" 3)" "$(mbps "$3" "$l")" "$(fmt "$(m "scan.$2.launcher.scan_cpu")")" \
        "$(fmt "$md" 3)" "$(mbps "$3" "$md")" "$(fmt "$(m "scan.$2.md5sum.cpu")")" \
        "$(fmt "$o" 3)" "$(mbps "$3" "$o")" "$(fmt "$(m "scan.$2.openssl.cpu")")" \
        "$r1" "$r2" "$4: $(verdict "$r1" "${4#>= }" ">=")"
}
download_row() {   # label set bytes [key prefix]
    local k=${4:-download}.$2 l c r
    l=$(m "$k.launcher.worker"); c=$(m "$k.curl")
    r=$(ratio "$c" "$l")
    local each="-"
    if [ "$(m "$k.curl_each")" != nan ]; then
        local e; e=$(m "$k.curl_each")
        each="$(fmt "$e" 3) s, $(mbps "$3" "$e") MB/s (x$(ratio "$e" "$l"))"
    fi
    printf '| %s | %s s, %s MB/s (CPU %s s) | %s s, %s MB/s (CPU %s s) | **%s** | %s | %s |\n' \
        "$1" "$(fmt "$l" 3)" "$(mbps "$3" "$l")" "$(fmt "$(m "$k.launcher.cpu")")" \
        "$(fmt "$c" 3)" "$(mbps "$3" "$c")" "$(fmt "$(m "$k.curl.cpu")")" \
        "$r" "$each" "$5"
}

fstype() { df --output=fstype "$1" | tail -1 | tr -d ' '; }
check_row() {   # cold|warm target
    local w n f md
    w=$(m "$1.large.record"); n=$(m "$1.large.none"); f=$(m "$1.large.first"); md=$(m "$1.large.md5sum")
    local target=$2
    if [ "$2" != - ]; then
        local ok=met
        [ "$(verdict "$w" 1 "<")" = met ] || ok=$(verdict "$w" 1 "<")
        [ "$(verdict "$(ratio "$n" "$w")" 50 ">=")" = met ] || ok=$(verdict "$(ratio "$n" "$w")" 50 ">=")
        target="$2: $ok; first check vs without x$(ratio "$n" "$f")"
    fi
    printf '| %s | **%s s** (%s s; saved after it in %s s) | %s s, %s MB/s (%s s) | %s s (%s s; saved after it in %s s) | %s s, %s MB/s | **%s** | %s |\n' \
        "$1" "$(fmt "$w" 3)" "$(fmt "$(m "$1.large.record.process")" 3)" "$(fmt "$(m "$1.large.record.save")" 3)" \
        "$(fmt "$n" 3)" "$(mbps "$LARGE_TOTAL" "$n")" "$(fmt "$(m "$1.large.none.process")" 3)" \
        "$(fmt "$f" 3)" "$(fmt "$(m "$1.large.first.process")" 3)" "$(fmt "$(m "$1.large.first.save")" 3)" \
        "$(fmt "$md" 3)" "$(mbps "$LARGE_TOTAL" "$md")" "$(ratio "$n" "$w")" "$target"
}
LARGE_TOTAL=$((LARGE_COUNT * LARGE_BYTES))
LARGE_FSTYPE=$(df --output=fstype "$WORK" | tail -1 | tr -d ' ')
if [ "$CAN_DROP" = 1 ]; then COLD_HOW="sync; echo 3 > /proc/sys/vm/drop_caches, as root"; else COLD_HOW="could not be done here: not root, so these rows are warm"; fi
DISK_FSTYPE=$(fstype "$DISK_DIR")
if [ "$(fstype "$DOWNLOAD_DIR")" = tmpfs ]; then
    DOWNLOAD_WHERE="a folder on tmpfs (memory)"
else
    DOWNLOAD_WHERE="a folder on $(fstype "$DOWNLOAD_DIR")"
fi
mib() { awk -v k="$1" 'BEGIN { if (k == "nan") print "n/a"; else printf "%.1f", k / 1024 }'; }
RSS_MIB=$(mib "$(m download.big.launcher.rss_kib)")
CURL_RSS_MIB=$(mib "$(m download.big.curl.rss_kib)")
DL_BIG_RATIO=$(ratio "$(m download.big.curl)" "$(m download.big.launcher.worker)")
DL_SMALL_RATIO=$(ratio "$(m download.small1k.curl)" "$(m download.small1k.launcher.worker)")
IDLE_CPU=$(m idle.cpu_percent)

TABLE=$(cat <<EOF
### 1. Scan of the client folder, warm page cache

The update check's scan (\`scan_for_updates\`, MD5 through OpenSSL's EVP in pieces of 64 KiB, files
digested side by side on as many threads as there are cores, at most 4) against \`md5sum -c\` of the
same files and \`openssl dgst -md5\` (the single-core digest limit). Ratio: the tool's time / the
launcher's time (above 1: the launcher is faster). One file cannot be split (MD5 is sequential), so
the single large file is digested on one core.

| Files | Launcher scan | md5sum -c | openssl dgst -md5 | vs md5sum | vs openssl | Target |
|---|---|---|---|---|---|---|
$(scan_row "1 x 1 GiB" big "$BIG_MB" ">= 0.95")
$(scan_row "8 x 128 MiB" big8 "$BIG_MB" ">= 1.9")
$(scan_row "10,000 x 64 KiB" small "$SMALL_SCAN_B" ">= 1.9")

### 1b. The start-up check of a large client, cold and warm

The update check's scan of 10,000 files of 400 KiB (4.1 GB, in 100 folders, on the disk:
$LARGE_FSTYPE) with its record of the last check (\`DigestRecord\`: a file whose version, that is
its file number, size, last-write and change times, is the one recorded, settled, is judged by the
recorded digest without being read), as the check was before it kept one (every file read), the
first check (no record yet: every file read and the record written), and \`md5sum -c\`.
Cold: the page cache dropped before each run ($COLD_HOW). The check's
figure runs to its result and includes loading the record; the check saves the record after
sending its result (written whole, flushed and renamed into place), shown apart; the process's
whole time is in brackets. Ratio: the time of the check without a record / with it.

| Cache | With the record | Without (every file read) | First check (makes the record) | md5sum -c | Without / with the record | Target |
|---|---|---|---|---|---|---|
$(check_row cold "< 1 s and 1/50 of without")
$(check_row warm "-")

### 2. Download over HTTPS from nginx on loopback, one connection per file

The download worker (\`DownloadThread\`: patch list, scan, then every file digested and written
through \`QSaveFile\`: a large one as it streams in, a small one, up to 256 KiB, held whole and checked
and written while the next file's handshake waits for the server) against \`curl\` fetching the
same files (one process, \`Connection: close\` and \`--no-sessionid\`: a new connection and a full
handshake per file) followed by \`md5sum -c\`. The launcher also opens a new connection per file, but
resumes the TLS session of the request before, the list's for the first file (an abbreviated
handshake). Ratio: the pair's time / the launcher's time. Files are written to
$DOWNLOAD_WHERE; the row "to disk" writes them to the disk ($DISK_FSTYPE) instead. In the last row
both trust the benchmark CA together with the system's roots, as a player's launcher trusts a
server (see below).

| Files | Launcher | curl + md5sum -c | vs the pair | curl per file + md5sum -c (vs launcher) | Target |
|---|---|---|---|---|---|
$(download_row "1 x 1 GiB" big "$BIG_MB" download ">= 1.0: $(verdict "$DL_BIG_RATIO" 1.0 ">=")")
$(download_row "1,000 x 64 KiB" small1k "$SMALL_DL_B" download ">= 1.5: $(verdict "$DL_SMALL_RATIO" 1.5 ">=")")
$(download_row "1,000 x 64 KiB, to disk" small1k "$SMALL_DL_B" download_disk "-")
$(download_row "1,000 x 64 KiB, the CA among the system's roots" small1k "$SMALL_DL_B" download_roots "-")

Peak resident memory while downloading 1 GiB: launcher's download process **$RSS_MIB MiB**
(target < 64 MiB: $(verdict "$RSS_MIB" 64 "<")); curl $CURL_RSS_MIB MiB.

### 3. The idle window and 4. start-up

| Measurement | Median | Runs | Target |
|---|---|---|---|
| Idle window, CPU over ${IDLE_SECONDS} s, % of one core | **$(fmt "$IDLE_CPU" 2) %** | $IDLE_RUNS | < 5 %: $(verdict "$IDLE_CPU" 5 "<") |
| The toolkit's repaint alone at the same ticks (bench/repaint_floor.cpp: 60 repaints a second of 8 x 8 pixels in a translucent window of the same size), % of one core | $(fmt "$(m idle.floor_percent)" 2) % | $IDLE_RUNS | - |
| The launcher's background layer and its sparks alone at the same ticks (bench/repaint_floor.cpp --sparks: the artwork and the sparks at 40 ms under the launcher's frame clock, the other two intervals repainting 8 x 8 pixels), % of one core | $(fmt "$(m idle.sparks_percent)" 2) % | $IDLE_RUNS | - |
| The launcher's three animated layers alone (bench/repaint_floor.cpp --animations: the background and its sparks, the glowing subtitle and the status panel's turning border, at the launcher's places and intervals, nothing else), % of one core | $(fmt "$(m idle.animations_percent)" 2) % | $IDLE_RUNS | - |
| Idle window, resident memory | $(fmt "$(m idle.rss_mib)" 1) MiB | $IDLE_RUNS | - |
| Start-up: process start to window mapped | $(fmt "$(m startup.mapped_ms)" 0) ms | $STARTUP_RUNS | - |
| Start-up: process start to first painted frame | **$(fmt "$(m startup.frame_ms)" 0) ms** | $STARTUP_RUNS | - |
EOF
)
if [ -n "$BEFORE_LAUNCHER" ]; then
    TABLE+=$(cat <<EOF


In turns with the launcher of $BEFORE_REV (BENCH_BEFORE), in the same runs:

| Measurement | $BEFORE_REV | This build |
|---|---|---|
| Idle window, CPU over ${IDLE_SECONDS} s, % of one core (median of $IDLE_RUNS) | $(fmt "$(m before.idle.cpu_percent)" 2) % | $(fmt "$IDLE_CPU" 2) % |
| Idle window, the two side by side on displays of their own, % of one core (median of $IDLE_RUNS) | $(fmt "$(m before.side.idle.cpu_percent)" 2) % | $(fmt "$(m side.idle.cpu_percent)" 2) % |
| Idle window, resident memory | $(fmt "$(m before.idle.rss_mib)" 1) MiB | $(fmt "$(m idle.rss_mib)" 1) MiB |
| Start-up: process start to window mapped (median of $STARTUP_RUNS) | $(fmt "$(m before.startup.mapped_ms)" 0) ms | $(fmt "$(m startup.mapped_ms)" 0) ms |
| Start-up: process start to first painted frame | $(fmt "$(m before.startup.frame_ms)" 0) ms | $(fmt "$(m startup.frame_ms)" 0) ms |
EOF
)
fi

LOAD_AFTER=$(cut -d' ' -f1-3 /proc/loadavg)
CPU_MODEL=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo)
MEM_GIB=$(awk '/^MemTotal:/ { printf "%.1f", $2 / 1048576 }' /proc/meminfo)
MACHINE=$(cat <<EOF
- CPU: ${CPU_MODEL:-unknown}, $(nproc) cores
- Memory: $MEM_GIB GiB
- Kernel: $(uname -sr); Debian $(cat /etc/debian_version 2>/dev/null || echo '?')
- Date: $(date -u '+%Y-%m-%d %H:%M UTC')
- Load average (1, 5, 15 min) before: $LOAD_BEFORE; after: $LOAD_AFTER
- Qt $(pkg-config --modversion Qt5Core 2>/dev/null || echo '?'), $(curl --version | head -1 | cut -d' ' -f1-5),
  $("$NGINX" -v 2>&1 | sed 's/.*: //'), md5sum from coreutils $(md5sum --version | head -1 | awk '{ print $NF }')
- Timed rounds per measurement: $RUNS (scan, download; after one warm-up round), $IDLE_RUNS (idle),
  $STARTUP_RUNS (start-up; after one warm-up start)
EOF
)

printf '\n%s\n\nMachine:\n%s\n' "$TABLE" "$MACHINE"
# Every value behind the window's medians, in the order measured, for comparing run by run.
if wanted window; then
    awk '$1 ~ /^(before\.)?(side\.)?(idle|startup)\./ { v[$1] = v[$1] " " $2 } END { for (k in v) print k ":" v[k] }' "$RESULTS" |
        sort >&2
fi

if [ "${BENCH_NO_DOC:-0}" != 1 ]; then
    mkdir -p "$ROOT/docs"
    {
        cat <<'EOF'
# Benchmarks

Figures of the patch engine and the window on one machine, beside the tools a user would compare
them with. They are medians; they depend on the machine and on whatever else it was doing (see the
load average below), so compare ratios more than absolute figures. Nothing here is a pass/fail
test and CI does not run it.

## How to rerun

```sh
bash bench/run.sh
```

It installs what is missing (Debian 12, as root), builds the launcher, `mkpatch` and the drivers
in `bench/` in release mode (`build/bench`, `-DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_BENCH=ON`),
prepares about 1.7 GiB of data in a temporary folder that it removes at the end (downloads go to
`/dev/shm`, up to 1 GiB at a time; the start-up check's rows add a client of 4.1 GB on the disk),
and rewrites this file. It takes about 6 minutes on 2 cores, plus the first build.
`BENCH_RUNS=N` changes the number of timed rounds (default 5), `BENCH_ONLY="scan cold download window"`
runs some sections only, `BENCH_NO_DOC=1` leaves this file alone, and `BENCH_BEFORE=<revision>`
builds that revision's launcher with the same settings and runs it in the window section in turns
with this one, start by start and idle run by idle run, printing both (a comparison of two builds
in one run, without the drift of the machine between separate runs). Run as root, it measures at a
raised priority (nice -5, inherited by nginx, Xvfb and every contender alike, and nice -5 for its
session's scheduling group where the kernel groups by session), so that other work
on the machine disturbs the figures less.

## Results

EOF
        printf '%s\n\n## Machine\n\n%s\n' "$TABLE" "$MACHINE"
        cat <<'EOF'

## How each figure is taken

- Data: pseudo-random files (AES-CTR output), published with `mkpatch` into the folder nginx serves
  (`patch_list.json` + `files/`), so the launcher reads the lists that an operator would publish.
- Scan: `bench/bench_scan` reads the list, then times only `scan_for_updates` over the client
  folder, the call the update check makes after fetching the list. The tools are timed as whole
  processes (`md5sum -c --quiet LIST`, `xargs openssl dgst -md5 FILES`). The contenders take turns
  within each round after a warm-up round, so every file is in the page cache and a burst of other
  work on the machine falls on all of them alike. CPU: user + system seconds.
- Start-up check ("cold"): the same driver with the record's file as a third argument: it loads
  the record, runs the scan with it (files whose recorded version stands, settled, are not read)
  and saves the record; the figure runs from the load to the scan's result, the save that follows
  is shown apart, and the process's whole time (starting, reading and parsing the list of 10,000
  entries) in brackets. "Without" is the scan as it was before the record (no third argument);
  "first check" is given a record file that does not exist yet. Cold: `sync` and
  `echo 3 > /proc/sys/vm/drop_caches` before each contender's run, as root, so every file's data
  and metadata (its inode and its folder) come from the disk, as after a reboot. The record that
  the rows "with the record" use was made by the round before (its first run is not counted).
- Download: nginx (1 worker, as the demo sets it up, with an ECDSA P-256 certificate from the
  demo's CA; both clients settle on TLS 1.3) serves the published folder on 127.0.0.1.
  `bench/bench_download` runs one `DownloadThread`, as the window does, into an empty folder and
  times it from `start()` to its finish signal: fetching the list and scanning the empty folder
  are included, which the pair does not have to do. The pair is one `curl` process with every URL
  in a config file (`--create-dirs`, `Connection: close`, `--no-sessionid`, the same CA), then
  `md5sum -c`, timed as one command. One `curl` process per file is shown as well: what a shell
  script would do. Peak memory: the maximum resident set of the process, from `/usr/bin/time`.
- Where downloads are written: a folder in `/dev/shm` (tmpfs), so that the figures are those of
  the programs. On this virtual machine's disk, writing a gigabyte per round soon runs into the
  kernel's write-back limit, and both contenders then go at the disk's pace (about 70 MB/s in a
  first run, launcher and pair alike). The download row "to disk" writes the small files to the disk
  after all: the launcher replaces each file only once it is complete and flushed to the disk
  (`QSaveFile`: a temporary file, `fdatasync`, then the rename), which `curl` does not do; that
  flush is what the row shows.
- The CA among the system's roots: the other rows trust the benchmark CA alone, which libcurl
  parses from memory. A player's launcher trusts the system's roots instead (Debian: a bundle of
  about 140 certificates, and the directory of the same roots). Where libcurl has both a bundle
  and a directory it keeps no store between connections and reads the whole bundle again for
  every one, about 17 to 20 ms of parsing here. The last row gives both contenders one file
  holding the system's bundle and the benchmark CA (3 rounds, no warm-up). The launcher's worker
  parses it once for all its connections; `curl` parses it for every file.
- Idle window: the release launcher, branded with `LAUNCHER_SERVER_URL` pointing at the loopback
  server and `LAUNCHER_EXTRA_CA`, started under Xvfb (1920 x 1080 x 24, no window manager or
  compositor) from a client folder of 20 small files that match its list. After its check has
  asked for the list and 3 s more (the check done, the progress bar filled to 100 %), the CPU time
  it uses (utime + stime from `/proc/PID/stat`) over 20 s is divided by the wall time; its
  resident memory is `VmRSS` at the end.
- Start-up: `bench/bench_first_frame` forks and runs the same launcher and watches the display
  from outside: the time until a top-level window titled "QUORVANE" is mapped, and until the
  first content is drawn into it (8 rows of the window sampled with `XGetImage` about every
  millisecond, compared with what they held when the window was mapped). Without a compositor the
  window's fade-in opacity is not applied, so that first frame is the whole picture at once.

## What the first measurements changed

Measured on this machine while the changes were made, each pair in turns under the same
conditions (the idle figures with the check failing to connect):

| What | Before | After | Change |
|---|---|---|---|
| Idle window, % of one core (3 x 20 s) | 22.2 % | 14.2 % | a glow no longer renders its widget again until the toolkit marks it dirty; the buttons' glows cache their blur too; the border frame repaints its ring, not the panel and its children; particles outside a repaint are skipped; a new blur radius of the subtitle repaints its glow's area instead of the whole window |
| Idle window, resident memory | 117.8 MiB | 63.7 MiB | the window's surface is raster-only (`Qt::AA_ForceRasterWidgets`): no OpenGL driver is loaded |
| Start-up to the first frame (5 starts) | 445 ms | 335 ms | the same |
| Idle window, % of one core (3 x 20 s each, the two builds in turns) | 23.0 % | 21.8 % | repaints widened to whole glows at the window until nothing more is added, which makes every frame right and repaints no less than before (a spark in the logo's glow already drew the glow whole); one frame clock for the four animations (60 frames a second instead of up to 111 timer wake-ups); the subtitle pulses through its palette instead of a style sheet parsed and applied 20 times a second (the same pixels) |
| Idle window, resident memory (the same runs) | 63.6 MiB | 62.6 MiB | the same |
| Start-up to the first frame (bench/run.sh, 10 starts) | 163 ms | 156 ms | nothing changed there: under 200 ms before and after (see below) |
| Idle window, % of one core (3 x 20 s each, the two builds in turns, two rounds) | 22.3 %, 20.3 % | 12.3 %, 11.4 % | a glow draws itself clipped to the exact region the window's repaint covers (the window's own paint event gives it), so repaints are no longer widened to whole glows: a spark under the logo's glow costs the spark's rectangle, not 930 x 300 pixels; the subtitle's pulse colours a blur kept per radius (the blurred coverage, cropped, as an 8-bit mask) instead of blurring every tick, with the plain effect's pixels |
| Idle window, resident memory (the same runs) | 64.0 MiB, 64.1 MiB | 65.1 MiB, 65.0 MiB | about 1 MiB more: the subtitle's kept masks (16 radii, cropped to what the blur covers) are part of it; a first round with the clipping alone read 64.9 MiB, so not all of it is explained |
| Start-up to the first frame (bench/run.sh, 10 starts, the same rounds) | 131 ms, 112 ms | 166 ms, 118 ms | no change intended; the first frame blurs each glow once as before, and the spread between rounds is that of a busy machine |
| Idle window, % of one core (bench/run.sh, 3 x 20 s each, the two builds in turns, four rounds, load 0.4 to 2.3) | 12.50 %, 14.54 %, 12.84 %, 13.69 % (median 13.3 %) | 13.04 %, 11.05 %, 12.19 %, 13.64 % (median 12.6 %) | a spark's glow is computed per device pixel, four pixels at a time, instead of filled through a gradient colour table and an antialiased ellipse path (within 2 per channel of the toolkit's fill, tested against it over 1,200 sparks at scale 1 and 1.5 on a picture and on nothing); a glow in a partial repaint is laid down one rectangle of the region at a time, without a clip of many rectangles; the subtitle's glow is coloured by composition and drawn only where its blur covers, and an unchanged coverage is compared instead of hashed; the status panel fills a repaint away from its ring plainly. In the profile the sparks went from 17 % of the launcher's time to 9.5 %; on this shared machine the difference between rounds is as large as the gain |
| Idle window, resident memory (the same runs) | 64.9, 64.9, 64.8, 65.4 MiB | 64.2, 64.1, 64.4, 64.3 MiB | lower: the coloured glow is kept at the size its blur covers, not the size of the whole glow |
| Start-up to the first frame (bench/run.sh, 10 starts, the same rounds) | 149, 114, 145, 155 ms | 144, 174, 111, 133 ms | no change intended: under 200 ms before and after |
| Idle window, % of one core, resident memory and first frame, two more rounds of the merged tree alone (load 0.1 to 0.5) | - | 11.74 %, 12.40 %; 64.0, 63.8 MiB; 141, 144 ms | after two more changes: a spark's repaint is one rectangle over where it was and is, and a tick's rectangles are joined pairwise (the tick's region cost 3.7 % of the launcher's time, now 1.6 %); the progress bar's font is made once |
| Download 1 x 1 GiB to tmpfs (3 runs) | 3.08 s, 348 MB/s | 2.16 s, 497 MB/s | digest and writes on a second thread once a body passes 256 KiB (at most 8 blocks of 256 KiB wait) |
| Download 1,000 x 64 KiB to tmpfs (3 runs) | 2.19 s | 2.11 s | none needed: each file is one TLS handshake, and the first 256 KiB stay on the receiving thread |
| Scan 10,000 x 64 KiB, CPU time | 1.27 s | 1.20 s | reads of 64 KiB instead of 8 KiB (2 system calls per file instead of 9), one existence test fewer per file (the reads went back to 8192 bytes for a while; they are 64 KiB again, chosen by measurement beside 8 KiB, 256 KiB and 1 MiB) |
| Scan 8 x 128 MiB (5 rounds) | a new row; one file at a time, as md5sum | 1.05 s, 1.70 x md5sum (load 1.1 to 4.8) | files digested side by side on as many threads as cores (here 2, at most 4), judged and reported in list order; a result read ahead counts only while the file keeps the version it had when read |
| Scan 10,000 x 64 KiB (5 rounds) | 1.21 s, 1.00 x md5sum (load 7.1 to 5.0) | 0.91 s, 1.30 x md5sum (load 1.1 to 4.8) | the same, with 64 KiB reads (one read per file plus the one that finds its end) and 8 entries queued ahead per thread |
| Download 1,000 x 64 KiB to tmpfs (5 rounds) | 2.60 s, 1.08 x the pair (load 7.1 to 5.0) | 2.16 s, 1.52 x the pair (load 1.1 to 4.8) | each new connection resumes the TLS session of the file before (an abbreviated handshake: no certificate, no signature); still one connection and the same headers per file |
| Scan 10,000 x 64 KiB, processor time of the scan (15 rounds in turns with the build before, release) | 1.34 s | 1.21 s | files read with open, fstat, read and close instead of QFile; a file ahead of its turn opened without waiting and looked at through its descriptor (a plain file or not, and its version) instead of a stat of the path first; one MD5 context per thread, restarted for each file (a new one made OpenSSL look the algorithm up among its providers, under a lock, every time); each entry's path read and placed once instead of twice; the digest's hex written straight into its text |
| Scan 10,000 x 64 KiB (the same 15 rounds, load 1.9) | 0.676 s, 1.80 x md5sum | 0.616 s, 1.98 x md5sum | the same |
| Scan 10,000 x 64 KiB (15 rounds in turns, load 2.2 to 1.9: other work often held a core) | 0.717 s, 1.74 x md5sum | 0.687 s, 1.82 x md5sum | the same, and 64 entries queued ahead per thread instead of 8: while the scan's own thread waits for a core, the helper goes on further |
| Scan (bench/run.sh, 5 rounds; the build before, then this one) | 10,000 x 64 KiB 0.586 s, 1.87 x md5sum; 8 x 128 MiB 0.876 s, 1.97 x; 1 x 1 GiB 1.05 x (load 1.5 to 2.5) | 0.596 s, 2.08 x; 0.896 s, 2.07 x; 1.04 x (load 0.8 to 1.5) | the same; in the other runs, while other work held a core: 10,000 x 64 KiB 1.74 x before, 1.32 x, 1.74 x, 1.78 x and 1.88 x after; 8 x 128 MiB 1.51 x before, 1.97 x, 1.85 x, 1.58 x and 2.01 x after (the first two after with 8 entries queued ahead per thread) |
| Download 1,000 x 64 KiB to tmpfs: full TLS handshakes per run | 2 (the list, the first file) | 1 (the list) | the list's request uses the worker's session cache too, so the first file resumes the list's session; one full handshake fewer per run is below what the benchmark resolves here (1.41 x and 1.25 x the pair before; 1.74 x, 1.44 x, 1.27 x, 1.43 x and 1.33 x after) |
| Download 1,000 x 64 KiB to tmpfs, processor time of the download process (23 rounds in turns with the build before, release) | 1.42 s (1.67 s wall, median of the last 15) | 1.25 s (1.72 s wall) | a worker parses the certificates it trusts once, into one store that every connection's new TLS context is given, instead of libcurl parsing the extra CA for every connection; the wall time here is that of the ping-pong between the two processes (the machine is idle for about half of it) and did not move |
| Download 1,000 x 64 KiB to tmpfs, the benchmark CA in one file with the system's 140 roots (one run each) | 26.5 s (25.8 s of processor time) | 2.07 s (1.60 s) | the same: libcurl read the 140 roots again for each of the 1,001 connections. A launcher trusting the system's roots (no extra CA, as a player's) did the same wherever libcurl has a bundle file and a directory, as on Debian: it now reads them once per worker (a test counts the bundle's opens: 3 for 3 requests before, 1 now) |
| Download rows, a second run of the same build (download section alone, 15:19, load 0.2 to 1.0; the machine ran slower: the pair took 5.87 s for 1 GiB against 3.48 s in the run above) | - | 1 x 1 GiB 1.24 x the pair (0.70 x in the run above); 1,000 x 64 KiB 1.50 x (1.46 x); to disk 1.09 x (1.10 x); the CA among the system's roots 17.0 x (15.2 x) | none; from one run to the next the single large file moves between 0.7 and 1.9 x the pair on the same code, and the small files between 1.25 and 1.74 x |
| Idle window: the toolkit's repaint alone at the window's ticks (bench/repaint_floor.cpp, a new row; 3 x 20 s, load 0.2 to 0.6) | - | 3.30 % of a core (the launcher 11.50 % in the same run) | a translucent 1536 x 1024 window with a picture beneath, ticking at 30, 40 and 50 ms on one time line (60 repaints a second) and repainting 8 x 8 pixels per tick: the floor under the launcher's idle figure. By hand: 3.1 to 3.8 % translucent, 2.9 to 3.7 % opaque, 1.8 % at 33 repaints a second, 0.1 % at one |
| Idle window: the launcher's layers alone (bench/repaint_floor.cpp --sparks and --animations, two new rows; window section alone, 3 x 20 s, load 0.1 to 0.4) | - | the floor 1.65 %, the sparks 3.60 %, the launcher 7.85 % in the same run; the three animations alone 6.5 to 6.8 % by hand (the launcher 6.3 to 7.7 % in turns with them) | the real background layer with its sparks under the launcher's frame clock, and then with the glowing subtitle and the turning border at the places the launcher's layout gives them, nothing else in the window: what the animations cost before any static layer is drawn with them. On a quiet machine all idle figures fall by a third or more against the run above; the ratios between them hold |
| Download 1,000 x 64 KiB to tmpfs (20 rounds in turns with the build before, release; then the download section of bench/run.sh) | 1.45 s; 1.42 x to 1.56 x the pair in five runs | 1.27 s; 1.73 x and 1.83 x the pair in two runs | a body of up to 256 KiB is held whole, and checked, written, flushed and renamed into place, and reported, while the next file's connection waits for the server's answer to its handshake (the moment the connection's TLS context is made); before, that work came between the end of one transfer and the start of the next, while the server waited. A folder the next file needs that is missing puts the file before in place first, and the reports keep their order. The disk row gains most (1.19 x the pair before; 1.51 x and 1.29 x after): each file's flush to the disk is in the wait too |
| Start-up check of 10,000 x 400 KiB (4.1 GB), cold (bench/run.sh's new "cold" section, 3 rounds; the machine shared with other builds, load 11 to 12) | 14.15 s: every file read (md5sum -c 17.05 s) | 0.234 s with the record (60.6 x faster; 0.139 s warm, 88.6 x); the first check, which makes the record, 14.14 s (1.00 x) | a record of the last check's digests in the player's cache: a file whose version (file number, size, last-write and change times) is the one read then, and had settled 3 s before that read, is judged by the recorded digest without being read; files the record vouches for are not read ahead; the record is loaded once (a binary file checked by its own MD5) and saved after the result. A first run with the record saved before the result and two `stat`s per file gave 0.385 s (40.6 x) |
| Idle window, % of one core; resident memory; start-up to the first frame (bench/run.sh's window section, 3 x 20 s and 10 starts each, the build before and this one in turns, four rounds, load 1.8 to 0.1; the last two rounds with the image button asking for its whole glow and no repaint watcher left on a widget placed in the window) | 12.20, 11.50, 11.50, 11.74 %; 71.1, 71.6, 71.4, 71.4 MiB; 185, 175, 201, 183 ms | 12.45, 12.15, 12.40, 12.69 %; 70.0, 70.1, 70.2, 70.1 MiB; 192, 176, 204, 187 ms | the window's drawing in one frame layer (src/frame): one clock to which each animated widget gives its interval and a tick that returns the region it changed, instead of a timer per widget and a clock that stops them; every glow's look in one table (Looks.h) and one glow cache per window keyed on the look and a hash of what the widget covers, instead of three ways of deciding to blur again; the sparks' gradient once. Memory is lower by about 1.3 MiB and the first frame the same; idle is 0.25 to 0.95 points (about 6 %) higher in every round. The layers alone are not: in the last two rounds the sparks read 5.25 and 5.30 % before, 4.55 and 4.75 % after, the three animations 9.75 and 9.64 %, 9.80 and 9.35 %, the toolkit's floor 2.15 and 2.20 %, 1.90 and 2.10 %. A profile of the whole idle window (perf, 15 s each, the check answered) has 5.6 % more samples after: the glow of the pulsing subtitle renders and hashes its label's coverage at each of its ticks, because the text's colour changes the picture, and the widening looks a property up by name on every glowing widget each frame |
| Idle window, % of one core; resident memory; start-up to the first frame (bench/run.sh's window section, 3 x 20 s and 10 starts each, the build before the frame layer and this one in turns, five rounds, the last with this one first; load 0.7 to 0.1) | 10.20, 11.65, 10.75, 11.40, 10.30 % (median 10.75 %); 71.0, 71.4, 71.1, 71.3, 71.0 MiB; 139, 168, 188, 183, 148 ms (mapped 115, 138, 155, 151, 119 ms) | 10.45, 10.59, 10.75, 10.85, 11.65 % (median 10.75 %); 69.6, 70.1, 70.1, 69.9, 69.8 MiB; 156, 172, 195, 205, 190 ms (mapped 128, 143, 162, 171, 155 ms) | the pulsing subtitle's glow no longer converts its label's picture to 8-bit alpha to hash it: a conversion of a picture that large is split over the toolkit's thread pool, which woke its threads at every tick of the pulse (futex calls of the idle launcher over 10 s: 2,224 before the frame layer, 8,225 with it, 2,230 now; under callgrind 1,458 pool tasks in 30 s, none now). The coverage is hashed in place, two pixels a step, and the hash's loops no longer call `QImage::width()` per pixel; the repaint watcher finds the window's effects when it widens a repaint instead of filtering every widget's events. Instructions per repaint of the idle window (callgrind, 30 s, the check answered): 4.31 million before the frame layer, 4.27 to 4.53 million with it, 3.95 million now (-8 %). In wall time the rounds are level: the same median, and the toolkit's floor moved between 1.40 and 2.15 % in the same runs. The two builds idling side by side at once (each on its own Xvfb, 6 x 20 s, displays swapped): 10.48 % before, 10.31 % now (mean). Memory is 1.2 MiB lower. The first frame came later in every round, and so did the mapping of the window, which comes before anything is drawn (the drawing from mapping to first frame: 24-33 ms before, 28-35 ms now); by hand, the two builds started in turns 10 times each with the same probe: mapped 124/123, 127/126, 132/135 ms and first frame 147/144, 153/152, 157/160 ms (this one/before), and the construction of the window and its `show()` cost the same instructions in both (296 and 25 million) |
| Idle window, % of one core; resident memory; start-up to the first frame (bench/run.sh's window section with `BENCH_BEFORE=a07e044^1`, the build before the frame layer, in the same runs: six runs, each 3 x 20 s idle in turns and 10 starts in turns start by start, the last three also 3 x 20 s with the two idling side by side on displays of their own; load 0.3 to 1.3) | in turns 7.96 % (pooled median of 18; run medians 8.79, 7.24, 7.34, 8.14, 7.94, 8.94 %), side by side 8.63 % (of 9); 70.8 MiB; first frame 308.8 ms, mapped 232.6 ms (pooled medians of 60) | in turns 9.24 % (10.64, 11.19, 6.39, 8.69, 7.99, 9.29 %), side by side 8.83 %; 69.5 MiB; first frame 306.0 ms, mapped 232.3 ms | the two builds compared start by start and run by run in one run of the script, not in separate runs minutes apart, which had put the first frame 4 to 42 ms later in five rounds out of five. Start by start the first frame is no later: 1.7 ms earlier on average over 60 pairs (this build earlier in 35), the window mapped 0.3 ms earlier (in 32). Memory is 1.3 MiB lower in all 18 pairs. Idle: side by side, where whatever else the machine does weighs on both alike, the two are level (0.05 points apart on average over 9 pairs, the widest pair 0.49); in turns the single runs scatter from 6.1 to 14.4 % and this build read higher in 13 of 18 pairs (by 0.95 points at the median), while by hand, alone in turns with the check answered, it read 8.60 % against 10.53 % (medians of 5: lower in 2 rounds, equal in 1, higher in 2). Both show 60 frames a second (backing store flushes counted with a probe), and a frame of this build costs 3.96 million instructions against 4.25 million (callgrind, 70 s each, both idling at once, -7 %). A glow whose widget holds glowing children now looks its kept blur up again after rendering the widget, which may change the cache beneath it (a use-after-free under AddressSanitizer before) |

## What limits the figures

- Start-up check with its record: what is left is the list and the file system's metadata. Per
  listed file the check reads the entry, looks the path up in the record, and at the file's turn
  takes its version (one `stat`); none of the 4.1 GB is read. Cold, the `stat`s read the folders
  and the inode tables from the disk (about 0.1 s here for 10,000 files in 100 folders); warm the
  check's processor time is about 0.06-0.09 s per 10,000 files, a third of it in the `stat`s. The
  record (10,000 readings, about 0.8 MB) loads in a few milliseconds; the save after the result
  is dominated by its flush to the disk. The figure does not include fetching the list, which the
  window's check does first.

- Scan: MD5 on every core. Files are digested side by side, one per thread, so the gain needs a
  second core that is free; one file cannot be split (MD5 is sequential), so the single large file
  stays at one core's speed (about 600-650 MB/s here, as md5sum). On this shared 2-core machine a
  free second core comes and goes: the kernel schedules by session, so while another session
  builds, the whole scan gets about as much processor time as single-threaded md5sum; the run.sh
  figures for the small files went from 1.3 to 2.1 x md5sum between runs as other work came and
  went (1.74-1.88 x at a load of 1.4 to 2.7, 2.08 x at 0.8). Per file, the thread that reads it ahead
  opens it, fstats the descriptor (a plain file? its version), reads it (64 KiB, then the read that
  finds its end) and closes it; at its turn the scan's own thread stats the path once to see that
  the version still stands, and judges it. A profile of the 10,000 x 64 KiB scan (perf, DWARF
  call graphs) puts about 81 % of its time in OpenSSL's MD5, 10 % in reading (8 % copying out of
  the page cache), about 4 % in opening, closing and the stat at the turn, and about 3 % in the
  scan's own work and the toolkit; its processor time (1.1-1.2 s) is now that of md5sum, so what
  remains above half of md5sum's time is waiting for the second core. Left alone: reading through a
  memory map would save the copy, but a file cut short by another program while it is mapped
  kills the process (SIGBUS); beyond that only a faster MD5 than OpenSSL's would help.
- Download of one large file: MD5 on one core again, now beside the transfer instead of after it.
  The pair runs the transfer and then the digest; the launcher overlaps them, so it wins on the
  large file. On the small files every file costs a new connection; the pair pays a full TLS
  handshake for each, the launcher an abbreviated one after the first (only the list's fetch pays
  in full). What remains per file is the TCP connection, the TLS 1.3 key exchange,
  libcurl's setup of each connection's TLS context (a new context each time, though no longer a
  new reading of the trusted certificates: making an OpenSSL 3.0 context alone is 17 % of the
  worker's time in a profile of the small files, the kernel's loopback TCP about a quarter, the
  new key of each resumed handshake 4 %), and the temporary file and rename of the
  replace-when-complete write; on a disk the launcher's flush of each file before it replaces the
  old one costs more (the disk row). Client and server take turns on each connection, so the
  time of a small file is the sum of both sides' work: the launcher fills the one long wait it has,
  for the server's answer to the handshake (about 0.25 ms here), with the file before's digest,
  write, flush and rename, and with its reports. What is left on the launcher's side is libcurl's
  and OpenSSL's work for each connection, before its first message and after the server's answer,
  and the kernel's loopback TCP.
- Idle window (about 12-13 % of a core here; between rounds it moves by 2 points with the load
  of the machine's other sessions): a profile (perf with DWARF call graphs, the release launcher
  idling under Xvfb, after the changes above) puts the launcher's time in painting the background
  (20 %: the picture beneath each repaint 10 %, the sparks 9.5 %, of which their glows 6 % and
  their cores, still the toolkit's ellipses, 3 %), the glows (18 %: composing the kept glows 9 %,
  the subtitle's pulse 8 %, which renders the label's text anew every tick because its colour
  pulses), the toolkit's start of every repaint (13 %: clearing the translucent surface beneath
  each repainted rectangle, and waiting for the X server to let go of the shared image where the
  new region overlaps the last one), the ticks and the clock (7-8 %; joining the sparks' 47
  rectangles into one region is half of it), the border (6 %, mostly the conical gradient's angle
  per pixel), text (5 %), sending the frames (4 %) and the progress bar (3 %).
  Where the rest goes, measured by letting one animation run alone: the border alone (33 frames a
  second, its ring of about 12,000 pixels) costs 4 % of a core, the subtitle alone (20 frames,
  about 100,000 pixels) 3.5 %, the sparks alone 8 %, nothing animating 0.7 %. A frame of the
  border costs about 1.2 ms, of which drawing the ring is a fifth: the rest is the toolkit's pass
  itself (the timer's wake-up, the posted repaint, clearing, walking the widgets with the
  region, and handing the frame to the X server). The three intervals (30, 40 and 50 ms, with
  their steps per tick) meet only every 120, 150 and 200 ms, so the window shows 60 frames a
  second, and at this cost per frame the passes alone take about 4 % of a core. The row "the
  toolkit's repaint alone" measures that floor directly: a translucent window of the same size
  with a picture beneath, ticking on the same time line and repainting 8 x 8 pixels per tick,
  with nothing else drawn, takes 3.1 to 3.4 % of a core here (2.9 % as an opaque window; 1.8 %
  at 33 repaints a second). Below 3 % is therefore out of reach of any drawing at the window's
  intervals with the toolkit's widget repaint of a translucent window; under 5 % needs the
  launcher's own work per frame (about 1.5 ms above the floor's 0.55 ms) cut by more than half.
  Where those 1.5 ms go, by what is repainted how often (paint events a second, idle): the
  background 60, the status panel 50 (its border 33, sparks behind it the rest), the progress
  bar, the log view and its viewport 25 each (sparks pass behind the translucent panel), the
  subtitle 20 and, at the subtitle's ticks, the minimise and close buttons 20 each, the version
  label 12. Each repaint of a labelled button or a label lays its text out again. Sprites for the sparks were not needed: each glow's pixels are
  computed directly, with no quantising of size, opacity or position.
  The rows "the sparks alone" and "the three animated layers alone" run the launcher's own
  layers with nothing else in the window. The sparks alone (the picture and its sparks, 40 ms,
  about 45,000 pixels in 150 rectangles a frame) take more than 3 %; the three animations alone
  (with the subtitle's pulse, about 100,000 pixels 20 times a second, and the border's ring,
  about 12,000 pixels 33 times a second) take about what the whole launcher takes: the static
  layers (logo, texts, buttons, the panel's contents) now add little. In a profile of the sparks
  alone, drawing them is about a quarter of their time; clearing the translucent surface beneath
  each repainted rectangle, laying the picture there and sending the rectangles to the X server
  take most of the rest, and those are paid for every pixel an animation changes, whatever draws
  it. Sprites cannot be kept from one frame to the next within 3 per channel: every spark
  changes its size, opacity and position each tick, and its solid core has an antialiased edge
  where an eighth of a pixel's shift changes a pixel by up to 28 per channel. So while the window
  keeps its animations' intervals, steps and areas, under 3 % is out of reach in the toolkit's
  widget repaint of a translucent window: the sparks alone take more. Under 5 % would need the
  three animations' cost above the floor cut by more than half, where for the sparks three
  quarters of it is the toolkit's own clearing, laying and sending of the pixels they change.
- Start-up (156 ms to the first frame): loading the libraries and relocating them about 15 ms,
  the toolkit and its X connection with the fonts about 20 ms, building the window about 45 ms
  (decoding background.png, 1536 x 1024, is most of it; the logo and the button pictures the
  rest), then mapping the window and painting it whole for the first time about 30 ms, of which
  blurring the five glows once is about half.
EOF
    } > "$ROOT/docs/BENCHMARKS.md"
    say "wrote docs/BENCHMARKS.md"
fi
