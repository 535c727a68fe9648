#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under Wine and Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/bootstrap.sh"
"$root/scripts/build.sh"
cd "$root/build"
LC_ALL=ja_JP.UTF-8 xvfb-run -a -s '-screen 0 1280x1024x24' ctest --output-on-failure -j "$(nproc)"
