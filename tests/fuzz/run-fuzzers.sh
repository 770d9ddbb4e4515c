#!/usr/bin/env bash
# Builds the libFuzzer targets of the patch list rules with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in BUILD_DIR, then runs each for SECONDS (default 60) on a copy of
# its seed corpus in tests/fuzz/corpus/, so the repository is never written. Prints the runs of
# each target and exits non-zero when any target crashes, leaks, breaks a property or times out;
# the input that did it is kept in BUILD_DIR/fuzz-artifacts/<target>/.
#
#   tests/fuzz/run-fuzzers.sh BUILD_DIR [SECONDS]
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 BUILD_DIR [SECONDS]" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
mkdir -p "$1"
build=$(cd "$1" && pwd)
seconds=${2:-60}
targets=(fuzz_patch_list fuzz_resolve_entry_path fuzz_file_url)

echo "== configure and build the fuzz targets ($build)"
# Debug keeps Qt's inline assertions on; the targets add -O1 themselves. Only the fuzz targets
# are built, so the rest of the project does not need to compile with clang.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
      -DLAUNCHER_FUZZ=ON -DLAUNCHER_BUILD_TESTS=OFF -DLAUNCHER_WERROR=ON >/dev/null
cmake --build "$build" -j2 --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

failed=()
for target in "${targets[@]}"; do
    corpus="$work/corpus/$target"
    artifacts="$build/fuzz-artifacts/$target"
    mkdir -p "$corpus" "$artifacts"
    cp "$here/corpus/$target/"* "$corpus/"
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
             -artifact_prefix="$artifacts/")
    [ -f "$here/$target.dict" ] && options+=(-dict="$here/$target.dict")
    log="$build/fuzz-artifacts/$target.log"

    started=$(date +%s%N)
    status=0
    "$build/tests/fuzz/$target" "${options[@]}" "$corpus" >"$log" 2>&1 || status=$?
    elapsed=$(( ($(date +%s%N) - started) / 1000000000 ))

    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    echo "$target: ${runs:-?} runs in $elapsed s"
    if [ "$status" -ne 0 ]; then
        echo "== $target failed (exit $status); its log, $log, ends:" >&2
        tail -n 60 "$log" >&2
        # Qt is built without frame pointers: the fast unwinder, kept for speed, stops in it.
        echo "== full stacks: ASAN_OPTIONS=fast_unwind_on_malloc=0 $build/tests/fuzz/$target <input>" >&2
        failed+=("$target")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "== fuzzing found faults in: ${failed[*]} (inputs in $build/fuzz-artifacts/)" >&2
    exit 1
fi
echo "== fuzzing found nothing"
