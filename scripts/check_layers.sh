#!/usr/bin/env bash
# The layers point one way: base < scene < sim < audio < render < app. Lists every
# include under src/ that reaches a layer above its own and fails if there is
# one; the test suite runs it, so a wrong-way include fails CI. Checks the
# tree given as the first argument, the repository by default.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

layers=(base scene sim audio render app)
wrong=0
for i in "${!layers[@]}"; do
  higher=" ${layers[*]:$((i + 1))} "
  while IFS= read -r line; do
    target=$(printf '%s' "$line" | sed -n 's/.*#include "\([a-z_]*\)\/.*/\1/p')
    # A header outside the layer folders (the generated version) names no layer.
    [ -n "$target" ] || continue
    case "$higher" in
      *" $target "*) echo "wrong-way include: $line"; wrong=1 ;;
    esac
  done < <(grep -rn '#include "' "src/${layers[$i]}" || true)
done
if grep -rln 'file(GLOB' src >/dev/null 2>&1; then
  echo "src/ lists its sources explicitly; found file(GLOB in:"; grep -rln 'file(GLOB' src
  wrong=1
fi
exit "$wrong"
