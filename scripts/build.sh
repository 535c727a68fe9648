#!/usr/bin/env bash
# Configures and builds everything into build/, and readies its Wine prefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j "$(nproc)"
xvfb-run -a "$root/scripts/wine-prefix.sh" "$root/build/wineprefix"
