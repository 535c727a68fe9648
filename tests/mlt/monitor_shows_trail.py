#!/usr/bin/env python3
"""Whether a picture grabbed from an editor's monitor shows the trail that the
render has: the grab must be nearer, by a clear margin, to a frame of the clip
rendered through the filter than to any frame of the clip itself. Frames are
compared small and grey, so the monitor's own scaling does not count.

monitor_shows_trail.py GRAB.png CLIP PROFILE_OR_- FILTER [name=value...]
(MLT_REPOSITORY must name a folder with the module.)
"""
import os
import subprocess
import sys
import tempfile

SMALL = (96, 54)


def run(args):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.exit(f"{' '.join(args)} failed:\n{result.stderr.decode(errors='replace')[-1500:]}")
    return result.stdout


def small_grey(source, *before):
    size = SMALL[0] * SMALL[1]
    data = run(["ffmpeg", "-v", "error", *before, "-i", source, "-vf", f"scale={SMALL[0]}:{SMALL[1]}:flags=area",
                "-f", "rawvideo", "-pix_fmt", "gray", "-"])
    return [data[at:at + size] for at in range(0, len(data), size)]


def distance(a, b):
    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)


def nearest(grab, frames):
    return min((distance(grab, frame), position) for position, frame in enumerate(frames))


def main():
    grab_file, clip, filter_name, *settings = sys.argv[1:]
    with tempfile.TemporaryDirectory() as work:
        rendered = f"{work}/rendered.nut"
        run(["melt", "-quiet", clip, "-attach", filter_name, *settings, "-consumer", f"avformat:{rendered}",
             "vcodec=rawvideo", "pix_fmt=rgba", "an=1", "real_time=0"])
        grab = small_grey(grab_file)[0]
        trail_distance, trail_at = nearest(grab, small_grey(rendered))
        plain_distance, plain_at = nearest(grab, small_grey(clip))
    print(f"the monitor's picture: {trail_distance:.2f} from the render's frame {trail_at}, "
          f"{plain_distance:.2f} from the clip's nearest frame ({plain_at})")
    if not trail_distance < 0.5 * plain_distance:
        sys.exit("the monitor does not show the render's trail")


if __name__ == "__main__":
    main()
