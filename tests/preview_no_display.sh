#!/usr/bin/env bash
# preview.exe with no display at all. Under Wine the display belongs to the
# prefix's wineserver, whose desktop opened on the DISPLAY of whoever started
# it: removing DISPLAY from one program's environment takes nothing away while
# other programs keep the build's server alive. So the runs here go to a copy
# of the prefix (a prefix of its own has a server and desktop of its own),
# started without DISPLAY and without WAYLAND_DISPLAY.
#
# Each row: the arguments, the exit code, stderr exactly, and the files the run
# adds to its folder; every file that was there must stay as it was.
#   preview_no_display.sh BIN_DIR SOURCE_PREFIX
set -euo pipefail
bin=$1 source_prefix=$2
[ -f "$source_prefix/.ready" ] || { echo "no Wine prefix at $source_prefix (run scripts/wine-prefix.sh)"; exit 1; }

# A run that waits longer than this is waiting on a dialog that found a display.
limit=30

work=$(mktemp -d)
prefix=$work/prefix
cleanup() {
    WINEPREFIX=$prefix wineserver -k 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cp -a "$source_prefix" "$prefix"
folder=$work/folder
mkdir "$folder"
echo mine > "$folder/notes.txt"

# name | arguments (OUT is the output folder) | exit | stderr | what the run adds below the folder
rows=(
"default run|--frames 3 --size 64x48 --out OUT|0|preview: warning: no display: setup ran without its dialog; the filter's defaults are used|out out/.preview-run out/0000.png out/0001.png out/0002.png out/sheet.png"
"--dialog|--dialog --frames 3 --size 64x48 --out OUT|1|preview: --dialog needs a display (run under xvfb-run or a desktop)|"
"--dialog with --set|--dialog --set interval=3 --frames 3 --size 64x48 --out OUT|1|preview: --dialog needs a display (run under xvfb-run or a desktop)|"
"--view|--view --frames 3 --size 64x48 --out OUT|1|preview: --view needs a display (run under xvfb-run or a desktop)|"
)

# Every file below the folder with its bytes' hash; every path below it.
hashes() { (cd "$folder" && find . -type f -printf '%P\0' | xargs -0 -r sha1sum | LC_ALL=C sort); }
paths() { (cd "$folder" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort); }

failed=0
for row in "${rows[@]}"; do
    IFS='|' read -r name arguments code message added <<< "$row"
    rm -rf "$folder/out"
    before_hashes=$(hashes)
    before_paths=$(paths)
    read -r -a args <<< "${arguments//OUT/$folder/out}"
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$prefix" WINEDEBUG=-all \
        timeout -k 5 "$limit" wine "$bin/preview.exe" "$bin/Oskeret.prm" "${args[@]}" \
        > "$work/stdout" 2> "$work/stderr" || status=$?
    errors=$(cat "$work/stderr")
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        echo "$name: still running after $limit s; a display reached it and a dialog is waiting? stderr: $errors"
        failed=1
        continue
    fi
    [ "$status" -eq "$code" ] || { echo "$name: exit code $status, expected $code; stderr: $errors"; failed=1; }
    [ "$errors" = "$message" ] || { echo "$name: stderr:"; echo "$errors"; echo "expected:"; echo "$message"; failed=1; }
    # The files that were there keep their bytes, and the run adds just its own.
    gone=$(LC_ALL=C comm -23 <(echo "$before_hashes") <(hashes))
    [ -z "$gone" ] || { echo "$name: changed or removed:"; echo "$gone"; failed=1; }
    new=$(LC_ALL=C comm -13 <(echo "$before_paths") <(paths) | tr '\n' ' ' | sed 's/ $//')
    [ "$new" = "$added" ] || { echo "$name: added '$new', expected '$added'"; failed=1; }
done
[ "$failed" -eq 0 ] || exit 1
echo "without a display: every run gave its exit code and its one line, and added only its own files"
