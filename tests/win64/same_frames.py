#!/usr/bin/env python3
"""The 64-bit Windows DLLs against the Linux plug-ins: the same frei0r host,
built for each side, runs each plug-in over the same frames with the same
settings, under wine64 for the DLLs, and both must tell the same plug-in and
give every frame the same, byte for byte (by its 64-bit hash), at widths 1,
37 and 1920 (1080 rows, which the core shares out among its threads).

same_frames.py BUILD_DIR
"""
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

WINE64 = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"

# Values as frei0r passes them: the field's value over its maximum.
def interval(n): return f"interval={n / 65535:.10g}"
def count(n): return f"count={n / 255:.10g}"
def levels(start, end): return [f"startLevel={start / 100:.10g}", f"endLevel={end / 100:.10g}"]

# plug-in | frames | settings | environment; each at every size below, except
# where the frames a case keeps would not be small at 1920x1080.
CASES = [
    ("lindqvar", 24, [], {}),                               # interval 4, count 4, 20 % to 5 %
    ("lindqvar", 16, [interval(1), count(4)], {}),
    ("lindqvar", 40, [interval(3), count(8)] + levels(0, 100), {}),
    ("lindqvar", 270, [interval(1), count(255)] + levels(100, 0), {}),
    # A budget that holds 7 of the trail's 20 frames at 1080p: the steps beyond are left out alike.
    ("lindqvar", 30, [interval(1), count(20)], {"LINDQVAR_MEMORY_MB": "64"}),
    ("oskeret", 20, [], {}),                                # interval 8
    ("oskeret", 8, [interval(1)], {}),
    ("oskeret", 16, [interval(3)], {}),
]
SIZES = [(1, 50), (37, 23), (1920, 1080)]
# A 255-step trail keeps 255 frames: at 1920 it runs on fewer rows.
FEW_ROWS = 8


def prefix_ready(prefix):
    """The DLLs' own 64-bit Wine prefix in the build tree, made on first use."""
    env = dict(os.environ, WINEPREFIX=prefix, WINEARCH="win64", WINEDEBUG="-all")
    if not os.path.exists(os.path.join(prefix, ".ready")):
        os.makedirs(prefix, exist_ok=True)
        subprocess.run([WINE64, "wineboot", "-i"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([WINESERVER, "-w"], env=env)
        with open(os.path.join(prefix, "system.reg"), encoding="utf-8", errors="replace") as f:
            if "#arch=win64" not in f.read(4096):
                sys.exit(f"{prefix} was not made as a 64-bit prefix")
        open(os.path.join(prefix, ".ready"), "w").close()
    return env


def run(args, env=None):
    result = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        return None, f"{' '.join(args)} exited with {result.returncode}: {result.stderr.strip()}"
    return result.stdout.splitlines(), None


def compare(case, size, build, wine_env):
    name, frames, settings, variables = case
    width, height = size
    if frames > 100 and width > 100:
        height = FEW_ROWS
    dims = [str(width), str(height), str(frames)]
    linux, failed = run([f"{build}/native/frei0r_host", f"{build}/native/frei0r-1/{name}.so"] + dims + settings,
                        dict(os.environ, **variables))
    if failed:
        return failed
    dll = "Z:" + os.path.abspath(f"{build}/native-win64/frei0r-1/{name}.dll").replace("/", "\\")
    windows, failed = run([WINE64, f"{build}/native-win64/frei0r_host.exe", dll] + dims + settings,
                          dict(wine_env, **variables))
    if failed:
        return failed
    label = f"{name} {width}x{height} {' '.join(settings) or 'defaults'}"
    label += "".join(f" {key}={value}" for key, value in variables.items())
    if sum(1 for line in linux if line.startswith("frame ")) != frames:
        return f"{label}: the Linux host did not print {frames} frames: {linux[:3]}..."
    for mine, theirs in zip(linux, windows):
        if mine != theirs:
            return f"{label}: Linux gives \"{mine}\", Windows \"{theirs}\""
    if len(linux) != len(windows):
        return f"{label}: Linux gives {len(linux)} lines, Windows {len(windows)}"
    print(f"{label}: {frames} frames the same", flush=True)
    return None


def main():
    build = os.path.abspath(sys.argv[1])
    env = prefix_ready(os.path.join(build, "wineprefix64"))
    jobs = [(case, size) for case in CASES for size in SIZES]
    with ThreadPoolExecutor(max_workers=4) as pool:
        problems = [p for p in pool.map(lambda job: compare(*job, build, env), jobs) if p]
    subprocess.run([WINESERVER, "-w"], env=env)
    if problems:
        sys.exit("\n".join(problems))
    print(f"{len(jobs)} runs: every frame of the Windows DLLs is the Linux plug-ins'")


if __name__ == "__main__":
    main()
