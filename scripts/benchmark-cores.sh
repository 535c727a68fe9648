#!/usr/bin/env bash
# render-video pinned to a few cores, as ratios from one run on this machine
# (not a test: figures only): by name and by its .prm against ffmpeg's tmix,
# each run under `taskset` on the same 3, then 6, cores. 300 frames of 1080p
# H.264 -> H.264 (libx264 veryfast, CRF 18), and 10-bit HEVC -> HEVC (libx265
# veryfast, CRF 18) against tmix on the same 10-bit input. Run by
# scripts/benchmark.sh; on its own it needs build/ and a display.
#   usage: benchmark-cores.sh [FRAMES]   (default 300)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/bin"
frames=${1:-300}
export WINEPREFIX="$root/build/wineprefix" WINEDEBUG=-all
[ -n "${DISPLAY:-}" ] || { echo "benchmark-cores.sh: needs a display (run it under xvfb-run -a)" >&2; exit 1; }
cores=$(nproc)
[ "$cores" -ge 6 ] || { echo "benchmark-cores.sh: needs 6 cores, this machine has $cores" >&2; exit 1; }

scratch=/dev/shm
[ -d "$scratch" ] && [ -w "$scratch" ] || scratch=${TMPDIR:-/tmp}
work=$(mktemp -d "$scratch/benchmark-cores.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# CPU seconds of this prefix's running wineserver (no child of the runs timed).
wineserver_cpu() {
    local dir pid
    dir=$(printf 'server-%x-%x' "$(stat -c %d "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
    for pid in $(pgrep -u "$(id -u)" 'wineserver'); do
        if [[ $(readlink "/proc/$pid/cwd") == */"$dir" ]]; then
            awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$pid/stat"
            return
        fi
    done
    echo 0
}

# measure NAME COMMAND...: wall and CPU seconds (children, and the wineserver).
declare -A wall cpu
measure() {
    local name=$1 before after start end t0 t1
    shift
    wineserver -w
    before=$(wineserver_cpu)
    read -r t0 < <(awk '{ print $14 + $15 + $16 + $17 }' /proc/$$/stat)
    start=$EPOCHREALTIME
    "$@" >/dev/null 2>"$work/$name.err" || { echo "benchmark-cores.sh: $name failed: $(tail -n 1 "$work/$name.err")" >&2; exit 1; }
    end=$EPOCHREALTIME
    read -r t1 < <(awk '{ print $14 + $15 + $16 + $17 }' /proc/$$/stat)
    after=$(wineserver_cpu)
    wall[$name]=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }')
    cpu[$name]=$(awk -v a="$t0" -v b="$t1" -v w0="$before" -v w1="$after" -v hz="$(getconf CLK_TCK)" \
        'BEGIN { printf "%.1f", (b - a) / hz + (w1 - w0) }')
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

seconds=$(awk -v f="$frames" 'BEGIN { printf "%.3f", f / 30 }')
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$seconds" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p clip.mp4
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$seconds" \
    -c:v libx265 -x265-params log-level=error -preset veryfast -pix_fmt yuv420p10le clip10.mp4
trail=(--set interval=1 --set count=4)

echo "render-video pinned with taskset, $frames frames 1920x1080 (wall seconds, CPU seconds incl. wineserver)"
printf '%-6s %-36s %8s %8s %9s %9s\n' cores run wall CPU 'wall/tmix' 'CPU/tmix'
for count in 3 6; do
    # The last cores, where the machine's own work is least likely.
    pin=(taskset -c "$((cores - count))-$((cores - 1))")
    measure tmix "${pin[@]}" ffmpeg -nostdin -v error -y -i clip.mp4 -vf tmix=frames=5 \
        -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p tmix.mp4
    measure by-name "${pin[@]}" "$bin/render-video" lindqvar clip.mp4 by-name.mp4 -y "${trail[@]}" -- -preset veryfast
    measure prm "${pin[@]}" "$bin/render-video" "$bin/Lindqvar.prm" clip.mp4 prm.mp4 -y "${trail[@]}" -- -preset veryfast
    # x265 sets its own threads' affinity to the whole machine: its pool is held
    # to the pinned cores' count instead.
    x265=(-c:v libx265 -x265-params "log-level=error:pools=$count" -preset veryfast)
    measure tmix10 "${pin[@]}" ffmpeg -nostdin -v error -y -i clip10.mp4 -vf tmix=frames=5 \
        "${x265[@]}" -crf 18 -pix_fmt yuv420p10le tmix10.mp4
    measure by-name10 "${pin[@]}" "$bin/render-video" lindqvar clip10.mp4 by-name10.mp4 -y "${trail[@]}" -- \
        "${x265[@]}"
    for row in "tmix|ffmpeg tmix=frames=5 (H.264)|tmix" "by-name|render-video lindqvar (H.264)|tmix" \
        "prm|render-video Lindqvar.prm (H.264)|tmix" "tmix10|ffmpeg tmix=frames=5 (10-bit HEVC)|tmix10" \
        "by-name10|render-video lindqvar (10-bit HEVC)|tmix10"; do
        IFS='|' read -r name words peer <<<"$row"
        printf '%-6s %-36s %8s %8s %9s %9s\n' "$count" "$words" "${wall[$name]}" "${cpu[$name]}" \
            "$(ratio "${wall[$name]}" "${wall[$peer]}")" "$(ratio "${cpu[$name]}" "${cpu[$peer]}")"
    done
    rm -f tmix.mp4 by-name.mp4 prm.mp4 tmix10.mp4 by-name10.mp4
done
echo "goals: by name <= 1.0 of tmix (mark 0.9), CPU no more than tmix's, on 3 and 6 cores, in 8 and 10 bits;" \
     "the .prm <= 1.5"
