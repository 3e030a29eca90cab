#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: plain, under
# AddressSanitizer + UndefinedBehaviorSanitizer, the threaded tests under
# ThreadSanitizer, and the core's tests built for aarch64 under qemu-user
# (VARN_CROSS=0 leaves that out) and to WebAssembly under node (VARN_WASM=0
# leaves that out), then the browser edition in headless Chromium against
# the plain build's varn-headless (VARN_WEB=0 leaves that out). Starts (and
# afterwards stops) a sound server and an X server when none is running.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
source scripts/servers.sh
trap varn_stop_servers EXIT
varn_start_servers

jobs=$(nproc)
# The acoustic view's soaks run ten simulated minutes when asked for
# (VARN_ACOUSTIC_SOAK_SECONDS=600); a test run takes twenty seconds of them.
export VARN_ACOUSTIC_SOAK_SECONDS="${VARN_ACOUSTIC_SOAK_SECONDS:-20}"
presets="default asan tsan"
[ "${VARN_CROSS:-1}" != 0 ] && presets="$presets aarch64"
[ "${VARN_WASM:-1}" != 0 ] && presets="$presets wasm"
for preset in ${VARN_PRESETS:-$presets}; do
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
# The browser edition: the site, then its tests in Debian's Chromium, which
# compare the page with the default preset's varn-headless.
if [ "${VARN_WEB:-1}" != 0 ]; then
  echo "=== web ==="
  bash scripts/web.sh --build-only
  node --test --test-concurrency=1 tests/web/*.test.mjs
fi
# Coverage-guided fuzzing, bounded; VARN_FUZZ_SECONDS=0 leaves it out.
if [ "${VARN_FUZZ_SECONDS:-40}" != 0 ]; then
  echo "=== fuzz ==="
  bash scripts/fuzz.sh "${VARN_FUZZ_SECONDS:-40}"
fi
echo "all tests passed"
