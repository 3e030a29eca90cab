#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the program need,
# only when some are missing; through sudo when not root.
set -euo pipefail

packages=(
  cmake g++ pkg-config make
  qt6-base-dev libqt6opengl6-dev fonts-dejavu-core
  libasound2-dev libasound2-plugins libsndfile1-dev libcanberra-dev libcanberra-pulse sound-theme-freedesktop
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libpng-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  pulseaudio pulseaudio-utils xvfb xdotool x11-utils libxcb1-dev
  shared-mime-info
  help2man man-db bash-completion dpkg-dev file lintian desktop-file-utils appstream
  qt6-wayland weston libqt6svg6
)
# The aarch64 build (the `aarch64` preset): Debian's cross compiler, qemu-user
# to run its tests, and the target's libraries through multiarch.
# VARN_CROSS=0 leaves them out.
if [ "${VARN_CROSS:-1}" != 0 ]; then
  packages+=(g++-aarch64-linux-gnu qemu-user libgtest-dev:arm64 libgmock-dev:arm64)
fi
# The WebAssembly build (the `wasm` preset): Debian's emscripten, the acorn
# parser its linker runs under node, and node for the tests; GoogleTest comes
# from the sources in googletest, above. VARN_WASM=0 leaves them out.
if [ "${VARN_WASM:-1}" != 0 ]; then
  packages+=(emscripten node-acorn nodejs)
fi
# The browser edition (scripts/web.sh) builds with the same emscripten; its
# tests drive Debian's Chromium through puppeteer-core, from the npm
# registry with the lock file's versions (tests/web). VARN_WEB=0 leaves
# them out.
if [ "${VARN_WEB:-1}" != 0 ]; then
  packages+=(emscripten node-acorn nodejs chromium)
  # Debian's npm only where node came without one of its own.
  command -v npm >/dev/null || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if [ ${#missing[@]} -ne 0 ]; then
  echo "installing: ${missing[*]}"
  if [[ " ${missing[*]}" == *":arm64"* ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    $sudo dpkg --add-architecture arm64
  fi
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# npm ci again only when the lock file is newer than what it installed.
if [ "${VARN_WEB:-1}" != 0 ]; then
  web_tests="$(dirname "$0")/../tests/web"
  if [ ! -e "$web_tests/node_modules/.package-lock.json" ] ||
     [ "$web_tests/package-lock.json" -nt "$web_tests/node_modules/.package-lock.json" ]; then
    echo "installing the browser tests' npm packages"
    (cd "$web_tests" && npm ci --no-audit --no-fund)
  fi
fi
