#!/usr/bin/env python3
"""What Windows sees of lindqvar.dll and oskeret.dll: 64-bit DLLs that export
the frei0r functions and nothing else, import only functions listed in
allowed_imports.txt (KERNEL32.dll and msvcrt.dll alone: no DLL of the
compiler's runtimes), and carry no symbol table, debug sections or link time,
so that two builds give the same bytes.

dll_files.py PLUGIN_DIR ALLOWED_IMPORTS OBJDUMP
"""
import os
import re
import subprocess
import sys

FREI0R = sorted(["f0r_init", "f0r_deinit", "f0r_get_plugin_info", "f0r_get_param_info", "f0r_construct",
                 "f0r_destruct", "f0r_set_param_value", "f0r_get_param_value", "f0r_update", "f0r_update2"])
SYSTEM_DLLS = {"KERNEL32.dll", "msvcrt.dll"}


def allowed(path):
    entries = set()
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split(None, 2)
            if len(fields) < 3 or fields[0] not in SYSTEM_DLLS:
                sys.exit(f"{path}:{number}: expected \"DLL function reason\" with a DLL of {sorted(SYSTEM_DLLS)}")
            entries.add((fields[0], fields[1]))
    return entries


def read_pe(objdump, path):
    # objdump's headings are translated under a Japanese locale, as the suite runs.
    text = subprocess.run([objdump, "-p", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          check=True, env=dict(os.environ, LC_ALL="C")).stdout
    imports, exports, dll = set(), [], None
    section = None
    for line in text.splitlines():
        if line.startswith("\tDLL Name: "):
            dll = line.split(": ", 1)[1].strip()
            imports.add((dll, None))
            continue
        if line.startswith("[Ordinal/Name Pointer] Table"):
            section = "exports"
            continue
        if not line.strip():
            dll = None if section != "exports" else dll
            section = None
            continue
        entry = re.match(r"^\t[0-9a-f]+\t +\d+ +(\S+)$", line)
        if dll and entry:
            imports.add((dll, entry.group(1)))
        named = re.match(r"^\t\[ *\d+\] (\S+)$", line)
        if section == "exports" and named:
            exports.append(named.group(1))
    return text, imports, sorted(exports)


def main():
    plugin_dir, allowed_path, objdump = sys.argv[1:4]
    permitted = allowed(allowed_path)
    problems, used = [], set()
    for name in ("lindqvar", "oskeret"):
        path = f"{plugin_dir}/{name}.dll"
        text, imports, exports = read_pe(objdump, path)
        if "Magic\t\t\t020b" not in text:
            problems.append(f"{name}.dll is not a 64-bit (PE32+) image")
        if exports != FREI0R:
            problems.append(f"{name}.dll exports {exports}, expected only {FREI0R}")
        for dll in sorted({dll for dll, function in imports if function is None} - SYSTEM_DLLS):
            problems.append(f"{name}.dll needs {dll}, which Windows does not ship: link that runtime in")
        for dll, function in sorted(i for i in imports if i[1] is not None):
            used.add((dll, function))
            if dll in SYSTEM_DLLS and (dll, function) not in permitted:
                problems.append(f"{name}.dll imports {function} from {dll}, which allowed_imports.txt does not list")
        with open(path, "rb") as f:
            data = f.read()
        header = int.from_bytes(data[0x3C:0x40], "little")
        if data[header + 8:header + 12] != bytes(4):
            problems.append(f"{name}.dll carries a link time in its header")
        if data[header + 12:header + 20] != bytes(8):
            problems.append(f"{name}.dll still has a symbol table")
        if b".debug_" in data:
            problems.append(f"{name}.dll still has debug sections")
        print(f"{name}.dll: {len(exports)} exports, {len([i for i in imports if i[1]])} imports from "
              f"{', '.join(sorted({d for d, _ in imports}))}", flush=True)
    for dll, function in sorted(permitted - used):
        print(f"note: allowed_imports.txt lists {function} ({dll}), which neither DLL imports now")
    if problems:
        sys.exit("\n".join(problems))


if __name__ == "__main__":
    main()
