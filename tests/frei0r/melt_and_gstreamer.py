#!/usr/bin/env python3
"""melt and GStreamer load both plug-ins by name and render a clip through
them: every frame comes out, and the frames a setting leaves untouched are the
input's, byte for byte.

melt_and_gstreamer.py PLUGIN_DIR
"""
import os
import subprocess
import sys
import tempfile

WIDTH, HEIGHT, FRAMES = 64, 48, 20
FRAME_BYTES = WIDTH * HEIGHT * 4


def frames_value(n):
    return repr(n / 65535)


# (filter, settings by frei0r name, what each output frame must be: the
# index of the input frame it equals, or None for a frame the filter changes)
CASES = [
    ("lindqvar", {}, lambda i: i if i < 4 else None),  # the trail begins at frame 4
    ("lindqvar", {"startLevel": "0", "endLevel": "0"}, lambda i: i),
    ("lindqvar", {"interval": frames_value(1), "count": repr(1 / 255)}, lambda i: 0 if i == 0 else None),
    ("oskeret", {}, lambda i: i - i % 8),
    ("oskeret", {"interval": frames_value(3)}, lambda i: i - i % 3),
    ("oskeret", {"interval": frames_value(1)}, lambda i: i),
]


def run(args, env):
    result = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.exit(f"{' '.join(args)} failed:\n{result.stderr.decode(errors='replace')}")
    return result.stdout


def raw_frames(path, env):
    """A video's frames as BGRA, as ffmpeg decodes them."""
    data = run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "bgra", "-"], env)
    return [data[at:at + FRAME_BYTES] for at in range(0, len(data), FRAME_BYTES)]


def render_melt(work, clip, name, settings, env):
    out = f"{work}/melt-{name}-{len(os.listdir(work))}"
    os.makedirs(out)
    properties = [f"{key}={value}" for key, value in settings.items()]
    run(["melt", "-silent", clip, "-filter", f"frei0r.{name}", *properties,
         "-consumer", f"avformat:{out}/%04d.png", "vcodec=png", "real_time=0"], env)
    return raw_frames(f"{out}/%04d.png", env)


def render_gstreamer(work, raw, name, settings, env):
    out = f"{work}/gst-{name}-{len(os.listdir(work))}.bgra"
    properties = [f"{key.lower()}={value}" for key, value in settings.items()]  # GStreamer's names are lower case
    run(["gst-launch-1.0", "-q", "filesrc", f"location={raw}", "!",
         "rawvideoparse", f"width={WIDTH}", f"height={HEIGHT}", "format=bgra", "framerate=25/1", "!",
         f"frei0r-filter-{name}", *properties, "!", "filesink", f"location={out}"], env)
    with open(out, "rb") as f:
        data = f.read()
    return [data[at:at + FRAME_BYTES] for at in range(0, len(data), FRAME_BYTES)]


def check(host, name, settings, expect, frames, clip_frames):
    label = f"{host} {name} {settings or 'defaults'}"
    if len(frames) != FRAMES:
        return [f"{label}: {len(frames)} frames came out of {FRAMES}"]
    problems = []
    changed = 0
    for i, frame in enumerate(frames):
        source = expect(i)
        if source is None:
            changed += frame != clip_frames[i]
        elif frame != clip_frames[source]:
            problems.append(f"{label}: frame {i} is not input frame {source}")
    if any(expect(i) is None for i in range(FRAMES)) and changed == 0:
        problems.append(f"{label}: no frame changed; was the filter applied?")
    print(f"{label}: {'; '.join(problems) if problems else 'as expected'}", flush=True)
    return problems


def main():
    plugins = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, FREI0R_PATH=plugins, GST_REGISTRY=f"{work}/gstreamer-registry.bin")
        renders = f"{work}/renders"
        os.makedirs(renders)
        clip, raw = f"{work}/clip.mkv", f"{work}/clip.bgra"
        run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"testsrc2=s={WIDTH}x{HEIGHT}:r=25",
             "-frames:v", str(FRAMES), "-c:v", "ffv1", "-pix_fmt", "bgr0", clip], env)
        run(["ffmpeg", "-v", "error", "-i", clip, "-f", "rawvideo", "-pix_fmt", "bgra", raw], env)
        clip_frames = raw_frames(clip, env)

        problems = []
        for name, settings, expect in CASES:
            problems += check("melt", name, settings, expect, render_melt(renders, clip, name, settings, env),
                              clip_frames)
            problems += check("GStreamer", name, settings, expect,
                              render_gstreamer(renders, raw, name, settings, env), clip_frames)
    if problems:
        sys.exit("\n".join(problems))


if __name__ == "__main__":
    main()
