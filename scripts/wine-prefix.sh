#!/usr/bin/env bash
# Makes the build's private Wine prefix once: a fresh 32-bit-capable prefix
# whose X11 driver opens windows unmanaged, as Xvfb has no window manager.
set -euo pipefail
prefix=${1:?usage: wine-prefix.sh PREFIX}
# Wine takes only an absolute prefix.
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
# 32-bit, as the editor is, also where wine64 is installed (for the 64-bit
# frei0r DLLs' tests), which would otherwise make a new prefix 64-bit.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win32
if [ ! -f "$prefix/.ready" ]; then
    mkdir -p "$prefix"
    wineboot -i >/dev/null 2>&1 || true
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver -w
    touch "$prefix/.ready"
fi
# The dialogs ask for "MS UI Gothic", which Wine does not have. IPA P Gothic,
# proportional like it, stands in; Wine's font links then give the captions
# their Japanese glyphs too.
if [ ! -f "$prefix/.japanese-font" ]; then
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS UI Gothic' /d 'IPAPGothic' /f >/dev/null 2>&1
    wineserver -w
    touch "$prefix/.japanese-font"
fi
# Wine draws the caption's close box with Marlett, which a new prefix lacks.
fonts="$prefix/drive_c/windows/Fonts"
if [ ! -f "$fonts/marlett.ttf" ] && [ -f /usr/share/wine/fonts/marlett.ttf ]; then
    mkdir -p "$fonts"
    cp /usr/share/wine/fonts/marlett.ttf "$fonts/"
fi
# A test that faults should print Wine's backtrace and end, not wait on the
# crash dialog until ctest gives up on it.
if [ ! -f "$prefix/.no-crash-dialog" ]; then
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    wineserver -w
    touch "$prefix/.no-crash-dialog"
fi
