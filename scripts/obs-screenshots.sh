#!/usr/bin/env bash
# Photographs Lindqvar's properties in OBS Studio, in Japanese and in
# English, under Xvfb: OBS in a home of its own with the build's module, the
# filters dialog opened through obs-websocket (tests/obs/obs_studio.py), the
# dialog's window saved as FOLDER/obs-lindqvar-properties-{ja,en}.png, and
# the GPU filter's as FOLDER/obs-lindqvar-gpu-properties-{ja,en}.png
# (docs/images by default). Installs xdotool when missing, and builds first;
# given a build directory, uses that build as it stands.
#   obs-screenshots.sh [BUILD [FOLDER]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/bootstrap.sh" xdotool
if [ $# -gt 0 ]; then
    build=$(cd "$1" && pwd)
else
    "$root/scripts/build.sh"
    build=$root/build
fi
folder=${2:-$root/docs/images}
exec xvfb-run -a -s '-screen 0 1280x1024x24' python3 "$root/tests/obs/obs_studio.py" screenshots "$build/native" "$folder"
