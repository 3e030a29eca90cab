#!/usr/bin/env bash
# Plants `#include "app/tick.hpp"` in a copy of src/scene and expects the
# layer check to fail on it and name the line.
set -euo pipefail
root=$1
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
cp -r "$root/src" "$copy/src"
echo '#include "app/tick.hpp"' >> "$copy/src/scene/presets.cpp"
if out=$(bash "$root/scripts/check_layers.sh" "$copy"); then
  echo "the check passed a scene file that includes app/tick.hpp"; exit 1
fi
grep -q 'src/scene/presets.cpp.*app/tick.hpp' <<<"$out" || { echo "unexpected report: $out"; exit 1; }
