#!/usr/bin/env bash
# Shows both links of the MLT module in Shotcut, in Japanese under Xvfb, and
# photographs each: found by the filter search and applied to a clip, its
# sliders with their keyframe buttons beside the player's picture, into
# docs/images/shotcut-NAME.png. Shotcut reads its filter panels only from
# share/shotcut/qml/filters beside its program, so it runs from a copy of
# the program in a tree of links to its own files and the build's panels,
# with a home of its own and the build's module (nothing is installed for
# it). Fails when Shotcut does not read a panel. Installs Shotcut and xdotool
# when missing (not needed by anything else), and builds first; given a build
# directory, uses that build as it stands.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" != --shoot ]; then
    "$root/scripts/bootstrap.sh" shotcut xdotool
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
shotcut_group=""
cleanup() {
    [ -z "$shotcut_group" ] || kill -- "-$shotcut_group" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

grab() { ffmpeg -v error -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 -y "$1"; }

# Where Shotcut 22.12 puts things in a 1280x1024 screen.
filters_tab="141 398"; add_filter="21 370"; first_found="125 194"; dock_and_player="940:320:0:80"

# A white square crossing a dark picture: a trail shows as fainter squares behind it.
ffmpeg -v error -f lavfi -i "color=c=0x202020:s=1920x1080:r=25:d=4[bg];color=c=white:s=200x200:r=25[box];[bg][box]overlay=x='mod(t*600,1920)':y=400:shortest=1" \
    -c:v libx264 -pix_fmt yuv420p "$work/clip.mp4"

# Shotcut's files, with the build's panels among its own.
tree="$work/shotcut"
mkdir -p "$tree/bin" "$tree/share/shotcut/qml/filters" "$work/mlt-7"
cp /usr/bin/shotcut "$tree/bin/"
for entry in /usr/share/shotcut/*; do [ "${entry##*/}" = qml ] || ln -s "$entry" "$tree/share/shotcut/"; done
for entry in /usr/share/shotcut/qml/*; do [ "${entry##*/}" = filters ] || ln -s "$entry" "$tree/share/shotcut/qml/"; done
ln -s /usr/share/shotcut/qml/filters/* "$build"/native/mlt/share/shotcut/qml/filters/* "$tree/share/shotcut/qml/filters/"
# MLT reads one module folder: Debian's modules and the build's, side by side.
ln -s /usr/lib/x86_64-linux-gnu/mlt-7/*.so "$build"/native/mlt/lib/mlt-7/*.so "$work/mlt-7/"

status=0
shoot() {  # link, what to search for, picture
    local name=$1 search=$2 picture=$3 home="$work/$1"
    mkdir -p "$home/home" "$home/config" "$home/data" "$home/tmp"
    chmod 700 "$home/tmp"
    HOME="$home/home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/tmp" \
        TMPDIR="$home/tmp" MLT_REPOSITORY="$work/mlt-7" LC_ALL=ja_JP.UTF-8 LANG=ja_JP.UTF-8 QT_QPA_PLATFORM=xcb \
        setsid dbus-run-session -- "$tree/bin/shotcut" --noupgrade "$work/clip.mp4" >"$home/shotcut.log" 2>&1 &
    shotcut_group=$!
    for _ in $(seq 60); do
        xdotool search --name 'Shotcut' >/dev/null 2>&1 && break
        sleep 1
    done
    sleep 12  # the filters' metadata and the clip load after the window shows

    xdotool mousemove $filters_tab click 1; sleep 2
    xdotool mousemove $add_filter click 1; sleep 2
    xdotool type --delay 60 "$search"; sleep 2
    xdotool mousemove $first_found click 1; sleep 3
    grab "$work/$name-screen.png"
    kill -- "-$shotcut_group" 2>/dev/null || true
    wait "$shotcut_group" 2>/dev/null || true
    shotcut_group=""
    if ! grep -q "reading filter metadata \"$name\"" "$home/shotcut.log"; then
        echo "Shotcut did not read the panel of $name"
        status=1
    fi

    ffmpeg -v error -i "$work/$name-screen.png" -vf "crop=$dock_and_player" -y "$root/docs/images/$picture.part.png"
    mv "$root/docs/images/$picture.part.png" "$root/docs/images/$picture"
    echo "docs/images/$picture"
}

mkdir -p "$root/docs/images"
shoot lindqvar Lindqvar shotcut-lindqvar.png
shoot oskeret Oskeret shotcut-oskeret.png
exit $status
