#!/usr/bin/env bash
# Plants `#include "app/tick.hpp"` in a copy of src/scene (and a scene
# include in src/base) and expects the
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

# The bottom layer may not reach the scene above it either.
rm -rf "$copy/src"; cp -r "$root/src" "$copy/src"
echo '#include "scene/scene.hpp"' >> "$copy/src/base/slider_mapping.cpp"
if out=$(bash "$root/scripts/check_layers.sh" "$copy"); then
  echo "the check passed a base file that includes scene/scene.hpp"; exit 1
fi
grep -q 'src/base/slider_mapping.cpp.*scene/scene.hpp' <<<"$out" || { echo "unexpected report: $out"; exit 1; }
