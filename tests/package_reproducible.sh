#!/usr/bin/env bash
# Two copies of the source tree, at paths of different lengths, each built in
# a folder of its own: their release zips, and their Linux archives, must be
# the same bytes, hold exactly what ships, and carry neither tree's path. The
# package also refuses a CHANGELOG.md whose newest entry is not this version's.
set -euo pipefail
source_root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expected="CHANGELOG.md LICENSE Lindqvar.prm Oskeret.prm README.txt preview.exe render-video"
expected_linux="CHANGELOG.md LICENSE README.txt lib/ lib/frei0r-1/ lib/frei0r-1/lindqvar.so lib/frei0r-1/oskeret.so
                share/ share/kdenlive/ share/kdenlive/effects/ share/kdenlive/effects/lindqvar.xml
                share/kdenlive/effects/oskeret.xml"

copy_tree() {
    mkdir -p "$1"
    tar -C "$source_root" --exclude=./build --exclude='./build-*' --exclude=./dist --exclude=./.git -cf - . |
        tar -C "$1" -xf -
}

build_package() {  # tree, build folder, zip folder
    cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DPACKAGE_DIR="$3" >"$2.log" 2>&1 &&
        cmake --build "$2" -j 8 --target dist >>"$2.log" 2>&1 ||
        { echo "building the package in $2 failed:"; tail -20 "$2.log"; return 1; }
}

first="$work/a"
second="$work/second/copy/of/the/tree"
copy_tree "$first/src"
copy_tree "$second/src"
build_package "$first/src" "$first/build" "$first/dist" &
one=$!
build_package "$second/src" "$second/out" "$second/dist" &
two=$!
wait $one
wait $two

zips=("$first"/dist/*-win32.zip)
[ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}" ] || { echo "no single zip in $first/dist"; exit 1; }
name=$(basename "${zips[0]}")
cmp "${zips[0]}" "$second/dist/$name" || { echo "$name differs between the two builds"; exit 1; }

python3 - "${zips[0]}" "$expected" "$first" "$second" <<'PY'
import sys, zipfile
path, expected, *trees = sys.argv[1:]
with zipfile.ZipFile(path) as archive:
    names = archive.namelist()
    if names != sorted(expected.split()):
        sys.exit(f"the zip holds {names}, expected {sorted(expected.split())}")
    for name in names:
        data = archive.read(name)
        for tree in trees:
            if tree.encode() in data:
                sys.exit(f"{name} carries the build path {tree}")
        info = archive.getinfo(name)
        if name == "render-video":
            if b"\r" in data or not data.startswith(b"#!") or (info.external_attr >> 16) & 0o777 != 0o755:
                sys.exit(f"{name} must keep its bytes and its mode rwxr-xr-x")
        if name.endswith((".prm", ".exe")):
            if b".debug_" in data:
                sys.exit(f"{name} still has debug sections")
            header = int.from_bytes(data[0x3C:0x40], "little")
            if data[header:header + 4] != b"PE\0\0" or data[header + 8:header + 12] != bytes(4):
                sys.exit(f"{name} carries a link time in its header")
PY

tarballs=("$first"/dist/*-linux-x86_64.tar.gz)
[ ${#tarballs[@]} -eq 1 ] && [ -f "${tarballs[0]}" ] || { echo "no single Linux archive in $first/dist"; exit 1; }
linux=$(basename "${tarballs[0]}")
cmp "${tarballs[0]}" "$second/dist/$linux" || { echo "$linux differs between the two builds"; exit 1; }

python3 - "${tarballs[0]}" "$expected_linux" "$first" "$second" <<'PY'
import sys, tarfile
path, expected, *trees = sys.argv[1:]
top = path.rsplit("/", 1)[-1][:-len(".tar.gz")]
with tarfile.open(path) as archive:
    members = archive.getmembers()
    names = sorted(m.name[len(top) + 1:] + ("/" if m.isdir() else "") for m in members if m.name != top)
    if names != sorted(expected.split()) or not all(m.name == top or m.name.startswith(top + "/") for m in members):
        sys.exit(f"the Linux archive holds {names} under {top}, expected {sorted(expected.split())}")
    for member in members:
        if member.uid or member.gid or member.uname or member.gname:
            sys.exit(f"{member.name} carries an owner")
        wanted = 0o755 if member.isdir() or member.name.endswith(".so") else 0o644
        if member.mode != wanted:
            sys.exit(f"{member.name} has mode {oct(member.mode)}, not {oct(wanted)}")
        if member.isfile():
            data = archive.extractfile(member).read()
            for tree in trees:
                if tree.encode() in data:
                    sys.exit(f"{member.name} carries the build path {tree}")
            if member.name.endswith(".so") and (b".debug_" in data or b".symtab" in data):
                sys.exit(f"{member.name} still has symbols or debug sections")
PY

# The version the libraries carry must head CHANGELOG.md.
version=${name%-win32.zip}
version=${version##*-}
stale="$work/CHANGELOG.md"
sed "s/^## $version /## 0.9.9 /" "$first/src/CHANGELOG.md" >"$stale"
if message=$(python3 "$source_root/tools/package/make_zip.py" "$work/stale.zip" "$version" "$stale" \
             --text "$stale" 2>&1); then
    echo "a CHANGELOG.md headed by another version was packed"; exit 1
fi
[ "$(printf '%s\n' "$message" | wc -l)" -eq 1 ] && [[ $message == *"## $version (YYYY-MM-DD)"* ]] ||
    { echo "unclear refusal: $message"; exit 1; }
[ ! -e "$work/stale.zip" ] && [ ! -e "$work/stale.zip.partial" ] || { echo "a refused package left a file"; exit 1; }
echo "$name and $linux: the same bytes from $first and $second"
