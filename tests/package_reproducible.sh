#!/usr/bin/env bash
# Two copies of the source tree, at paths of different lengths, each built in
# a folder of its own: their release zips must be the same bytes, hold exactly
# what ships, and carry neither tree's path: programs without symbols, debug
# sections or link time, texts with CRLF line ends, no mode but the launcher's.
# So must their Linux archives: plug-ins without symbols, no owner, plain modes,
# and their Debian packages: root as owner, Debian's places and modes, the
# dependencies dpkg-shlibdeps states, one time throughout.
# Every entry carries the time of the newest CHANGELOG.md entry's date, or
# SOURCE_DATE_EPOCH, never the time of packing; the modes are the same under any
# umask. The package also refuses a CHANGELOG.md whose newest entry is not this
# version's.
set -euo pipefail
# The builds below take their entries' time from CHANGELOG.md, as a release does.
unset SOURCE_DATE_EPOCH
source_root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expected="CHANGELOG.md LICENSE Lindqvar.prm Oskeret.prm README.txt lindqvar.dll lindqvar.xml oskeret.dll oskeret.xml
          preview.exe render-video Lindqvar-Oskeret.ofx.bundle/Contents/Win64/Lindqvar-Oskeret.ofx
          obs-studio/obs-plugins/64bit/lindqvar-oskeret.dll
          obs-studio/data/obs-plugins/lindqvar-oskeret/locale/en-US.ini
          obs-studio/data/obs-plugins/lindqvar-oskeret/locale/ja-JP.ini
          obs-studio/data/obs-plugins/lindqvar-oskeret/trail_mix.effect"
expected_deb="usr/ usr/lib/ usr/lib/frei0r-1/ usr/lib/frei0r-1/lindqvar.so usr/lib/frei0r-1/oskeret.so usr/share/
              usr/share/doc/ usr/share/doc/lindqvar-oskeret/ usr/share/doc/lindqvar-oskeret/README.txt
              usr/share/doc/lindqvar-oskeret/changelog.gz usr/share/doc/lindqvar-oskeret/copyright
              usr/share/kdenlive/ usr/share/kdenlive/effects/ usr/share/kdenlive/effects/lindqvar.xml
              usr/share/kdenlive/effects/oskeret.xml
              usr/lib/x86_64-linux-gnu/ usr/lib/x86_64-linux-gnu/mlt-7/
              usr/lib/x86_64-linux-gnu/mlt-7/libmltlindqvar-oskeret.so
              usr/lib/x86_64-linux-gnu/obs-plugins/ usr/lib/x86_64-linux-gnu/obs-plugins/lindqvar-oskeret.so
              usr/share/obs/ usr/share/obs/obs-plugins/ usr/share/obs/obs-plugins/lindqvar-oskeret/
              usr/share/obs/obs-plugins/lindqvar-oskeret/trail_mix.effect
              usr/share/obs/obs-plugins/lindqvar-oskeret/locale/
              usr/share/obs/obs-plugins/lindqvar-oskeret/locale/en-US.ini
              usr/share/obs/obs-plugins/lindqvar-oskeret/locale/ja-JP.ini
              usr/share/mlt-7/ usr/share/mlt-7/lindqvar-oskeret/
              usr/share/mlt-7/lindqvar-oskeret/filter_lindqvar.yml usr/share/mlt-7/lindqvar-oskeret/link_lindqvar.yml
              usr/share/mlt-7/lindqvar-oskeret/filter_oskeret.yml usr/share/mlt-7/lindqvar-oskeret/link_oskeret.yml
              usr/share/shotcut/ usr/share/shotcut/qml/ usr/share/shotcut/qml/filters/
              usr/share/shotcut/qml/filters/lindqvar/ usr/share/shotcut/qml/filters/lindqvar/meta.qml
              usr/share/shotcut/qml/filters/lindqvar/ui.qml
              usr/share/shotcut/qml/filters/oskeret/ usr/share/shotcut/qml/filters/oskeret/meta.qml
              usr/share/shotcut/qml/filters/oskeret/ui.qml
              usr/OFX/ usr/OFX/Plugins/ usr/OFX/Plugins/Lindqvar-Oskeret.ofx.bundle/
              usr/OFX/Plugins/Lindqvar-Oskeret.ofx.bundle/Contents/
              usr/OFX/Plugins/Lindqvar-Oskeret.ofx.bundle/Contents/Linux-x86-64/
              usr/OFX/Plugins/Lindqvar-Oskeret.ofx.bundle/Contents/Linux-x86-64/Lindqvar-Oskeret.ofx
              usr/share/lintian/ usr/share/lintian/overrides/ usr/share/lintian/overrides/lindqvar-oskeret"
expected_linux="CHANGELOG.md LICENSE README.txt bin/ bin/render-video bin/render_rawvideo lib/ lib/frei0r-1/ lib/frei0r-1/lindqvar.so lib/frei0r-1/oskeret.so
                lib/mlt-7/ lib/mlt-7/libmltlindqvar-oskeret.so
                lib/x86_64-linux-gnu/ lib/x86_64-linux-gnu/obs-plugins/ lib/x86_64-linux-gnu/obs-plugins/lindqvar-oskeret.so
                share/obs/ share/obs/obs-plugins/ share/obs/obs-plugins/lindqvar-oskeret/
                share/obs/obs-plugins/lindqvar-oskeret/trail_mix.effect
                share/obs/obs-plugins/lindqvar-oskeret/locale/
                share/obs/obs-plugins/lindqvar-oskeret/locale/en-US.ini
                share/obs/obs-plugins/lindqvar-oskeret/locale/ja-JP.ini
                share/ share/kdenlive/ share/kdenlive/effects/ share/kdenlive/effects/lindqvar.xml
                share/kdenlive/effects/oskeret.xml
                share/mlt-7/ share/mlt-7/lindqvar-oskeret/
                share/mlt-7/lindqvar-oskeret/filter_lindqvar.yml share/mlt-7/lindqvar-oskeret/link_lindqvar.yml
                share/mlt-7/lindqvar-oskeret/filter_oskeret.yml share/mlt-7/lindqvar-oskeret/link_oskeret.yml
                share/shotcut/ share/shotcut/qml/ share/shotcut/qml/filters/
                share/shotcut/qml/filters/lindqvar/ share/shotcut/qml/filters/lindqvar/meta.qml
                share/shotcut/qml/filters/lindqvar/ui.qml
                share/shotcut/qml/filters/oskeret/ share/shotcut/qml/filters/oskeret/meta.qml
                share/shotcut/qml/filters/oskeret/ui.qml
                OFX/ OFX/Plugins/ OFX/Plugins/Lindqvar-Oskeret.ofx.bundle/ OFX/Plugins/Lindqvar-Oskeret.ofx.bundle/Contents/
                OFX/Plugins/Lindqvar-Oskeret.ofx.bundle/Contents/Linux-x86-64/
                OFX/Plugins/Lindqvar-Oskeret.ofx.bundle/Contents/Linux-x86-64/Lindqvar-Oskeret.ofx"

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
# The second under a umask that keeps everything from others: a mode the
# packages carry must be set by the packing, not left to the umask.
(umask 077 && build_package "$second/src" "$second/out" "$second/dist") &
two=$!
wait $one
wait $two

zips=("$first"/dist/*-win32.zip)
[ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}" ] || { echo "no single zip in $first/dist"; exit 1; }
name=$(basename "${zips[0]}")
cmp "${zips[0]}" "$second/dist/$name" || { echo "$name differs between the two builds"; exit 1; }

python3 - "${zips[0]}" "$expected" "$first/src/CHANGELOG.md" "$first" "$second" <<'PY'
import io, re, sys, zipfile
path, expected, changelog, *trees = sys.argv[1:]
with open(changelog, encoding="utf-8") as f:
    date = next(re.match(r"## \S+ \((\d+)-(\d+)-(\d+)\)", line) for line in f if line.startswith("## "))
midnight = tuple(int(n) for n in date.groups()) + (0, 0, 0)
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
        if info.date_time != midnight:
            sys.exit(f"{name} carries the time {info.date_time}, not {midnight} of CHANGELOG.md's newest entry")
        if name == "render-video":
            # One runnable file: the launcher's modules zipped behind a #! line.
            runnable = data.startswith(b"#!/usr/bin/python3") and zipfile.is_zipfile(io.BytesIO(data))
            if not runnable or (info.external_attr >> 16) & 0o777 != 0o755:
                sys.exit(f"{name} must be the packed launcher, with its mode rwxr-xr-x")
        elif info.create_system != 0 or info.external_attr != 0:
            sys.exit(f"{name} carries a mode or attributes ({info.create_system}, {info.external_attr:#x})")
        if name in ("README.txt", "LICENSE", "CHANGELOG.md"):
            if not data.endswith(b"\r\n") or data.count(b"\n") != data.count(b"\r\n"):
                sys.exit(f"{name} must have CRLF line ends throughout")
        if name.endswith((".prm", ".exe", ".dll", ".ofx")):
            if b".debug_" in data:
                sys.exit(f"{name} still has debug sections")
            header = int.from_bytes(data[0x3C:0x40], "little")
            if data[header:header + 4] != b"PE\0\0" or data[header + 8:header + 12] != bytes(4):
                sys.exit(f"{name} carries a link time in its header")
            if data[header + 12:header + 20] != bytes(8):
                sys.exit(f"{name} still has a symbol table")
            # The resource directory's own time, in the section that holds it.
            sections = int.from_bytes(data[header + 6:header + 8], "little")
            table = header + 24 + int.from_bytes(data[header + 20:header + 22], "little")
            for at in range(table, table + 40 * sections, 40):
                if data[at:at + 8].rstrip(b"\0") == b".rsrc":
                    raw = int.from_bytes(data[at + 20:at + 24], "little")
                    if data[raw + 4:raw + 8] != bytes(4):
                        sys.exit(f"{name} carries a time in its resources")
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
        wanted = 0o755 if member.isdir() or member.name.endswith((".so", ".ofx", "/bin/render-video",
                                                                    "/bin/render_rawvideo")) else 0o644
        if member.mode != wanted:
            sys.exit(f"{member.name} has mode {oct(member.mode)}, not {oct(wanted)}")
        if member.isfile():
            data = archive.extractfile(member).read()
            for tree in trees:
                if tree.encode() in data:
                    sys.exit(f"{member.name} carries the build path {tree}")
            if member.name.endswith((".so", ".ofx", "/bin/render_rawvideo")) and (b".debug_" in data or b".symtab" in data):
                sys.exit(f"{member.name} still has symbols or debug sections")
PY

debs=("$first"/dist/*_amd64.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "no single Debian package in $first/dist"; exit 1; }
deb=$(basename "${debs[0]}")
cmp "${debs[0]}" "$second/dist/$deb" || { echo "$deb differs between the two builds"; exit 1; }
dpkg-deb --fsys-tarfile "${debs[0]}" > "$work/deb-data.tar"
dpkg-deb --ctrl-tarfile "${debs[0]}" > "$work/deb-control.tar"

python3 - "${debs[0]}" "$expected_deb" "$first/src/CHANGELOG.md" "$work" "$first" "$second" <<'PY'
import calendar, re, sys, tarfile
path, expected, changelog, work, *trees = sys.argv[1:]
with open(changelog, encoding="utf-8") as f:
    date = next(re.match(r"## \S+ \((\d+)-(\d+)-(\d+)\)", line) for line in f if line.startswith("## "))
stamp = calendar.timegm(tuple(int(n) for n in date.groups()) + (0, 0, 0))
with open(path, "rb") as f:
    data = f.read()
# The ar container: its members, each with the time of the entries inside.
if not data.startswith(b"!<arch>\n"):
    sys.exit(f"{path} is not an ar archive")
at, members = 8, []
while at < len(data):
    header = data[at:at + 60]
    members.append((header[:16].decode().strip(), int(header[16:28])))
    at += 60 + int(header[48:58]) + (int(header[48:58]) & 1)
if [m[0] for m in members] != ["debian-binary", "control.tar.xz", "data.tar.xz"] or {m[1] for m in members} != {stamp}:
    sys.exit(f"{path}: ar members {members}, expected the three of a .deb at {stamp}")
with tarfile.open(f"{work}/deb-data.tar") as archive:
    entries = [m for m in archive.getmembers() if m.name not in (".", "./")]
    names = [m.name[2:] + ("/" if m.isdir() else "") for m in entries]
    if names != sorted(expected.split()):
        sys.exit(f"the package holds {names}, expected {sorted(expected.split())}")
    for member in entries:
        if (member.uid, member.gid, member.uname, member.gname) != (0, 0, "root", "root"):
            sys.exit(f"{member.name} is owned by {member.uname}:{member.gname}, not root")
        wanted = 0o755 if member.isdir() else 0o644
        if member.mode != wanted or member.mtime != stamp:
            sys.exit(f"{member.name}: mode {oct(member.mode)} at {member.mtime}, expected {oct(wanted)} at {stamp}")
        if member.isfile():
            content = archive.extractfile(member).read()
            for tree in trees:
                if tree.encode() in content:
                    sys.exit(f"{member.name} carries the build path {tree}")
with tarfile.open(f"{work}/deb-control.tar") as archive:
    control = archive.extractfile("./control").read().decode()
    sums = archive.extractfile("./md5sums").read().decode().split()[1::2]
    if {m.mtime for m in archive.getmembers()} != {stamp}:
        sys.exit("the control archive carries another time")
if sorted(sums) != sorted(n for n in expected.split() if not n.endswith("/")):
    sys.exit(f"md5sums lists {sums}")
# libc alone for the frei0r plug-ins (their C++ runtime is linked in), MLT's
# libraries only for an MLT module, libobs only for an OBS module.
depends = re.search(r"^Depends: (.*)$", control, re.M)
packages = [re.fullmatch(r"(\S+) \(>= [0-9.~+-]+\)", d.strip()) for d in (depends.group(1) if depends else "").split(",")]
allowed = {"libc6"} | ({"libmlt7", "libmlt++7"} if any("/mlt-7/" in n for n in names) else set()) | \
    ({"libobs0"} if any("/obs-plugins/" in n for n in names) else set())
if not depends or not all(packages) or "libc6" not in {p.group(1) for p in packages} or \
        not {p.group(1) for p in packages} <= allowed:
    sys.exit(f"the package depends on {depends and depends.group(1)}, expected libc6 (>= version)"
             f"{' and the host libraries' if len(allowed) > 1 else ' alone'}")
PY

# lintian at its usual level (errors and warnings) has nothing to say; the
# README explains the few notes it gives at the informational level.
lint=$(lintian --tag-display-limit 0 "${debs[0]}" 2>&1 | grep -v '^running with root privileges') || true
[ -z "$lint" ] || { echo "lintian on $deb:"; echo "$lint"; exit 1; }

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
# A file the native build installs into a folder the Debian package has no
# place for stops packing with one line naming it, and leaves no package.
odd="$work/odd-native"
mkdir -p "$odd"
printf 'a tool\n' > "$odd/tool"
printf 'file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/etc" TYPE FILE FILES "%s/tool")\n' "$odd" \
    > "$odd/cmake_install.cmake"
if message=$(python3 "$source_root/tools/package/make_deb.py" "$work/odd.deb" "$version" "$first/src/CHANGELOG.md" \
             --native "$odd" --control "$source_root/tools/package/deb_control.txt" \
             --readme "$source_root/tools/package/README.txt" --license "$source_root/LICENSE" 2>&1); then
    echo "a package was made with etc/tool in it"; exit 1
fi
[ "$(printf '%s\n' "$message" | wc -l)" -eq 1 ] && [[ $message == *"installs etc/tool, which has no place"* ]] ||
    { echo "unclear refusal: $message"; exit 1; }
[ ! -e "$work/odd.deb" ] && [ ! -e "$work/odd.deb.partial" ] || { echo "a refused package left a file"; exit 1; }

# The entries' time, whenever the packing: SOURCE_DATE_EPOCH when it is set (a
# zip holds no time before 1980), else midnight of the newest entry's date.
printf '# Changes\n\n## %s (2001-02-03)\n\n- a release\n' "$version" > "$work/dated.md"
printf 'a line\n' > "$work/note.txt"
# SOURCE_DATE_EPOCH (empty: not set) | every entry's time
while IFS='|' read -r epoch stamp; do
    rm -f "$work/timed.zip"
    if [ -n "$epoch" ]; then
        SOURCE_DATE_EPOCH=$epoch python3 "$source_root/tools/package/make_zip.py" "$work/timed.zip" "$version" \
            "$work/dated.md" --text "$work/note.txt" "$work/dated.md" > /dev/null
    else
        python3 "$source_root/tools/package/make_zip.py" "$work/timed.zip" "$version" "$work/dated.md" \
            --text "$work/note.txt" "$work/dated.md" > /dev/null
    fi
    times=$(python3 -c 'import sys, zipfile; print(*sorted({i.date_time for i in zipfile.ZipFile(sys.argv[1]).infolist()}))' \
        "$work/timed.zip")
    [ "$times" = "$stamp" ] || { echo "SOURCE_DATE_EPOCH '$epoch': entries carry $times, expected $stamp"; exit 1; }
done <<'ROWS'
|(2001, 2, 3, 0, 0, 0)
1700000000|(2023, 11, 14, 22, 13, 20)
946684800|(2000, 1, 1, 0, 0, 0)
0|(1980, 1, 1, 0, 0, 0)
ROWS

echo "$name, $linux and $deb: the same bytes from $first and $second"
