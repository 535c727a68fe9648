#!/usr/bin/env python3
"""Writes the Linux archive: the native plug-ins, the MLT module with its data
(a tree laid out as an install prefix holds it) and the render-video launcher
in the folders an install prefix holds them in, and the texts, all
under one folder named like the archive. Entries come in name order, each with
the same time, owner 0 and a plain mode (rwxr-xr-x for folders, plug-ins and
the launcher),
and the gzip header carries that time and no file name, so the same files
always give the same bytes.

make_tarball.py OUT.tar.gz VERSION CHANGELOG.md --plugin FILE... --tree DIR... --script FILE... --text FILE...
"""
import calendar
import gzip
import io
import os
import sys
import tarfile

from make_zip import changelog_date, entry_time, fail, write_whole

PLACES = {"--plugin": "lib/frei0r-1", "--tree": None, "--script": "bin", "--text": ""}
RUNNABLE = ("--plugin", "--script")


def main(argv):
    if len(argv) < 4:
        fail("usage: make_tarball.py OUT.tar.gz VERSION CHANGELOG.md --plugin FILE... --tree DIR... --script FILE... --text FILE...")
    out, version, changelog = argv[1:4]
    kind, entries = None, {}
    for arg in argv[4:]:
        if arg in PLACES:
            kind = arg
        elif kind:
            if kind == "--tree":
                if not os.path.isdir(arg):
                    fail(f"{arg}: not found; build the shipped targets first")
                files = sorted((os.path.relpath(os.path.join(d, f), arg), os.path.join(d, f))
                               for d, _, names in os.walk(arg) for f in names)
            else:
                files = [(os.path.join(PLACES[kind], os.path.basename(arg)), arg)]
            for name, path in files:
                if name in entries:
                    fail(f"two files named {name}")
                entries[name] = (path, kind)
        else:
            fail(f"{arg}: say whether it is a --plugin, a --tree, a --script or a --text")
    changelog_date(changelog, version)
    stamp = calendar.timegm(entry_time(changelog, version) + (0, 0, -1))
    for path, _ in entries.values():
        if not os.path.isfile(path):
            fail(f"{path}: not found; build the shipped targets first")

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
            path, kind = entries[name]
            with open(path, "rb") as f:
                data = f.read()
            runnable = kind in RUNNABLE or name.endswith(".so")
            archive.addfile(info(name, 0o755 if runnable else 0o644, len(data)), io.BytesIO(data))

    def write(partial):
        with open(partial, "wb") as raw:
            with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=stamp, compresslevel=9) as packed:
                packed.write(buffer.getvalue())

    write_whole(out, write)


if __name__ == "__main__":
    main(sys.argv)
