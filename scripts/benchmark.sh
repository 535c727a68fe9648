#!/usr/bin/env bash
# Builds, then times the filters against memcpy, and the OpenFX bundle against
# the frei0r plug-ins (not a test: figures only).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/bootstrap.sh"
"$root/scripts/build.sh" >/dev/null
WINEPREFIX="$root/build/wineprefix" WINEDEBUG=-all wine "$root/build/bin/benchmark.exe" "$@"
# The preview's figures; its setup opens the settings dialogs, so it needs a display.
display=()
[ -n "${DISPLAY:-}" ] || display=(xvfb-run -a)
WINEPREFIX="$root/build/wineprefix" wineserver -w  # a session begun without the display would not show dialogs
echo
WINEPREFIX="$root/build/wineprefix" WINEDEBUG=-all "${display[@]}" wine "$root/build/bin/preview_benchmark.exe" "$@"

# Real footage side by side with ffmpeg: video in and out, PNG frames, and
# preview.exe from pipe to pipe (a run on a display of its own, as above).
WINEPREFIX="$root/build/wineprefix" wineserver -w
echo
"${display[@]}" bash "$root/scripts/benchmark-video.sh"

# The OpenFX bundle's cost a frame at 1080p, 8-bit and float, against the frei0r plug-in's.
echo
"$root/build/native/ofx_benchmark" "$root/build/native/ofx" "$root/build/native/frei0r-1"

# OBS: the async filter against libobs's copy of a 1080p I420 frame, and the
# GPU filter's share of the graphics thread's frame, headless on software GL.
echo
LIBGL_ALWAYS_SOFTWARE=1 "${display[@]}" "$root/build/native/obs_driver" "$root/build/native/obs/lindqvar-oskeret" --benchmark

# render-video pinned to 3 and 6 cores against tmix, in 8 and 10 bits.
WINEPREFIX="$root/build/wineprefix" wineserver -w
echo
"${display[@]}" bash "$root/scripts/benchmark-cores.sh"
