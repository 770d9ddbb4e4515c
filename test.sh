#!/usr/bin/env bash
# Installs what is missing (Debian 12, as root), builds, and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")"

# Build: the toolchain, Qt 5, libcurl (7.87 or later), OpenSSL, nlohmann/json. Tests: the MinGW-w64
# cross compiler and Wine (the Windows half of the platform layer, built and run), nginx, Xvfb,
# xdotool, xrdb and xdpyinfo (the end-to-end tests of the real executable), clang with its runtime
# (libFuzzer).
PACKAGES=(cmake ninja-build g++ pkg-config qtbase5-dev qtbase5-dev-tools qt5-image-formats-plugins
          libcurl4-openssl-dev libssl-dev openssl nlohmann-json3-dev g++-mingw-w64-x86-64 wine64
          nginx-light xvfb xauth xdotool x11-xserver-utils x11-utils clang libclang-rt-14-dev)
missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "== installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

BUILD=${BUILD_DIR:-build/ci}
echo "== configure and build ($BUILD)"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLAUNCHER_WERROR=ON
cmake --build "$BUILD" -j"$(nproc)"

# The same suite under AddressSanitizer + UndefinedBehaviorSanitizer, the workers and the window
# under ThreadSanitizer, then each fuzz target of the patch list rules for a minute.
echo "== sanitizers"
bash tests/run-sanitizers.sh build/sanitizers all
echo "== fuzzing"
bash tests/fuzz/run-fuzzers.sh build/fuzz "${FUZZ_SECONDS:-60}"

# The main suite last, so that its summary closes the run.
echo "== tests"
ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)"
