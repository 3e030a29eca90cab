#!/usr/bin/env bash
# How much of a core varn-lab takes while it runs the Demo scene untouched:
# the whole process, and each of its threads with its wake-ups (context
# switches) per second. Starts the servers of scripts/servers.sh when no
# display or sound server is there.
# Usage: scripts/measure_idle_cpu.sh [VARN_LAB] [SETTLE_SECONDS] [MEASURE_SECONDS]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
lab=${1:-$here/../build/default/src/app/varn-lab}
settle=${2:-5}
span=${3:-20}
[ -x "$lab" ] || { echo "no program at $lab (build the varn-lab target)" >&2; exit 1; }

# shellcheck source=servers.sh
source "$here/servers.sh"
lab_pid=""
finish() {
  [ -n "$lab_pid" ] && kill "$lab_pid" 2>/dev/null && wait "$lab_pid" 2>/dev/null
  varn_stop_servers
}
trap finish EXIT
varn_start_servers

# Settings of its own, so the window opens at its start size, as measured before.
XDG_CONFIG_HOME="$varn_server_dir/config" XDG_DATA_HOME="$varn_server_dir/data" "$lab" >/dev/null 2>&1 &
lab_pid=$!
sleep "$settle"
[ -d "/proc/$lab_pid" ] || { echo "varn-lab ended during the settling time" >&2; exit 1; }

ticks=$(getconf CLK_TCK)

# One line per thread: tid name utime+stime(ticks) voluntary nonvoluntary.
# The name sits in parentheses and may hold spaces, so the fields after it
# are counted from its closing parenthesis.
sample() {
  local task stat name rest cpu vol invol
  for task in /proc/"$lab_pid"/task/*; do
    stat=$(cat "$task/stat" 2>/dev/null) || continue
    name=${stat#*(}; name=${name%)*}; name=${name// /_}
    rest=${stat##*) }
    cpu=$(awk '{print $12 + $13}' <<<"$rest")
    vol=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$task/status")
    invol=$(awk '/^nonvoluntary_ctxt_switches/ {print $2}' "$task/status")
    echo "${task##*/} $name $cpu $vol $invol"
  done
}
process_cpu() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$lab_pid/stat"; }

start_ns=$(date +%s%N)
cpu0=$(process_cpu)
before=$(sample)
sleep "$span"
after=$(sample)
cpu1=$(process_cpu)
end_ns=$(date +%s%N)

awk -v t="$ticks" -v c0="$cpu0" -v c1="$cpu1" -v ns="$((end_ns - start_ns))" \
    -v before="$before" -v after="$after" 'BEGIN {
  wall = ns / 1e9
  printf "process: %.2f %% of a core over %.1f s\n", 100 * (c1 - c0) / t / wall, wall
  n = split(before, lines, "\n")
  for (i = 1; i <= n; ++i) { split(lines[i], f, " "); cpu[f[1]] = f[3]; vol[f[1]] = f[4]; inv[f[1]] = f[5] }
  n = split(after, lines, "\n")
  printf "%-8s %-16s %8s %12s %12s\n", "tid", "thread", "cpu %", "wakeups/s", "preempted/s"
  for (i = 1; i <= n; ++i) {
    split(lines[i], f, " ")
    if (!(f[1] in cpu)) continue
    printf "%-8s %-16s %8.2f %12.1f %12.1f\n", f[1], f[2], 100 * (f[3] - cpu[f[1]]) / t / wall,
           (f[4] - vol[f[1]]) / wall, (f[5] - inv[f[1]]) / wall
  }
}'
