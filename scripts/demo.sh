#!/usr/bin/env bash
# Installs what is missing, builds, and shows the filters at work: the built-in
# clip through both filters, with their defaults and with one telling setting
# each, as PNG frames and a contact sheet per run under build/preview/, and a
# short video with sound through render-video.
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

echo
echo "Contact sheets:"
for sheet in "$out"/*/sheet.png; do
    echo "  $sheet"
done
echo "A video through Lindqvar (count 8), with its sound:"
echo "  $out/clip-trail.mp4"
