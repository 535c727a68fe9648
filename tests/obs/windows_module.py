#!/usr/bin/env python3
"""What OBS on 64-bit Windows sees of lindqvar-oskeret.dll: a PE32+ DLL that
exports the functions OBS asks of a module and nothing else, needs no DLL
but obs.dll and what Windows ships, imports from those only functions that
tests/win64/allowed_imports.txt lists, and from obs.dll only functions that
libobs exports (checked against the Linux libobs, the same source), with no
symbol table, debug sections or link time.

windows_module.py MODULE.dll ALLOWED_IMPORTS OBJDUMP LIBOBS.so
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "win64"))
from dll_files import SYSTEM_DLLS, allowed, read_pe  # noqa: E402

MODULE_EXPORTS = sorted(["obs_module_description", "obs_module_free_locale", "obs_module_load", "obs_module_name",
                         "obs_module_set_locale", "obs_module_set_pointer", "obs_module_ver"])


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    path, allowed_path, objdump, libobs = sys.argv[1:5]
    permitted = allowed(allowed_path)
    libobs_exports = set(subprocess.run(["nm", "-D", "--defined-only", "--format=just-symbols", libobs],
                                        capture_output=True, text=True, check=True).stdout.split())
    text, imports, exports = read_pe(objdump, path)
    name = os.path.basename(path)
    problems = []
    if "Magic\t\t\t020b" not in text:
        problems.append(f"{name} is not a 64-bit (PE32+) image")
    if exports != MODULE_EXPORTS:
        problems.append(f"{name} exports {exports}, expected only {MODULE_EXPORTS}")
    for dll in sorted({dll for dll, function in imports if function is None} - SYSTEM_DLLS - {"obs.dll"}):
        problems.append(f"{name} needs {dll}, which neither Windows nor OBS ships: link that runtime in")
    for dll, function in sorted(i for i in imports if i[1] is not None):
        if dll in SYSTEM_DLLS and (dll, function) not in permitted:
            problems.append(f"{name} imports {function} from {dll}, which allowed_imports.txt does not list")
        if dll == "obs.dll" and function not in libobs_exports:
            problems.append(f"{name} imports {function} from obs.dll, which libobs does not export")
    with open(path, "rb") as f:
        data = f.read()
    header = int.from_bytes(data[0x3C:0x40], "little")
    if data[header + 8:header + 12] != bytes(4):
        problems.append(f"{name} carries a link time in its header")
    if data[header + 12:header + 20] != bytes(8):
        problems.append(f"{name} still has a symbol table")
    if b".debug_" in data:
        problems.append(f"{name} still has debug sections")
    print(f"{name}: {len(exports)} exports, {len([i for i in imports if i[1]])} imports from "
          f"{', '.join(sorted({d for d, _ in imports}))}")
    if problems:
        sys.exit("\n".join(problems))


if __name__ == "__main__":
    main()
