"""The native build's install tree: what `cmake --install` puts under a prefix.
The Linux archive and the Debian package both take it whole, so whatever the
native build installs (plug-ins, Kdenlive's descriptions, an MLT module and
its data) ships in both without either being told."""
import os
import subprocess
import tempfile

from make_zip import fail


def install_into(native_build, prefix):
    """Runs the native build's install rules into prefix; the files installed,
    as paths relative to it, in name order."""
    if not os.path.isfile(os.path.join(native_build, "cmake_install.cmake")):
        fail(f"{native_build}: no native build there; build it first (scripts/build.sh)")
    try:
        result = subprocess.run(["cmake", "--install", native_build, "--prefix", prefix],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    except FileNotFoundError:
        fail("cmake not found: install it (scripts/bootstrap.sh does)")
    if result.returncode != 0:
        last = (result.stderr.strip().splitlines() or ["no message"])[-1]
        fail(f"cmake --install {native_build} failed: {last}")
    files = []
    for folder, _, names in os.walk(prefix):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                fail(f"{os.path.relpath(path, prefix)}: the install tree holds something other than a plain file")
            files.append(os.path.relpath(path, prefix))
    if not files:
        fail(f"cmake --install {native_build} installed nothing")
    return sorted(files)


def temporary_prefix():
    return tempfile.TemporaryDirectory(prefix="install-tree-")
