#!/usr/bin/env python3
"""The MLT services against preview.exe with the .prm files: whatever order a
host asks for frames in, the frame at position n must be, pixel for pixel and
alpha included, what the .prm gives at n over the clip's frames (as MLT serves
them). One table: hosts and orders down, filter settings across. Then the
pictures in the other formats a host may work in, whose bytes the services
render as they come: the .prm is handed the same bytes as RGBA pictures of
the width they make.

melt_against_preview.py BUILD_DIR
"""
import glob
import os
import random
import subprocess
import sys
import tempfile

WIDTH, HEIGHT, FRAMES = 64, 48, 200
FRAME_BYTES = WIDTH * HEIGHT * 4
# Each format's bytes as rows of 4-byte pixels: (width, height) of a picture.
FORMAT_VIEWS = {"rgba": (WIDTH, HEIGHT), "rgb": (WIDTH * 3 // 4, HEIGHT), "yuv422": (WIDTH // 2, HEIGHT),
                "yuv420p": (WIDTH * 3 // 8, HEIGHT)}
LIBRARIES = {"lindqvar": "Lindqvar.prm", "oskeret": "Oskeret.prm"}
PROFILE = (f"description=test\nframe_rate_num=25\nframe_rate_den=1\nwidth={WIDTH}\nheight={HEIGHT}\n"
           "progressive=1\nsample_aspect_num=1\nsample_aspect_den=1\ndisplay_aspect_num=4\ndisplay_aspect_den=3\n"
           "colorspace=709\n")

# Settings: (name, MLT properties, the .prm's values at a frame of the animation).
SETTINGS = [
    ("lindqvar", {}, lambda at: {}),
    ("lindqvar", {"count": "0|=2;100|=6", "startLevel": "60"},
     lambda at: {"count": 2 if at < 100 else 6, "startLevel": 60}),
    ("oskeret", {}, lambda at: {}),
    ("oskeret", {"interval": "0|=5;100|=3"}, lambda at: {"interval": 5 if at < 100 else 3}),
]

SHUFFLED = list(range(FRAMES))
random.Random(26).shuffle(SHUFFLED)
# Every third frame dropped, then the ones dropped, as a late host catches up.
DROPPED = [p for p in range(FRAMES) if p % 3] + [p for p in range(FRAMES) if p % 3 == 0]

# Hosts and orders: (label, how, service kind, positions played, the clip's in-point).
ORDERS = [
    ("melt real_time=0, a chain with the link", "melt", "link", range(FRAMES), 0),
    ("melt real_time=-4, the link", "melt-4", "link", range(FRAMES), 0),
    ("melt, the link on a clip trimmed to in=100", "melt", "link", range(100, FRAMES), 100),
    ("melt real_time=-4, the filter", "melt-4", "filter", range(FRAMES), 0),
    ("melt, the filter on a clip (not a chain) trimmed to in=100", "melt-clip", "filter", range(100, FRAMES), 100),
    ("the link after a seek into the middle", "driver", "link", list(range(120, FRAMES)) + list(range(120)), 0),
    ("the link scrubbed backward", "driver", "link", range(FRAMES - 1, -1, -1), 0),
    ("the link in a shuffled order", "driver", "link", SHUFFLED, 0),
    ("the link after frames were dropped", "driver", "link", DROPPED, 0),
    ("the filter scrubbed backward", "driver", "filter", range(FRAMES - 1, -1, -1), 0),
    ("the filter in a shuffled order", "driver", "filter", SHUFFLED, 0),
    # A budget of nothing: every earlier frame fetched for the moment and copied.
    ("the link shuffled on 4 threads with no memory to keep frames in", "driver-no-memory", "link", SHUFFLED, 0),
]

# Projects as the editors write them: (label, service kind, how the project is
# written, whether another clip comes first, the clip's trims on the track).
# Each frame is checked at its position in the source, keyframes counted from
# its trim's in-point. "shotcut": a chain with the link, trimmed in its
# playlist entry, the link's in and out the trim's and keyframe times from its
# in-point, in timecodes, as Shotcut 22.12 saves; "entries": one producer, a
# playlist entry for each trim with the filter in it, the filter's in and out
# the trim's (MLT's filters count their keyframes from their in-point).
OTHER_FRAMES = 30
PROJECTS = [
    ("a Shotcut project, the clip's start trimmed by 43", "link", "shotcut", False, [(43, FRAMES - 1)]),
    ("the link on a clip after another in a playlist", "link", "shotcut", True, [(0, FRAMES - 1)]),
    ("the filter on a clip after another in a playlist", "filter", "entries", True, [(0, FRAMES - 1)]),
    ("the filter on two trims of one clip on a track", "filter", "entries", False, [(20, 79), (120, 179)]),
]

# Effects above the filter (attached to the clip before it): (label, service,
# its properties on the whole clip, the same values on the clip trimmed to
# in=100). The trail is to be made of frames with the effect, at each earlier
# frame's own values, in every order.
TRIMMED = 100
EFFECTS_ABOVE = [
    ("greyscale", "greyscale", {}, {}),
    ("a keyframed brightness", "brightness", {"level": "0=1;150=1;199=0.3"}, {"level": "0=1;50=1;99=0.3"}),
]
# (label, how, positions, the clip's in-point)
ORDERS_BELOW_AN_EFFECT = [
    ("melt real_time=0", "melt", range(FRAMES), 0),
    ("melt real_time=-4", "melt-4", range(FRAMES), 0),
    (f"melt, the clip trimmed to in={TRIMMED}", "melt", range(TRIMMED, FRAMES), TRIMMED),
    ("after a seek into the middle", "driver", list(range(120, FRAMES)) + list(range(120)), 0),
]

# A miss, counted at the clip's producer: after a seek, the frames a rendering
# reaches are decoded once each, in one run forward before the frame itself
# (no seek back but the host's own, however many steps the trail has). Two
# playheads taking turns, both frames asked for at once (a transition between
# two trims of one clip, as a tractor asks its tracks), decode no more than
# twice the frames neither playhead rendered before reaching them (4 at
# count 1: those before the second one's start). (label, service, Lindqvar's
# settings, order, frames asked for at once, most frames fetched, most seeks
# back besides the host's own, where counted)
TAKING_TURNS = [p for at in range(FRAMES // 2) for p in (at, at + FRAMES // 2)]
MISSES = [
    ("a seek into the middle", "link", {}, list(range(120, FRAMES)) + list(range(120)), 1, 16, 0),
    ("a seek into the middle, count 8", "link", {"count": 8}, list(range(120, FRAMES)) + list(range(120)), 1, 32, 0),
    ("two playheads taking turns, count 1", "link", {"count": 1}, TAKING_TURNS, 2, 8, None),
    ("two playheads taking turns, count 1", "filter", {"count": 1}, TAKING_TURNS, 2, 8, None),
]

# The frames kept stay within the settings' reach over a long clip: the most
# memory held playing it is the most held playing its first tenth, give or
# take a few frames.
LONG_SIZE, LONG_FRAMES, LONG_GROWTH_KB = (320, 240), 1000, 32 << 10

# Pictures whose rows are not a whole number of 4-byte pixels: RGB of an odd
# width, rendered as the bytes come, as one row for the .prm.
ODD_WIDTH = 63

# A 10-bit clip, which MLT hands over as 16-bit planar 4:2:2, rendered at 16
# bits: Oskeret's frames are the hold points' samples exactly; Lindqvar's
# high bytes are the .prm's over the high bytes, never below and at most one
# level above for each frame it lays over (the core floors each mix at 16
# bits, the .prm at 8), and their low bytes carry the clip's finer levels.
DEEP_FRAME_BYTES = WIDTH * HEIGHT * 2 * 2
DEEP_LUMA_BYTES = WIDTH * HEIGHT * 2  # the Y plane of a yuv422p16 picture
DEEP_ORDERS = [("played forward on 4 threads", range(FRAMES)), ("scrubbed backward on 4 threads",
                                                               range(FRAMES - 1, -1, -1))]
# Not the link scrubbed backward at 16 bits: a frame that MLT 7.12's chain
# serves out of order (the hold point a backward scrub reaches first) comes
# as a yuv422p16 picture whose luma is not laid out as yuv422p16 (samples of
# two rows interleaved), where the same chain in order and the producer
# alone, in any order, give the clip's. The filter's own producer has no
# chain between, and is checked both ways.
DEEP_ORDERS_OF = {"link": DEEP_ORDERS[:1], "filter": DEEP_ORDERS}


def run(args, env=None, timeout=300):
    result = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    if result.returncode != 0:
        sys.exit(f"{' '.join(args)} failed:\n{result.stderr.decode(errors='replace')[-2000:]}")
    return result.stdout


def mlt_environment(build, work):
    """MLT reads one module folder: Debian's modules and ours, side by side."""
    folder = f"{work}/mlt-7"
    os.makedirs(folder)
    for module in glob.glob("/usr/lib/x86_64-linux-gnu/mlt-7/*.so") + \
            glob.glob(f"{build}/native/mlt/lib/mlt-7/*.so"):
        os.symlink(module, f"{folder}/{os.path.basename(module)}")
    return dict(os.environ, MLT_REPOSITORY=folder)


def make_clip(work):
    """Moving shapes with an alpha that changes from pixel to pixel and frame to frame, losslessly; and
    the same opaque, for the formats without alpha."""
    shape = "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='mod(X*7+Y*3+N*11,256)'"
    for clip, chain in (("clip", shape), ("opaque", "format=rgba")):
        run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"testsrc2=s={WIDTH}x{HEIGHT}:r=25", "-frames:v",
             str(FRAMES + 1), "-vf", chain, "-c:v", "rawvideo", "-pix_fmt", "rgba", f"{work}/{clip}.nut"])
    with open(f"{work}/profile", "w") as file:
        file.write(PROFILE)


def frames(data, frame_bytes=FRAME_BYTES):
    return [data[at:at + frame_bytes] for at in range(0, len(data), frame_bytes)]


def driver(build, env, work, kind, name, positions, properties, threads=1, image_format="rgba", clip="clip",
           extra=()):
    out = f"{work}/driver.raw"
    order = ",".join(str(p) for p in positions)
    report = run([f"{build}/native/mlt_driver", f"{work}/profile", f"{work}/{clip}.nut", kind, name, order, out,
                  f"--threads={threads}", f"--format={image_format}"] + list(extra) +
                 [f"{key}={value}" for key, value in properties.items()], env).decode()
    view = FORMAT_VIEWS[image_format]
    with open(out, "rb") as file:
        played = frames(file.read(), view[0] * view[1] * 4)
    return dict(zip(positions, played)), int(report.split()[-1])


def driver_counts(build, env, work, kind, name, positions, properties, profile="profile", clip="clip.nut",
                  extra=()):
    """What the driver counted playing the clip: {"decoded", "seeks back", "peak_kb", "fetched"}."""
    order = ",".join(str(p) for p in positions)
    report = run([f"{build}/native/mlt_driver", f"{work}/{profile}", f"{work}/{clip}", kind, name, order,
                  f"{work}/driver.raw"] + list(extra) + [f"{key}={value}" for key, value in properties.items()],
                 env).decode().split()
    counts = {"fetched": int(report[-1]), "peak_kb": int(report[report.index("peak_kb") + 1])}
    if "decoded" in report:
        counts["decoded"] = int(report[report.index("decoded") + 1])
        counts["seeks back"] = int(report[report.index("back") + 1])
    return counts


def seeks_back(positions):
    return sum(1 for before, after in zip(positions, positions[1:]) if after < before)


def profile_of(work, name, width, height):
    with open(f"{work}/{name}", "w") as file:
        file.write(PROFILE.replace(f"width={WIDTH}", f"width={width}").replace(f"height={HEIGHT}", f"height={height}")
                   .replace("display_aspect_num=4\ndisplay_aspect_den=3", f"display_aspect_num={width}\n"
                            f"display_aspect_den={height}"))


def melt(env, work, how, kind, name, first, properties):
    out = f"{work}/melt.nut"
    clip = [f"{work}/clip.nut"] + ([f"in={first}", f"out={FRAMES - 1}"] if first else [])
    settings = [f"{key}={value}" for key, value in properties.items()]
    service = ["-link", name] + settings if kind == "link" else ["-attach", name] + settings
    chain = [] if how == "melt-clip" else ["-chain"]
    args = ["melt", "-quiet", "-profile", f"{work}/profile"] + chain + clip + service + \
           ["-consumer", f"avformat:{out}", "vcodec=rawvideo", "pix_fmt=rgba", "an=1",
            f"real_time={-4 if how == 'melt-4' else 0}"]
    run(args, env)
    played = frames(run(["ffmpeg", "-v", "error", "-i", out, "-f", "rawvideo", "-pix_fmt", "rgba", "-"]))
    return {first + i: frame for i, frame in enumerate(played)}


def melt_raw(env, work, pix_fmt, link, clip):
    """melt's pictures of a clip, in the encoder's format, with a link or none."""
    out = f"{work}/melt-raw.nut"
    run(["melt", "-quiet", "-profile", f"{work}/profile", "-chain", f"{work}/{clip}.nut"] + link +
        ["-consumer", f"avformat:{out}", "vcodec=rawvideo", f"pix_fmt={pix_fmt}", "an=1", "real_time=-4"], env)
    return run(["ffmpeg", "-v", "error", "-i", out, "-c:v", "copy", "-f", "rawvideo", "-"])


def melt_attached(env, work, first, effects, real_time, quiet=True):
    """melt's frames of the clip with filters attached one after the other, as melt's -attach does (each
    to the one before), by position; and melt's log."""
    out = f"{work}/melt-attached.nut"
    clip = [f"{work}/clip.nut"] + ([f"in={first}", f"out={FRAMES - 1}"] if first else [])
    args = ["melt"] + (["-quiet"] if quiet else []) + ["-profile", f"{work}/profile"] + clip
    for service, properties in effects:
        args += ["-attach", service] + [f"{key}={value}" for key, value in properties.items()]
    result = subprocess.run(args + ["-consumer", f"avformat:{out}", "vcodec=rawvideo", "pix_fmt=rgba", "an=1",
                                    f"real_time={real_time}"], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=300)
    if result.returncode != 0:
        sys.exit(f"{' '.join(args)} failed:\n{result.stderr.decode(errors='replace')[-2000:]}")
    played = frames(run(["ffmpeg", "-v", "error", "-i", out, "-f", "rawvideo", "-pix_fmt", "rgba", "-"]))
    return {first + i: frame for i, frame in enumerate(played)}, result.stderr.decode(errors="replace")


def timecode(frame):
    seconds = frame / 25
    return f"{int(seconds // 3600):02}:{int(seconds // 60 % 60):02}:{seconds % 60:06.3f}"


def keyframes_in_timecodes(value):
    """An animated value with its keyframe times as Shotcut writes them."""
    if "=" not in value:
        return value
    keys = []
    for key in value.split(";"):
        at, sign, rest = key.partition("=")
        operator = at[-1] if at[-1] in "|~" else ""
        keys.append(f"{timecode(int(at.rstrip('|~')))}{operator}={rest}")
    return ";".join(keys)


def project_xml(work, kind, name, properties, form, other, trims):
    """An editor's project of the clip (a track of its trims, after another clip or not)."""
    profile = ('<profile description="test" width="64" height="48" progressive="1" sample_aspect_num="1" '
               'sample_aspect_den="1" display_aspect_num="4" display_aspect_den="3" frame_rate_num="25" '
               'frame_rate_den="1" colorspace="709"/>')
    producers, entries = [], []
    if other:
        producers.append(f'<producer id="other" in="0" out="{OTHER_FRAMES - 1}"><property name="resource">'
                         f'{work}/opaque.nut</property><property name="mlt_service">avformat</property></producer>')
        entries.append(f'<entry producer="other" in="0" out="{OTHER_FRAMES - 1}"/>')
    if form == "shotcut":
        for i, (first, last) in enumerate(trims):
            settings = "".join(f'<property name="{key}">{keyframes_in_timecodes(value)}</property>'
                               for key, value in properties.items())
            producers.append(
                f'<chain id="chain{i}" out="{timecode(FRAMES - 1)}"><property name="length">{FRAMES}</property>'
                f'<property name="resource">{work}/clip.nut</property>'
                f'<property name="mlt_service">avformat-novalidate</property>'
                f'<property name="shotcut:caption">clip.nut</property>'
                f'<link id="link{i}" in="{timecode(first)}" out="{timecode(last)}">'
                f'<property name="mlt_service">{name}</property><property name="shotcut:filter">{name}</property>'
                f'{settings}</link></chain>')
            entries.append(f'<entry producer="chain{i}" in="{timecode(first)}" out="{timecode(last)}"/>')
    else:
        settings = "".join(f'<property name="{key}">{value}</property>' for key, value in properties.items())
        producers.append(f'<producer id="clip" in="0" out="{FRAMES - 1}"><property name="resource">'
                         f'{work}/clip.nut</property><property name="mlt_service">avformat</property></producer>')
        for first, last in trims:
            entries.append(f'<entry producer="clip" in="{first}" out="{last}"><filter in="{first}" out="{last}">'
                           f'<property name="mlt_service">{name}</property>{settings}</filter></entry>')
    path = f"{work}/project.mlt"
    with open(path, "w") as file:
        file.write(f'<?xml version="1.0"?><mlt LC_NUMERIC="C" version="7.12.0">{profile}{"".join(producers)}'
                   f'<playlist id="playlist0">{"".join(entries)}</playlist>'
                   f'<tractor id="tractor0"><track producer="playlist0"/></tractor></mlt>')
    return path


def melt_project(env, work, path):
    out = f"{work}/project.nut"
    run(["melt", "-quiet", path, "-consumer", f"avformat:{out}", "vcodec=rawvideo", "pix_fmt=rgba", "an=1",
         "real_time=-4"], env)
    return frames(run(["ffmpeg", "-v", "error", "-i", out, "-f", "rawvideo", "-pix_fmt", "rgba", "-"]))


def saved_names(path, ours):
    """The names of the properties saved with each of our services in a project."""
    import xml.etree.ElementTree as tree
    saved = []
    for element in tree.parse(path).iter():
        if element.tag in ("filter", "link"):
            names = {child.get("name"): child.text for child in element if child.tag == "property"}
            if names.get("mlt_service") in ours:
                saved.append((names["mlt_service"], set(names) | set(element.attrib) - {"id"}))
    return saved


def settings_of(build, kind, name):
    """The fields of a service as its metadata lists them."""
    with open(f"{build}/native/mlt/share/mlt-7/lindqvar-oskeret/{kind}_{name}.yml") as file:
        return {line.split(":", 1)[1].strip() for line in file if line.strip().startswith("- identifier:")}


def pictures_folder(work, name, pictures):
    """Pictures by position as numbered PNGs, for preview.exe."""
    folder = f"{work}/{name}"
    os.makedirs(folder)
    with open(f"{folder}.raw", "wb") as file:
        file.write(b"".join(pictures[p] for p in range(FRAMES)))
    run(["ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", f"{WIDTH}x{HEIGHT}", "-i",
         f"{folder}.raw", "-start_number", "0", f"{folder}/%04d.png"])
    return folder


def preview_frames(build, work, source, name, values, cache, view=(WIDTH, HEIGHT)):
    """The .prm's frames over the whole clip (PNGs in source) with these values, made once."""
    key = (source, name, tuple(sorted(values.items())))
    if key not in cache:
        out = f"{work}/preview-{len(cache)}"
        args = ["wine", f"{build}/bin/preview.exe", f"{build}/bin/{LIBRARIES[name]}",
                "--input", "Z:" + source + "/%04d.png", "--out", "Z:" + out]
        for field, value in values.items():
            args += ["--set", f"{field}={value}"]
        run(args, dict(os.environ, WINEPREFIX=f"{build}/wineprefix", WINEDEBUG="-all"))
        cache[key] = frames(run(["ffmpeg", "-v", "error", "-start_number", "0", "-i", f"{out}/%04d.png",
                                 "-f", "rawvideo", "-pix_fmt", "rgba", "-"]), view[0] * view[1] * 4)
    return cache[key]


def first_difference(ours, theirs):
    pixel = next(i for i in range(FRAME_BYTES) if ours[i] != theirs[i]) // 4
    return f"pixel ({pixel % WIDTH}, {pixel // WIDTH}) {ours[pixel * 4:pixel * 4 + 4].hex()} " \
           f"against {theirs[pixel * 4:pixel * 4 + 4].hex()}"


def main():
    build = os.path.abspath(sys.argv[1])
    failures = []
    with tempfile.TemporaryDirectory() as work:
        env = mlt_environment(build, work)
        make_clip(work)
        # The clip's frames as MLT serves them, as numbered PNGs for preview.exe.
        source = f"{work}/source"
        os.makedirs(source)
        clip_frames, _ = driver(build, env, work, "none", "-", range(FRAMES), {})
        with open(f"{work}/source.raw", "wb") as file:
            file.write(b"".join(clip_frames[p] for p in range(FRAMES)))
        run(["ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", f"{WIDTH}x{HEIGHT}", "-i",
             f"{work}/source.raw", "-start_number", "0", f"{source}/%04d.png"])
        cache = {}
        for label, how, kind, positions, first in ORDERS:
            for name, properties, values_at in SETTINGS:
                row = f"{label}, {name} {properties or 'defaults'}"
                if how == "driver":
                    played, fetched = driver(build, env, work, kind, name, list(positions), properties)
                elif how == "driver-no-memory":
                    played, fetched = driver(build, dict(env, LINDQVAR_MEMORY_MB="0", OSKERET_MEMORY_MB="0"), work,
                                             kind, name, list(positions), properties, 4)
                else:
                    played = melt(env, work, how, kind, name, first, properties)
                    fetched = None
                wanted = list(positions)
                missing = [p for p in wanted if p not in played]
                # melt ends a clip one frame early; every other position must be there.
                if [p for p in missing if p != FRAMES - 1]:
                    failures.append(f"{row}: {len(missing)} frames missing, the first at {missing[0]}")
                    continue
                wrong = []
                for p in wanted:
                    if p in played:
                        expected = preview_frames(build, work, source, name, values_at(p - first), cache)[p]
                        if played[p] != expected:
                            wrong.append(p)
                result = "the same" if not wrong else \
                    f"{len(wrong)} frames differ, the first at {wrong[0]}: " \
                    f"{first_difference(played[wrong[0]], preview_frames(build, work, source, name, values_at(wrong[0] - first), cache)[wrong[0]])}"
                extra = f" ({fetched} frames fetched again)" if fetched is not None else ""
                print(f"{row}: {result}{extra}", flush=True)
                if wrong:
                    failures.append(f"{row}: {result}")
        # Projects as the editors write them, against the .prm at each frame's
        # position in the source, keyframes counted from its trim's in-point.
        for label, kind, form, other, trims in PROJECTS:
            for name, properties, values_at in SETTINGS:
                row = f"{label}, {name} {properties or 'defaults'}"
                played = melt_project(env, work, project_xml(work, kind, name, properties, form, other, trims))
                played = played[OTHER_FRAMES if other else 0:]
                wanted = [(first, p) for first, last in trims for p in range(first, last + 1)]
                wrong = [p for (first, p), frame in zip(wanted, played)
                         if frame != preview_frames(build, work, source, name, values_at(p - first), cache)[p]]
                result = f"{len(wrong)} frames differ" + (f", the first at {wrong[0]}" if wrong else "")
                print(f"{row}: {result}, {len(played)} of {len(wanted)} played", flush=True)
                if wrong or len(played) < len(wanted) - 1:  # melt ends one frame early
                    failures.append(f"{row}: {result}, {len(played)} of {len(wanted)} played")

        # An effect above the filter: the trail is made of frames with the
        # effect, at their own positions' values, in every order: against the
        # .prm over the frames the effect alone makes.
        for effect, service, whole, trimmed in EFFECTS_ABOVE:
            above = [f"--above={service}"] + [f"above.{key}={value}" for key, value in whole.items()]
            served, _ = driver(build, env, work, "none", "-", range(FRAMES), {}, extra=above)
            folder = pictures_folder(work, f"above-{service}", served)
            for name, properties, values_at in SETTINGS:
                for label, how, positions, first in ORDERS_BELOW_AN_EFFECT:
                    row = f"{name} {properties or 'defaults'} below {effect}, {label}"
                    if how == "driver":
                        played, _ = driver(build, env, work, "filter", name, list(positions), properties, extra=above)
                    else:
                        played, _ = melt_attached(env, work, first,
                                                  [(service, trimmed if first else whole), (name, properties)],
                                                  -4 if how == "melt-4" else 0)
                    wrong = [p for p in positions if p in played and played[p] != preview_frames(
                        build, work, folder, name, values_at(p - first), cache)[p]]
                    missing = [p for p in positions if p not in played and p != FRAMES - 1]
                    result = f"{len(wrong)} frames differ" + (f", the first at {wrong[0]}" if wrong else "")
                    print(f"{row}: {result}", flush=True)
                    if wrong or missing:
                        failures.append(f"{row}: {result}, {len(missing)} missing")

        # An effect above that cannot be copied (one of this module's own):
        # the earlier frames are the file's in every order, never the host's
        # pictures kept from playing, and the host's log says so once.
        # Oskeret's frame between two hold points is the file's at the hold.
        reference = None
        for label, how, positions, first in ORDERS_BELOW_AN_EFFECT:
            row = f"oskeret below lindqvar count=2 (not copied), {label}"
            if how == "driver":
                played, _ = driver(build, env, work, "filter", "oskeret", list(positions), {"interval": 4},
                                   extra=["--above=lindqvar", "above.count=2"])
                told = 1
            else:
                played, log = melt_attached(env, work, first, [("lindqvar", {"count": 2}), ("oskeret", {"interval": 4})],
                                            -4 if how == "melt-4" else 0, quiet=False)
                told = log.count("without the effects above")
            reference = reference or played
            wrong = [p for p in positions if p in played and (played[p] != reference[p] or (
                p % 4 and played[p] != clip_frames[p - p % 4]))]
            print(f"{row}: {len(wrong)} frames differ, told {told} times", flush=True)
            if wrong or told != 1:
                failures.append(f"{row}: {len(wrong)} frames differ" + (f", the first at {wrong[0]}" if wrong else "")
                                + ("" if told == 1 else f"; the log said so {told} times, not once"))

        # A project saved after playing (by MLT's XML consumer, as Kdenlive and
        # Shotcut save theirs) holds nothing of ours but the settings.
        for kind in ("link", "filter"):
            for name, properties, _ in SETTINGS:
                saved = f"{work}/saved.mlt"
                driver(build, env, work, kind, name, list(range(120, FRAMES)) + list(range(120)), properties,
                       extra=[f"--save={saved}"])
                allowed = settings_of(build, kind, name) | {"mlt_service", "in", "out"}
                found = saved_names(saved, LIBRARIES)
                extra = sorted(set().union(*(names for _, names in found)) - allowed) if found else ["(none saved)"]
                print(f"a project saved after playing the {kind} {name} {properties or 'defaults'}: "
                      f"{', '.join(extra) or 'the settings only'}", flush=True)
                if extra:
                    failures.append(f"a project saved with the {kind} {name} {properties}: also {', '.join(extra)}")

        # A miss decodes each frame once, in one run forward.
        for label, kind, properties, positions, at_once, most_fetched, most_seeks in MISSES:
            # The filter decodes from a producer of its own, which the driver
            # cannot count (a counter on the clip would be an effect above it).
            counts = driver_counts(build, env, work, kind, "lindqvar", positions, properties,
                                   extra=(["--count-source"] if kind == "link" else []) + [f"--threads={at_once}"])
            unasked = counts["seeks back"] - seeks_back(positions) if "seeks back" in counts else None
            row = f"the {kind}, lindqvar {properties or 'defaults'}, {label}, {at_once} at once"
            print(f"{row}: {counts['fetched']} frames fetched" +
                  (f", {unasked} seeks back the host did not make" if unasked is not None else ""), flush=True)
            if counts["fetched"] > most_fetched or (most_seeks is not None and unasked > most_seeks):
                failures.append(f"{row}: {counts['fetched']} frames fetched (at most {most_fetched}), {unasked} "
                                f"seeks back of its own (at most {most_seeks})")

        # The frames kept stay within reach over a long clip.
        profile_of(work, "profile-long", *LONG_SIZE)
        run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"testsrc2=s={LONG_SIZE[0]}x{LONG_SIZE[1]}:r=25",
             "-frames:v", str(LONG_FRAMES), "-c:v", "mpeg4", "-q:v", "5", f"{work}/long.mkv"])
        for kind in ("link", "filter"):
            peaks = [driver_counts(build, env, work, kind, "lindqvar", range(frames_played), {"count": 8},
                                   profile="profile-long", clip="long.mkv")["peak_kb"]
                     for frames_played in (LONG_FRAMES // 10, LONG_FRAMES)]
            print(f"the {kind} over {LONG_FRAMES} frames at {LONG_SIZE[0]}x{LONG_SIZE[1]}: at most {peaks[1]} kB "
                  f"held, {peaks[0]} kB over the first {LONG_FRAMES // 10}", flush=True)
            if peaks[1] - peaks[0] > LONG_GROWTH_KB:
                failures.append(f"the {kind} over a long clip: {peaks[1] - peaks[0]} kB more held at its end than "
                                f"over its first tenth (at most {LONG_GROWTH_KB})")

        # RGB of an odd width: rows of bytes not a multiple of four.
        profile_of(work, "profile-odd", ODD_WIDTH, HEIGHT)
        run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"testsrc2=s={ODD_WIDTH}x{HEIGHT}:r=25", "-frames:v",
             str(FRAMES + 1), "-c:v", "rawvideo", "-pix_fmt", "rgb24", f"{work}/odd.nut"])
        odd_view = (ODD_WIDTH * HEIGHT * 3 // 4, 1)
        odd = f"{work}/odd-driver.raw"

        def odd_pictures(kind, name, positions, properties, threads):
            run([f"{build}/native/mlt_driver", f"{work}/profile-odd", f"{work}/odd.nut", kind, name,
                 ",".join(str(p) for p in positions), odd, f"--threads={threads}", "--format=rgb"] +
                [f"{key}={value}" for key, value in properties.items()], env)
            with open(odd, "rb") as file:
                return dict(zip(positions, frames(file.read(), ODD_WIDTH * HEIGHT * 3)))
        served = odd_pictures("none", "-", range(FRAMES), {}, 1)
        folder = f"{work}/odd-served"
        os.makedirs(folder)
        with open(f"{folder}.raw", "wb") as file:
            file.write(b"".join(served[p] for p in range(FRAMES)))
        run(["ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", f"{odd_view[0]}x{odd_view[1]}",
             "-i", f"{folder}.raw", "-start_number", "0", f"{folder}/%04d.png"])
        for kind, positions, threads in (("link", SHUFFLED, 4), ("filter", range(FRAMES), 4)):
            for name, properties, values_at in SETTINGS:
                played = odd_pictures(kind, name, list(positions), properties, threads)
                wrong = [p for p in range(FRAMES) if played[p] != preview_frames(
                    build, work, folder, name, values_at(p), cache, odd_view)[p]]
                row = f"rgb pictures {ODD_WIDTH} wide, the {kind} on {threads} threads, {name} {properties or 'defaults'}"
                print(f"{row}: {f'{len(wrong)} frames differ' if wrong else 'the same'}", flush=True)
                if wrong:
                    failures.append(f"{row}: {len(wrong)} frames differ, the first at {wrong[0]}")

        # A 10-bit clip in and out at 16 bits, each service against the
        # pictures it is served (a link's handed on by Oskeret at interval 1).
        # Only the luma plane: MLT 7.12's avformat producer leaves the chroma
        # planes of a yuv422p16 picture unwritten (zero, or what its memory
        # held before; ffmpeg's own yuv422p16 of the same clip has them).
        run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"testsrc2=s={WIDTH}x{HEIGHT}:r=25", "-frames:v",
             str(FRAMES + 1), "-c:v", "ffv1", "-pix_fmt", "yuv422p10le", f"{work}/deep.mkv"])
        deep = f"{work}/deep-driver.raw"

        def deep_pictures(kind, name, positions, properties):
            run([f"{build}/native/mlt_driver", f"{work}/profile", f"{work}/deep.mkv", kind, name,
                 ",".join(str(p) for p in positions), deep, "--threads=4", "--format=yuv422p16"] +
                [f"{key}={value}" for key, value in properties.items()], env)
            with open(deep, "rb") as file:
                return dict(zip(positions, frames(file.read(), DEEP_FRAME_BYTES)))
        deep_view = (WIDTH // 2, HEIGHT)
        for kind, handing_on in (("link", ("link", "oskeret", {"interval": 1})), ("filter", ("none", "-", {}))):
            served = deep_pictures(handing_on[0], handing_on[1], range(FRAMES), handing_on[2])
            fine = sum(1 for p in range(FRAMES) for low in served[p][0::2] if low)
            if fine < FRAMES * DEEP_FRAME_BYTES // 8:
                failures.append(f"the 10-bit clip is served to the {kind} with {fine} samples of a low byte: "
                                "not at 16 bits")
            folder = f"{work}/deep-{kind}"
            os.makedirs(folder)
            with open(f"{folder}.raw", "wb") as file:
                file.write(b"".join(served[p][1::2] for p in range(FRAMES)))  # little-endian samples' high bytes
            run(["ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                 f"{deep_view[0]}x{deep_view[1]}", "-i", f"{folder}.raw", "-start_number", "0", f"{folder}/%04d.png"])
            for order, positions in DEEP_ORDERS_OF[kind]:
                for name, properties, values_at in SETTINGS:
                    played = deep_pictures(kind, name, list(positions), properties)
                    wrong = []
                    for p in range(FRAMES):
                        values = values_at(p)
                        if name == "oskeret":
                            interval = int(values.get("interval", 8))
                            if played[p][:DEEP_LUMA_BYTES] != served[p - p % interval][:DEEP_LUMA_BYTES]:
                                wrong.append(p)
                            continue
                        steps = int(values.get("count", 4))
                        expected = preview_frames(build, work, folder, name, values, cache, deep_view)[p]
                        luma = played[p][:DEEP_LUMA_BYTES]
                        if any(not 0 <= a - b <= steps for a, b in zip(luma[1::2], expected[:DEEP_LUMA_BYTES // 2])) or \
                                not any(luma[0::2]):
                            wrong.append(p)
                    row = f"yuv422p16 pictures of a 10-bit clip, the {kind} {order}, {name} {properties or 'defaults'}"
                    print(f"{row}: {f'{len(wrong)} frames differ' if wrong else 'the same'}", flush=True)
                    if wrong or len(played) < FRAMES:
                        failures.append(f"{row}: {len(wrong)} frames differ, {len(played)} played")

        # The other formats: the bytes MLT serves, as RGBA pictures for preview.exe.
        # Each service against the pictures it is served in that format: a link's
        # (Oskeret at interval 1 hands them on), the producer's for the filter.
        # melt's encoder asking for RGB takes the link's pictures as they are; a
        # YUV encoder converts them again (a chain with a link tags an RGB clip's
        # YUV with the clip's matrix, not the profile's), so YUV is checked
        # without a consumer in between.
        for image_format, pix_fmt in (("rgb", "rgb24"), ("yuv422", "yuyv422"), ("yuv420p", "yuv420p")):
            view = FORMAT_VIEWS[image_format]
            frame_bytes = view[0] * view[1] * 4
            runs = ([("melt", "melt real_time=-4, the link", None)] if image_format == "rgb" else []) + [
                ("link", "the link on 4 threads in a shuffled order", SHUFFLED),
                ("filter", "the filter on 4 threads", range(FRAMES))]
            for kind, how, positions in runs:
                if kind == "melt":
                    served = melt_raw(env, work, pix_fmt, ["-link", "oskeret", "interval=1"], "opaque")
                else:
                    handing_on = ("link", "oskeret", {"interval": 1}) if kind == "link" else ("none", "-", {})
                    played, _ = driver(build, env, work, handing_on[0], handing_on[1], range(FRAMES), handing_on[2],
                                       1, image_format, "opaque")
                    served = b"".join(played[p] for p in range(FRAMES))
                pictures = f"{work}/{image_format}-{kind}"
                os.makedirs(pictures)
                with open(f"{pictures}.raw", "wb") as file:
                    file.write(served[:FRAMES * frame_bytes])
                run(["ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", f"{view[0]}x{view[1]}",
                     "-i", f"{pictures}.raw", "-start_number", "0", f"{pictures}/%04d.png"])
                for name, properties, values_at in SETTINGS:
                    if kind == "melt":
                        settings = [f"{key}={value}" for key, value in properties.items()]
                        played = dict(enumerate(frames(melt_raw(env, work, pix_fmt, ["-link", name] + settings,
                                                                "opaque"), frame_bytes)))
                    else:
                        played, _ = driver(build, env, work, kind, name, list(positions), properties, 4,
                                           image_format, "opaque")
                    wrong = [p for p in range(FRAMES) if p in played and played[p] != preview_frames(
                        build, work, pictures, name, values_at(p), cache, view)[p]]
                    row = f"{image_format} pictures, {how}, {name} {properties or 'defaults'}"
                    print(f"{row}: {f'{len(wrong)} frames differ' if wrong else 'the same'}", flush=True)
                    if wrong or len(played) < FRAMES - 1:
                        failures.append(f"{row}: {len(wrong)} frames differ, {len(played)} played")

        # Playing forward fetches nothing again, on one thread or four at once:
        # every earlier frame was a current one, kept for the furthest reach of
        # the keyframes. Only a new hold point where Oskeret's interval changes
        # was no hold point before.
        for kind, threads in (("link", 1), ("link", 4), ("filter", 4)):
            for name, properties, values_at in SETTINGS:
                played, fetched = driver(build, env, work, kind, name, range(FRAMES), properties, threads)
                allowed = 1 if name == "oskeret" and properties else 0
                wrong = [p for p in range(FRAMES)
                         if played[p] != preview_frames(build, work, source, name, values_at(p), cache)[p]]
                print(f"the {kind} played forward on {threads} threads, {name} {properties or 'defaults'}: "
                      f"{len(wrong)} frames differ, {fetched} fetched again", flush=True)
                if fetched > allowed or wrong:
                    failures.append(f"the {kind} played forward on {threads} threads, {name} {properties}: "
                                    f"{len(wrong)} frames differ, {fetched} fetched again, not {allowed}")
    if failures:
        sys.exit("\n".join(failures))


if __name__ == "__main__":
    main()
