#!/usr/bin/env bash
# Runs stopped from outside in the middle. Ctrl-C as a terminal delivers it
# (SIGINT to the program): preview.exe must exit 130 with its one line, the
# folder must hold exactly what it held before, file by file, and a stream's
# spill file must be gone. kill -TERM, which under Wine ends the program before
# it can act: the output is untouched, and the next run into the same output
# removes the hidden folder the killed one left.
#   preview_interrupt.sh BIN_DIR
set -euo pipefail
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/kept" "$work/temp"
echo mine > "$work/kept/notes.txt"
state() { (cd "$work" && find . -path ./stderr -prune -o -type f -print0 | sort -z | xargs -0 -r sha1sum; find . -type d | sort); }
failed=0
fail() { echo "$1"; failed=1; }

# Waits until a file matching the pattern exists; false after 30 s.
await() {
    for _ in $(seq 600); do
        compgen -G "$1" > /dev/null && return 0
        sleep 0.05
    done
    return 1
}

# Ctrl-C while frames are written into a folder.
before=$(state)
wine "$bin/preview.exe" "$bin/Lindqvar.prm" --frames 400 --size 640x360 --out "$work/out" 2> "$work/stderr" > /dev/null &
run=$!
await "$work/.out.preview-*.tmp/0003.png" || true
kill -INT "$run"
code=0
wait "$run" || code=$?
errors=$(cat "$work/stderr")
rm -f "$work/stderr"
[ "$code" -eq 130 ] || fail "Ctrl-C: exit code $code, expected 130; stderr: $errors"
[ "$errors" = "preview: interrupted: nothing written" ] || fail "Ctrl-C: stderr: $errors"
[ "$before" = "$(state)" ] || { fail "Ctrl-C: folder changed:"; diff <(echo "$before") <(state) || true; }

# Ctrl-C while a stream's trail reaches back past memory into the spill file.
# Wine sets a program's TMP from the prefix, so a Windows parent gives it one
# of the test's own (the paths have no spaces: cmd takes them unquoted). The
# filter's copy in the test's folder tells this run's process from any other;
# the stream ends by itself should the signal go astray.
cp "$bin/Lindqvar.prm" "$work/trail.prm"
temp=$(winepath -w "$work/temp")
filter=$(winepath -w "$work/trail.prm")
before=$(state)
head -c $((256 * 256 * 4 * 3000)) /dev/zero | wine cmd /c "set TMP=$temp&& set TEMP=$temp&& $(winepath -w "$bin")\\preview.exe $filter --input - --size 256x256 --cache 16 --set interval=40 --set count=6 --out -" \
    2> "$work/stderr" > /dev/null &
run=$!
await "$work/temp/preview-spill-*" || fail "no spill file was made"
renderer=$(pgrep -f "^[^ ]*preview\.exe ${filter//\\/\\\\} " || true)
[ -n "$renderer" ] && kill -INT $renderer || fail "the stream's run was not found"
code=0
wait "$run" || code=$?
errors=$(cat "$work/stderr")
rm -f "$work/stderr"
left=$(ls -A "$work/temp")
[ "$code" -eq 130 ] || fail "Ctrl-C of a stream: exit code $code, expected 130; stderr: $errors"
[ "$(tail -n 1 <<< "$errors")" = "preview: interrupted: the frames on standard output are incomplete" ] ||
    fail "Ctrl-C of a stream: stderr: $errors"
[ -z "$left" ] || fail "Ctrl-C of a stream left its spill file: $left"
rm -rf "$work/temp"/*
[ "$before" = "$(state)" ] || { fail "Ctrl-C of a stream: folder changed:"; diff <(echo "$before") <(state) || true; }

# kill -TERM, then a run into the same output.
before=$(state)
wine "$bin/preview.exe" "$bin/Lindqvar.prm" --frames 400 --size 640x360 --out "$work/out" 2> "$work/stderr" > /dev/null &
run=$!
await "$work/.out.preview-*.tmp/0003.png" || true
kill -TERM "$run"
wait "$run" || true
[ ! -e "$work/out" ] || fail "kill -TERM: the output appeared"
compgen -G "$work/.out.preview-*.tmp" > /dev/null || echo "kill -TERM: no hidden folder was left to sweep"
code=0
wine "$bin/preview.exe" "$bin/Oskeret.prm" --frames 3 --size 64x48 --out "$work/out" 2> "$work/stderr" > /dev/null || code=$?
[ "$code" -eq 0 ] || fail "the run after kill -TERM: exit code $code; stderr: $(cat "$work/stderr")"
rm -f "$work/stderr"
hidden=$(cd "$work" && compgen -G ".out.preview-*" || true)
[ -z "$hidden" ] || fail "the run after kill -TERM left $hidden"
rm -rf "$work/out"
[ "$before" = "$(state)" ] || { fail "kill -TERM: folder changed:"; diff <(echo "$before") <(state) || true; }

[ "$failed" -eq 0 ] || exit 1
echo "interrupted runs: exit 130, one line, folder as before, no spill file; a killed run swept by the next"
