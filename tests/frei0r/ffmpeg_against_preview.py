#!/usr/bin/env python3
"""ffmpeg's frei0r filter with the native plug-ins against preview.exe with the
.prm files, on the same PNG frames: every frame must be the same, pixel for
pixel and alpha included.

ffmpeg_against_preview.py BUILD_DIR
"""
import os
import subprocess
import sys
import tempfile

# Each filter's fields in frei0r's order: name, maximum.
FIELDS = {
    "lindqvar": [("interval", 65535), ("count", 255), ("startLevel", 100), ("endLevel", 100)],
    "oskeret": [("interval", 65535)],
}
LIBRARIES = {"lindqvar": "Lindqvar.prm", "oskeret": "Oskeret.prm"}

# (clip, filter, settings); a field not set keeps its default on both sides.
CASES = [
    ("even", "lindqvar", {}),
    ("even", "lindqvar", {"count": 1}),
    ("even", "lindqvar", {"interval": 1, "count": 4}),
    ("even", "lindqvar", {"count": 5, "startLevel": 0, "endLevel": 100}),
    ("even", "lindqvar", {"interval": 2, "count": 3, "startLevel": 100, "endLevel": 0}),
    ("even", "lindqvar", {"interval": 3, "count": 255, "startLevel": 60, "endLevel": 1}),
    ("even", "lindqvar", {"interval": 9, "count": 10}),  # reaches 90 frames back, past the clip's start
    ("even", "oskeret", {}),
    ("even", "oskeret", {"interval": 1}),
    ("even", "oskeret", {"interval": 3}),
    ("even", "oskeret", {"interval": 100}),  # one hold for the whole clip
    ("odd", "lindqvar", {"interval": 1, "count": 4}),
    ("odd", "oskeret", {"interval": 3}),
]
CLIPS = {"even": (64, 48), "odd": (37, 23)}
FRAMES = 40


def run(args, env=None):
    result = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.exit(f"{' '.join(args)} failed:\n{result.stderr.decode(errors='replace')}")
    return result.stdout


def make_clip(folder, width, height):
    """Moving shapes, and an alpha that changes from pixel to pixel and frame to frame."""
    os.makedirs(folder)
    source = f"testsrc2=s={width + width % 2}x{height + height % 2}:r=25"  # it makes even sizes only
    shape = f"format=rgba,crop={width}:{height}:0:0,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='mod(X*7+Y*3+N*11,256)'"
    run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", source, "-frames:v", str(FRAMES), "-vf", shape,
         f"{folder}/%04d.png"])
    size = run(["ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0",
                f"{folder}/0001.png"]).decode().strip()
    if size != f"{width},{height}":
        sys.exit(f"the clip came out {size}, not {width}x{height}")


def frames_of(folder):
    data = run(["ffmpeg", "-v", "error", "-start_number", "1", "-i", f"{folder}/%04d.png",
                "-f", "rawvideo", "-pix_fmt", "rgba", "-"])
    return data


def frei0r_params(name, settings):
    """frei0r's values in field order: each field's value / its maximum, as far as the last one set."""
    fields = FIELDS[name]
    last = max((i for i, (field, _) in enumerate(fields) if field in settings), default=-1)
    values = []
    for field, maximum in fields[:last + 1]:
        values.append(repr(settings[field] / maximum) if field in settings else None)
    return values


def render_ffmpeg(plugins, clip, out, name, settings, width):
    values = frei0r_params(name, settings)
    if None in values:  # ffmpeg sets fields by place: give the others their defaults
        sys.exit(f"{name} {settings}: set every field up to the last one")
    chain = f"frei0r={name}" + (":" + "|".join(values) if values else "")
    if width % 16:  # rows padded by ffmpeg: pad to a safe width, crop after
        chain = f"pad=ceil(iw/16)*16:ih,{chain},crop={width}:ih:0:0"
    os.makedirs(out)
    env = dict(os.environ, FREI0R_PATH=plugins)
    run(["ffmpeg", "-v", "error", "-start_number", "1", "-i", f"{clip}/%04d.png", "-vf", chain,
         "-start_number", "1", f"{out}/%04d.png"], env)


def render_preview(build, clip, out, name, settings):
    args = ["wine", f"{build}/bin/preview.exe", f"{build}/bin/{LIBRARIES[name]}",
            "--input", "Z:" + clip + "/%04d.png", "--out", "Z:" + out]
    for field, value in settings.items():
        args += ["--set", f"{field}={value}"]
    env = dict(os.environ, WINEPREFIX=f"{build}/wineprefix", WINEDEBUG="-all")
    run(args, env)


def first_difference(a, b, width, height):
    frame_bytes = width * height * 4
    if len(a) != len(b):
        return f"{len(a) // frame_bytes} frames against {len(b) // frame_bytes}"
    for at in range(0, len(a), frame_bytes):
        if a[at:at + frame_bytes] != b[at:at + frame_bytes]:
            pixel = next(i for i in range(at, at + frame_bytes) if a[i] != b[i]) - at
            return (f"frame {at // frame_bytes}, pixel ({pixel // 4 % width}, {pixel // 4 // width}): "
                    f"{a[at + pixel // 4 * 4:at + pixel // 4 * 4 + 4].hex()} "
                    f"against {b[at + pixel // 4 * 4:at + pixel // 4 * 4 + 4].hex()}")
    return None


def with_defaults(name, settings):
    """ffmpeg sets fields by place, so a case names every field up to its last."""
    defaults = {"lindqvar": {"interval": 4, "count": 4, "startLevel": 20, "endLevel": 5},
                "oskeret": {"interval": 8}}[name]
    fields = [field for field, _ in FIELDS[name]]
    last = max((fields.index(field) for field in settings), default=-1)
    return {field: settings.get(field, defaults[field]) for field in fields[:last + 1]}


def main():
    build = os.path.abspath(sys.argv[1])
    plugins = f"{build}/native/frei0r-1"
    failures = []
    with tempfile.TemporaryDirectory() as work:
        for clip, (width, height) in CLIPS.items():
            make_clip(f"{work}/{clip}", width, height)
        for number, (clip, name, settings) in enumerate(CASES):
            width, height = CLIPS[clip]
            settings = with_defaults(name, settings)
            label = f"{name} {width}x{height} {settings or 'defaults'}"
            ffmpeg_out, preview_out = f"{work}/{number}-ffmpeg", f"{work}/{number}-preview"
            render_ffmpeg(plugins, f"{work}/{clip}", ffmpeg_out, name, settings, width)
            render_preview(build, f"{work}/{clip}", preview_out, name, settings)
            ours, theirs = frames_of(ffmpeg_out), frames_of(preview_out)
            if len(ours) != FRAMES * width * height * 4:
                failures.append(f"{label}: ffmpeg wrote {len(ours) // (width * height * 4)} frames, not {FRAMES}")
                continue
            difference = first_difference(ours, theirs, width, height)
            print(f"{label}: {'differs at ' + difference if difference else 'the same'}", flush=True)
            if difference:
                failures.append(f"{label}: ffmpeg and preview.exe differ at {difference}")
    if failures:
        sys.exit("\n".join(failures))


if __name__ == "__main__":
    main()
