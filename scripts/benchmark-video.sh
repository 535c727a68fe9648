#!/usr/bin/env bash
# Real footage side by side with ffmpeg, as ratios from one run on this machine
# (not a test: figures only). Run by scripts/benchmark.sh after building; on
# its own it needs build/ and a display (it runs the filters' setup).
#   (a) video: render-video, with the .prm under Wine and by name through the
#       native plug-in, against the ffmpeg peer (tmix) and the floor (a BGRA
#       pipe with no filter), 300 frames of 1080p H.264, same encoder settings;
#   (b) PNG: preview.exe's image path against ffmpeg's, 120 frames of 1080p PNG;
#   (c) pipe and ring: preview.exe from pipe to pipe and from ring to ring
#       (Oskeret, every frame a hold point) against the raw pipe rate and the
#       machine's memory bandwidth;
#   (d) native: the frei0r plug-ins in ffmpeg against ffmpeg's own filters and
#       the floor of any frei0r filter (a plug-in that copies), 300 frames of
#       1080p H.264, same encoder settings;
#   (e) a long reach: render-video by name against the .prm, Lindqvar 255 x 4
#       (1020 frames back) over 1500 frames of 320x180;
#   (f) MLT: melt with the module's links and filters against melt with no
#       filter and with a link that hands frames on, and the frei0r plug-in in
#       melt, 300 frames of 1080p H.264, same encoder settings, rendered on
#       four threads as the editors render and on one (medians of five
#       rounds).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/bin"
export WINEPREFIX="$root/build/wineprefix" WINEDEBUG=-all
[ -n "${DISPLAY:-}" ] || { echo "benchmark-video.sh: needs a display (run it under xvfb-run -a)" >&2; exit 1; }

scratch=/dev/shm
[ -d "$scratch" ] && [ -w "$scratch" ] || scratch=${TMPDIR:-/tmp}
work=$(mktemp -d "$scratch/benchmark-video.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# CPU seconds of this prefix's running wineserver: Wine's pipe reads go
# through it, and it is no child of the runs timed here.
wineserver_cpu() {
    local dir pid
    # The server works in a folder named by the prefix's device and inode.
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
    wineserver -w  # each run starts its own server, which outlives it a few seconds to be read
    before=$(wineserver_cpu)
    read -r t0 < <(awk '{ print $14 + $15 + $16 + $17 }' /proc/$$/stat)
    start=$EPOCHREALTIME
    "$@" >/dev/null 2>"$work/$name.err" || { echo "benchmark-video.sh: $name failed: $(tail -n 1 "$work/$name.err")" >&2; exit 1; }
    end=$EPOCHREALTIME
    read -r t1 < <(awk '{ print $14 + $15 + $16 + $17 }' /proc/$$/stat)
    after=$(wineserver_cpu)
    wall[$name]=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }')
    cpu[$name]=$(awk -v a="$t0" -v b="$t1" -v w0="$before" -v w1="$after" -v hz="$(getconf CLK_TCK)" \
        'BEGIN { printf "%.1f", (b - a) / hz + (w1 - w0) }')
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "Video against ffmpeg on $(nproc) cores (wall seconds, CPU seconds incl. wineserver)"

# ---- (a) video ----
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=10 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p clip.mp4
encode=(-c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p)
peer() { ffmpeg -nostdin -v error -y -i clip.mp4 -vf tmix=frames=5 "${encode[@]}" peer.mp4; }
floor() {
    ffmpeg -nostdin -v error -i clip.mp4 -f rawvideo -pix_fmt bgra - |
        ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgra -s 1920x1080 -r 30 -i - "${encode[@]}" floor.mp4
}
# The launcher's defaults are the rest of these settings; naming them again
# would also turn off its separate colour conversion.
ours() {
    "$bin/render-video" "$bin/Lindqvar.prm" clip.mp4 ours.mp4 -y --set interval=1 --set count=4 -- -preset veryfast
}
by_name() {
    "$bin/render-video" lindqvar clip.mp4 by-name.mp4 -y --set interval=1 --set count=4 -- -preset veryfast
}
measure peer peer
measure floor floor
measure ours ours
measure by-name by_name
printf '(a) 300 frames 1920x1080 H.264 -> H.264 (libx264 veryfast, CRF 18), Lindqvar interval 1, count 4\n'
printf '    peer  ffmpeg tmix=frames=5     %6s s wall %7s s CPU\n' "${wall[peer]}" "${cpu[peer]}"
printf '    floor BGRA pipe, no filter     %6s s wall %7s s CPU\n' "${wall[floor]}" "${cpu[floor]}"
printf '    ours  render-video .prm        %6s s wall %7s s CPU\n' "${wall[ours]}" "${cpu[ours]}"
printf '    ours  render-video by name     %6s s wall %7s s CPU\n' "${wall[by-name]}" "${cpu[by-name]}"
printf '    .prm/peer %s (goal <= 1.3, mark 1.0), .prm/floor %s (goal <= 1.1), floor/peer %s; CPU .prm/peer %s\n' \
    "$(ratio "${wall[ours]}" "${wall[peer]}")" "$(ratio "${wall[ours]}" "${wall[floor]}")" \
    "$(ratio "${wall[floor]}" "${wall[peer]}")" "$(ratio "${cpu[ours]}" "${cpu[peer]}")"
printf '    by name/peer %s (goal <= 1.1, mark 1.0); CPU by name/peer %s\n' \
    "$(ratio "${wall[by-name]}" "${wall[peer]}")" "$(ratio "${cpu[by-name]}" "${cpu[peer]}")"
rm -f peer.mp4 floor.mp4 ours.mp4 by-name.mp4

# ---- (b) PNG ----
mkdir png-in png-ours png-peer
ffmpeg -nostdin -v error -i clip.mp4 -frames:v 120 -start_number 0 png-in/%04d.png
measure png-peer ffmpeg -nostdin -v error -i png-in/%04d.png -vf tmix=frames=5 png-peer/%04d.png
measure png-ours wine "$bin/preview.exe" "$bin/Lindqvar.prm" --input "png-in/%04d.png" \
    --set interval=1 --set count=4 --out png-ours
printf '(b) 120 frames 1920x1080 PNG -> PNG\n'
printf '    peer  ffmpeg tmix=frames=5     %6s s wall %7s s CPU\n' "${wall[png-peer]}" "${cpu[png-peer]}"
printf '    ours  preview.exe Lindqvar     %6s s wall %7s s CPU\n' "${wall[png-ours]}" "${cpu[png-ours]}"
printf '    ours/peer %s (goal <= 2.0, mark 1.0); CPU ours/peer %s\n' \
    "$(ratio "${wall[png-ours]}" "${wall[png-peer]}")" "$(ratio "${cpu[png-ours]}" "${cpu[png-peer]}")"
rm -rf png-in png-ours png-peer

# ---- (c) pipe and ring ----
ffmpeg -nostdin -v error -i clip.mp4 -frames:v 120 -f rawvideo -pix_fmt bgra frames.bgra
# 1200 frames: ten times the 120, so that Wine's start weighs little.
ten_times() { for _ in 1 2 3 4 5 6 7 8 9 10; do cat frames.bgra; done; }
raw_pipe() { ten_times | cat >/dev/null; }
through_preview() {
    ten_times |
        wine "$bin/preview.exe" "$bin/Oskeret.prm" --set interval=1 --input - --size 1920x1080 --rate 30 --out - |
        cat >/dev/null
}
# The rings as render-video makes them (its own Ring and Bell), fed and
# drained at memory speed: each slot is filled once, then the driver only
# counts frames in and takes them out, so the time is preview.exe's, which
# copies every frame out of its input slot and into its output slot.
# usage: ring_driver LAUNCHER FILTER WxH FRAMES [preview options]
ring_driver='
import os, subprocess, sys, threading
launcher, filter_path, size, count, *options = sys.argv[1:]
count, (width, height) = int(count), (int(n) for n in size.split("x"))
sys.path.insert(0, launcher)  # the launcher is a zip of its modules
from render_video import hosts, ring as R
wine = hosts.find_wine(os.path.dirname(launcher))
rings = [R.Ring("/dev/shm", tag, width, height, str) for tag in ("in", "out")]
frames = open("frames.bgra", "rb")
for view in rings[0].views:
    frames.readinto(view)
preview = subprocess.Popen(["wine", wine.preview, hosts.windows_path(filter_path), "--rate", "30",
                            "--input", "ring:" + hosts.windows_path(rings[0].path),
                            "--out", "ring:" + hosts.windows_path(rings[1].path), *options],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=wine.environment)
bell = R.Bell(preview.stdin.fileno(), preview.stdout.fileno())
threading.Thread(target=lambda: (preview.wait(), bell.stop()), daemon=True).start()
def feed(ring=rings[0]):
    for n in range(count):
        bell.wait(lambda: ((n - ring.word(R.W_TAKEN)) & R.MASK) < ring.slots)
        ring.set_word(R.W_WRITTEN, n + 1)
        bell.ring()
    ring.set_word(R.W_ENDED, 1)
    bell.ring()
def drain(ring=rings[1]):
    for n in range(count):
        if not bell.wait(lambda: ring.word(R.W_WRITTEN) != (n & R.MASK)):
            sys.exit("preview.exe stopped after %d frames" % n)
        ring.set_word(R.W_TAKEN, n + 1)
        bell.ring()
movers = [threading.Thread(target=feed, daemon=True), threading.Thread(target=drain)]
try:
    for mover in movers:
        mover.start()
    movers[1].join()
    code = preview.wait()
finally:
    for ring in rings:
        ring.unlink()
sys.exit(code)
'
through_rings() { python3 -c "$ring_driver" "$bin/render-video" "$bin/Oskeret.prm" 1920x1080 1200 --set interval=1; }
# One thread's memcpy of 256 MB blocks, best of five.
memcpy_rate=$(python3 -c '
import time
a, b, best = bytearray(1 << 28), bytearray(1 << 28), 0
for _ in range(5):
    start = time.perf_counter()
    b[:] = a
    best = max(best, (1 << 28) / (time.perf_counter() - start) / 1e9)
print("%.1f" % best)')
measure raw-pipe raw_pipe
measure pipe-ours through_preview
measure ring-ours through_rings
fps() { awk -v t="$1" 'BEGIN { printf "%.1f", 1200 / t }'; }
gigabytes() { awk -v t="$1" 'BEGIN { printf "%.2f", 1200 * 1920 * 1080 * 4 / t / 1e9 }'; }
printf '(c) 1200 frames 1920x1080, Oskeret with every frame a hold point (Wine'"'"'s start included)\n'
printf '    raw pipe (cat | cat)                  %6s fps\n' "$(fps "${wall[raw-pipe]}")"
printf '    preview.exe pipe to pipe (BGRA)       %6s fps (%s s CPU)\n' "$(fps "${wall[pipe-ours]}")" "${cpu[pipe-ours]}"
printf '    preview.exe ring to ring (RGBA)       %6s fps (%s s CPU), %s GB/s of frames each way\n' \
    "$(fps "${wall[ring-ours]}")" "${cpu[ring-ours]}" "$(gigabytes "${wall[ring-ours]}")"
printf '    memcpy, one thread                    %6s GB/s\n' "$memcpy_rate"
printf '    pipe/raw %s, ring/pipe %s (goal >= 3)\n' "$(ratio "${wall[raw-pipe]}" "${wall[pipe-ours]}")" \
    "$(ratio "${wall[pipe-ours]}" "${wall[ring-ours]}")"
rm -f frames.bgra

# ---- (d) native ----
export FREI0R_PATH="$root/build/native/frei0r-1:$root/build/native/bench"
native() { ffmpeg -nostdin -v error -y -i clip.mp4 -vf "$1" "${encode[@]}" native.mp4; }
# Field values as frei0r takes them: value / maximum (interval 1 of 65535, count 4 of 255).
measure native-tmix native tmix=frames=5
measure native-floor native frei0r=floorcopy
measure native-lindqvar native "frei0r=lindqvar:0.0000152590|0.0156863"
measure native-fps native fps=30/8,fps=30
measure native-oskeret native frei0r=oskeret  # interval 8
printf '(d) 300 frames 1920x1080 H.264 -> H.264 (libx264 veryfast, CRF 18), native frei0r plug-ins in ffmpeg\n'
printf '    peer  tmix=frames=5             %6s s wall %7s s CPU\n' "${wall[native-tmix]}" "${cpu[native-tmix]}"
printf '    floor frei0r copying filter     %6s s wall %7s s CPU\n' "${wall[native-floor]}" "${cpu[native-floor]}"
printf '    ours  frei0r=lindqvar 1, 4      %6s s wall %7s s CPU\n' "${wall[native-lindqvar]}" "${cpu[native-lindqvar]}"
printf '    peer  fps=30/8,fps=30           %6s s wall %7s s CPU\n' "${wall[native-fps]}" "${cpu[native-fps]}"
printf '    ours  frei0r=oskeret 8          %6s s wall %7s s CPU\n' "${wall[native-oskeret]}" "${cpu[native-oskeret]}"
printf '    lindqvar/floor %s (goal <= 1.1), lindqvar/tmix %s (goal <= 1.3, mark 1.0), floor/tmix %s\n' \
    "$(ratio "${wall[native-lindqvar]}" "${wall[native-floor]}")" \
    "$(ratio "${wall[native-lindqvar]}" "${wall[native-tmix]}")" "$(ratio "${wall[native-floor]}" "${wall[native-tmix]}")"
printf '    oskeret/floor %s (goal <= 1.1), oskeret/fps %s\n' \
    "$(ratio "${wall[native-oskeret]}" "${wall[native-floor]}")" "$(ratio "${wall[native-oskeret]}" "${wall[native-fps]}")"
rm -f native.mp4

# ---- (e) a long reach ----
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x180:rate=30:duration=50 -c:v libx264 -preset veryfast \
    -pix_fmt yuv420p reach.mp4
reach() { "$bin/render-video" "$1" reach.mp4 "reach-$2.mp4" -y --set interval=4 --set count=255 -- -preset veryfast; }
measure reach-prm reach "$bin/Lindqvar.prm" prm
measure reach-name reach lindqvar name
fps1500() { awk -v t="$1" 'BEGIN { printf "%.1f", 1500 / t }'; }
printf '(e) 1500 frames 320x180 H.264 -> H.264, Lindqvar interval 4, count 255 (1020 frames back)\n'
printf '    render-video Lindqvar.prm      %6s fps (%s s wall, %s s CPU)\n' "$(fps1500 "${wall[reach-prm]}")" \
    "${wall[reach-prm]}" "${cpu[reach-prm]}"
printf '    render-video lindqvar          %6s fps (%s s wall, %s s CPU)\n' "$(fps1500 "${wall[reach-name]}")" \
    "${wall[reach-name]}" "${cpu[reach-name]}"
printf '    by name/.prm frame rate %s (goal >= 5)\n' "$(ratio "${wall[reach-prm]}" "${wall[reach-name]}")"
rm -f reach.mp4 reach-prm.mp4 reach-name.mp4

# ---- (f) MLT ----
# MLT reads one module folder: Debian's modules and the build's, side by side.
mkdir "$work/mlt-7"
ln -s /usr/lib/x86_64-linux-gnu/mlt-7/*.so "$root"/build/native/mlt/lib/mlt-7/*.so "$work/mlt-7/"
melt_encode=(-consumer avformat:melt.mp4 vcodec=libx264 preset=veryfast crf=18 an=1)
# in_melt THREADS ARGS...: four as the editors render, or one.
in_melt() {
    local threads=$1
    shift
    MLT_REPOSITORY="$work/mlt-7" melt -quiet "$@" "${melt_encode[@]}" real_time=$((threads > 1 ? -threads : 1))
}
declare -A melt_services=(
    [none]="-chain clip.mp4"
    [producer]="clip.mp4"  # no chain: on four threads melt runs a chain with no link slower
    [handing-on]="-chain clip.mp4 -link oskeret interval=1"  # a link that keeps nothing: the picture of no filter
    [lindqvar]="-chain clip.mp4 -link lindqvar interval=1 count=4"
    [oskeret]="-chain clip.mp4 -link oskeret"  # interval 8
    [lindqvar-filter]="-chain clip.mp4 -attach lindqvar interval=1 count=4"
    [oskeret-filter]="-chain clip.mp4 -attach oskeret"
    [frei0r]="-chain clip.mp4 -attach frei0r.lindqvar interval=0.0000152590 count=0.0156863"
)
melt_runs=(4:none 4:producer 4:handing-on 4:lindqvar 4:oskeret 4:lindqvar-filter 4:oskeret-filter 4:frei0r
    1:none 1:handing-on 1:lindqvar 1:oskeret)
# Single runs on four threads move by a third: five rounds, the commands in
# turn in each, and each figure the median of its five.
rounds=5
for round in $(seq $rounds); do
    for run in "${melt_runs[@]}"; do
        read -ra services <<<"${melt_services[${run#*:}]}"
        measure "melt$run-$round" in_melt "${run%%:*}" "${services[@]}"
    done
done
# median FIGURES NAME: the median of NAME-1 … NAME-$rounds in the array FIGURES.
median() {
    local -n figures=$1
    for round in $(seq $rounds); do echo "${figures[$2-$round]}"; done | sort -g | sed -n "$(((rounds + 1) / 2))p"
}
for run in "${melt_runs[@]}"; do
    wall[melt$run]=$(median wall "melt$run")
    cpu[melt$run]=$(median cpu "melt$run")
done
melt_row() { printf '    %-34s %6s s wall %7s s CPU\n' "$1" "${wall[melt$2]}" "${cpu[melt$2]}"; }
to_none() { ratio "${wall[melt$1]}" "${wall[melt${1%%:*}:none]}"; }
printf '(f) 300 frames 1920x1080 H.264 -> H.264 (libx264 veryfast, CRF 18) in melt, medians of five rounds\n'
printf '    on four threads (real_time=-4), as the editors render:\n'
melt_row "floor melt, no filter" 4:none
melt_row "floor melt, no filter nor chain" 4:producer
melt_row "floor -link oskeret 1 (hands on)" 4:handing-on
melt_row "ours  -link lindqvar 1, 4" 4:lindqvar
melt_row "ours  -link oskeret 8" 4:oskeret
melt_row "ours  -attach lindqvar 1, 4" 4:lindqvar-filter
melt_row "ours  -attach oskeret 8" 4:oskeret-filter
melt_row "ours  frei0r.lindqvar 1, 4" 4:frei0r
printf '    on one thread (real_time=1):\n'
melt_row "floor melt, no filter" 1:none
melt_row "floor -link oskeret 1 (hands on)" 1:handing-on
melt_row "ours  -link lindqvar 1, 4" 1:lindqvar
melt_row "ours  -link oskeret 8" 1:oskeret
printf '    link on four threads: lindqvar/melt %s (goal <= 1.3, mark 1.1), oskeret/melt %s (goal <= 1.1)\n' \
    "$(to_none 4:lindqvar)" "$(to_none 4:oskeret)"
printf '    link on one thread:   lindqvar/melt %s (goal <= 1.3, mark 1.1), oskeret/melt %s (goal <= 1.1)\n' \
    "$(to_none 1:lindqvar)" "$(to_none 1:oskeret)"
printf '    four threads against no chain: lindqvar %s, oskeret %s\n' \
    "$(ratio "${wall[melt4:lindqvar]}" "${wall[melt4:producer]}")" "$(ratio "${wall[melt4:oskeret]}" "${wall[melt4:producer]}")"
printf '    handing on/melt %s on four threads, %s on one; filter: lindqvar/melt %s, oskeret/melt %s; frei0r/melt %s\n' \
    "$(to_none 4:handing-on)" "$(to_none 1:handing-on)" "$(to_none 4:lindqvar-filter)" \
    "$(to_none 4:oskeret-filter)" "$(to_none 4:frei0r)"
rm -f melt.mp4 clip.mp4
