#!/usr/bin/env bash
# Proves that the programs run in a Wine prefix wrote no file and no registry
# key there. `start` copies the build's prefix into a prefix of its own and
# records it; the tests run in the copy; `check` waits until Wine has written
# its registry back and fails, showing what changed, if anything did.
#
#   prefix_audit.sh start SOURCE_PREFIX AUDIT_PREFIX
#   prefix_audit.sh check AUDIT_PREFIX
set -euo pipefail
export WINEDEBUG=-all

# Into directory $2: every file of prefix $1 but the registry by path, size and
# modification time, and the registry by content. Wine stamps each key it
# touches with the time (the number after the key's name, the #time= line
# below it) and rewrites the display driver's date (as text and as data) at
# every start-up, which moves on when a run passes midnight: those
# lines say nothing about what a program wrote, so they are left out.
#
# Wine also lists the system's fonts in four keys (three lists and the links
# between fonts), and rewrites them at start-up when the system's fonts have
# changed (a package that brings a font installed while the tests run). Those
# keys go into fonts-*.reg apart, beside the system's font files as fontconfig
# lists them, so that `check` tells Wine's rescan from a program's writes: they
# are compared too while the system's fonts stay as they were.
snapshot() {
    local prefix=$1 into=$2 reg name
    rm -rf "$into"
    mkdir -p "$into"
    (cd "$prefix" && find . -type f ! -name '*.reg' -printf '%P %s %T@\n' | LC_ALL=C sort) > "$into/files"
    for reg in "$prefix"/*.reg; do
        name=$(basename "$reg")
        sed -e '/^#time=/d' -e 's/^\(\[.*\]\) [0-9]*$/\1/' -e '/^"DriverDateData"=/d' -e '/^"DriverDate"=/d' "$reg" |
            awk -v fonts="$into/fonts-$name" -v rest="$into/$name" '
                /^\[/ {
                    key = $0
                    gsub(/\\\\/, "/", key)  # the file doubles each backslash of a key name
                    inFonts = key ~ /^\[Software\/Microsoft\/Windows( NT)?\/CurrentVersion\/Fonts\]$/ ||
                              key ~ /^\[Software\/Microsoft\/Windows NT\/CurrentVersion\/FontLink\/SystemLink\]$/ ||
                              key ~ /^\[Software\/Wine\/Fonts\/External Fonts\]$/
                }
                { print > (inFonts ? fonts : rest) }'
        touch "$into/fonts-$name"
    done
    { fc-list --format '%{file}\n' 2>/dev/null | LC_ALL=C sort -u | while read -r font; do
          stat -c '%n %s %Y' "$font" 2>/dev/null || true
      done; } > "$into/system-fonts"
}

# Lets the prefix's server finish and save the registry.
settle() { WINEPREFIX=$1 wineserver -w 2>/dev/null || true; }

case ${1:-} in
start)
    source=${2:?source prefix} audit=${3:?audit prefix}
    [ -f "$source/.ready" ] || { echo "no Wine prefix at $source (run scripts/wine-prefix.sh)" >&2; exit 1; }
    [ -d "$audit" ] && settle "$audit"
    rm -rf "$audit"
    cp -a "$source" "$audit"
    # Wine rewrites parts of the registry as it starts (the font list in the
    # names of the current locale, for one): let it do so before the snapshot.
    WINEPREFIX=$audit wine cmd /c exit >/dev/null 2>&1 || true
    settle "$audit"
    snapshot "$audit" "$audit.before"
    ;;
check)
    audit=${2:?audit prefix}
    [ -d "$audit.before" ] || { echo "no snapshot at $audit.before: run start first" >&2; exit 1; }
    settle "$audit"
    snapshot "$audit" "$audit.after"
    written=0
    diff -r -x 'fonts-*' -x system-fonts "$audit.before" "$audit.after" >&2 || written=1
    if cmp -s "$audit.before/system-fonts" "$audit.after/system-fonts"; then
        for reg in "$audit.before"/fonts-*.reg; do
            diff "$reg" "$audit.after/$(basename "$reg")" >&2 || written=1
        done
    else
        changed=$(diff "$audit.before/system-fonts" "$audit.after/system-fonts" | grep -c '^[<>]' || true)
        echo "the system's fonts changed while the tests ran (font files added, removed or changed: $changed):" \
             "Wine's lists of them are not compared" >&2
    fi
    if [ $written -ne 0 ]; then
        echo "written into the Wine prefix while the tests ran (< before, > after)" >&2
        exit 1
    fi
    echo "nothing written into $audit"
    ;;
*)
    echo "usage: $0 start SOURCE_PREFIX AUDIT_PREFIX | check AUDIT_PREFIX" >&2
    exit 2
    ;;
esac
