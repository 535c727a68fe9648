#!/usr/bin/env bash
# Installs what is missing, builds, and shows the filters at work.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/bootstrap.sh"
"$root/scripts/build.sh"
export WINEPREFIX="$root/build/wineprefix" WINEDEBUG=-all
wine "$root/build/bin/demo.exe"
