#!/usr/bin/env bash
# Ctrl-C as a terminal delivers it (SIGINT to the program) in the middle of a
# run: preview.exe must exit 130 with its one line, and the folder must hold
# exactly what it held before, file by file.
#   preview_interrupt.sh BIN_DIR
set -euo pipefail
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/kept"
echo mine > "$work/kept/notes.txt"
state() { (cd "$work" && find . -path ./stderr -prune -o -type f -print0 | sort -z | xargs -0 -r sha1sum; find . -type d | sort); }
before=$(state)
wine "$bin/preview.exe" "$bin/Lindqvar.prm" --frames 400 --size 640x360 --out "$work/out" 2> "$work/stderr" > /dev/null &
run=$!
for _ in $(seq 600); do
    compgen -G "$work/.out.preview-*.tmp/0003.png" > /dev/null && break
    sleep 0.05
done
kill -INT "$run"
code=0
wait "$run" || code=$?
after=$(state)
errors=$(cat "$work/stderr")
rm -f "$work/stderr"
[ "$code" -eq 130 ] || { echo "exit code $code, expected 130; stderr: $errors"; exit 1; }
[ "$errors" = "preview: interrupted: nothing written" ] || { echo "stderr: $errors"; exit 1; }
[ "$before" = "$(state)" ] || { echo "folder changed:"; diff <(echo "$before") <(state) || true; exit 1; }
echo "interrupted run: exit 130, one line, folder as before"
