#!/usr/bin/env python3
"""Writes the Debian package, NAME_VERSION_amd64.deb, from the native build's
install tree: each folder of the tree goes where Debian keeps such files
(frei0r plug-ins in /usr/lib/frei0r-1, MLT modules in the multiarch library
folder, data under /usr/share), the texts into /usr/share/doc/NAME. The
dependencies are what dpkg-shlibdeps reads off the installed libraries, as
Debian's own packages state them. Every entry carries one time, root as
owner and a plain mode, in name order, so the same files give the same bytes.

make_deb.py OUT.deb VERSION CHANGELOG.md --native BUILD_DIR --control TEMPLATE
            --readme README.txt --license LICENSE
"""
import calendar
import gzip
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
import time

from install_tree import install_into, temporary_prefix
from make_zip import changelog_date, entry_time, fail, write_whole

MULTIARCH = "x86_64-linux-gnu"
# Where each folder of the install tree goes in the package, first match wins.
PLACES = [
    ("lib/frei0r-1/", "usr/lib/frei0r-1/"),
    ("lib/mlt-7/", f"usr/lib/{MULTIARCH}/mlt-7/"),
    (f"lib/{MULTIARCH}/", f"usr/lib/{MULTIARCH}/"),
    ("share/", "usr/share/"),
    ("OFX/", "usr/OFX/"),  # where OpenFX hosts look for bundles on Linux
]
# Folders of modules that link a GPL library (OBS's libobs, GPL-2.0-or-later):
# built so, they are distributed under the GPL's terms, though their sources
# are under the Expat licence.
GPL_LINKED = [f"usr/lib/{MULTIARCH}/obs-plugins/"]
# Loaded by the programs that look for them, so without the executable bit,
# as Debian's own plug-ins are.
PLAIN_MODE, FOLDER_MODE = 0o644, 0o755


# What the package leaves out: render-video's renderer, which goes with the
# launcher (the Linux archive's bin/), not with the plug-ins.
LEFT_OUT = ("bin/",)


def place(name):
    for tree, package in PLACES:
        if name.startswith(tree):
            return package + name[len(tree):]
    fail(f"the native build installs {name}, which has no place in the Debian package; "
         f"add its folder to PLACES in {os.path.basename(__file__)}")


def changelog_entries(changelog):
    """(version, (year, month, day), [item, ...]) for each release, newest first:
    the paragraphs and bullets under each `## VERSION (DATE)` heading."""
    entries, items, paragraph = [], None, []

    def close():
        if items is not None and paragraph:
            items.append(" ".join(paragraph))
        paragraph.clear()

    with open(changelog, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip()
            heading = re.fullmatch(r"## (\S+) \((\d{4})-(\d\d)-(\d\d)\)", line)
            if heading:
                close()
                items = []
                entries.append((heading.group(1), tuple(int(n) for n in heading.groups()[1:]), items))
            elif items is None:
                continue
            elif not line or line.startswith("- "):
                close()
                if line:
                    paragraph.append(line[2:])
            else:
                paragraph.append(line.strip())
    close()
    return entries


def debian_changelog(name, maintainer, changelog):
    """CHANGELOG.md in the form Debian's tools read: one stanza a release."""
    stanzas = []
    for version, (year, month, day), items in changelog_entries(changelog):
        when = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(calendar.timegm((year, month, day, 0, 0, 0))))
        lines = [f"{name} ({version}) unstable; urgency=medium", ""]
        for item in items:
            lines += textwrap.wrap(item.replace("`", ""), 78, initial_indent="  * ", subsequent_indent="    ",
                                   break_on_hyphens=False)
        lines += ["", f" -- {maintainer}  {when}", ""]
        stanzas.append("\n".join(lines))
    return "\n".join(stanzas)


def debian_copyright(name, license_path, gpl_linked):
    """LICENSE in Debian's machine-readable copyright format, and a paragraph
    for each folder in gpl_linked: modules that link a GPL library."""
    with open(license_path, encoding="utf-8") as f:
        text = f.read()
    holder = re.search(r"^Copyright \(c\) (.+)$", text, re.M)
    if not text.startswith("MIT License") or not holder:
        fail(f"{license_path}: expected the MIT licence with a \"Copyright (c) YEAR HOLDER\" line")
    terms = text[holder.end():].strip()
    body = "\n".join(" " + line if line.strip() else " ." for line in terms.splitlines())
    text = (f"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
            f"Upstream-Name: {name}\n\n"
            f"Files: *\nCopyright: {holder.group(1)}\nLicense: Expat\n{body}\n")
    if gpl_linked:
        for folder in gpl_linked:
            text += (f"\nFiles: {folder}*\nCopyright: {holder.group(1)}\nLicense: GPL-2+\n"
                     f"Comment: built from sources under the Expat licence above, linked with libobs\n"
                     f" (GPL-2.0-or-later), and so distributed under the terms of the GPL.\n")
        text += ("\nLicense: GPL-2+\n"
                 " This program is free software; you can redistribute it and/or modify it\n"
                 " under the terms of the GNU General Public License as published by the Free\n"
                 " Software Foundation; either version 2 of the License, or (at your option)\n"
                 " any later version.\n"
                 " .\n"
                 " On Debian systems, the full text of the GNU General Public License\n"
                 " version 2 can be found in the file `/usr/share/common-licenses/GPL-2'.\n")
    return text


def run_tool(args, package, **options):
    """Runs one of Debian's packaging tools, or stops with the package that brings it."""
    try:
        return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **options)
    except FileNotFoundError:
        fail(f"{args[0]} not found: install Debian's {package} (scripts/bootstrap.sh does)")


def shlib_depends(files):
    """dpkg-shlibdeps' Depends for the given libraries, run where it wants a
    debian/control."""
    with tempfile.TemporaryDirectory(prefix="shlibdeps-") as work:
        os.mkdir(os.path.join(work, "debian"))
        with open(os.path.join(work, "debian", "control"), "w") as f:
            f.write("Source: shlibdeps\n\nPackage: shlibdeps\nArchitecture: amd64\n")
        result = run_tool(["dpkg-shlibdeps", "-O", "--warnings=0"] + [f"-e{path}" for path in files], "dpkg-dev",
                          cwd=work)
    if result.returncode != 0:
        last = (result.stderr.strip().splitlines() or ["no message"])[-1]
        fail(f"dpkg-shlibdeps could not tell the libraries' dependencies: {last}")
    match = re.search(r"^shlibs:Depends=(.*)$", result.stdout, re.M)
    return match.group(1).strip() if match else ""


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def write_text(path, data, mode=PLAIN_MODE):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def gzipped(text):
    """gzip -9n: no name and no time in the header."""
    return gzip.compress(text.encode(), compresslevel=9, mtime=0)


def main(argv):
    options = {"--native": None, "--control": None, "--readme": None, "--license": None}
    if len(argv) < 4:
        fail("usage: make_deb.py OUT.deb VERSION CHANGELOG.md --native BUILD_DIR --control TEMPLATE "
             "--readme README.txt --license LICENSE")
    out, version, changelog = argv[1:4]
    rest = argv[4:]
    while rest:
        if rest[0] not in options or len(rest) < 2:
            fail(f"{rest[0]}: expected one of {', '.join(options)} with a value")
        options[rest[0]] = rest[1]
        rest = rest[2:]
    missing = [option for option, value in options.items() if value is None]
    if missing:
        fail(f"missing {', '.join(missing)}")
    changelog_date(changelog, version)
    stamp = calendar.timegm(entry_time(changelog, version) + (0, 0, -1))
    with open(options["--control"], encoding="utf-8") as f:
        control = f.read()
    fields = {key: re.search(rf"^{key}: (.+)$", control, re.M) for key in ("Package", "Maintainer")}
    placeholders = ("@VERSION@", "@DEPENDS@", "@INSTALLED_SIZE@")
    if not all(fields.values()) or not all(key in control for key in placeholders):
        fail(f"{options['--control']}: expected Package and Maintainer fields, and @VERSION@, @DEPENDS@ and "
             "@INSTALLED_SIZE@ to fill in")
    name, maintainer = fields["Package"].group(1).strip(), fields["Maintainer"].group(1).strip()

    with temporary_prefix() as prefix, tempfile.TemporaryDirectory(prefix="deb-root-") as root:
        placed = []
        for entry in install_into(options["--native"], prefix):
            if entry.startswith(LEFT_OUT):
                continue
            placed.append(place(entry))
            target = os.path.join(root, place(entry))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(os.path.join(prefix, entry), target)
            os.chmod(target, PLAIN_MODE)
        doc = os.path.join(root, "usr/share/doc", name)
        with open(options["--readme"], encoding="utf-8") as f:
            write_text(os.path.join(doc, "README.txt"), f.read().encode())
        write_text(os.path.join(doc, "copyright"), debian_copyright(
            name, options["--license"], [f for f in GPL_LINKED if any(p.startswith(f) for p in placed)]).encode())
        write_text(os.path.join(doc, "changelog.gz"), gzipped(debian_changelog(name, maintainer, changelog)))
        # What lintian is told of places Debian does not know, and why (the OpenFX folder).
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "lintian_overrides.txt"),
                  encoding="utf-8") as f:
            write_text(os.path.join(root, "usr/share/lintian/overrides", name), f.read().encode())

        files = sorted(os.path.relpath(os.path.join(d, f), root) for d, _, names in os.walk(root) for f in names)
        libraries = [os.path.join(root, f) for f in files if is_elf(os.path.join(root, f))]
        size = sum((os.path.getsize(os.path.join(root, f)) + 1023) // 1024 for f in files)
        size += sum(1 for _, folders, _ in os.walk(root) for _ in folders)  # a KiB a folder, as dpkg-gencontrol counts
        values = {"@VERSION@": version, "@INSTALLED_SIZE@": str(size), "@DEPENDS@": shlib_depends(libraries)}
        for key, value in values.items():
            control = control.replace(key, value)
        if not re.search(r"^Depends: \S", control, re.M):
            fail("dpkg-shlibdeps found no dependencies for the package's libraries")

        meta = os.path.join(root, "DEBIAN")
        write_text(os.path.join(meta, "control"), control.encode())
        sums = "".join(f"{hashlib.md5(open(os.path.join(root, f), 'rb').read()).hexdigest()}  {f}\n" for f in files)
        write_text(os.path.join(meta, "md5sums"), sums.encode())
        for folder, folders, names in os.walk(root):
            os.chmod(folder, FOLDER_MODE)
            for entry in names:
                os.utime(os.path.join(folder, entry), (stamp, stamp))
            os.utime(folder, (stamp, stamp))

        def build(partial):
            env = dict(os.environ, SOURCE_DATE_EPOCH=str(stamp))
            result = run_tool(["dpkg-deb", "--root-owner-group", "-Zxz", "-z9", "--threads-max=1",
                               "--build", root, partial], "dpkg", env=env)
            if result.returncode != 0:
                if os.path.exists(partial):
                    os.remove(partial)
                last = (result.stderr.strip().splitlines() or ["no message"])[-1]
                fail(f"dpkg-deb could not build {out}: {last}")

        write_whole(out, build)


if __name__ == "__main__":
    main(sys.argv)
