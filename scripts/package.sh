#!/usr/bin/env bash
# Builds what ships into build/ and packs it into dist/: the Windows zip
# (<name>-<version>-win32.zip), the Linux archive (…-linux-x86_64.tar.gz) and
# the Debian package (<package>_<version>_amd64.deb).
# SOURCE_DATE_EPOCH, when set, gives the files' times; else the release date
# of the newest CHANGELOG.md entry does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/bootstrap.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target dist
