#!/usr/bin/env python3
"""What a host sees of the two bundle binaries before it loads them: each
lies where hosts look in a bundle (Contents/Linux-x86-64, Contents/Win64),
exports OfxGetNumberOfPlugins and OfxGetPlugin and nothing else, needs
nothing beyond the system's own libraries (the C++ runtime is linked in;
on Windows KERNEL32.dll and msvcrt.dll alone), and carries no symbols or
debug sections, nor on Windows a link time.

bundle_files.py BUILD_DIR
"""
import os
import re
import subprocess
import sys

NAME = "Lindqvar-Oskeret"
EXPORTS = ["OfxGetNumberOfPlugins", "OfxGetPlugin"]
LINUX_LIBRARIES = {"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2"}
WINDOWS_DLLS = {"KERNEL32.dll", "msvcrt.dll"}


def output(args):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=True,
                          env=dict(os.environ, LC_ALL="C")).stdout


def linux(path):
    faults = []
    exported = sorted(line.split()[-1] for line in output(["nm", "-D", "--defined-only", path]).splitlines())
    if exported != EXPORTS:
        faults.append(f"exports {exported}, expected {EXPORTS}")
    needed = set(re.findall(r"\(NEEDED\).*\[(.*)\]", output(["readelf", "-d", path])))
    if not needed <= LINUX_LIBRARIES:
        faults.append(f"needs {sorted(needed - LINUX_LIBRARIES)}, beyond the system's C library")
    if re.search(r"\.debug_|\.symtab", output(["readelf", "-S", path])):
        faults.append("carries symbols or debug sections")
    return faults


def windows(path):
    faults = []
    text = output(["x86_64-w64-mingw32-objdump", "-p", path])
    if "file format pei-x86-64" not in text:
        faults.append("is not a 64-bit PE file")
    dlls = set(re.findall(r"^\tDLL Name: (\S+)", text, re.M))
    if not dlls <= WINDOWS_DLLS:
        faults.append(f"imports from {sorted(dlls - WINDOWS_DLLS)}, beyond {sorted(WINDOWS_DLLS)}")
    table = text.split("[Ordinal/Name Pointer] Table", 1)
    exported = sorted(re.findall(r"\[\s*\d+\] (\S+)", table[1].split("\n\n", 1)[0])) if len(table) == 2 else []
    if exported != EXPORTS:
        faults.append(f"exports {exported}, expected {EXPORTS}")
    with open(path, "rb") as f:
        data = f.read()
    header = int.from_bytes(data[0x3C:0x40], "little")
    if data[header + 8:header + 12] != bytes(4):
        faults.append("carries a link time in its header")
    if data[header + 12:header + 20] != bytes(8) or b".debug_" in data:
        faults.append("carries a symbol table or debug sections")
    return faults


def main():
    build = os.path.abspath(sys.argv[1])
    bundles = [(f"{build}/native/ofx", "Linux-x86-64", linux), (f"{build}/native-win64/ofx", "Win64", windows)]
    failed = False
    for folder, arch, check in bundles:
        path = f"{folder}/{NAME}.ofx.bundle/Contents/{arch}/{NAME}.ofx"
        faults = ["missing"] if not os.path.isfile(path) else check(path)
        for fault in faults:
            print(f"{path}: {fault}")
        failed |= bool(faults)
        if not faults:
            print(f"{arch}: {NAME}.ofx exports the two OpenFX functions alone and needs only the system's libraries")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
