"""render-video's command line and its main line."""
import argparse
import os
import re
import sys
from dataclasses import dataclass, field

from . import hosts
from .guard import MARK, Guard
from .interrupts import Interruptions
from .messages import PROG, Failure, Interrupted, say, usage_error
from .run import prepare, render
from .stages import Query

MAX_FRAMES = 1000000

DESCRIPTION = """\
Renders a video through a filter and writes the result with the input's
sound and subtitles, e.g.
  render-video build/bin/Lindqvar.prm holiday.mp4 holiday-trail.mp4 --set count=8
  render-video lindqvar holiday.mp4 holiday-trail.mp4 --set count=8

FILTER  a filter library (Lindqvar.prm, Oskeret.prm), run by preview.exe
        under Wine as the editor runs it, in 8-bit RGBA; or a filter's name
        (lindqvar, oskeret), run by the native core with no Wine, at any
        size, in the file's own planar YUV and depth (RGBA, with the .prm's
        frames, where the input or the output is RGB); its plug-in is looked
        for in $FREI0R_PATH, beside this launcher, then in the system's
        frei0r folders. By name there is no settings dialog and no field
        rendering. A --set value past its bounds is taken at the bound.
INPUT   anything ffmpeg reads: a file (.mp4, .mov, .mkv, .avi, .webm, ...), a
        URL (https://..., rtsp://...), or numbered images such as
        frames/%04d.png, read from the lowest number there on; a missing
        number between frames is an error. Size, frame rate (as the exact
        rational, e.g. 30000/1001) and frame count come from the input. A
        variable frame rate is made constant at the nominal rate, or at a
        standard rate near the average when the nominal one is not a rate the
        filter's clock takes; a line says which. Each stream keeps its offset
        to the video; colour tags, the bit depth (10 bits for deeper input,
        where the encoder takes it) and the field order of interlaced input
        are kept, with HDR metadata where the encoder takes it, and a line
        says what the depth of the rendering cost.
OUTPUT  the format follows the name:
          .mp4, .m4v  H.264 (CRF 18, yuv420p), faststart
          .mov        H.264 (CRF 18, yuv420p), faststart; ProRes 4444 when
                      the input has alpha
          .mkv        H.264 (CRF 18, yuv420p); FFV1 when the input has alpha
          %04d.png    PNG frames with alpha, numbered from 0 (any %d or %0Nd
                      pattern)
        An odd width or height is encoded 4:4:4 (yuv444p), which H.264 holds
        at any size. Every sound track is copied unchanged where the container
        takes it, otherwise encoded (lossless sound as ALAC, other sound as AAC
        256 kb/s); text subtitles become mov_text in .mp4/.mov; the run says
        what it changed. PNG frames carry neither. The output is written under
        a temporary name beside it and renamed when complete; a new output
        gets the mode your umask gives, a replaced one keeps its mode."""

EPILOG = """\
  -- ARGS          the rest goes to the encoding ffmpeg after the defaults,
                    so it overrides them (a rate control such as -qp or -b:v
                    replaces CRF 18), e.g. -- -preset veryfast -crf 23

Needs ffmpeg and ffprobe (sudo apt-get install ffmpeg); a .prm needs wine.
Wine runs in $WINEPREFIX when it is set, otherwise in build/wineprefix when
that is beside this script's folder, otherwise in the user's default prefix.
Frames pass through files in /dev/shm (or $TMPDIR), removed as soon as both
sides have them open. Without $DISPLAY the filter's setup runs without its
dialog and the filter's defaults (and --set) are used; --dialog is refused.
A progress bar (frames, frames per second, time left) shows when stderr is a
terminal. Ctrl-C stops the run and leaves nothing behind (exit 130; TERM
143, HUP 129); so does a killed run, whose leftovers a guard process or the
next run into the same folder removes."""


@dataclass
class Request:
    filter: str = ''
    input: str = ''
    output: str = ''
    settings: list = field(default_factory=list)   # --set texts
    filter_args: list = field(default_factory=list)
    encoder_args: list = field(default_factory=list)
    frames: int = 0           # 0: all of them
    rate_text: str = ''
    overwrite: bool = False
    allow_short: bool = False
    dialog: bool = False
    fields: bool = False
    help: bool = False


class Parser(argparse.ArgumentParser):
    """argparse with the launcher's one-line errors."""

    def error(self, message):
        match = re.match(r'argument ([^:]*): (.*)', message)
        if match:
            name, message = match.group(1).split('/')[-1], match.group(2)
            if message.startswith('ignored explicit argument'):
                message = f'{name} takes no value'
            elif message.startswith('expected one argument'):
                message = f'{name} needs a value'
        raise usage_error(message)


def frames_value(text):
    if not re.fullmatch(r'[0-9]{1,7}', text) or not 1 <= int(text) <= MAX_FRAMES:
        raise argparse.ArgumentTypeError(f'--frames {text}: not a number of frames from 1 to {MAX_FRAMES}')
    return int(text)


def cache_value(text):
    return text  # preview.exe reads it and tells what it takes


def make_parser():
    parser = Parser(prog=PROG, usage=f'{PROG} FILTER INPUT OUTPUT [options] [-- encoder options]',
                    description=DESCRIPTION, epilog=EPILOG, add_help=False, allow_abbrev=False,
                    formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('positional', nargs='*', help=argparse.SUPPRESS)
    settings = parser.add_argument_group('filter options (as preview.exe takes them)')
    settings.add_argument('--set', action='append', default=[], metavar='NAME=VALUE',
                          help='a value of the filter\'s settings, repeatable (the names and ranges are below)')
    settings.add_argument('--dialog', action='store_true',
                          help='show the filter\'s settings dialog before rendering (needs a display; a .prm only)')
    settings.add_argument('--fields', action='store_true',
                          help='field rendering: each frame rendered as two fields (a .prm only)')
    settings.add_argument('--cache', metavar='MB', type=cache_value,
                          help='memory for frames the .prm reaches back to, 16 to 1536 (default 256); earlier frames '
                               'of a longer reach wait in a temporary spill file, deleted at exit. The native '
                               'plug-in keeps its reach in memory (2048 MB, LINDQVAR_MEMORY_MB)')
    launcher = parser.add_argument_group('launcher options')
    launcher.add_argument('--frames', type=frames_value, default=0, metavar='N',
                          help=f'only the first N frames (1 to {MAX_FRAMES}); sound and subtitles are cut to the '
                               'same length')
    launcher.add_argument('--rate', default='', metavar='R',
                          help='frame rate of numbered images (default 25), read as preview.exe reads --rate: a '
                               'decimal (23.976 means 24000/1001, 29.97 means 2997/100, 59.9 means 599/10) or a '
                               'rational N/D (N 1 to 1000000, D 1 to 1001); a video keeps its own')
    launcher.add_argument('--allow-short', action='store_true',
                          help='accept an input that ends before its header says (a cut or damaged file) or before '
                               '--frames; without it such a run writes nothing and exits with 1')
    launcher.add_argument('-y', '--overwrite', action='store_true',
                          help='replace an existing OUTPUT (or existing frames of a pattern); without it an '
                               'existing output is left alone')
    launcher.add_argument('-h', '--help', action='store_true', help='this text')
    return parser


def parse_command_line(args):
    """The request; the words after the first -- go to the encoder unread."""
    if '--' in args:
        split = args.index('--')
        args, encoder_args = args[:split], args[split + 1:]
    else:
        encoder_args = []
    parser = make_parser()
    known, unknown = parser.parse_known_intermixed_args(args)
    request = Request(encoder_args=encoder_args, help=known.help)
    if known.help:
        return request
    if unknown:
        raise usage_error(f'unknown option {unknown[0].split("=", 1)[0]}')
    positional = known.positional
    if len(positional) < 3:
        raise usage_error('needs FILTER INPUT OUTPUT (FILTER: a .prm, or a name such as lindqvar)')
    if len(positional) > 3:
        raise usage_error('one filter, one input and one output, not: ' + ' '.join(positional[3:]))
    request.filter, request.input, request.output = positional
    request.settings = known.set
    request.frames, request.rate_text = known.frames, known.rate
    request.overwrite, request.allow_short = known.overwrite, known.allow_short
    request.dialog, request.fields = known.dialog, known.fields
    for text in known.set:
        request.filter_args += ['--set', text]
    if known.dialog:
        request.filter_args.append('--dialog')
    if known.fields:
        request.filter_args.append('--fields')
    if known.cache is not None:
        request.filter_args += ['--cache', known.cache]
    return request


def filter_settings_help():
    """The section of preview.exe's help that names each filter's --set values."""
    try:
        wine = hosts.find_wine()
        code, text, _ = Query(wine.preview, ['wine', wine.preview, '--help'], wine.environment).result()
    except (Failure, OSError):
        return ''
    lines = text.replace('\r', '').splitlines()
    for start, line in enumerate(lines):
        if line.startswith('Filter settings'):
            end = start
            while end < len(lines) and lines[end].strip():
                end += 1
            return '\n'.join(lines[start:end]) + '\n'
    return ''


def main(args, early=()):
    interrupts = Interruptions()
    guard = None
    try:
        interrupts.install(early)
        request = parse_command_line(args)
        if request.help:
            text = make_parser().format_help()
            settings = filter_settings_help()
            try:
                sys.stdout.write(text + ('\n' + settings if settings else ''))
                sys.stdout.flush()
            except BrokenPipeError:
                pass  # the reader wanted no more
            return 0
        # Every process the run starts carries its mark, which the guard knows it by.
        os.environ[MARK] = str(os.getpid())
        guard = Guard()
        render(prepare(request, interrupts, guard), guard, interrupts)
        return 0
    except Failure as failure:
        interrupts.finish()  # the run is over: a signal now changes nothing it says
        say(failure.message)
        return failure.code
    except Interrupted as interruption:
        say('interrupted: nothing written')
        return 128 + interruption.signum
    finally:
        if guard:
            guard.close()
