#!/usr/bin/env bash
# Runs the test suite under the sanitizers, each in a Debug build of its own (gcc, Ninja, -j2):
#   asan  AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer, the whole ctest suite;
#   tsan  ThreadSanitizer, the tests of the worker threads and the scan, of the HTTPS client and
#         fetch, and of the window that drives the workers (ctest -R "thread|autopatcher|http|fetch|scan").
# Exits non-zero when a build fails or a sanitizer reports anything.
#
#   tests/run-sanitizers.sh [BUILD_ROOT [asan|tsan|all]]
#
# BUILD_ROOT defaults to build/sanitizers; the builds go to BUILD_ROOT/asan and BUILD_ROOT/tsan.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build_root=${1:-$root/build/sanitizers}
which=${2:-all}
case "$which" in
    asan | tsan | all) ;;
    *) echo "usage: $0 [BUILD_ROOT [asan|tsan|all]]" >&2; exit 2 ;;
esac
mkdir -p "$build_root"
build_root=$(cd "$build_root" && pwd)
supp="$here/sanitizers"

# Tests that run none of our code under the sanitizer, left out by name:
# - windows_layer_under_wine runs MinGW-w64 builds of the Windows half under Wine;
# - e2e_launcher builds and drives a launcher of its own, outside this build.
asan_exclude='^(windows_layer_under_wine|e2e_launcher)$'

# What TSan checks: the worker threads (tst_check_update_thread, tst_download_thread), the scan's
# read-ahead threads (tst_update_scan), the HTTPS client and the patch list fetch against the
# threaded TLS test server (tst_http_client, tst_fetch_patch_list), the fault tests of both workers
# (tst_faults), the workers' record of what they read (tst_digest_record), and the window that
# starts and waits for the workers (tst_autopatcher).
tsan_tests='thread|autopatcher|http|fetch|faults|scan|record'

configure() {
    local dir=$1 flags=$2
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLAUNCHER_WERROR=ON \
          -DCMAKE_CXX_FLAGS="$flags" >/dev/null
}

run_asan() {
    local dir="$build_root/asan"
    echo "== AddressSanitizer + UndefinedBehaviorSanitizer ($dir)"
    configure "$dir" "-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined" || return 1
    cmake --build "$dir" -j2 || return 1
    # Leaks are reported; lsan.supp names only allocations that third-party libraries keep.
    ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1" \
    LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        ctest --test-dir "$dir" --output-on-failure -j2 -E "$asan_exclude"
}

run_tsan() {
    local dir="$build_root/tsan"
    echo "== ThreadSanitizer ($dir)"
    configure "$dir" "-fsanitize=thread" || return 1
    # Only the executables of the tests that run here.
    local targets
    mapfile -t targets < <(ctest --test-dir "$dir" -N -R "$tsan_tests" | sed -n 's/^ *Test *#[0-9]*: //p')
    if [ ${#targets[@]} -eq 0 ]; then
        echo "no test matches \"$tsan_tests\"" >&2
        return 1
    fi
    echo "tests: ${targets[*]}"
    cmake --build "$dir" -j2 --target "${targets[@]}" || return 1
    # The disk-full fault test forks a child that runs one download on its own thread.
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$supp/tsan.supp" \
        ctest --test-dir "$dir" --output-on-failure -j2 -R "$tsan_tests"
}

# set -e does not reach into a function called with ||: each step above returns on failure.
status=0
if [ "$which" = asan ] || [ "$which" = all ]; then
    started=$SECONDS
    run_asan || status=1
    echo "== asan: $((SECONDS - started)) s"
fi
if [ "$which" = tsan ] || [ "$which" = all ]; then
    started=$SECONDS
    run_tsan || status=1
    echo "== tsan: $((SECONDS - started)) s"
fi
exit $status
