#!/usr/bin/env python3
"""Writes the release zip: the given files at its root, in name order, each
with the same time and no attributes beyond the name, so that the same files
always give the same bytes. Text files are written with CRLF line ends;
data files (Kdenlive's descriptions) keep their bytes; scripts keep theirs and
carry the Unix mode that lets them run. A bundle (the OpenFX one) is a folder
kept whole under its own name, its files as programs. A file given as
NAME=FILE lands at NAME, a path inside the zip (the OBS module's folders).

make_zip.py OUT.zip VERSION CHANGELOG.md --program FILE... --text FILE... --data FILE... --script FILE...
            [--bundle FOLDER...]
"""
import os
import re
import sys
import time
import zipfile


def fail(message):
    program = os.path.splitext(os.path.basename(sys.argv[0]))[0]
    print(f"{program}: {message}", file=sys.stderr)
    sys.exit(1)


def write_whole(out, write):
    """Has write(path) make the archive under a temporary name beside out,
    then renames it into place: a failed run leaves no half archive."""
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    partial = out + ".partial"
    try:
        write(partial)
        os.replace(partial, out)
    except OSError as error:
        if os.path.exists(partial):
            os.remove(partial)
        fail(f"{out}: {error.strerror}; check that its folder can be written")
    print(out)


def changelog_date(changelog, version):
    """The date of the newest entry, which must be this version's."""
    with open(changelog, encoding="utf-8") as f:
        for line in f:
            if line.startswith("## "):
                match = re.fullmatch(r"## (\S+) \((\d{4})-(\d\d)-(\d\d)\)\s*", line)
                if not match or match.group(1) != version:
                    fail(f"{changelog}: the newest entry must read \"## {version} (YYYY-MM-DD)\", "
                         f"not \"{line.strip()}\"; add this version's entry")
                return tuple(int(n) for n in match.groups()[1:])
    fail(f"{changelog}: no entry \"## {version} (YYYY-MM-DD)\"; add this version's entry")


def entry_time(changelog, version):
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch:
        if not epoch.isdigit():
            fail(f"SOURCE_DATE_EPOCH is \"{epoch}\", not a number of seconds")
        stamp = time.gmtime(int(epoch))
        stamp = (max(stamp.tm_year, 1980),) + tuple(stamp[1:6])  # a zip cannot hold earlier times
        return stamp[:6]
    return changelog_date(changelog, version) + (0, 0, 0)


def main(argv):
    if len(argv) < 4:
        fail("usage: make_zip.py OUT.zip VERSION CHANGELOG.md --program FILE... --text FILE... --data FILE... "
             "--script FILE... [--bundle FOLDER...]")
    out, version, changelog = argv[1:4]
    kind, files = None, []
    for arg in argv[4:]:
        if arg in ("--program", "--text", "--data", "--script", "--bundle"):
            kind = arg
        elif kind == "--bundle":
            if not os.path.isdir(arg):
                fail(f"{arg}: no such bundle; build the shipped targets first")
            top = os.path.dirname(os.path.normpath(arg))
            for folder, _, names in os.walk(arg):
                for name in names:
                    path = os.path.join(folder, name)
                    files.append((os.path.relpath(path, top).replace(os.sep, "/"), path, "--program"))
        elif kind and "=" in arg:
            name, path = arg.split("=", 1)
            files.append((name, path, kind))
        elif kind:
            files.append((os.path.basename(arg), arg, kind))
        else:
            fail(f"{arg}: say whether it is a --program, a --text, a --data, a --script or a --bundle")
    changelog_date(changelog, version)  # checked even when SOURCE_DATE_EPOCH gives the time
    stamp = entry_time(changelog, version)

    names = [name for name, _, _ in files]
    if len(set(names)) != len(names):
        fail(f"two files of one name in {names}")
    for _, path, _ in files:
        if not os.path.isfile(path):
            fail(f"{path}: not found; build the shipped targets first")

    def write(partial):
        with zipfile.ZipFile(partial, "w") as archive:
            for name, path, kind in sorted(files):
                with open(path, "rb") as f:
                    data = f.read()
                if kind == "--text":
                    data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
                entry = zipfile.ZipInfo(name, date_time=stamp)
                if kind == "--script":
                    entry.create_system = 3  # Unix, so that unzip restores rwxr-xr-x
                    entry.external_attr = 0o100755 << 16
                else:
                    entry.create_system = 0  # MS-DOS: no Unix mode bits
                    entry.external_attr = 0
                entry.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(entry, data, compresslevel=9)
                # zipfile gives an entry without attributes the Unix mode rw-------,
                # which unzip would restore; without any, a file takes the user's umask.
                if kind != "--script":
                    entry.external_attr = 0

    write_whole(out, write)


if __name__ == "__main__":
    main(sys.argv)
