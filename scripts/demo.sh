#!/usr/bin/env bash
# Installs what is missing, builds, and shows the filters at work: the built-in
# clip through both filters, with their defaults and with one telling setting
# each, as PNG frames and a contact sheet per run under build/preview/, a
# short video with sound through render-video, and the same video through the
# native plug-ins in ffmpeg and melt, and a moving ball in GStreamer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="$root/build/wineprefix" WINEDEBUG=-all

if [ "${1:-}" != --render ]; then
    "$root/scripts/bootstrap.sh"
    "$root/scripts/build.sh"
    # Setup opens each filter's settings dialog (answered unseen), so Wine needs
    # a display: one for all runs, and a Wine session started on it.
    wineserver -w
    if [ -n "${DISPLAY:-}" ]; then
        exec bash "$0" --render
    fi
    exec xvfb-run -a bash "$0" --render
fi

# The filters' dialogs are Japanese: Wine shows them whole only under a Japanese locale.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-C}}}" in
ja_JP*) ;;
*)
    japanese=$(locale -a 2>/dev/null | grep -i -m1 -x 'ja_JP\.utf-\?8' || true)
    if [ -n "$japanese" ]; then
        export LC_ALL=$japanese
    else
        echo "demo: warning: the filters' dialogs are Japanese, which Wine shows as '?' without a Japanese locale;" \
            "install one with: sudo sed -i 's/^# *ja_JP.UTF-8/ja_JP.UTF-8/' /etc/locale.gen && sudo locale-gen" >&2
    fi
    ;;
esac

out="$root/build/preview"
preview() {
    local name=$1 filter=$2
    shift 2
    wine "$root/build/bin/preview.exe" "$root/build/bin/$filter" --frames 32 --out "Z:$out/$name" "$@"
}
preview lindqvar-defaults Lindqvar.prm
preview lindqvar-count12-interval2 Lindqvar.prm --set count=12 --set interval=2
preview oskeret-defaults Oskeret.prm
preview oskeret-interval4-fields Oskeret.prm --set interval=4 --fields

# A video with sound through the launcher: a three-second test clip, then its trail.
clip="$out/clip.mp4"
if [ ! -f "$clip" ]; then
    ffmpeg -v error -f lavfi -i testsrc2=s=640x360:r=30000/1001 -f lavfi -i sine=frequency=440 -t 3 \
        -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest -f mp4 "$clip.part"
    mv "$clip.part" "$clip"
fi
"$root/build/bin/render-video" "$root/build/bin/Lindqvar.prm" "$clip" "$out/clip-trail.mp4" -y --set count=8
wineserver -w

# The native plug-ins, with no Wine: each host finds them through FREI0R_PATH,
# and takes each field as its value / its maximum (interval 1 is 1/65535,
# count 8 is 8/255, interval 4 is 4/65535).
export FREI0R_PATH="$root/build/native/frei0r-1"
native() {  # log name, command...
    local log="$out/$1.log"
    shift
    "$@" >"$log" 2>&1 || { echo "$1 failed; see $log" >&2; exit 1; }
}
native ffmpeg ffmpeg -v error -y -i "$clip" -vf "frei0r=lindqvar:0.0000152590|0.0313725" -c:a copy \
    "$out/clip-lindqvar-ffmpeg.mp4"
native melt melt -silent "$clip" -filter frei0r.oskeret interval=0.0000610361 \
    -consumer "avformat:$out/clip-oskeret-melt.mp4" vcodec=libx264 acodec=aac real_time=0
native gstreamer gst-launch-1.0 -q videotestsrc pattern=ball num-buffers=90 ! \
    video/x-raw,width=640,height=360,framerate=30/1 ! videoconvert ! \
    frei0r-filter-lindqvar interval=0.0000152590 count=0.0313725 ! videoconvert ! \
    openh264enc ! h264parse ! mp4mux ! filesink location="$out/ball-lindqvar-gstreamer.mp4"

echo
echo "Contact sheets:"
for sheet in "$out"/*/sheet.png; do
    echo "  $sheet"
done
echo "A video through Lindqvar (count 8), with its sound:"
echo "  $out/clip-trail.mp4"
echo "The same video through the native plug-ins, Lindqvar (interval 1, count 8) in ffmpeg and Oskeret (interval 4) in melt:"
echo "  $out/clip-lindqvar-ffmpeg.mp4"
echo "  $out/clip-oskeret-melt.mp4"
echo "A moving ball through Lindqvar (interval 1, count 8) in GStreamer:"
echo "  $out/ball-lindqvar-gstreamer.mp4"
