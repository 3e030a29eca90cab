#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the `fuzz` preset: coverage plus
# ASan+UBSan) and runs each for a bounded time, seeded with fuzz/corpus/ and
# fuzz/regressions/. A finding is kept under build/fuzz/findings/ and fails the run.
#
#   scripts/fuzz.sh                 each target for $VARN_FUZZ_SECONDS (default 40) seconds
#   scripts/fuzz.sh 3600 edits      one target for an hour
#   VARN_FUZZ_CORPUS=~/varn-corpus scripts/fuzz.sh 3600
#                                   keep what the run learns between runs
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${VARN_FUZZ_SECONDS:-40}}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(edits options scene_file)

bash scripts/deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

root=$(pwd)
work=$(mktemp -d /tmp/varn-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
status=0
for target in "${targets[@]}"; do
  corpus="${VARN_FUZZ_CORPUS:-$work}/$target"
  findings="$root/build/fuzz/findings/$target"
  mkdir -p "$corpus" "$findings"
  log="$work/$target.log"
  # The seeds that exist (git keeps no empty folder).
  seeds=()
  for dir in "$root/fuzz/corpus/$target" "$root/fuzz/regressions/$target"; do
    [ -d "$dir" ] && seeds+=("$dir")
  done
  # Inputs up to 2 KB at once: an edit sequence needs room for many edits.
  if ! (cd "$work" && "$root/build/fuzz/fuzz/fuzz_$target" \
          -max_total_time="$seconds" -max_len=2048 -len_control=10 -timeout=25 -rss_limit_mb=2048 \
          -print_final_stats=1 -artifact_prefix="$findings/" \
          "$corpus" "${seeds[@]}") >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz_$target: FOUND A FAULT; the input is in $findings" >&2
    status=1
    continue
  fi
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  cov=$(sed -E -n 's/.* cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+)\/.*/\1 edges, \2 features, corpus \3 inputs/p' <<<"$done_line")
  echo "fuzz_$target: ${runs} executions in ${seconds} s, ${cov}, no fault"
done
exit $status
