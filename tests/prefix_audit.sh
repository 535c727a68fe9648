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
snapshot() {
    local prefix=$1 into=$2
    rm -rf "$into"
    mkdir -p "$into"
    (cd "$prefix" && find . -type f ! -name '*.reg' -printf '%P %s %T@\n' | LC_ALL=C sort) > "$into/files"
    for reg in "$prefix"/*.reg; do
        sed -e '/^#time=/d' -e 's/^\(\[.*\]\) [0-9]*$/\1/' -e '/^"DriverDateData"=/d' -e '/^"DriverDate"=/d' "$reg" \
            > "$into/$(basename "$reg")"
    done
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
    if ! diff -r "$audit.before" "$audit.after" >&2; then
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
