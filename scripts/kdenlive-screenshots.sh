#!/usr/bin/env bash
# Shows both filters of the MLT module in Kdenlive, in Japanese under Xvfb,
# and photographs each: found in the effect list, and applied to a clip with
# its sliders in the field's units, into docs/images/kdenlive-NAME.png. Kdenlive
# is started with a home, settings and temporary folder of its own, from the
# build's module and effect descriptions (nothing is installed for it).
# Installs Kdenlive and xdotool when missing (not needed by anything else),
# and builds first; given a build directory, uses that build as it stands.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" != --shoot ]; then
    # Kdenlive and xdotool only here: nothing else needs them.
    "$root/scripts/bootstrap.sh" kdenlive xdotool
    if [ $# -gt 0 ]; then
        build=$(cd "$1" && pwd)
    else
        "$root/scripts/build.sh"
        build=$root/build
    fi
    exec xvfb-run -a -s '-screen 0 1280x1024x24' bash "$0" --shoot "$build"
fi

build=$2
work=$(mktemp -d)
kdenlive_group=""
cleanup() {
    [ -z "$kdenlive_group" ] || kill -- "-$kdenlive_group" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

grab() { ffmpeg -v error -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 -y "$1"; }

# Where Kdenlive 22.12 puts things in a 1280x1024 screen, its window at 0,0.
bin_tab="35 469"; effects_tab="167 469"; search_field="157 73"
bin_clip="63 108"; track_v1="209 705"; clip_on_track="240 705"; first_effect="120 111"; stack_tab="859 807"
ruler_mid_clip="233 569"; project_monitor="380:214:685:107"  # the monitor's picture: w:h:x:y

# A white square crossing a dark picture: a trail shows as fainter squares behind it.
ffmpeg -v error -f lavfi -i "color=c=0x202020:s=1920x1080:r=25:d=4[bg];color=c=white:s=200x200:r=25[box];[bg][box]overlay=x='mod(t*600,1920)':y=400:shortest=1" \
    -c:v libx264 -pix_fmt yuv420p "$work/clip.mp4"

# MLT reads one module folder: Debian's modules and the build's, side by side.
mkdir "$work/mlt-7"
ln -s /usr/lib/x86_64-linux-gnu/mlt-7/*.so "$build"/native/mlt/lib/mlt-7/*.so "$work/mlt-7/"

shoot() {  # plug-in, what to search for, picture
    local name=$1 search=$2 picture=$3 home="$work/$1"
    mkdir -p "$home/data/kdenlive/effects" "$home/home" "$home/config" "$home/tmp"
    chmod 700 "$home/tmp"
    cp "$build/native/mlt/share/kdenlive/effects/$name.xml" "$home/data/kdenlive/effects/"
    HOME="$home/home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
        XDG_RUNTIME_DIR="$home/tmp" TMPDIR="$home/tmp" MLT_REPOSITORY="$work/mlt-7" \
        LC_ALL=ja_JP.UTF-8 LANG=ja_JP.UTF-8 QT_QPA_PLATFORM=xcb \
        setsid dbus-run-session -- kdenlive -i "$work/clip.mp4" >"$home/kdenlive.log" 2>&1 &
    kdenlive_group=$!
    for _ in $(seq 60); do
        xdotool search --name 'Kdenlive$' >/dev/null 2>&1 && break
        sleep 1
    done
    sleep 15  # the effect list and the clip's thumbnails load after the window shows

    # The clip from the bin onto track V1, selected; the effect found and applied to it.
    xdotool mousemove $bin_tab click 1; sleep 1
    read -r x y <<<"$bin_clip"
    read -r tx ty <<<"$track_v1"
    xdotool mousemove "$x" "$y" mousedown 1; sleep 0.3
    for step in 1 2 3 4 5; do
        xdotool mousemove $((x + (tx - x) * step / 5)) $((y + (ty - y) * step / 5)); sleep 0.1
    done
    xdotool mouseup 1; sleep 2
    xdotool mousemove $clip_on_track click 1; sleep 1
    xdotool mousemove $effects_tab click 1; sleep 1
    xdotool mousemove $search_field click 1; sleep 0.5
    xdotool key ctrl+a type --delay 50 "$search"; sleep 2
    xdotool mousemove $first_effect click --repeat 2 1; sleep 2
    xdotool mousemove $stack_tab click 1; sleep 2
    grab "$work/$name-screen.png"
    if [ "$name" = lindqvar ]; then
        # A seek into the middle of the clip, then playing: the monitor's
        # picture while it plays must show the trail the render has there.
        xdotool mousemove $ruler_mid_clip click 1; sleep 2
        xdotool key space; sleep 1.2
        grab "$work/$name-playing-screen.png"
        xdotool key space; sleep 1
        ffmpeg -v error -i "$work/$name-playing-screen.png" -vf "crop=$project_monitor" -y "$work/$name-playing.png"
        MLT_REPOSITORY="$work/mlt-7" python3 "$root/tests/mlt/monitor_shows_trail.py" "$work/$name-playing.png" \
            "$work/clip.mp4" "$name" || status=1
        cp "$work/$name-playing.png" "$root/docs/images/kdenlive-$name-playing.part.png"
        mv "$root/docs/images/kdenlive-$name-playing.part.png" "$root/docs/images/kdenlive-$name-playing.png"
        echo "docs/images/kdenlive-$name-playing.png"
    fi
    kill -- "-$kdenlive_group" 2>/dev/null || true
    wait "$kdenlive_group" 2>/dev/null || true
    kdenlive_group=""

    # The effect list beside the effect's sliders.
    ffmpeg -v error -i "$work/$name-screen.png" -filter_complex \
        "[0]crop=320:262:0:36[list];[0]crop=390:262:677:495[stack];[list][stack]hstack" \
        -y "$root/docs/images/$picture.part.png"
    mv "$root/docs/images/$picture.part.png" "$root/docs/images/$picture"
    echo "docs/images/$picture"
}

mkdir -p "$root/docs/images"
status=0
shoot lindqvar Lindqvar kdenlive-lindqvar.png
shoot oskeret Oskeret kdenlive-oskeret.png
exit $status
