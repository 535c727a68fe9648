#!/usr/bin/env python3
"""Writes the Linux archive: the native build's install tree (the plug-ins,
Kdenlive's effect descriptions and whatever else its install rules put under a
prefix), the render-video launcher in bin, and the texts, all under one folder
named like the archive. Entries come in name order, each with the same time,
owner 0 and a plain mode (rwxr-xr-x for folders, plug-ins and the launcher),
and the gzip header carries that time and no file name, so the same files
always give the same bytes.

make_tarball.py OUT.tar.gz VERSION CHANGELOG.md --native BUILD_DIR --script FILE... --text FILE...
"""
import calendar
import gzip
import io
import os
import sys
import tarfile

from install_tree import install_into, temporary_prefix
from make_zip import changelog_date, entry_time, fail, write_whole


USAGE = "usage: make_tarball.py OUT.tar.gz VERSION CHANGELOG.md --native BUILD_DIR --script FILE... --text FILE..."
PLACES = {"--script": "bin", "--text": ""}


def main(argv):
    if len(argv) < 6 or argv[4] != "--native":
        fail(USAGE)
    out, version, changelog, native = argv[1], argv[2], argv[3], argv[5]
    kind, files = None, []
    for arg in argv[6:]:
        if arg in PLACES:
            kind = arg
        elif kind:
            files.append((os.path.join(PLACES[kind], os.path.basename(arg)), arg))
        else:
            fail(f"{arg}: say whether it is a --script or a --text")
    changelog_date(changelog, version)
    stamp = calendar.timegm(entry_time(changelog, version) + (0, 0, -1))
    for _, path in files:
        if not os.path.isfile(path):
            fail(f"{path}: not found; build the shipped targets first")
    with temporary_prefix() as prefix:
        entries = {name: os.path.join(prefix, name) for name in install_into(native, prefix)}
        for name, path in files:
            if name in entries:
                fail(f"two files named {name}")
            entries[name] = path
        pack(out, entries, stamp)


def pack(out, entries, stamp):
    """entries: name in the archive -> file."""
    top = os.path.basename(out)
    top = top[:-len(".tar.gz")] if top.endswith(".tar.gz") else top
    folders = set()
    for name in entries:
        folder = os.path.dirname(name)
        while folder:
            folders.add(folder)
            folder = os.path.dirname(folder)

    def info(name, mode, size=0, folder=False):
        entry = tarfile.TarInfo(f"{top}/{name}" if name else top)
        entry.mtime, entry.mode, entry.uid, entry.gid, entry.uname, entry.gname = stamp, mode, 0, 0, "", ""
        entry.type = tarfile.DIRTYPE if folder else tarfile.REGTYPE
        entry.size = size
        return entry

    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.USTAR_FORMAT) as archive:
        archive.addfile(info("", 0o755, folder=True))
        for folder in sorted(folders):
            archive.addfile(info(folder, 0o755, folder=True))
        for name in sorted(entries):
            with open(entries[name], "rb") as f:
                data = f.read()
            runs = data.startswith((b"\x7fELF", b"#!"))  # plug-ins and the launcher keep their modes
            archive.addfile(info(name, 0o755 if runs else 0o644, len(data)), io.BytesIO(data))

    def write(partial):
        with open(partial, "wb") as raw:
            with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=stamp, compresslevel=9) as packed:
                packed.write(buffer.getvalue())

    write_whole(out, write)


if __name__ == "__main__":
    main(sys.argv)
