#!/usr/bin/env python3
"""The 64-bit Windows OpenFX bundle against the Linux one: the same test host
over HostSupport, built for each side, renders the same frames with the same
keys, orders, depths, windows, scales and fields, under wine64 for Windows,
and every frame must be the same, byte for byte; each run checks its own
frames-needed answers and released images as on Linux.

win64_same_frames.py BUILD_DIR
"""
import os
import random
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "win64"))
from same_frames import WINE64, WINESERVER, prefix_ready  # noqa: E402  (the DLLs' own prefix)

WIDTH, HEIGHT, FRAMES = 64, 48, 30
IDENTIFIERS = {"lindqvar": "com.tolvaneth.lindqvar", "oskeret": "com.tolvaneth.oskeret"}
SHUFFLED = list(range(FRAMES))
random.Random(64).shuffle(SHUFFLED)

# plug-in | keys | order | the driver's options
CASES = [
    ("lindqvar", [], SHUFFLED, []),
    ("lindqvar", ["count=0:2;15:6", "startLevel=60"], SHUFFLED, ["--depth=float", "--threads=4"]),
    ("lindqvar", ["interval=1", "count=8"], list(range(FRAMES)), ["--depth=16", "--window=16,12,48,36"]),
    ("oskeret", ["interval=0:5;15:3"], SHUFFLED, ["--fields", "--depth=float"]),
    ("oskeret", [], list(range(FRAMES - 1, -1, -1)), ["--scale=0.5", "--start=100"]),
]


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def compare(index, case, build, work, wine_env):
    name, keys, order, options = case
    order_text = ",".join(str(p) for p in order)
    outs = {side: f"{work}/{side}-{index}.raw" for side in ("linux", "windows")}
    linux = [f"{build}/native/ofx_host_driver", f"{build}/native/ofx", IDENTIFIERS[name], f"{work}/source.raw",
             str(WIDTH), str(HEIGHT), order_text, outs["linux"]] + options + keys
    windows = [WINE64, f"{build}/native-win64/ofx_host_driver.exe", windows_path(f"{build}/native-win64/ofx"),
               IDENTIFIERS[name], windows_path(f"{work}/source.raw"), str(WIDTH), str(HEIGHT), order_text,
               windows_path(outs["windows"])] + options + keys
    label = f"{name} {' '.join(keys) or 'defaults'} {' '.join(options)}"
    reports = {}
    for side, args in (("linux", linux), ("windows", windows)):
        result = subprocess.run(args, env=wine_env if side == "windows" else None, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            return f"{label}: the {side} host exited with {result.returncode}: {result.stderr.strip()[-1000:]}"
        reports[side] = result.stdout.strip()
    with open(outs["linux"], "rb") as mine, open(outs["windows"], "rb") as theirs:
        a, b = mine.read(), theirs.read()
    if a != b:
        at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
        return f"{label}: the frames differ from byte {at} of {len(a)} (Linux) and {len(b)} (Windows)"
    print(f"{label}: {FRAMES} frames the same (Windows: {reports['windows']})", flush=True)
    return None


def main():
    build = os.path.abspath(sys.argv[1])
    env = prefix_ready(os.path.join(build, "wineprefix64"))
    with tempfile.TemporaryDirectory() as work:
        shape = "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='mod(X*7+Y*3+N*11,256)'"
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"testsrc2=s={WIDTH}x{HEIGHT}:r=25",
                        "-frames:v", str(FRAMES), "-vf", shape, "-f", "rawvideo", "-pix_fmt", "rgba",
                        f"{work}/source.raw"], check=True)
        with ThreadPoolExecutor(max_workers=3) as pool:
            problems = [p for p in pool.map(lambda job: compare(*job, build, work, env), enumerate(CASES)) if p]
        subprocess.run([WINESERVER, "-w"], env=env)
    if problems:
        sys.exit("\n".join(problems))
    print(f"{len(CASES)} runs: every frame of the Windows bundle is the Linux one's")


if __name__ == "__main__":
    main()
