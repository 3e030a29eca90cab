#!/usr/bin/env bash
# Whole-program figures for docs/performance.md, as CPU time of a real run:
#   demo      varn-headless on the Demo scene with its sound written:
#             ticks per CPU second
#   sources   varn-headless with the Demo scene and N scattered sources
#             (default 1000), sound written: CPU per tick as a share of the
#             33.3 ms tick
#   live      varn-headless --play with N scattered sources (default 10000):
#             the audio thread's CPU as a share of the time it played for,
#             which must stay under 100 % to keep up
#   video     varn-headless --video: a ten-second clip (300 ticks) of the
#             Demo scene at the default size in the heat-map, visible-waves
#             and acoustic views (or the one named): the median wall time of
#             five runs as a multiple of real time, and its CPU time
# Usage: bench/whole_program.sh [demo|sources [N]|live [N]|video [VIEW]]
# (default: all four)
# Needs a build in build/default; `live` needs a sound server.
set -euo pipefail
cd "$(dirname "$0")/.."
headless=build/default/tools/varn-headless/varn-headless
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# CPU seconds (user + system) of one command, from bash's own accounting.
cpu_seconds() {
    local me=$BASHPID t0 t1
    t0=$(awk '{print $14 + $15 + $16 + $17}' /proc/$me/stat)
    "$@" >/dev/null
    t1=$(awk '{print $14 + $15 + $16 + $17}' /proc/$me/stat)
    echo "scale=6; ($t1 - $t0) / $(getconf CLK_TCK)" | bc
}

# N --source options over the Demo room's air, the same spread every time.
scattered_sources() {
    awk -v n="$1" 'BEGIN {
        s = 12345
        for (made = 0; made < n;) {
            s = (s * 1103515245 + 12345) % 4294967296
            x = int(s / 256) % 192; y = int(s / 1048576) % 116
            if (x < 12 || x > 179 || y < 12 || y > 103) continue
            printf "--source %d,%d,%d,%.2f ", x, y, 60 + s % 1541, 0.05 + (s % 96) / 100
            made++
        }
    }'
}

demo() {
    local ticks=30000 cpu
    cpu=$(cpu_seconds "$headless" --scene demo --ticks $ticks --audio "$out/demo.wav" --quiet)
    echo "demo: $ticks ticks with sound in $cpu CPU s: $(echo "$ticks / $cpu" | bc) ticks per CPU second"
}

sources() {
    local n=${1:-1000} ticks=300 cpu
    # shellcheck disable=SC2046
    cpu=$(cpu_seconds "$headless" --scene demo $(scattered_sources "$n") --ticks $ticks \
        --audio "$out/sources.wav" --quiet)
    echo "sources: $n sources, $ticks ticks with sound in $cpu CPU s:" \
        "$(echo "scale=3; $cpu * 1000 / $ticks" | bc) ms per tick," \
        "$(echo "scale=1; $cpu * 100 * 30 / $ticks" | bc) % of the 33.3 ms tick"
}

live() {
    local n=${1:-10000} seconds=12 pid tid t0 t1
    # shellcheck disable=SC2046
    "$headless" --scene demo $(scattered_sources "$n") --play $seconds --quiet &
    pid=$!
    sleep 4
    tid=$(grep -l '^varn-audio$' /proc/$pid/task/*/comm | head -1 | cut -d/ -f5)
    t0=$(awk '{print $14 + $15}' /proc/$pid/task/$tid/stat)
    sleep 5
    t1=$(awk '{print $14 + $15}' /proc/$pid/task/$tid/stat)
    wait $pid
    echo "live: $n sources, the audio thread busy" \
        "$(echo "scale=1; ($t1 - $t0) * 100 / (5 * $(getconf CLK_TCK))" | bc) % of real time"
}

# Wall and CPU seconds (user + system) of one command, on one line.
wall_and_cpu() {
    local me=$BASHPID w0 w1 t0 t1
    t0=$(awk '{print $14 + $15 + $16 + $17}' /proc/$me/stat)
    w0=$EPOCHREALTIME
    "$@" >/dev/null
    w1=$EPOCHREALTIME
    t1=$(awk '{print $14 + $15 + $16 + $17}' /proc/$me/stat)
    echo "$(echo "$w1 - $w0" | bc) $(echo "scale=6; ($t1 - $t0) / $(getconf CLK_TCK)" | bc)"
}

video() {
    local views=${1:-heat waves acoustic} view runs=5 ticks=300 line wall cpu
    for view in $views; do
        # Sorted by wall time; the middle run gives both figures.
        line=$(for _ in $(seq $runs); do
            wall_and_cpu "$headless" --scene demo --view "$view" --ticks $ticks \
                --video "$out/$view.mp4" --quiet
        done | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
        read -r wall cpu <<<"$line"
        printf 'video: %s, %d ticks (10 s) in %.2f s wall, %.2f CPU s: %.1f times real time, %d bytes\n' \
            "$view" $ticks "$wall" "$cpu" "$(echo "scale=3; 10 / $wall" | bc)" "$(stat -c %s "$out/$view.mp4")"
    done
}

case "${1:-all}" in
    demo) demo ;;
    sources) sources "${2:-}" ;;
    live) live "${2:-}" ;;
    video) video "${2:-}" ;;
    all) demo; sources; live; video ;;
    *) echo "usage: $0 [demo|sources [N]|live [N]|video [VIEW]]" >&2; exit 2 ;;
esac
