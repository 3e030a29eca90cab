#!/usr/bin/env bash
# Builds the program and runs the Demo scene without a window for five
# seconds, writing what it looked like (demo.png) and what the listener heard
# (demo.wav) into the current folder.
set -euo pipefail
here="$(pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"

bash "$root/scripts/deps.sh"
(cd "$root" && cmake --preset default >/dev/null &&
  cmake --build --preset default -j "$(nproc)" --target varn-headless)

"$root/build/default/tools/varn-headless/varn-headless" --scene demo --ticks 150 \
  --image "$here/demo.png" --audio "$here/demo.wav"
echo "Demo scene, 5 seconds: picture in $here/demo.png, sound in $here/demo.wav"
