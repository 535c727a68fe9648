#!/usr/bin/env python3
"""The OpenFX bundle in the test host against preview.exe with the .prm files:
whatever order, threads, depth, window, scale or field a host renders in, the
frame at position n must be what the .prm gives at n over the same 8-bit
frames, pixel for pixel and alpha included; at 16 bits and in float within
the rounding of the 8-bit mix (which floors at each step of a trail: the
8-bit result lies at most one level a step below the exact mix, the 16-bit
one at most one 16-bit level a step). Every render's frames-needed answer is
checked against the frames the plug-in fetched, and every image it fetched
must be released (ofx_host_driver). One table: hosts and orders down, filter
settings across.

ofx_against_preview.py BUILD_DIR
"""
import os
import random
import struct
import subprocess
import sys
import tempfile

WIDTH, HEIGHT, FRAMES = 64, 48, 60
IDENTIFIERS = {"lindqvar": "com.tolvaneth.lindqvar", "oskeret": "com.tolvaneth.oskeret"}
LIBRARIES = {"lindqvar": "Lindqvar.prm", "oskeret": "Oskeret.prm"}
COUNT_DEFAULT = 4  # Lindqvar's count: the most steps a trail mixes

# Settings: (name, the host's keys in clip frames, the .prm's values at a frame).
SETTINGS = [
    ("lindqvar", {}, lambda at: {}),
    ("lindqvar", {"count": "0:2;30:6", "startLevel": "60"},
     lambda at: {"count": 2 if at < 30 else 6, "startLevel": 60}),
    ("oskeret", {}, lambda at: {}),
    ("oskeret", {"interval": "0:5;30:3"}, lambda at: {"interval": 5 if at < 30 else 3}),
]

SHUFFLED = list(range(FRAMES))
random.Random(34).shuffle(SHUFFLED)
IN_ORDER, REVERSED = list(range(FRAMES)), list(range(FRAMES - 1, -1, -1))
# A quarter of the frame, away from every edge, in OpenFX's pixels (rows from the bottom).
QUARTER = (16, 12, 48, 36)

# Hosts and orders: (label, positions, the driver's options).
ORDERS = [
    ("in order", IN_ORDER, {}),
    ("in reverse", REVERSED, {}),
    ("shuffled", SHUFFLED, {}),
    ("shuffled on 4 threads", SHUFFLED, {"threads": 4}),
    ("in order, the clip starting at time 100", IN_ORDER, {"start": 100}),
    ("shuffled, 16-bit", SHUFFLED, {"depth": "16"}),
    ("shuffled, float", SHUFFLED, {"depth": "float"}),
    ("shuffled on 4 threads, float", SHUFFLED, {"depth": "float", "threads": 4}),
    ("a quarter-frame render window, shuffled", SHUFFLED, {"window": QUARTER}),
    ("render scale 0.5, shuffled", SHUFFLED, {"scale": 0.5}),
    ("upper and lower fields, in order", IN_ORDER, {"fields": True}),
    ("upper and lower fields, shuffled on 4 threads", SHUFFLED, {"fields": True, "threads": 4}),
]


def run(args, env=None):
    result = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    if result.returncode != 0:
        sys.exit(f"{' '.join(args)} failed:\n{result.stderr.decode(errors='replace')[-2000:]}")
    return result.stdout


def frames(data, frame_bytes):
    return [data[at:at + frame_bytes] for at in range(0, len(data), frame_bytes)]


def preview_frames(build, work, name, values, fields, cache):
    """The .prm's frames over the whole clip with these values, made once."""
    key = (name, tuple(sorted(values.items())), fields)
    if key not in cache:
        out = f"{work}/preview-{len(cache)}"
        args = ["wine", f"{build}/bin/preview.exe", f"{build}/bin/{LIBRARIES[name]}",
                "--input", f"Z:{work}/source/%04d.png", "--out", "Z:" + out] + (["--fields"] if fields else [])
        for field, value in values.items():
            args += ["--set", f"{field}={value}"]
        run(args, dict(os.environ, WINEPREFIX=f"{build}/wineprefix", WINEDEBUG="-all"))
        cache[key] = frames(run(["ffmpeg", "-v", "error", "-start_number", "0", "-i", f"{out}/%04d.png",
                                 "-f", "rawvideo", "-pix_fmt", "rgba", "-"]), WIDTH * HEIGHT * 4)
    return cache[key]


def driver(build, work, name, keys, positions, options):
    out = f"{work}/driver.raw"
    args = [f"{build}/native/ofx_host_driver", f"{build}/native/ofx", IDENTIFIERS[name], f"{work}/source.raw",
            str(WIDTH), str(HEIGHT), ",".join(str(p) for p in positions), out]
    for option, value in options.items():
        if option == "fields":
            args.append("--fields")
        elif option == "window":
            args.append("--window=" + ",".join(str(v) for v in value))
        else:
            args.append(f"--{option}={value}")
    args += [f"{key}={value}" for key, value in keys.items()]
    report = run(args).decode().strip()
    with open(out, "rb") as file:
        return file.read(), report


def samples(frame, depth):
    if depth == "16":
        return struct.unpack(f"<{len(frame) // 2}H", frame)
    if depth == "float":
        return struct.unpack(f"<{len(frame) // 4}f", frame)
    return frame


def scaled(frame, scale):
    """The .prm's frame as the host serves it at a scale: every 1/scale-th pixel."""
    step = round(1 / scale)
    rows = [frame[y * WIDTH * 4:(y + 1) * WIDTH * 4] for y in range(0, HEIGHT, step)]
    return b"".join(b"".join(row[x * 4:x * 4 + 4] for x in range(0, WIDTH, step)) for row in rows)


def compare(ours, theirs, depth, steps, width, window):
    """(None, largest gap in 8-bit levels) when the frames agree, else (where they first differ, None).
    A window leaves the rest untouched (zeros)."""
    ours = samples(ours, depth)
    x1, y1, x2, y2 = window
    height = len(theirs) // (width * 4)
    largest = 0.0
    for i, expected in enumerate(theirs):
        x, y = (i // 4) % width, i // (width * 4)
        inside = x1 <= x < x2 and height - y2 <= y < height - y1
        got = ours[i]
        if not inside:
            ok = got == 0
        elif depth == "16":
            gap = got / 257 - expected
            ok = got == expected * 257 if steps == 0 else -steps / 257 - 1e-9 < gap < steps
        elif depth == "float":
            gap = got * 255 - expected
            ok = abs(gap) < 1e-3 if steps == 0 else -1e-3 <= gap <= steps + 1e-3
        else:
            gap = 0
            ok = got == expected
        if not ok:
            return f"pixel ({x}, {y}) channel {i % 4}: {got} against the .prm's {expected}" + \
                   ("" if inside else " outside the window"), None
        if inside:
            largest = max(largest, abs(gap))
    return None, largest


def main():
    build = os.path.abspath(sys.argv[1])
    failures = []
    with tempfile.TemporaryDirectory() as work:
        os.makedirs(f"{work}/source")
        shape = "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='mod(X*7+Y*3+N*11,256)'"
        run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"testsrc2=s={WIDTH}x{HEIGHT}:r=25", "-frames:v",
             str(FRAMES), "-vf", shape, "-start_number", "0", f"{work}/source/%04d.png"])
        with open(f"{work}/source.raw", "wb") as file:
            file.write(run(["ffmpeg", "-v", "error", "-start_number", "0", "-i", f"{work}/source/%04d.png",
                            "-f", "rawvideo", "-pix_fmt", "rgba", "-"]))
        cache = {}
        for label, positions, options in ORDERS:
            depth = options.get("depth", "8")
            scale = options.get("scale", 1)
            width, height = int(WIDTH * scale), int(HEIGHT * scale)
            window = options.get("window", (0, 0, width, height))
            frame_bytes = width * height * 4 * {"8": 1, "16": 2, "float": 4}[depth]
            for name, keys, values_at in SETTINGS:
                row = f"{label}, {name} {keys or 'defaults'}"
                data, report = driver(build, work, name, keys, positions, options)
                played = frames(data, frame_bytes)
                wrong, largest = None, 0.0
                for p in positions:
                    values = values_at(p)
                    expected = preview_frames(build, work, name, values, options.get("fields", False), cache)[p]
                    if scale != 1:
                        expected = scaled(expected, scale)
                    steps = values.get("count", COUNT_DEFAULT) if name == "lindqvar" else 0
                    difference, gap = compare(played[p], expected, depth, steps, width, window)
                    if difference:
                        wrong = f"frame {p} differs, {difference}"
                        break
                    largest = max(largest, gap)
                if wrong:
                    result = wrong
                elif depth == "8":
                    result = "the same"
                else:
                    result = f"within the 8-bit mix's rounding (at most {largest:.3f} of an 8-bit level off)"
                print(f"{row}: {result} ({report})", flush=True)
                if wrong:
                    failures.append(f"{row}: {result}")
    for failure in failures:
        print(f"FAILED {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
