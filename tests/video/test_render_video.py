#!/usr/bin/env python3
"""render-video from the outside: small clips made here with ffmpeg, run
through the built launcher, and held against preview.exe's image-sequence
path, the input's own sound, and a folder left as it was found. Rows run
with a display and without one, in a copy of the prefix whose server never
had one (under Wine the display belongs to the prefix's server, not to the
program started).

usage: test_render_video.py BUILD_DIR [unittest's options and test names]
       e.g. test_render_video.py build Failures.test_input_missing_without_display
Each clip is made once per run, when a row first needs it.
"""
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from fractions import Fraction

BUILD = ''
LAUNCHER = PREVIEW = WORK = ''
PYTHON = sys.executable  # the failure rows change PATH: the interpreter is named by its own file
HEADLESS = ''            # the copy of the prefix whose server never had a display


def run(command, env=None, timeout=300, **kwargs):
    """A command's exit code, stdout and stderr as text; stdin is empty.
    Its output goes into files, not pipes: Wine's server and services, which
    outlive the program, keep what it was given open."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=timeout,
                                **kwargs)
        return result.returncode, read_back(out), read_back(err)


def read_back(file):
    file.seek(0)
    return file.read().decode(errors='replace')


class Started:
    """A launcher started in the background, its stderr kept in a file."""

    def __init__(self, command, **kwargs):
        self.err = tempfile.TemporaryFile()
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=self.err, **kwargs)
        self.pid = self.process.pid

    def finish(self):
        """Its exit code and stderr, once it has ended."""
        code = self.process.wait(timeout=300)
        text = read_back(self.err)
        self.err.close()
        return code, text


def ffmpeg(*args):
    code, _, err = run(['ffmpeg', '-nostdin', '-v', 'error', '-y', *args])
    if code:
        raise RuntimeError(f'ffmpeg {" ".join(args)}: {err}')


def environment(display=True, **changes):
    """The environment of a run with this test's display, or with none at
    all; a change of None unsets the variable."""
    env = dict(os.environ)
    if not display:
        env.pop('DISPLAY', None)
        env.pop('WAYLAND_DISPLAY', None)
        env['WINEPREFIX'] = headless()
    for name, value in changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def render(*args, display=True, env=None, launcher=None):
    """(exit code, stderr) of one run of the launcher."""
    code, _, err = run([launcher or LAUNCHER, *args], env=env or environment(display))
    return code, err


def wine_preview(*args, display=True):
    return run(['wine', PREVIEW, *args], env=environment(display))


def head(path, fraction):
    with open(path, 'rb') as f:
        data = f.read()
    return data[:int(len(data) * fraction)]


def write_bytes(path, data):
    with open(path, 'wb') as f:
        f.write(data)


def read_text(path):
    with open(path) as f:
        return f.read()


# ---- clips, each made when a row first needs it ----

def make_sequence(folder, *source, drop=None, start=1):
    os.makedirs(folder, exist_ok=True)
    ffmpeg(*source, '-start_number', str(start), f'{folder}/%04d.png')
    if drop:
        os.remove(f'{folder}/{drop}')


TESTSRC = 'testsrc2=size=96x64:rate=25:duration='
HDR_PARAMS = ('log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:'
              'master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1):max-cll=1000,400')
CLIPS = {
    # 25 fps, losslessly stored BGRA with FLAC sound: decoded frames are exactly
    # the frames made, so any difference is the launcher's.
    'lossless.mkv': lambda: ffmpeg('-f', 'lavfi', '-i', TESTSRC + '0.48', '-f', 'lavfi', '-i',
                                   'sine=sample_rate=48000:duration=0.48', '-c:v', 'ffv1', '-pix_fmt', 'bgra',
                                   '-c:a', 'flac', 'lossless.mkv'),
    # NTSC rate, H.264 with AAC sound and a text subtitle, as a camera or editor writes it.
    'ntsc.mp4': lambda: (write_bytes('subtitle.srt', b'1\n00:00:00,000 --> 00:00:00,400\nhello\n'),
                         ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=96x64:rate=30000/1001:duration=0.8', '-f', 'lavfi',
                                '-i', 'sine=sample_rate=48000:duration=0.8', '-i', 'subtitle.srt', '-map', '0',
                                '-map', '1', '-map', '2', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac',
                                '-c:s', 'mov_text', 'ntsc.mp4')),
    # 0.9 MB frames: a 16 MB cache holds about 18 of the 50 the trail reaches back.
    'far.mkv': lambda: ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=640x360:rate=25:duration=2.4', '-c:v', 'ffv1',
                              '-pix_fmt', 'bgra', 'far.mkv'),
    # Long enough to be interrupted halfway (3000 frames: tens of seconds).
    'long.mp4': lambda: ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=640x360:rate=25:duration=120', '-f', 'lavfi', '-i',
                               'sine=duration=120', '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'aac',
                               'long.mp4'),
    # More frames than a count's bound: past 255 a count of 300 and one of
    # 255 give other frames.
    'past-the-bound.mkv': lambda: ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=64x36:rate=25:duration=10.8', '-c:v',
                                         'ffv1', '-pix_fmt', 'bgra', 'past-the-bound.mkv'),
    # Uneven timing as phones, screen recorders and edits make it: 24 then 30
    # frames a second (nominal 120, an average no clock takes), the same in
    # Matroska (nominal and average both 29759/1093), and 30 with frames dropped.
    'vfr-24-30.mp4': lambda: ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=96x64:rate=24:duration=1', '-f', 'lavfi',
                                    '-i', 'testsrc2=size=96x64:rate=30:duration=1', '-filter_complex',
                                    '[0][1]concat=n=2:v=1', '-fps_mode', 'vfr', '-c:v', 'libx264', '-pix_fmt',
                                    'yuv420p', 'vfr-24-30.mp4'),
    'vfr-24-30.mkv': lambda: ffmpeg('-i', clip('vfr-24-30.mp4'), '-c', 'copy', 'vfr-24-30.mkv'),
    'vfr-drops.mp4': lambda: ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=96x64:rate=30:duration=2', '-vf',
                                    r"select='not(eq(mod(n\,7)\,3))'", '-fps_mode', 'vfr', '-c:v', 'libx264',
                                    '-pix_fmt', 'yuv420p', 'vfr-drops.mp4'),
    # An odd size, which 4:2:0 cannot hold: both sides, and the width alone.
    'odd.mkv': lambda: ffmpeg('-f', 'lavfi', '-i', TESTSRC + '0.4', '-vf', 'scale=97:65', '-c:v', 'ffv1',
                              '-pix_fmt', 'bgr0', 'odd.mkv'),
    'odd-width.mkv': lambda: ffmpeg('-f', 'lavfi', '-i', TESTSRC + '0.4', '-vf', 'scale=97:64', '-c:v', 'ffv1',
                                    '-pix_fmt', 'bgr0', 'odd-width.mkv'),
    # RGBA frames whose alpha runs from 0 at the left to 252 at the right.
    'rgba/%04d.png': lambda: make_sequence(
        'rgba', '-f', 'lavfi', '-i',
        "testsrc2=size=64x48:rate=25:duration=0.4,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='4*X'"),
    # Two languages of sound.
    'languages.mp4': lambda: ffmpeg('-f', 'lavfi', '-i', TESTSRC + '0.4', '-f', 'lavfi', '-i',
                                    'sine=frequency=440:duration=0.4', '-f', 'lavfi', '-i',
                                    'sine=frequency=660:duration=0.4', '-map', '0', '-map', '1', '-map', '2',
                                    '-c:v', 'libx264', '-c:a', 'aac', '-metadata:s:a:0', 'language=eng',
                                    '-metadata:s:a:1', 'language=fra', 'languages.mp4'),
    # Files cut in half: Matroska tells its length in its header, a faststart
    # mp4 its frame count (120); an mp4 written to its end loses its index.
    'full.mp4': lambda: ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=96x64:rate=30:duration=4', '-c:v', 'libx264',
                               '-pix_fmt', 'yuv420p', '-movflags', '+faststart', 'full.mp4'),
    'full.mkv': lambda: ffmpeg('-i', clip('full.mp4'), '-c', 'copy', 'full.mkv'),
    'half.mp4': lambda: write_bytes('half.mp4', head(clip('full.mp4'), 0.5)),
    'half.mkv': lambda: write_bytes('half.mkv', head(clip('full.mkv'), 0.5)),
    # A few percent short of the duration its header states: 112 or so of 120.
    'nearly.mkv': lambda: write_bytes('nearly.mkv', head(clip('full.mkv'), 0.93)),
    'index-at-end.mp4': lambda: ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=96x64:rate=30:duration=4', '-c:v',
                                       'libx264', '-pix_fmt', 'yuv420p', 'index-at-end.mp4'),
    'without-its-index.mp4': lambda: write_bytes('without-its-index.mp4', head(clip('index-at-end.mp4'), 0.5)),
    'empty.mp4': lambda: write_bytes('empty.mp4', b''),
    # Numbered frames 0001 to 0010 without 0005.
    'gap/%04d.png': lambda: make_sequence('gap', '-f', 'lavfi', '-i', 'testsrc2=size=64x48:rate=25:duration=0.4',
                                          drop='0005.png'),
    'junk.mp4': lambda: write_bytes('junk.mp4', b'not a video at all'),
    'text.prm': lambda: write_bytes('text.prm', b'not a library at all'),
    'sound-only.flac': lambda: ffmpeg('-f', 'lavfi', '-i', 'sine=duration=0.5', '-c:a', 'flac', 'sound-only.flac'),
    'bt709.mp4': lambda: ffmpeg('-f', 'lavfi', '-i', TESTSRC + '0.4', '-pix_fmt', 'yuv420p', '-colorspace', 'bt709',
                                '-color_primaries', 'bt709', '-color_trc', 'bt709', '-c:v', 'libx264', 'bt709.mp4'),
    # 10-bit BT.2020 PQ with its mastering display and content light level.
    'hdr10.mp4': lambda: ffmpeg('-f', 'lavfi', '-i', TESTSRC + '0.4', '-f', 'lavfi', '-i', 'sine=duration=0.4',
                                '-pix_fmt', 'yuv420p10le', '-c:v', 'libx265', '-x265-params', HDR_PARAMS,
                                '-color_primaries', 'bt2020', '-color_trc', 'smpte2084', '-colorspace', 'bt2020nc',
                                '-c:a', 'aac', 'hdr10.mp4'),
    # An mpegts whose sound starts 0.321 s before its video, as broadcasts and
    # cameras write them.
    'offset.ts': lambda: (ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=96x64:rate=25:duration=1', '-c:v', 'libx264',
                                 '-pix_fmt', 'yuv420p', 'offset-v.ts'),
                          ffmpeg('-f', 'lavfi', '-i', 'sine=duration=1.4', '-c:a', 'aac', 'offset-a.ts'),
                          ffmpeg('-itsoffset', '0.321', '-i', 'offset-v.ts', '-i', 'offset-a.ts', '-map', '0:v',
                                 '-map', '1:a', '-c', 'copy', '-output_ts_offset', '1.4', '-f', 'mpegts',
                                 'offset.ts')),
    'tff.mp4': lambda: ffmpeg('-f', 'lavfi', '-i', TESTSRC + '0.4', '-c:v', 'libx264', '-x264-params', 'tff=1',
                              '-pix_fmt', 'yuv420p', 'tff.mp4'),
    'bff.mkv': lambda: ffmpeg('-f', 'lavfi', '-i', TESTSRC + '0.4', '-c:v', 'libx264', '-x264-params', 'bff=1',
                              '-pix_fmt', 'yuv420p', '-field_order', 'bb', 'bff.mkv'),
}
made = set()


def clip(name):
    """The clip's name, made first if this run has not made it yet."""
    if name in CLIPS and name not in made:
        CLIPS[name]()
        made.add(name)
    return name


def headless():
    """A copy of the prefix with one server, started without a display, for every run without one."""
    global HEADLESS
    if not HEADLESS:
        folder = os.path.join(WORK, 'prefix-without-display')
        shutil.copytree(os.environ['WINEPREFIX'], folder, symlinks=True)
        env = dict(os.environ, WINEPREFIX=folder)
        env.pop('DISPLAY', None)
        env.pop('WAYLAND_DISPLAY', None)
        subprocess.run(['wineserver', '-p'], env=env, check=True)
        HEADLESS = folder
    return HEADLESS


# ---- what is looked at ----

def frame_hashes(path, *input_options, pixels='rgb24'):
    """Each frame's hash, of its colours or of its samples in these pixels."""
    _, out, _ = run(['ffmpeg', '-nostdin', '-v', 'error', *input_options, '-i', path, '-map', '0:v', '-pix_fmt',
                     pixels, '-f', 'framemd5', '-'])
    return [line.rsplit(',', 1)[-1].strip() for line in out.splitlines() if line and not line.startswith('#')]


def probe(path, stream, entries):
    _, out, _ = run(['ffprobe', '-v', 'error', '-select_streams', stream, '-show_entries', entries, '-of', 'csv=p=0',
                     path])
    return out.splitlines()[0].strip() if out.strip() else ''


def probe_all(path, stream, entries):
    _, out, _ = run(['ffprobe', '-v', 'error', '-select_streams', stream, '-show_entries', entries, '-of', 'json',
                     path])
    return json.loads(out or '{}')


def packet_count(path):
    _, out, _ = run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-count_packets', '-show_entries',
                     'stream=nb_read_packets', '-of', 'csv=p=0', path])
    text = out.strip()
    return int(text) if text.isdigit() else None


def packet_hashes(path, stream):
    _, out, _ = run(['ffmpeg', '-nostdin', '-v', 'error', '-i', path, '-map', stream, '-c', 'copy', '-f', 'framemd5',
                     '-'])
    return [re.split(r', *', line)[5] for line in out.splitlines() if line and not line.startswith('#')]


def reference(input_path, folder, rate, filter_args, display=True):
    """The same filter over the same frames through preview.exe's image-sequence path."""
    args = []
    for arg in filter_args:
        args += arg.split('=', 1) if arg.startswith('--') and '=' in arg else [arg]
    os.makedirs(f'{folder}/in')
    ffmpeg('-i', input_path, '-map', '0:v', '-pix_fmt', 'rgba', '-start_number', '0', f'{folder}/in/%04d.png')
    code, out, err = wine_preview(*args, '--input', f'{folder}/in/%04d.png', '--rate', rate, '--out',
                                  f'{folder}/out', display=display)
    if code:
        raise AssertionError(f'the image-sequence reference failed: {(out + err).strip().splitlines()[-1:]}')
    return frame_hashes(f'{folder}/out/%04d.png')


def rows(table, *variants):
    """Adds a test per row of the table (its first column is its name), or
    per row and variant, to the class: each runs alone by its name."""
    def add(cls):
        for row in table:
            for variant in variants or (None,):
                name = 'test_' + re.sub(r'\W', '_', row[0]) + (f'_{variant}' if variant else '')
                assert not hasattr(cls, name), name

                def test(self, row=row, variant=variant):
                    self.row(*row, **({'how': variant} if variant else {}))
                setattr(cls, name, test)
        return cls
    return add


def shown(how):
    return how != 'without_display'


def fresh(name):
    """A new empty folder in the work folder."""
    shutil.rmtree(name, ignore_errors=True)
    os.makedirs(name)
    return name


# ---- pixel for pixel against the image-sequence path ----

# name | display | input | rate | filter and options
AGAINST_SEQUENCE = [
    ('lindqvar-defaults', 'with_display', 'lossless.mkv', '25', ['Lindqvar.prm']),
    ('lindqvar-defaults-without-a-display', 'without_display', 'lossless.mkv', '25', ['Lindqvar.prm']),
    ('lindqvar-short-trail', 'with_display', 'lossless.mkv', '25',
     ['Lindqvar.prm', '--set=interval=1', '--set', 'count=3', '--set=startLevel=60']),
    ('oskeret-fields', 'with_display', 'lossless.mkv', '25', ['Oskeret.prm', '--set', 'interval=3', '--fields']),
    ('h264-ntsc-input', 'with_display', 'ntsc.mp4', '30000/1001', ['Lindqvar.prm', '--set', 'interval=2']),
    ('far-reach-beyond-the-cache', 'with_display', 'far.mkv', '25',
     ['Lindqvar.prm', '--set', 'interval=2', '--set', 'count=25', '--set', 'startLevel=50', '--set', 'endLevel=50',
      '--cache', '16']),
]


@rows(AGAINST_SEQUENCE)
class AgainstImageSequence(unittest.TestCase):
    def row(self, name, how, input_path, rate, args):
        expected = reference(clip(input_path), fresh(f'ref-{name}'), rate, args, shown(how))
        code, err = render(args[0], input_path, f'out-{name}.mkv', *args[1:], '-y', '--', '-c:v', 'ffv1',
                           '-pix_fmt', 'bgra', display=shown(how))
        self.assertEqual(code, 0, err)
        self.assertTrue(expected)
        self.assertEqual(frame_hashes(f'out-{name}.mkv'), expected)

    def test_summary_counts_the_frames_kept_not_the_room_for_the_reach(self):
        # 12 frames, with a reach of 65025 frames behind them.
        code, err = render('Lindqvar.prm', clip('lossless.mkv'), 'reach.mkv', '--set', 'count=255', '--set',
                           'interval=255', '-y')
        self.assertRegex(err, r'kept 12 input frames in memory\n')

    def test_ntsc_rate_reaches_the_filter_exactly(self):
        # preview.exe's header line tells the time base it gives the filter.
        code, err = render('Oskeret.prm', clip('ntsc.mp4'), 'ntsc-rate.mp4', '-y', '--', '-preset', 'ultrafast')
        self.assertIn('time scale 30000, frame duration 1001', err)


# ---- numbered images: from their lowest number, at the rate preview.exe reads ----

# name | first number | --rate ('' the default) | the output's rate | the filter's time base
SEQUENCES = [
    ('from-0100', 100, '', '25/1', 'time scale 600, frame duration 24'),
    ('from-9988-at-59.9', 9988, '59.9', '599/10', 'time scale 599, frame duration 10'),
    ('from-0-at-99.9', 0, '99.9', '999/10', 'time scale 999, frame duration 10'),
    ('ntsc-decimal-23.976', 1, '23.976', '24000/1001', 'time scale 24000, frame duration 1001'),
    ('editor-rate-29.97', 5, '29.97', '2997/100', 'time scale 2997, frame duration 100'),
]


@rows(SEQUENCES)
class NumberedImages(unittest.TestCase):
    def row(self, name, first, rate, out_rate, time_base):
        folder = fresh(f'seq-{name}')
        ffmpeg('-i', clip('lossless.mkv'), '-map', '0:v', '-pix_fmt', 'rgba', '-start_number', str(first),
               f'{folder}/%04d.png')
        rate_args = ['--rate', rate] if rate else []
        shutil.rmtree(f'ref-{folder}', ignore_errors=True)
        wine_preview('Lindqvar.prm', '--set', 'interval=1', '--input', f'{folder}/%04d.png', *rate_args, '--out',
                     f'ref-{folder}')
        code, err = render('Lindqvar.prm', f'{folder}/%04d.png', f'{folder}.mkv', *rate_args, '--set', 'interval=1',
                           '-y', '--', '-c:v', 'ffv1', '-pix_fmt', 'bgra')
        self.assertEqual(code, 0, err)
        # preview.exe numbers its frames as the input's.
        expected = frame_hashes(f'ref-{folder}/%04d.png', '-start_number', str(first))
        self.assertEqual(len(expected), 12)
        self.assertEqual(frame_hashes(f'{folder}.mkv'), expected)
        self.assertEqual(probe(f'{folder}.mkv', 'v:0', 'stream=r_frame_rate'), out_rate)
        self.assertIn(f'({time_base})', err)


# ---- what the output keeps of the input ----

def sound_end(path):
    """When the sound ends, and its longest packet."""
    _, out, _ = run(['ffprobe', '-v', 'error', '-select_streams', 'a:0', '-show_entries',
                     'packet=pts_time,duration_time', '-of', 'csv=p=0', path])
    end = longest = 0.0
    for line in out.split():
        start, duration = (line.split(',') + ['', ''])[:2]
        if start and duration:
            end, longest = float(start) + float(duration), max(longest, float(duration))
    return end, longest


# name | input | output | options | video frames | sound codec | subtitle codec | a line said
KEEPS = [
    ('mp4-to-mp4-copies-sound-and-subtitles', 'ntsc.mp4', 'keeps.mp4', [], 24, 'aac', 'mov_text', None),
    ('first-frames-cut-sound-too', 'ntsc.mp4', 'cut.mp4', ['--frames', '10'], 10, 'aac', 'mov_text', None),
    ('mkv-flac-to-mkv-unchanged', 'lossless.mkv', 'keeps.mkv', [], 12, 'flac', '', None),
    ('mkv-flac-to-mp4-as-alac', 'lossless.mkv', 'alac.mp4', [], 12, 'alac', '', 'encoded losslessly as ALAC'),
    ('mp4-subtitles-to-mkv-as-subrip', 'ntsc.mp4', 'subrip.mkv', [], 24, 'aac', 'subrip', 'written as SubRip'),
    ('url-input-passed-on', 'file:ntsc.mp4', 'url.mp4', [], 24, 'aac', 'mov_text', None),
]


@rows(KEEPS)
class Keeps(unittest.TestCase):
    def row(self, name, input_path, output, options, frames, audio, subtitle, said):
        source = input_path[len('file:'):] if input_path.startswith('file:') else input_path
        clip(source)
        code, err = render('Oskeret.prm', input_path, output, *options, '-y', '--', '-preset', 'ultrafast')
        self.assertEqual(code, 0, err)
        rate = probe(output, 'v:0', 'stream=r_frame_rate')
        self.assertEqual(rate, probe(source, 'v:0', 'stream=r_frame_rate'))
        self.assertEqual(packet_count(output), frames)
        self.assertEqual(probe(output, 'a:0', 'stream=codec_name'), audio)
        # The sound lasts as long as the frames, within two sound packets (a
        # container may start the encoder's priming packet at 0 rather than before).
        video_end = float(frames / Fraction(rate))
        end, longest = sound_end(output)
        self.assertLessEqual(abs(end - video_end), 2 * longest, f'sound ends at {end} s, frames at {video_end} s')
        if audio == probe(source, 'a:0', 'stream=codec_name'):
            # Copied unchanged: the output's sound packets are the input's first ones.
            ours = packet_hashes(output, '0:a:0')
            self.assertEqual(ours, packet_hashes(source, '0:a:0')[:len(ours)])
        self.assertEqual(probe(output, 's:0', 'stream=codec_name'), subtitle)
        if said:
            self.assertIn(said, err)


# ---- real footage: uneven timing, odd sizes, alpha, languages, a cut file ----

def alpha_of(path):
    """The first frame's alpha (a hold point, so the input's own) as gray bytes."""
    return subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-i', path, '-frames:v', '1', '-vf',
                           'format=rgba,alphaextract', '-f', 'rawvideo', '-pix_fmt', 'gray', '-'],
                          capture_output=True, stdin=subprocess.DEVNULL).stdout


# name | input | output | options | codec pix_fmt WxH | frames | rate | sound languages | alpha kept within | a line said
FOOTAGE = [
    ('variable-24-then-30-mp4', 'vfr-24-30.mp4', 'vfr-mp4.mp4', [], 'h264 yuv420p 96x64', 59, '30000/1001', '', None,
     'made constant at 30000/1001 fps'),
    ('variable-24-then-30-mkv', 'vfr-24-30.mkv', 'vfr-mkv.mkv', [], 'h264 yuv420p 96x64', 60, '30000/1001', '', None,
     'made constant at 30000/1001 fps'),
    ('variable-frames-dropped', 'vfr-drops.mp4', 'vfr-drops-out.mp4', [], 'h264 yuv420p 96x64', 59, '30/1', '', None,
     'made constant at its nominal 30 fps'),
    ('odd-size-mp4-as-4:4:4', 'odd.mkv', 'odd.mp4', [], 'h264 yuv444p 97x65', 10, '25/1', '', None, 'encoded 4:4:4'),
    ('odd-size-mkv-as-4:4:4', 'odd.mkv', 'odd-out.mkv', [], 'h264 yuv444p 97x65', 10, '25/1', '', None,
     'encoded 4:4:4'),
    ('odd-width-only-as-4:4:4', 'odd-width.mkv', 'odd-width.mp4', [], 'h264 yuv444p 97x64', 10, '25/1', '', None,
     '97x64 has an odd side'),
    ('alpha-into-mov-as-prores-4444', 'rgba/%04d.png', 'alpha.mov', [], 'prores yuva444p12le 64x48', 10, '25/1', '', 2,
     'keeps it as ProRes 4444'),
    ('alpha-into-mkv-as-ffv1', 'rgba/%04d.png', 'alpha.mkv', [], 'ffv1 bgra 64x48', 10, '25/1', '', 0,
     'keeps it as lossless FFV1'),
    ('alpha-into-mp4-dropped-with-a-line', 'rgba/%04d.png', 'alpha.mp4', [], 'h264 yuv420p 64x48', 10, '25/1', '',
     None, 'it is dropped'),
    ('every-sound-track-kept', 'languages.mp4', 'languages-out.mp4', [], 'h264 yuv420p 96x64', 10, '25/1', 'eng,fra',
     None, None),
    ('cut-file-kept-when-allowed', 'half.mkv', 'half-kept.mkv', ['--allow-short'], 'h264 yuv420p 96x64', 54, '30/1',
     '', None, 'ended after 54 of the 120 frames'),
]


@rows(FOOTAGE, 'with_display', 'without_display')
class Footage(unittest.TestCase):
    def row(self, name, input_path, output, options, video, frames, rate, languages, alpha, said, how):
        output = f'{how}-{output}'
        code, err = render('Oskeret.prm', clip(input_path), output, *options, '-y', '--', '-preset', 'ultrafast',
                           display=shown(how))
        self.assertEqual(code, 0, err)
        found = probe_all(output, 'v:0', 'stream=codec_name,pix_fmt,width,height')['streams'][0]
        self.assertEqual(f'{found["codec_name"]} {found["pix_fmt"]} {found["width"]}x{found["height"]}', video)
        self.assertEqual(packet_count(output), frames)
        self.assertEqual(probe(output, 'v:0', 'stream=r_frame_rate'), rate)
        tracks = probe_all(output, 'a', 'stream_tags=language')['streams']
        self.assertEqual(','.join(t.get('tags', {}).get('language', '') for t in tracks), languages)
        if alpha is not None:
            theirs, ours = alpha_of(input_path.replace('%04d', '0001')), alpha_of(output)
            self.assertTrue(theirs and len(theirs) == len(ours), 'no alpha to compare')
            self.assertLessEqual(max(abs(a - b) for a, b in zip(theirs, ours)), alpha)
        if said:
            self.assertIn(said, err)


class Colours(unittest.TestCase):
    def test_conversion_beside_the_encoder_equals_the_one_within_it(self):
        # By default the conversion to yuv420p runs in a process of its own;
        # naming the pixel format keeps it inside the encoder. Both give the same
        # frames, also for an input tagged BT.709, whose matrix both must use.
        for input_path in ('ntsc.mp4', 'bt709.mp4'):
            with self.subTest(input_path):
                clip(input_path)
                render('Oskeret.prm', input_path, f'apart-{input_path}', '-y', '--', '-preset', 'ultrafast',
                       '-threads', '1')
                render('Oskeret.prm', input_path, f'within-{input_path}', '-y', '--', '-preset', 'ultrafast',
                       '-threads', '1', '-pix_fmt', 'yuv420p')
                apart = frame_hashes(f'apart-{input_path}')
                self.assertTrue(apart)
                self.assertEqual(apart, frame_hashes(f'within-{input_path}'))
        self.assertEqual(probe('apart-bt709.mp4', 'v:0', 'stream=color_space'), 'bt709')

    def test_prores_converted_by_the_input_matrix(self):
        # Frames with alpha tagged BT.709 go into ProRes 4444 through the
        # encoder's own conversion, which must use BT.709 as the conversion
        # for H.264 does: the same samples as a lossless 4:4:4 H.264 output.
        make_sequence('alpha709', '-f', 'lavfi', '-i', 'testsrc2=size=64x48:rate=25:duration=0.2,format=rgba')
        ffmpeg('-framerate', '25', '-i', 'alpha709/%04d.png', '-c:v', 'ffv1', '-pix_fmt', 'yuva444p',
               '-colorspace', 'bt709', '-color_primaries', 'bt709', '-color_trc', 'bt709', 'alpha709.mkv')
        for output, args in [('alpha709.mov', []), ('alpha709.mp4', ['--', '-qp', '0', '-pix_fmt', 'yuv444p'])]:
            code, err = render('Oskeret.prm', 'alpha709.mkv', output, '-y', *args)
            self.assertEqual(code, 0, err)

        def samples(path):  # the first frame's planes, read without any matrix
            return subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-frames:v', '1', '-f', 'rawvideo',
                                   '-pix_fmt', 'yuv444p', '-'], capture_output=True).stdout
        prores, h264 = samples('alpha709.mov'), samples('alpha709.mp4')
        self.assertEqual(len(prores), 64 * 48 * 3)
        self.assertEqual(len(prores), len(h264))
        self.assertLessEqual(max(abs(a - b) for a, b in zip(prores, h264)), 1)


class Terminal(unittest.TestCase):
    def test_progress_bar_on_a_terminal_only(self):
        clip('ntsc.mp4')
        code, out, _ = run(['script', '-qec', f"'{LAUNCHER}' Oskeret.prm ntsc.mp4 bar.mp4 -y -- -preset ultrafast",
                            '/dev/null'])
        self.assertRegex(out, r'\r\[#*\.*\] *[0-9]*/24 frames *[0-9.]* fps *[0-9]*:[0-9][0-9] left')
        code, err = render('Oskeret.prm', 'ntsc.mp4', 'no-bar.mp4', '-y', '--', '-preset', 'ultrafast')
        self.assertNotIn('\r', err)

    def test_png_pattern_numbers_from_0(self):
        folder = fresh('png-out')
        code, err = render('Oskeret.prm', clip('lossless.mkv'), f'{folder}/f%03d.png')
        self.assertEqual(code, 0, err)
        self.assertEqual(sorted(os.listdir(folder)), [f'f{n:03d}.png' for n in range(12)])


# ---- failures: one line, non-zero, the folder left as it was ----

def listing():
    """What the work folder holds: names, sizes and times of files, names of
    folders (the prefix without a display aside, whose server writes in it)."""
    found = []
    for folder, folders, files in os.walk('.'):
        if folder == '.':
            folders[:] = [f for f in folders if f != 'prefix-without-display']
        found += [folder + '/'] + [(os.path.join(folder, f), os.lstat(os.path.join(folder, f)).st_size,
                                    os.lstat(os.path.join(folder, f)).st_mtime_ns) for f in files]
    return sorted(map(str, found))


def full_disk():
    """A filesystem of 64 KB (the test runs as root, as the build does)."""
    if not os.path.ismount('small'):
        os.makedirs('small', exist_ok=True)
        if subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=64k', 'tmpfs', 'small']).returncode:
            raise unittest.SkipTest('no small filesystem could be mounted (the test needs root for it)')
        os.makedirs('small/p')


def existing():
    os.makedirs('existing', exist_ok=True)
    os.makedirs('sub', exist_ok=True)
    if not os.path.exists('existing/out.mp4'):
        write_bytes('existing/out.mp4', b'keep me')
    for name in ('existing/f0000.png', 'existing/g+[1]0000.png'):
        write_bytes(name, b'')


# name | environment | arguments | clips | exit code | stderr line
FAILURES = [
    ('ffmpeg-missing', {'PATH': '/nonexistent'}, ['Oskeret.prm', 'ntsc.mp4', 'x.mp4'], 1,
     r"^render-video: ffmpeg is not installed: install it with 'sudo apt-get install ffmpeg'$"),
    ('input-missing', {}, ['Oskeret.prm', 'nothing.mp4', 'x.mp4'], 1,
     r'^render-video: cannot read nothing.mp4: no such file$'),
    ('input-unreadable', {}, ['Oskeret.prm', 'junk.mp4', 'x.mp4'], 1,
     r'^render-video: cannot read junk.mp4: Invalid data found when processing input$'),
    ('input-empty', {}, ['oskeret', 'empty.mp4', 'x.mp4'], 1,
     r'^render-video: cannot read empty.mp4: the file is empty \(0 bytes\)$'),
    ('mp4-cut-before-its-index', {}, ['Oskeret.prm', 'without-its-index.mp4', 'x.mp4'], 1,
     r'^render-video: cannot read without-its-index.mp4: moov atom not found: the file is incomplete, without the '
     r'index an mp4 or mov writes last \(as when its recording or its copy was cut short\)$'),
    ('url-unreachable', {}, ['Oskeret.prm', 'http://127.0.0.1:9/clip.mp4', 'x.mp4'], 1,
     r'^render-video: cannot read http://127.0.0.1:9/clip.mp4: Connection refused$'),
    ('no-video-stream', {}, ['Oskeret.prm', 'sound-only.flac', 'x.mp4'], 1,
     r'^render-video: sound-only.flac has no video stream$'),
    ('sequence-with-a-gap', {}, ['Oskeret.prm', 'gap/%04d.png', 'x.mp4'], 1,
     r'^render-video: gap/0005.png: frame missing \(gap/0006.png exists\)$'),
    ('cut-matroska', {}, ['Oskeret.prm', 'half.mkv', 'x.mp4'], 1,
     r'^render-video: half.mkv ended after 54 of the 120 frames its duration promises \(File ended prematurely\): '
     r'nothing written; give --allow-short to keep what came$'),
    ('nearly-all-frames', {}, ['Oskeret.prm', 'nearly.mkv', 'x.mp4'], 1,
     r'^render-video: nearly.mkv ended after 1[01][0-9] of the 120 frames its duration promises .*: nothing written; '
     r'give --allow-short to keep what came$'),
    ('cut-faststart-mp4', {}, ['Oskeret.prm', 'half.mp4', 'x.mp4'], 1,
     r'^render-video: half.mp4 ended after [0-9]+ of the 120 frames its header promises .*: nothing written; give '
     r'--allow-short to keep what came$'),
    ('frames-beyond-the-input', {}, ['Oskeret.prm', 'ntsc.mp4', 'x.mp4', '--frames', '500'], 1,
     r'^render-video: ntsc.mp4 ended after 24 frames, before the 500 --frames asks for: nothing written; give '
     r'--allow-short to keep what came$'),
    ('output-folder-missing', {}, ['Oskeret.prm', 'ntsc.mp4', 'no/such/folder/x.mp4'], 1,
     r'^render-video: cannot write no/such/folder/x.mp4: the folder no/such/folder does not exist$'),
    ('output-folder-not-writable', {}, ['Oskeret.prm', 'ntsc.mp4', '/proc/x.mp4'], 1,
     r'^render-video: cannot write /proc/x.mp4: '),
    ('output-exists', {}, ['Oskeret.prm', 'ntsc.mp4', 'existing/out.mp4'], 1,
     r'^render-video: existing/out.mp4 exists: give -y to overwrite it$'),
    ('output-is-the-input', {}, ['Oskeret.prm', 'ntsc.mp4', 'sub/../ntsc.mp4', '-y'], 1,
     r'^render-video: sub/../ntsc.mp4 is the input: write the result to another name$'),
    ('output-is-the-input-pattern', {}, ['Oskeret.prm', 'gap/%04d.png', './gap/%04d.png', '-y', '--frames', '4'], 1,
     r'^render-video: ./gap/%04d.png is the input: write the frames elsewhere$'),
    ('pattern-frames-exist', {}, ['Oskeret.prm', 'ntsc.mp4', 'existing/f%04d.png'], 1,
     r'^render-video: frames of existing/f%04d.png exist already \(such as existing/f0000.png\): give -y to '
     r'overwrite them$'),
    ('pattern-frames-exist-named-with-signs', {}, ['Oskeret.prm', 'ntsc.mp4', 'existing/g+[1]%04d.png'], 1,
     r'^render-video: frames of existing/g\+\[1\]%04d.png exist already \(such as existing/g\+\[1\]0000.png\): give '
     r'-y to overwrite them$'),
    ('disk-full-video', {}, ['Oskeret.prm', 'far.mkv', 'small/out.mkv', '--', '-c:v', 'ffv1'], 1,
     r'^render-video: no space left on [^ ]*small writing small/out.mkv$'),
    ('disk-full-frames', {}, ['Oskeret.prm', 'far.mkv', 'small/p/%04d.png'], 1,
     r'^render-video: no space left on [^ ]*small writing small/p/%04d.png$'),
    ('output-format-unknown', {}, ['Oskeret.prm', 'ntsc.mp4', 'x.xyz'], 2,
     r'^render-video: x.xyz: choose the format by the name: .mp4, .m4v, .mov, .mkv or a numbered %04d.png '
     r'\(render-video --help tells how to use it\)$'),
    ('filter-missing', {}, ['Nothing.prm', 'ntsc.mp4', 'x.mp4'], 1, r'^render-video: Nothing.prm: no such filter file$'),
    ('filter-not-a-library', {}, ['text.prm', 'ntsc.mp4', 'x.mp4'], 1,
     r'^render-video: preview: text.prm: not a Windows library'),
    ('frames-out-of-range', {}, ['Oskeret.prm', 'ntsc.mp4', 'x.mp4', '--frames', '0'], 2,
     r'^render-video: --frames 0: not a number of frames from 1 to 1000000'),
    ('rate-for-a-video', {}, ['Oskeret.prm', 'ntsc.mp4', 'x.mp4', '--rate', '25'], 2,
     r'^render-video: --rate is for numbered images; a video keeps its own rate'),
    ('rate-not-a-rate', {}, ['Oskeret.prm', 'gap/%04d.png', 'x.mp4', '--frames', '4', '--rate', '2x5'], 2,
     r'^render-video: --rate 2x5: not a frame rate such as'),
    ('rate-too-fine', {}, ['Oskeret.prm', 'gap/%04d.png', 'x.mp4', '--frames', '4', '--rate', '115000/3991'], 2,
     r"^render-video: --rate 115000/3991: too fine for the host.s clock"),
    ('unknown-option', {}, ['Oskeret.prm', 'ntsc.mp4', 'x.mp4', '--colour', 'red'], 2,
     r'^render-video: unknown option --colour'),
    ('too-few-arguments', {}, ['Oskeret.prm', 'ntsc.mp4'], 2,
     r'^render-video: needs FILTER INPUT OUTPUT \(FILTER: a .prm, or a name such as lindqvar\)'),
    ('filter-name-unknown', {}, ['nosuch', 'ntsc.mp4', 'x.mp4'], 1,
     r'^render-video: nosuch: no such filter: the filters built with this launcher are lindqvar, oskeret; give '
     r'FILTER.prm for a filter library$'),
    ('fields-by-name', {}, ['oskeret', 'ntsc.mp4', 'x.mp4', '--fields'], 2,
     r'^render-video: --fields: the native oskeret renders whole frames only; give Oskeret.prm for field rendering'),
    ('dialog-by-name', {}, ['lindqvar', 'ntsc.mp4', 'x.mp4', '--dialog'], 2,
     r'^render-video: --dialog: the native lindqvar has no settings dialog'),
    ('by-name-refuses-a-setting', {}, ['oskeret', 'ntsc.mp4', 'setting.mp4', '--set', 'nosuch=1'], 1,
     r'^render-video: --set nosuch: Oskeret has no such value \(it has interval\)$'),
    ('by-name-setting-not-a-number', {}, ['oskeret', 'ntsc.mp4', 'setting.mp4', '--set', 'interval=abc'], 1,
     r'^render-video: --set interval=abc: not a whole number$'),
    ('filter-refuses-a-setting', {}, ['Oskeret.prm', 'ntsc.mp4', 'setting.mp4', '--set', 'nosuch=1'], 1,
     r'^render-video: preview: --set nosuch: Oskeret has no such value'),
    ('setting-not-a-number', {}, ['Oskeret.prm', 'ntsc.mp4', 'setting.mp4', '--set', 'interval=abc'], 1,
     r'^render-video: preview: --set interval=abc: not a whole number$'),
    ('dialog-without-a-display', {'DISPLAY': None}, ['Oskeret.prm', 'ntsc.mp4', 'dialog.mp4', '--dialog'], 1,
     r'^render-video: --dialog shows the settings dialog, which needs a display: \$DISPLAY is not set$'),
    ('encoder-refuses-an-option', {}, ['Oskeret.prm', 'ntsc.mp4', 'codec.mp4', '--', '-c:v', 'nosuchcodec'], 1,
     r'^render-video: cannot write codec.mp4: .*nosuchcodec'),
]


@rows(FAILURES, 'with_display', 'without_display')
class Failures(unittest.TestCase):
    def row(self, name, changes, args, code, message, how):
        for arg in args:
            clip(arg)
        if name.startswith('disk-full'):
            full_disk()
        existing()
        before = listing()
        returned, out, err = run([PYTHON, LAUNCHER, *args], env=environment(shown(how), **changes))
        after = listing()
        if os.path.exists('x.mp4'):
            os.remove('x.mp4')  # a row that wrongly wrote its output must not decide the next rows
        self.assertEqual(returned, code, err)
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertRegex(err, message)
        self.assertEqual(out, '')
        self.assertEqual(before, after, 'the folder changed')
        self.assertEqual(read_text('existing/out.mp4'), 'keep me')


# ---- help states every option, and the filters' settings as preview.exe tells them ----

class Help(unittest.TestCase):
    def test_every_option_and_the_filters_settings(self):
        _, text, _ = run([LAUNCHER, '--help'])
        for option in ('--set', '--dialog', '--fields', '--frames', '--cache', '--rate', '--allow-short', '-y',
                       '--overwrite', '--help', '--', 'CRF 18', 'yuv420p', 'faststart', 'mov_text'):
            self.assertIn(option, text)

        def settings(text):
            found = re.search(r'^Filter settings.*?(?=^$|\Z)', text.replace('\r', ''), re.M | re.S)
            return found.group(0) if found else ''
        ours = settings(text)
        self.assertTrue(ours)
        self.assertEqual(ours, settings(wine_preview('--help')[1]))


# ---- a file that appears while the run works is never overwritten ----

def wait_for(pattern, tries=600, pause=0.05, nonempty=False):
    for _ in range(tries):
        found = [p for p in glob.glob(pattern) if not nonempty or os.path.getsize(p) > 0]
        if found:
            return found[0]
        time.sleep(pause)
    return None


# name | output | the name that appears
APPEARS = [('png-frame', 'f%04d.png', 'f0003.png'), ('video', 'out.mp4', 'out.mp4')]


@rows(APPEARS)
class Appears(unittest.TestCase):
    def row(self, name, output, appears, runner=None):
        # The run is well under way (its temporary name is there) when a file
        # of the user's takes one of the names it is about to write.
        folder = fresh(f'appear-{name}')
        process = Started([*(runner or [LAUNCHER]), 'Oskeret.prm', clip('long.mp4'), f'{folder}/{output}',
                           '--frames', '100', '--', '-preset', 'ultrafast'])
        wait_for(f'{folder}/.*')
        write_bytes(f'{folder}/{appears}', b'mine')
        code, err = process.finish()
        self.assertEqual(code, 1, err)
        self.assertEqual(read_text(f'{folder}/{appears}'), 'mine')
        self.assertEqual(os.listdir(folder), [appears])
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertIn('appeared during the run', err)


# ---- modes: a new output's as the umask makes it, a replaced one's its own ----

# name | output | umask | mode of the file there before (None: no file) | the file looked at | its mode after
MODES = [
    ('new-video-umask-022', 'out.mkv', 0o022, None, 'out.mkv', 0o644),
    ('new-video-umask-027', 'out.mkv', 0o027, None, 'out.mkv', 0o640),
    ('replaced-video-keeps-its-mode', 'out.mkv', 0o022, 0o604, 'out.mkv', 0o604),
    ('new-frames-umask-027', 'f%04d.png', 0o027, None, 'f0011.png', 0o640),
    ('replaced-frame-keeps-its-mode', 'f%04d.png', 0o022, 0o604, 'f0000.png', 0o604),
]


@rows(MODES, 'with_display', 'without_display')
class Modes(unittest.TestCase):
    def row(self, name, output, mask, before, looked, expected, how):
        folder = fresh(f'mode-{name}-{how}')
        overwrite = []
        if before is not None:
            write_bytes(f'{folder}/{looked}', b'old')
            os.chmod(f'{folder}/{looked}', before)
            overwrite = ['-y']
        code, _, err = run([LAUNCHER, 'Oskeret.prm', clip('lossless.mkv'), f'{folder}/{output}', *overwrite],
                           env=environment(shown(how)), preexec_fn=lambda: os.umask(mask))
        self.assertEqual(code, 0, err)
        found = os.stat(f'{folder}/{looked}')
        self.assertEqual(oct(found.st_mode & 0o777), oct(expected))
        self.assertNotEqual(found.st_size, 3)


# ---- interrupted halfway: nothing left behind, no process left running ----

def marked_processes(mark):
    """The command lines of processes that carry the row's mark in their
    environment; Wine's own services, which outlive any one program, are not the run's."""
    found = []
    for environ in glob.glob('/proc/[0-9]*/environ'):
        try:
            with open(environ, 'rb') as f:
                if f'RENDER_VIDEO_ROW={mark}'.encode() not in f.read().split(b'\0'):
                    continue
            with open(environ[:-len('environ')] + 'cmdline', 'rb') as f:
                command = f.read().replace(b'\0', b' ').decode(errors='replace').strip()
        except OSError:
            continue
        if command and 'wineserver' not in command and 'C:\\windows\\system32\\' not in command \
                and not command.startswith('sleep '):
            found.append(command)
    return found


def rings_of(pid):
    """The rings of frames a launcher makes carry its process ID."""
    return glob.glob(f'/dev/shm/render-video-{pid}-*')


def started(row, how, ignoring_ctrl_c, *args):
    """The launcher, started as a terminal's job is (a process group of its
    own) or as a script's background job (Ctrl-C ignored on entry)."""
    env = environment(shown(how), RENDER_VIDEO_ROW=os.path.join(WORK, row))
    starter = ['bash', '-c', 'trap "" INT; exec "$@"', 'starter'] if ignoring_ctrl_c else []
    return Started([*starter, LAUNCHER, *args], env=env, process_group=0)


# signal | whom it is sent to | how the launcher is started | display | exit code
INTERRUPTS = [
    ('INT', 'launcher', 'plainly', 'with_display', 130),
    ('HUP', 'launcher', 'plainly', 'with_display', 129),
    ('HUP', 'group', 'plainly', 'without_display', 129),
    ('TERM', 'launcher', 'plainly', 'with_display', 143),
    ('INT', 'group', 'plainly', 'with_display', 130),
    ('TERM', 'group', 'plainly', 'with_display', 143),
    ('INT', 'group', 'ctrl-c-ignored', 'with_display', 130),
    ('INT', 'launcher', 'plainly', 'without_display', 130),
    ('TERM', 'group', 'plainly', 'without_display', 143),
    ('INT', 'group', 'ctrl-c-ignored', 'without_display', 130),
]


class Interrupts(unittest.TestCase):
    def assert_nothing_left(self, row, pid, keep=()):
        left = [n for n in os.listdir(row) if n not in keep]
        self.assertEqual(left, [], 'left behind')
        self.assertEqual(marked_processes(os.path.join(WORK, row)), [], 'still running')
        self.assertEqual(rings_of(pid), [], 'rings left behind')

    def interrupted(self, signame, whom, how_started, how, code):
        row = fresh(f'interrupt-{signame}-{whom}-{how_started}-{how}')
        shutil.copy('Oskeret.prm', row)
        os.symlink('../long.mp4', f'{row}/long.mp4')
        clip('long.mp4')
        process = started(row, how, how_started == 'ctrl-c-ignored', f'{row}/Oskeret.prm', f'{row}/long.mp4',
                          f'{row}/out.mp4', '--', '-preset', 'ultrafast')
        # Halfway: the encoder has begun writing its temporary file.
        wait_for(f'{row}/.out.mp4.*', tries=300, pause=0.1, nonempty=True)
        signum = getattr(signal, 'SIG' + signame)
        os.killpg(process.pid, signum) if whom == 'group' else os.kill(process.pid, signum)
        returned, err = process.finish()
        time.sleep(0.5)
        self.assertEqual(returned, code, err)
        self.assert_nothing_left(row, process.pid, keep=('Oskeret.prm', 'long.mp4'))
        self.assertEqual(err, 'render-video: interrupted: nothing written\n')

    def killed(self, when, how):
        # A SIGKILL gives the launcher no chance: its guard stops what it
        # started and removes its rings and its temporary output.
        row = fresh(f'killed-{when}-{how}')
        process = started(row, how, False, 'Oskeret.prm', clip('long.mp4'), f'{row}/out.mp4', '--', '-preset',
                          'ultrafast')
        if when == 'mid-run':
            wait_for(f'{row}/.out.mp4.*', tries=300, pause=0.1, nonempty=True)
        else:
            time.sleep(when)
        os.kill(process.pid, signal.SIGKILL)
        process.finish()
        time.sleep(1)
        self.assert_nothing_left(row, process.pid)

    def early(self, signame, how_started, delay, how, code):
        # INT ignored on entry (a script's background job) and at its default
        # (a terminal's job), early in the run: a clip long enough that no
        # machine renders it before the signal.
        row = fresh(f'early-{signame}-{how_started}-{delay}-{how}')
        process = started(row, how, how_started == 'ctrl-c-ignored', 'Oskeret.prm', clip('long.mp4'),
                          f'{row}/out.mp4')
        time.sleep(delay)
        os.kill(process.pid, getattr(signal, 'SIG' + signame))
        returned, err = process.finish()
        time.sleep(0.3)
        self.assertEqual(returned, code, err)
        self.assert_nothing_left(row, process.pid)
        self.assertEqual(err, 'render-video: interrupted: nothing written\n')

    def test_a_dead_runs_leftovers_swept_by_the_next_run(self):
        # What a run killed without its guard left (the machine went down)
        # goes with the next run into the folder: only names of ours whose
        # process is gone.
        folder = fresh('sweep')
        dead = subprocess.run(['sh', '-c', 'echo $$'], capture_output=True).stdout.decode().strip()
        alive = subprocess.Popen(['bash', '-c', 'exec -a render-video-standing-in sleep 60'])
        try:
            names = [f'.out.mp4.render-video-{dead}-abcd1234.part', f'.f%04d.png.render-video-{dead}-abcd1234.part/',
                     f'.out.mp4.render-video-{alive.pid}-abcd1234.part', '.out.mp4.abcd1234.part',
                     f'notes.render-video-{dead}-abcd1234.part']
            for name in names:
                if name.endswith('/'):
                    os.makedirs(f'{folder}/{name}')
                    write_bytes(f'{folder}/{name}f0000.png', b'x')
                else:
                    write_bytes(f'{folder}/{name}', b'x')
            render('Oskeret.prm', clip('lossless.mkv'), f'{folder}/new.mkv')
            self.assertEqual(sorted(os.listdir(folder)),
                             sorted(['.out.mp4.abcd1234.part', f'.out.mp4.render-video-{alive.pid}-abcd1234.part',
                                     'new.mkv', f'notes.render-video-{dead}-abcd1234.part']))
        finally:
            alive.kill()
            alive.wait()


for _row in INTERRUPTS:
    setattr(Interrupts, 'test_interrupted_' + '_'.join(map(str, _row[:4])).replace('-', '_'),
            lambda self, row=_row: self.interrupted(*row))
# when | display
for _row in [('mid-run', 'with_display'), ('mid-run', 'without_display'), (0.3, 'with_display'),
             (0.7, 'without_display')]:
    setattr(Interrupts, 'test_killed_' + re.sub(r'\W', '_', '_'.join(map(str, _row))),
            lambda self, row=_row: self.killed(*row))
# signal | started | seconds | display | exit code
for _row in [('INT', 'ctrl-c-ignored', 0.1, 'with_display', 130), ('INT', 'ctrl-c-ignored', 0.2, 'without_display', 130),
             ('INT', 'ctrl-c-ignored', 0.3, 'with_display', 130), ('INT', 'plainly', 0.1, 'without_display', 130),
             ('INT', 'plainly', 0.2, 'with_display', 130), ('INT', 'plainly', 0.3, 'without_display', 130),
             ('TERM', 'plainly', 0.15, 'with_display', 143)]:
    setattr(Interrupts, 'test_early_' + re.sub(r'\W', '_', '_'.join(map(str, _row[:4]))),
            lambda self, row=_row: self.early(*row))


# ---- by name: the native plug-in in ffmpeg, with no Wine, the same frames ----

def no_wine():
    """A PATH that holds ffmpeg and nothing of Wine's: a run by name must not need it."""
    folder = os.path.join(WORK, 'no-wine')
    if not os.path.isdir(folder):
        os.makedirs(folder)
        for tool in ('ffmpeg', 'ffprobe'):
            os.symlink(shutil.which(tool), os.path.join(folder, tool))
    return folder


# name | input | filter | options
BY_NAME = [
    ('lindqvar-defaults', 'lossless.mkv', 'Lindqvar', []),
    ('lindqvar-short-trail', 'lossless.mkv', 'Lindqvar', ['--set', 'interval=1', '--set', 'count=3', '--set',
                                                          'startLevel=60']),
    ('lindqvar-beyond-the-cache', 'far.mkv', 'Lindqvar', ['--set', 'interval=2', '--set', 'count=25', '--set',
                                                          'startLevel=50', '--set', 'endLevel=50', '--cache', '16']),
    ('lindqvar-odd-width-97', 'odd.mkv', 'Lindqvar', ['--set', 'interval=1', '--set', 'count=4']),
    ('oskeret-interval-3', 'lossless.mkv', 'Oskeret', ['--set', 'interval=3']),
    ('oskeret-ntsc-with-sound', 'ntsc.mp4', 'Oskeret', ['--set', 'interval=2']),
    ('lindqvar-rgba-frames', 'rgba/%04d.png', 'Lindqvar', ['--set', 'interval=1']),
    # One rule past a field's bound: both paths use the bound, and say so alike.
    ('lindqvar-past-the-bound', 'past-the-bound.mkv', 'Lindqvar', ['--set', 'count=300', '--set', 'interval=1']),
]


@rows(BY_NAME)
class ByName(unittest.TestCase):
    def row(self, name, input_path, display, options):
        lossless = ['--', '-c:v', 'ffv1', '-pix_fmt', 'bgra']
        code, prm_err = render(f'{display}.prm', clip(input_path), f'prm-{name}.mkv', *options, '-y', *lossless)
        self.assertEqual(code, 0, prm_err)
        code, err = render(display.lower(), input_path, f'name-{name}.mkv', *options, '-y', *lossless,
                           env=environment(PATH=no_wine()))
        self.assertEqual(code, 0, err)
        by_prm = frame_hashes(f'prm-{name}.mkv')
        self.assertTrue(by_prm)
        self.assertEqual(frame_hashes(f'name-{name}.mkv'), by_prm)
        self.assertEqual(probe(f'name-{name}.mkv', 'a:0', 'stream=codec_name'),
                         probe(f'prm-{name}.mkv', 'a:0', 'stream=codec_name'))
        warnings = [[line for line in text.splitlines() if line.startswith('render-video: warning:')]
                    for text in (prm_err, err)]
        self.assertEqual(warnings[0], warnings[1])
        if 'count=300' in options:
            self.assertEqual(warnings[1], ["render-video: warning: --set count=300 is outside Lindqvar's 1..255, "
                                           "which the settings dialog keeps: 255 is used"])

    def test_rate_read_as_preview_reads_it(self):
        # The same rationals for the same texts, asked of preview.exe itself.
        rates = '25,29.97,59.94,23.976,23.98,119.88,12.5,59.9,99.9,30000/1001,24000/1001,60'
        _, out, _ = wine_preview('--time-base', rates)
        theirs = [(words[0], '%g' % (int(words[1]) / int(words[2])))
                  for words in (line.split() for line in out.replace('\r', '').splitlines()) if len(words) >= 3]
        _, out, err = run([PYTHON, '-c', 'import sys; sys.path.insert(0, sys.argv[1])\n'
                           'from render_video.timing import read_rate\n'
                           'for text in sys.argv[2].split(","): print(text, "%g" % read_rate(text))', LAUNCHER, rates])
        self.assertTrue(theirs)
        self.assertEqual([tuple(line.split()) for line in out.splitlines()], theirs, err)

    def test_frame_patterns_taken_and_refused_as_preview_takes_them(self):
        patterns = ['pat/f%04d.png', 'pat/f%d.png', 'pat/100%%/%03d.png', 'pat/x%d%d.png', 'pat/plain.png',
                    'pat/%s.png', 'pat/a%%d.png']
        _, out, err = run([PYTHON, '-c', 'import sys; sys.path.insert(0, sys.argv[1])\n'
                           'from render_video.pattern import split_pattern\n'
                           'for text in sys.argv[2:]: print("refused" if split_pattern(text) is None else "taken")',
                           LAUNCHER, *patterns])
        theirs = []
        for pattern in patterns:
            _, said, said_err = wine_preview('Oskeret.prm', '--input', pattern, '--out', 'pat-out')
            theirs.append('refused' if 'needs exactly one %d' in said + said_err else 'taken')
        self.assertEqual(out.split(), theirs, err)


# ---- by name in the file's own pixels: YUV at its depth, no RGB on the way ----

def runner_built():
    if not os.path.isfile(os.path.join(BUILD, 'native', 'render_rawvideo')):
        raise unittest.SkipTest('render_rawvideo is not built')


CLIPS['yuv422p10.mkv'] = lambda: ffmpeg('-f', 'lavfi', '-i', TESTSRC + '0.4', '-c:v', 'ffv1', '-pix_fmt', 'yuv422p10le',
                                        'yuv422p10.mkv')
# name | input | filter options | encoder options | pixels out | frames that equal the input's, by their hold point
OWN_PIXELS = [
    # A hold point's frame is the input's own, sample for sample: there was no
    # conversion to RGB and back, and 10 bits stayed 10.
    ('oskeret-10-bit-held-exactly', 'hdr10.mp4', ['--set', 'interval=3'], ['-c:v', 'ffv1', '-pix_fmt', 'yuv420p10le'],
     'yuv420p10le', 3),
    ('oskeret-4:2:0-held-exactly', 'ntsc.mp4', ['--set', 'interval=2'], ['-c:v', 'ffv1', '-pix_fmt', 'yuv420p'],
     'yuv420p', 2),
    ('oskeret-4:2:2-10-bit-held-exactly', 'yuv422p10.mkv', ['--set', 'interval=4'],
     ['-c:v', 'ffv1', '-pix_fmt', 'yuv422p10le'], 'yuv422p10le', 4),
    # Lindqvar's first frame has no trail yet: the input's own.
    ('lindqvar-10-bit-first-frame', 'hdr10.mp4', ['--set', 'interval=1'], ['-c:v', 'ffv1', '-pix_fmt', 'yuv420p10le'],
     'yuv420p10le', 0),
    # Without a -pix_fmt H.264 gets the file's own layout and depth.
    ('4:2:2-10-bit-into-h264-as-it-is', 'yuv422p10.mkv', [], [], 'yuv422p10le', None),
]


@rows(OWN_PIXELS)
class OwnPixels(unittest.TestCase):
    def row(self, name, input_path, options, encoder_args, pixels, period):
        runner_built()
        output = f'own-{name}.mkv'.replace(':', '')  # a colon would make ffmpeg read a protocol's name
        code, err = render('oskeret' if name.startswith(('oskeret', '4:2:2')) else 'lindqvar', clip(input_path),
                           output, *options, '-y', '--', *encoder_args, env=environment(PATH=no_wine()))
        self.assertEqual(code, 0, err)
        self.assertEqual(probe(output, 'v:0', 'stream=pix_fmt'), pixels)
        if period is None:
            return
        ours, theirs = frame_hashes(output, pixels=pixels), frame_hashes(input_path, pixels=pixels)
        self.assertEqual(len(ours), len(theirs))
        held = range(0, len(ours), period) if period else [0]
        self.assertEqual([ours[k] for k in held], [theirs[k] for k in held])
        if period > 1:  # between hold points the held frame, not the input's own
            self.assertEqual(ours[1], ours[0])
            self.assertNotEqual(ours[1], theirs[1])


# ---- found from an installed layout ----

class Layouts(unittest.TestCase):
    """A package's bin/ beside lib/frei0r-1, the plug-ins beside the launcher,
    or FREI0R_PATH; never by the build's folder."""

    @classmethod
    def setUpClass(cls):
        plugins = glob.glob(f'{BUILD}/native/frei0r-1/*.so')
        for folder in ('layout/package/bin', 'layout/package/lib/frei0r-1', 'layout/flat', 'layout/apart',
                       'layout/plugins'):
            os.makedirs(folder, exist_ok=True)
        for folder in ('layout/package/bin', 'layout/flat', 'layout/apart'):
            shutil.copy(LAUNCHER, folder)
        for folder in ('layout/package/lib/frei0r-1', 'layout/flat', 'layout/plugins'):
            for plugin in plugins:
                shutil.copy(plugin, folder)
        # A package's bin/ holds the native renderer beside the launcher; the
        # other layouts have none, and render through the frei0r plug-in.
        runner = os.path.join(BUILD, 'native', 'render_rawvideo')
        if os.path.isfile(runner):
            shutil.copy(runner, 'layout/package/bin')
        render('oskeret', clip('lossless.mkv'), 'layout-reference.mkv', '-y', '--', '-c:v', 'ffv1', '-pix_fmt', 'bgra')

    def layout(self, where, plugins):
        env = environment(PATH=no_wine(), FREI0R_PATH=os.path.join(WORK, plugins) if plugins else None)
        return render('oskeret', 'lossless.mkv', f'layout-{where.replace("/", "-")}.mkv', '-y', '--', '-c:v', 'ffv1',
                      '-pix_fmt', 'bgra', env=env, launcher=f'layout/{where}/render-video')

    def test_found_from_each_layout(self):
        # the launcher's folder | FREI0R_PATH
        for where, plugins in [('package/bin', ''), ('flat', ''), ('apart', 'layout/plugins')]:
            with self.subTest(where):
                code, err = self.layout(where, plugins)
                self.assertEqual(code, 0, err)
                self.assertEqual(frame_hashes(f'layout-{where.replace("/", "-")}.mkv'),
                                 frame_hashes('layout-reference.mkv'))

    def test_a_package_renders_in_the_files_own_pixels(self):
        runner_built()
        env = environment(PATH=no_wine(), FREI0R_PATH=None)
        code, err = render('oskeret', clip('ntsc.mp4'), 'layout-own.mkv', '--set', 'interval=2', '-y', '--', '-c:v',
                           'ffv1', '-pix_fmt', 'yuv420p', env=env, launcher='layout/package/bin/render-video')
        self.assertEqual(code, 0, err)
        ours, theirs = (frame_hashes(path, pixels='yuv420p') for path in ('layout-own.mkv', 'ntsc.mp4'))
        self.assertEqual(ours[::2], theirs[::2])  # hold points: the input's own samples

    def test_no_plugin_in_reach(self):
        code, err = self.layout('apart', '')
        self.assertEqual(code, 1)
        self.assertRegex(err, r'^render-video: oskeret: no such filter: no oskeret.so in FREI0R_PATH')


# ---- depth and colour: 10-bit BT.2020 PQ keeps its tags, its depth and its metadata ----

def hdr_written(path):
    """The mastering display and content light level the bitstream carries,
    as ffprobe reads them back (HEVC), else as the H.264 SEI's trace shows them."""
    if probe(path, 'v:0', 'stream=codec_name') == 'hevc':
        found = probe_all(path, 'v:0', 'frame_side_data=side_data_type,max_content')
        return [s.get('side_data_type') for f in found.get('frames', [])[:1] for s in f.get('side_data_list', [])
                if 'metadata' in s.get('side_data_type', '')]
    _, _, trace = run(['ffmpeg', '-v', 'trace', '-i', path, '-c', 'copy', '-bsf:v', 'trace_headers', '-frames:v', '1',
                       '-f', 'null', '-'])
    return [name for value, name in (('= 137', 'Mastering display metadata'),
                                     ('= 144', 'Content light level metadata'))
            if re.search(rf'last_payload_type_byte +[01]+ {value}\b', trace)]


BOTH = ['Mastering display metadata', 'Content light level metadata']
# The .prm works in 8 bits; by name the native core renders in the file's 10.
IN_8 = ' and the filter works in 8'
IN_10 = ', rendered in 10'
DEPTH = "render-video: hdr10.mp4 has 10 bits a channel{}: encoded in 10 bits ({}) with its colour tags; its mastering " \
        "display and content light level metadata is "
# name | display | filter | output | encoder options | pixels | metadata written | the line ends
HDR_ROWS = [
    ('hdr-into-mp4', 'with_display', 'Lindqvar.prm', 'hdr.mp4', [], 'yuv420p10le', BOTH, 'carried$'),
    ('hdr-into-mkv-without-a-display', 'without_display', 'Lindqvar.prm', 'hdr.mkv', [], 'yuv420p10le', BOTH,
     'carried$'),
    ('hdr-into-mov', 'with_display', 'Oskeret.prm', 'hdr.mov', [], 'yuv420p10le', BOTH, 'carried$'),
    ('hdr-by-name', 'with_display', 'lindqvar', 'hdr-name.mkv', [], 'yuv420p10le', BOTH, 'carried$'),
    ('hdr-into-hevc-by-name', 'with_display', 'oskeret', 'hdr-hevc.mkv', ['-c:v', 'libx265'], 'yuv420p10le', BOTH,
     'carried$'),
    ('hdr-into-hevc-with-own-params', 'with_display', 'Oskeret.prm', 'hdr-own.mp4',
     ['-c:v', 'libx265', '-x265-params', 'log-level=error:max-cll=1000,400'], 'yuv420p10le', BOTH, 'carried$'),
    ('hdr-into-an-encoder-without-it', 'with_display', 'oskeret', 'hdr-ffv1.mkv', ['-c:v', 'ffv1'], None, [],
     r'not carried: ffv1 takes none \(libx265 and libx264 do\)$'),
]


@rows(HDR_ROWS)
class Hdr(unittest.TestCase):
    def row(self, name, how, filter_name, output, encoder_args, pixels, written, said):
        code, err = render(filter_name, clip('hdr10.mp4'), output, '-y', '--', '-preset', 'ultrafast', *encoder_args,
                           display=shown(how))
        self.assertEqual(code, 0, err)
        found = probe_all(output, 'v:0', 'stream=pix_fmt,color_primaries,color_transfer,color_space')['streams'][0]
        self.assertEqual((found.get('color_primaries'), found.get('color_transfer')), ('bt2020', 'smpte2084'))
        if pixels:
            self.assertEqual((found['pix_fmt'], found.get('color_space')), (pixels, 'bt2020nc'))
            works = IN_8 if filter_name.endswith('.prm') else IN_10
            self.assertRegex(err, '(?m)^' + re.escape(DEPTH.format(works, pixels)) + said)
        else:
            self.assertRegex(err, r'(?m)^render-video: hdr10.mp4 has 10 bits a channel.*' + said)
        self.assertEqual(hdr_written(output), written)


# ---- sync: every stream keeps its offset to the video ----

def apart(path):
    return float(probe(path, 'v:0', 'stream=start_time')) - float(probe(path, 'a:0', 'stream=start_time'))


# name | display | filter | output | options
OFFSETS = [
    ('offset-into-mp4', 'with_display', 'Oskeret.prm', 'offset.mp4', []),
    ('offset-into-mkv-without-a-display', 'without_display', 'Lindqvar.prm', 'offset.mkv', []),
    ('offset-into-mov-first-frames', 'with_display', 'Oskeret.prm', 'offset.mov', ['--frames', '10']),
    ('offset-by-name', 'with_display', 'oskeret', 'offset-name.mp4', []),
]


@rows(OFFSETS)
class Offsets(unittest.TestCase):
    def row(self, name, how, filter_name, output, options):
        code, err = render(filter_name, clip('offset.ts'), output, *options, '-y', '--', '-preset', 'ultrafast',
                           display=shown(how))
        self.assertEqual(code, 0, err)
        self.assertEqual(f'{apart(output):.3f}', f'{apart("offset.ts"):.3f}')


# ---- fields: interlaced input keeps its field order, in the stream and in every frame ----

INTERLACED = r'is interlaced \(.* field first\): rendered as whole frames, its field order kept; --fields renders ' \
             r'it field by field$'
# name | display | filter | input | output | options | the field order | the lines saying it is interlaced
FIELDS = [
    ('top-first-lindqvar', 'with_display', 'Lindqvar.prm', 'tff.mp4', 'tff-out.mp4', [], 'tt', 1),
    ('top-first-lindqvar-into-mkv', 'with_display', 'Lindqvar.prm', 'tff.mp4', 'tff-out.mkv', [], 'tt', 1),
    ('top-first-oskeret-by-field', 'with_display', 'Oskeret.prm', 'tff.mp4', 'tff-fields.mov', ['--fields'], 'tt', 0),
    ('top-first-by-name-into-mov', 'with_display', 'lindqvar', 'tff.mp4', 'tff-name.mov', [], 'tt', 1),
    ('top-first-by-name-into-mkv', 'with_display', 'oskeret', 'tff.mp4', 'tff-name.mkv', [], 'tt', 1),
    ('bottom-first-oskeret-without-a-display', 'without_display', 'Oskeret.prm', 'bff.mkv', 'bff-out.mkv', [], 'bb',
     1),
    ('bottom-first-lindqvar-by-field', 'without_display', 'Lindqvar.prm', 'bff.mkv', 'bff-fields.mp4', ['--fields'],
     'bb', 0),
    ('bottom-first-by-name', 'with_display', 'oskeret', 'bff.mkv', 'bff-name.mp4', [], 'bb', 1),
]


@rows(FIELDS)
class Fields(unittest.TestCase):
    def row(self, name, how, filter_name, input_path, output, options, order, said):
        code, err = render(filter_name, clip(input_path), output, *options, '-y', '--', '-preset', 'ultrafast',
                           display=shown(how))
        self.assertEqual(code, 0, err)
        self.assertEqual(probe(output, 'v:0', 'stream=field_order'), order)
        # Each frame's own flags, which players and editors read.
        frames = probe_all(output, 'v:0', 'frame=interlaced_frame,top_field_first')['frames']
        self.assertEqual({(f['interlaced_frame'], f['top_field_first']) for f in frames},
                         {(1, 1 if order == 'tt' else 0)})
        self.assertEqual(len(re.findall(INTERLACED, err, re.M)), said, err)


# ---- smaller ones: names, rate control, words ----

def without_links(*args):
    """The launcher's own code, its hard links refused as vfat and some
    network shares refuse them."""
    return [PYTHON, '-S', '-c', '''
import errno, os, sys
sys.path.insert(0, sys.argv[1])
def refused(*args, **kwargs):
    raise OSError(errno.EPERM, os.strerror(errno.EPERM))
os.link = refused
from render_video.cli import main
sys.argv[0] = sys.argv[1]  # the launcher finds preview.exe beside itself
sys.exit(main(sys.argv[2:]))''', LAUNCHER, *args]


class Words(unittest.TestCase):
    def test_a_249_character_output_name(self):
        folder = fresh('long')
        name = 'n' * 245 + '.mp4'  # as a folder takes up to 255
        code, err = render('Oskeret.prm', clip('lossless.mkv'), f'{folder}/{name}')
        self.assertEqual(code, 0, err)
        self.assertEqual(os.listdir(folder), [name])
        self.assertGreater(os.path.getsize(f'{folder}/{name}'), 0)

    def test_qp_after_dashes_replaces_the_default_crf(self):
        render('Oskeret.prm', clip('lossless.mkv'), 'qp.mp4', '-y', '--', '-qp', '0')
        with open('qp.mp4', 'rb') as f:
            data = f.read()
        self.assertRegex(data, rb'rc=cqp .* qp=0')
        self.assertNotIn(b'crf=18', data)

    def test_one_frame_is_1_frame(self):
        code, err = render('Oskeret.prm', clip('lossless.mkv'), 'one.mp4', '-y', '--frames', '1')
        self.assertRegex(err, r'(?m)^render-video: wrote one.mp4: 1 frame at 25 fps in ')

    def test_the_variable_rate_line(self):
        code, err = render('Oskeret.prm', clip('vfr-24-30.mp4'), 'vfr-line.mp4', '-y', '--', '-preset', 'ultrafast')
        self.assertRegex(err, r'(?m)^render-video: vfr-24-30.mp4 has a variable frame rate \(average [0-9.]* fps\), '
                              r"which the filter's clock cannot take: made constant at 30000/1001 fps, a standard "
                              r'rate near it \(frames repeated or dropped to fit\)$')

    def test_no_hard_links_the_output_placed_by_claiming_its_name(self):
        folder = fresh('nolinks')
        code, _, err = run(without_links('Oskeret.prm', clip('lossless.mkv'), f'{folder}/out.mkv'))
        self.assertEqual(code, 0, err)
        self.assertEqual(os.listdir(folder), ['out.mkv'])

    def test_no_hard_links_a_file_that_appears_meanwhile_is_kept(self):
        Appears.row(self, 'without-links', 'out.mp4', 'out.mp4', runner=without_links())


# ---- true causes: the prefix's display, the prefix's owner ----

class Prefixes(unittest.TestCase):
    def test_a_prefix_held_without_a_display(self):
        # A run without a display holds the prefix: with $DISPLAY set, a run in
        # the same prefix has none either, and says why.
        folder = fresh('held')
        holder = Started([LAUNCHER, 'Oskeret.prm', clip('long.mp4'), f'{folder}/out.mp4', '--', '-preset',
                          'ultrafast'], env=environment(False))
        try:
            wait_for(f'{folder}/.out.mp4.*', tries=300, pause=0.1, nonempty=True)
            cause = (f'the Wine prefix {headless()} is in use by a program started without a display '
                     r'\(its desktop, process [0-9]*\), so nothing in it has one, whatever \$DISPLAY says: let that '
                     'run end, or give WINEPREFIX another prefix')
            env = environment(WINEPREFIX=headless())
            code, err = render('Oskeret.prm', clip('ntsc.mp4'), f'{folder}/dialog.mp4', '--dialog', env=env)
            self.assertEqual(code, 1, err)
            self.assertEqual(len(err.splitlines()), 1, err)
            self.assertRegex(err, '^render-video: --dialog shows the settings dialog, which needs a display: '
                             + cause + '$')
            code, err = render('Oskeret.prm', 'ntsc.mp4', f'{folder}/plain.mp4', env=env)
            self.assertRegex(err, f'(?m)^render-video: warning: {cause}; setup ran without its dialog')
            self.assertNotIn('no display:', err)
        finally:
            os.kill(holder.pid, signal.SIGINT)
            holder.finish()

    def test_another_users_prefix(self):
        # A build made by root, run by another user: Wine takes only a prefix of the user's own.
        if os.getuid() != 0 or not shutil.which('setpriv'):
            self.skipTest('only root can run the launcher as another user')
        as_nobody = ['setpriv', '--reuid=nobody', '--regid=nogroup', '--clear-groups']
        clip('ntsc.mp4')
        reach = subprocess.run([*as_nobody, 'test', '-r', LAUNCHER, '-a', '-r', os.path.join(WORK, 'ntsc.mp4')])
        if reach.returncode:
            self.skipTest(f'another user cannot reach {LAUNCHER} or {WORK} (a folder above them keeps others out, '
                          'as a home folder of mode 700 does), so the user nobody could not even start the launcher')
        folder = fresh('other-user')
        os.chmod(folder, 0o777)
        env = environment(WINEPREFIX=None, HOME='/nonexistent')
        code, _, err = run([*as_nobody, LAUNCHER, os.path.join(BUILD, 'bin', 'Oskeret.prm'), 'ntsc.mp4',
                            f'{folder}/x.mp4'], env=env)
        self.assertNotEqual(code, 0, 'ran in root\'s prefix')
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertRegex(err, f'^render-video: the Wine prefix {re.escape(os.path.join(BUILD, "wineprefix"))} belongs '
                              r'to root, not to you \(nobody\), and Wine runs only in a prefix of your own: give '
                              'WINEPREFIX one')
        self.assertEqual(os.listdir(folder), [])


def setUpModule():
    global LAUNCHER, PREVIEW, WORK
    LAUNCHER, PREVIEW = os.path.join(BUILD, 'bin', 'render-video'), os.path.join(BUILD, 'bin', 'preview.exe')
    os.environ.setdefault('WINEPREFIX', os.path.join(BUILD, 'wineprefix'))
    os.environ.setdefault('WINEDEBUG', '-all')
    WORK = tempfile.mkdtemp(prefix='test_render_video.')
    # Others may pass through (not list) it, for the row run as another user.
    os.chmod(WORK, 0o711)
    os.chdir(WORK)
    for name in ('Lindqvar.prm', 'Oskeret.prm'):
        shutil.copy(os.path.join(BUILD, 'bin', name), name)


def tearDownModule():
    os.chdir('/')
    if HEADLESS:
        subprocess.run(['wineserver', '-k'], env=dict(os.environ, WINEPREFIX=HEADLESS), stderr=subprocess.DEVNULL)
    if os.path.ismount(os.path.join(WORK, 'small')):
        subprocess.run(['umount', os.path.join(WORK, 'small')])
    shutil.rmtree(WORK, ignore_errors=True)


if __name__ == '__main__':
    if len(sys.argv) < 2 or not os.path.isdir(sys.argv[1]):
        sys.exit(__doc__.split('\n\n')[1])
    BUILD = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]])
