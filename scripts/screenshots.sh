#!/usr/bin/env bash
# Photographs the libraries' dialogs and the preview's viewer under Wine and
# Xvfb, in Japanese, into docs/images/. Installs what is missing and builds first; given a build
# directory, uses that build as it stands instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -gt 0 ]; then
    build=$(cd "$1" && pwd)
else
    "$root/scripts/bootstrap.sh"
    "$root/scripts/build.sh"
    build=$root/build
fi
xvfb-run -a "$root/scripts/wine-prefix.sh" "$build/wineprefix"
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all LC_ALL=ja_JP.UTF-8

# dialog, library, picture
shots=(
    "about Lindqvar.prm about-lindqvar.png"
    "about Oskeret.prm about-oskeret.png"
    "settings Lindqvar.prm settings-lindqvar.png"
    "settings Oskeret.prm settings-oskeret.png"
    "viewer Lindqvar.prm viewer.png"
    "split Lindqvar.prm viewer-split.png"
    "fit Lindqvar.prm viewer-fit.png"
)
mkdir -p "$root/docs/images"
cd "$root/docs/images"
for shot in "${shots[@]}"; do
    read -r dialog library picture <<<"$shot"
    xvfb-run -a -s '-screen 0 1280x1024x24' wine "$build/bin/screenshot.exe" "$dialog" "$library" "$picture"
    echo "docs/images/$picture"
done
