#!/usr/bin/env bash
# Builds, then times the filters against memcpy (not a test: figures only).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/bootstrap.sh"
"$root/scripts/build.sh" >/dev/null
WINEPREFIX="$root/build/wineprefix" WINEDEBUG=-all wine "$root/build/bin/benchmark.exe" "$@"
