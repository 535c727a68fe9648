#!/usr/bin/env python3
"""render-video's pure decisions, as tables: what each input, output and
option gives, without running a video through anything."""
import errno
import os
import re
import signal
import sys
import tempfile
import unittest
import unittest.mock
from fractions import Fraction as F

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, 'tools', 'video'))

from render_video import cli, commit, encoding, hosts, ring, timing  # noqa: E402
from render_video.interrupts import Interruptions  # noqa: E402
from render_video.messages import Failure, Interrupted  # noqa: E402
from render_video.output import Output  # noqa: E402
from render_video.pattern import first_run, split_pattern  # noqa: E402
from render_video.probe import Colour, Video  # noqa: E402


def video(**changes):
    fields = dict(index=0, width=96, height=64, nominal='25/1', average='25/1', frames=12, duration=0.48,
                  time_base=F(1, 1000), sar='1:1', has_alpha=False, audio=['aac'], subtitles=[])
    fields.update(changes)
    return Video(**fields)


def output(name):
    container = {'mp4': 'mp4', 'mov': 'mov', 'mkv': 'matroska', 'png': 'image2'}[name.rsplit('.', 1)[-1]]
    return Output(name, '.', name, container)


def job(*encoder_args, frames=0, fields=False, hdr=()):
    return encoding.Job('in.mp4', frames, list(encoder_args), fields, 'rgba', list(hdr))


def write(path, text):
    with open(path, 'w') as f:
        f.write(text)


def read(path):
    with open(path) as f:
        return f.read()


def option(command, name):
    """The value after the last `name` in a command, or None."""
    found = [command[i + 1] for i, word in enumerate(command[:-1]) if word == name]
    return found[-1] if found else None


class Rates(unittest.TestCase):
    def test_standard_rate_near(self):
        # rate | the standard rate: the one within 3 %, else the lowest above
        for rate, expected in [(F(18000000, 661111), F(30000, 1001)), (F(29759, 1093), F(30000, 1001)),
                               (F(25), F(25)), (F(24), F(24)), (F(2397, 100), F(24000, 1001)),
                               (F(59), F(60000, 1001)), (F(35), F(48)), (F(8), F(10)), (F(500), F(240)),
                               (F(121), F(120))]:
            self.assertEqual(timing.standard_rate_near(rate), expected, rate)

    def test_own_rate_and_variable(self):
        # nominal | average | own rate | first frames' stamps | variable
        even = list(range(0, 40 * 60, 40))
        uneven = list(range(0, 42 * 30, 42)) + list(range(42 * 30, 42 * 30 + 33 * 30, 33))  # 24, then 30 a second
        for nominal, average, own, stamps, variable in [
                (F(30), F(30), F(30), even, False),
                (F(120), F(18000000, 661111), F(18000000, 661111), uneven, True),  # a time base, not a rate
                (F(30), F(2899, 100), F(30), even, True),                           # frames dropped
                (F(29759, 1093), F(29759, 1093), F(29759, 1093), uneven, True),
                (None, F(25), F(25), even, False)]:
            self.assertEqual(timing.own_rate(nominal, average), own)
            self.assertEqual(timing.is_variable(own, average, stamps), variable, (nominal, average))

    def test_video_timing_lines(self):
        # own taken | variable | rate | preview's --rate | the line says
        for taken, variable, rate, said in [
                (True, False, F(30), ''),
                (True, True, F(30), 'made constant at its nominal 30 fps'),
                (False, True, F(30000, 1001), 'has a variable frame rate (average 29.000 fps), which the filter'),
                (False, False, F(30000, 1001), 'runs at 29759/1093 fps')]:
            own = F(30) if taken else F(29759, 1093)
            result = timing.video_timing('in.mp4', own, F(29), F(30000, 1001), variable, taken)
            self.assertEqual(result.rate, rate)
            self.assertEqual(result.preview_rate, timing.rate_text(rate))
            self.assertIn(said, result.line) if said else self.assertEqual(result.line, '')

    def test_read_rate_as_preview_reads_it(self):
        # The native core's copy of preview.exe's rule; test_render_video.sh
        # holds it against preview.exe --time-base itself.
        for text, expected in [('25', F(25)), ('29.97', F(2997, 100)), ('59.94', F(2997, 50)),
                               ('23.976', F(24000, 1001)), ('23.98', F(24000, 1001)), ('119.88', F(120000, 1001)),
                               ('12.5', F(25, 2)), ('59.9', F(599, 10)), ('99.9', F(999, 10)),
                               ('30000/1001', F(30000, 1001)), ('2x5', None), ('0', None), ('5/0', None), ('', None),
                               ('-25', None)]:
            self.assertEqual(timing.read_rate(text), expected, text)

    def test_time_base_answers(self):
        answers = timing.read_time_bases('25 600 24\n30000/1001 30000 1001\n115000/3991 - too fine for the clock\n')
        self.assertEqual(answers, {'25': (600, 24), '30000/1001': (30000, 1001),
                                   '115000/3991': 'too fine for the clock'})


class Patterns(unittest.TestCase):
    def test_split_pattern(self):
        for text, expected in [('f%04d.png', ('f', 4, '.png')), ('a/%d.png', ('a/', 0, '.png')),
                               ('100%%/%03d.png', ('100%/', 3, '.png')), ('%d%d.png', None), ('plain.png', None),
                               ('%s.png', None), ('x%04d', ('x', 4, '')), ('%%04d.png', None)]:
            self.assertEqual(split_pattern(text), expected, text)

    def test_first_run(self):
        for numbers, expected in [([1, 2, 3], (1, 3, None)), ([1, 2, 4, 6], (1, 2, 4)), ([9988, 9989], (9988, 2, None)),
                                  ([5], (5, 1, None))]:
            self.assertEqual(first_run(numbers), expected)


class Encoding(unittest.TestCase):
    def plan(self, the_video=None, name='out.mp4', **kwargs):
        the_job = kwargs.pop('job', job())
        return encoding.plan_encoding(the_job, the_video or video(), F(25), output(name), 'temp')

    def test_codec_and_pixels(self):
        # input | output | encoder options | codec | pixels given to the encoder | a line says
        rows = [
            (video(), 'out.mp4', (), 'libx264', 'yuv420p', None),
            (video(width=97, height=64), 'out.mp4', (), 'libx264', 'yuv444p', 'has an odd side'),
            (video(width=96, height=65), 'out.mkv', (), 'libx264', 'yuv444p', 'has an odd side'),
            (video(colour=Colour(bits=10)), 'out.mp4', (), 'libx264', 'yuv420p10le', 'has 10 bits a channel'),
            (video(colour=Colour(bits=12), width=97), 'out.mkv', (), 'libx264', 'yuv444p10le', 'encoded in 10 bits'),
            (video(has_alpha=True), 'out.mov', (), 'prores_ks', 'yuva444p10le', 'ProRes 4444'),
            (video(has_alpha=True), 'out.mkv', (), 'ffv1', 'bgra', 'lossless FFV1'),
            (video(has_alpha=True), 'out.mp4', (), 'libx264', 'yuv420p', 'it is dropped'),
            (video(has_alpha=True), 'out.mkv', ('-c:v', 'libx264'), 'libx264', 'yuv420p', None),
            (video(), 'out.mp4', ('-pix_fmt', 'yuv422p'), 'libx264', 'yuv422p', None),
            (video(colour=Colour(bits=10)), 'f%04d.png', (), 'png', None, 'written in 8 bits'),
        ]
        for the_video, name, args, codec, pixels, said in rows:
            plan = self.plan(the_video, name, job=job(*args))
            command = plan.encoder
            self.assertEqual(option(command, '-c:v'), args[1] if args[:1] == ('-c:v',) else codec, name)
            if plan.converter:  # the conversion runs apart: its output is what the encoder reads
                self.assertEqual(option(plan.converter, '-pix_fmt'), pixels)
            elif pixels:
                self.assertEqual(option(command, '-pix_fmt'), pixels, (name, args))
            lines = ' '.join(plan.lines)
            self.assertIn(said, lines) if said else self.assertNotIn('odd side', lines)

    def test_rate_control_after_dashes_replaces_the_default(self):
        for args, crf in [((), '18'), (('-qp', '0'), None), (('-b:v', '2M'), None), (('-crf', '23'), '23'),
                          (('-preset', 'veryfast'), '18'), (('-q:v', '2'), None)]:
            plan = self.plan(job=job(*args))
            self.assertEqual(option(plan.encoder, '-crf'), crf, args)
            self.assertEqual(plan.encoder.count('-crf'), 1 if crf else 0, args)

    def test_colour_tags(self):
        # the input's tags | codec | encoder options
        for colour, codec, expected in [
                (Colour(), 'h264', []),
                (Colour(matrix='bt709'), 'h264', ['-color_primaries', 'bt709', '-color_trc', 'bt709',
                                                  '-colorspace', 'bt709', '-color_range', 'tv']),
                (Colour('bt2020nc', 'bt2020', 'smpte2084', 'tv', 10), 'h264',
                 ['-color_primaries', 'bt2020', '-color_trc', 'smpte2084', '-colorspace', 'bt2020nc',
                  '-color_range', 'tv']),
                (Colour('bt470bg', 'bt470bg', 'gamma28', 'pc'), 'prores',
                 ['-color_primaries', 'bt470bg', '-color_trc', 'gamma28', '-colorspace', 'bt470bg',
                  '-color_range', 'pc']),
                (Colour('bt2020nc', 'bt2020', 'arib-std-b67', 'tv', 10), 'ffv1',
                 ['-color_primaries', 'bt2020', '-color_trc', 'arib-std-b67']),
                (Colour('bt709', 'bt709', 'bt709', 'tv'), 'png', [])]:
            self.assertEqual(encoding.colour_tags(colour, codec), expected, colour)
        self.assertEqual(encoding.conversion(Colour(matrix='bt2020nc', range='pc')),
                         ':out_color_matrix=bt2020:out_range=pc')
        self.assertEqual(encoding.conversion(Colour(matrix='smpte170m')), ':out_color_matrix=bt601:out_range=tv')
        self.assertEqual(encoding.conversion(Colour()), '')

    def test_hdr_metadata_named(self):
        plan = self.plan(video(colour=Colour('bt2020nc', 'bt2020', 'smpte2084', 'tv', 10)),
                         job=job(hdr=['mastering display', 'content light level']))
        self.assertIn('its mastering display and content light level metadata is not carried', plan.lines[0])

    def test_field_order_kept(self):
        # order | codec | encoder options | filter
        for order, codec, args, filters in [
                ('', 'h264', [], []), ('tt', 'h264', ['-field_order', 'tt', '-x264-params', 'tff=1'], []),
                ('bb', 'h264', ['-field_order', 'bb', '-x264-params', 'bff=1'], []),
                ('tb', 'prores', ['-field_order', 'tb'], ['setfield=bff']),
                ('bt', 'ffv1', ['-field_order', 'bt'], []), ('tt', 'png', [], [])]:
            self.assertEqual(encoding.field_args(codec, order), (args, filters), (order, codec))
        self.assertIn('interlaced (bottom field first)', ' '.join(self.plan(video(field_order='bb')).lines))
        self.assertNotIn('interlaced', ' '.join(self.plan(video(field_order='bb'), job=job(fields=True)).lines))

    def test_offset_and_length_of_the_other_streams(self):
        # offset | --frames | no sound | the video's start filter | -t
        for offset, frames, silent, start, length in [
                (0.0, 0, False, None, None), (0.321, 0, False, 'setpts=PTS+0.321000/TB', None),
                (0.321, 10, False, 'setpts=PTS+0.321000/TB', '0.721000'), (0.0, 10, False, None, '0.400000'),
                (0.5, 0, True, None, None)]:
            the_video = video(offset=offset, audio=[] if silent else ['aac'])
            command = self.plan(the_video, job=job(frames=frames)).encoder
            filters = option(command, '-vf') or ''
            self.assertEqual(re.search(r'setpts=[^,]*', filters).group(0) if 'setpts' in filters else None, start)
            self.assertEqual(option(command, '-t'), length, (offset, frames))

    def test_raw_frame_bytes(self):
        # What the native renderer hands the encoder when it converts itself.
        for pixels, width, height, expected in [('bgra', 97, 65, 97 * 65 * 4), ('yuv420p', 1920, 1080, 3110400),
                                                ('yuv420p', 96, 64, 9216), ('yuv444p', 97, 65, 97 * 65 * 3),
                                                ('yuv420p10le', 96, 64, 18432), ('yuv444p10le', 97, 64, 97 * 64 * 6)]:
            self.assertEqual(encoding.raw_frame_bytes(pixels, width, height), expected, pixels)
        plan = self.plan()
        self.assertEqual((plan.converted, plan.conversion), ('yuv420p', f'scale=threads={encoding.SCALE_THREADS}'))
        self.assertEqual(self.plan(job=job('-pix_fmt', 'yuv444p')).converted, '')

    def test_side_streams(self):
        # sound | subtitles | container | codecs | maps | a note says
        for audio, subtitles, name, codecs, maps, said in [
                (['aac'], ['mov_text'], 'x.mp4', ['-c:a:0', 'copy', '-c:s:0', 'mov_text'], ['-map', '1:s:0'], None),
                (['flac'], [], 'x.mp4', ['-c:a:0', 'alac'], [], 'losslessly as ALAC'),
                (['vorbis'], [], 'x.mov', ['-c:a:0', 'aac', '-b:a:0', '256k'], [], 'AAC 256 kb/s'),
                (['flac', 'vorbis'], ['subrip'], 'x.mkv', ['-c:a:0', 'copy', '-c:a:1', 'copy', '-c:s:0', 'copy'],
                 ['-map', '1:s:0'], None),
                ([], ['mov_text'], 'x.mkv', ['-c:s:0', 'srt'], ['-map', '1:s:0'], 'written as SubRip'),
                ([], ['hdmv_pgs_subtitle', 'subrip'], 'x.mp4', ['-c:s:0', 'mov_text'], ['-map', '1:s:1'],
                 'are pictures'),
                (['aac'], [], 'f%04d.png', [], [], 'PNG frames carry no sound')]:
            side = encoding.side_streams(audio, subtitles, output(name).container, name)
            self.assertEqual((side.codecs, side.maps), (codecs, maps), (audio, subtitles, name))
            notes = ' '.join(side.notes)
            self.assertIn(said, notes) if said else self.assertEqual(notes, '')


class TemporaryNames(unittest.TestCase):
    def test_temporary_name_fits_where_the_output_name_fits(self):
        for name, limit in [('a' * 245 + '.mp4', 255), ('out.mp4', 255), ('é' * 120 + '.mp4', 255),
                            ('b' * 251 + '.mkv', 255), ('x.mp4', 40)]:
            prefix, suffix = commit.temp_name_parts(name, 4194304, limit)
            whole = (prefix + 'abcdefgh' + suffix).encode()
            self.assertLessEqual(len(whole), limit, name)
            self.assertTrue(commit.OURS.match(whole.decode()), name)
            self.assertTrue(name.startswith(prefix[1:prefix.index('.render-video')]))

    def test_leftovers_are_ours_and_dead(self):
        alive = {100}.__contains__
        names = ['.out.mp4.render-video-200-abcdefgh.part', '.out.mp4.render-video-100-abcdefgh.part',
                 f'.out.mp4.render-video-{os.getpid()}-abcdefgh.part', 'out.mp4', '.out.mp4.render-video-200-x.part',
                 '.holiday.mp4.part', 'render-video-200-abcdefgh.part', '.f%04d.png.render-video-300-a_c9efgh.part']
        self.assertEqual(commit.leftovers(names, alive), ['.out.mp4.render-video-200-abcdefgh.part',
                                                          '.f%04d.png.render-video-300-a_c9efgh.part'])

    def test_placing_without_hard_links_never_replaces(self):
        def no_links(source, target):
            raise OSError(errno.EPERM, 'Operation not permitted')
        with tempfile.TemporaryDirectory() as folder:
            source, target = os.path.join(folder, 'part'), os.path.join(folder, 'out.mp4')
            write(source, 'new')
            write(target, 'mine')
            with self.assertRaises(Failure) as raised:
                commit.place(source, target, False, link=no_links)
            self.assertIn('appeared during the run', raised.exception.message)
            self.assertEqual(read(target), 'mine')
            os.unlink(target)
            commit.place(source, target, False, link=no_links)
            self.assertEqual((read(target), os.path.exists(source)), ('new', False))


class RingLayout(unittest.TestCase):
    def test_the_launcher_and_preview_read_one_layout(self):
        header = read(os.path.join(ROOT, 'tools', 'preview', 'base', 'ring_layout.h'))
        values = {name: int(value, 0) for name, value in re.findall(r'\b(k\w+) = (0x[0-9A-Fa-f]+|\d+)', header)}
        ours = {'kMagic': ring.MAGIC, 'kVersion': ring.VERSION, 'kWordMagic': ring.W_MAGIC,
                'kWordVersion': ring.W_VERSION, 'kWordHeaderBytes': ring.W_HEADER, 'kWordSlotCount': ring.W_SLOTS,
                'kWordSlotBytes': ring.W_SLOT_BYTES, 'kWordWidth': ring.W_WIDTH, 'kWordHeight': ring.W_HEIGHT,
                'kWordWritten': ring.W_WRITTEN, 'kWordEnded': ring.W_ENDED, 'kWordTaken': ring.W_TAKEN,
                'kWordAttached': ring.W_ATTACHED, 'kHeaderWords': ring.HEADER_WORDS}
        self.assertEqual({k: values.get(k) for k in ours}, ours)
        self.assertLessEqual(ring.HEADER_WORDS * 4, ring.HEADER_BYTES)

    def test_slot_plan(self):
        for width, height, slot_bytes, slots in [(1920, 1080, 8294400, 6), (96, 64, 24576, 6),
                                                 (7680, 4320, 132710400, 2), (3840, 2160, 33177600, 2)]:
            self.assertEqual(ring.slot_plan(width, height)[1:], (slot_bytes, slots))


class Native(unittest.TestCase):
    EXPLANATIONS = [('interval', 'frames between trail steps, 1 to 65535 frames (default 4); given as frames / 65535'),
                    ('count', 'number of trail steps, 1 to 255 steps (default 4); given as steps / 255')]

    def test_fields_from_the_explanations(self):
        fields = hosts.read_fields(self.EXPLANATIONS)
        self.assertEqual(fields, [hosts.Field('interval', 1, 65535, 4, 'frames'), hosts.Field('count', 1, 255, 4, 'steps')])
        self.assertIsNone(hosts.read_fields([('x', 'a value of a plug-in made elsewhere')]))
        self.assertIsNone(hosts.read_fields([('x', 'x, 1 to 9 frames (default 4); given as frames / 8')]))

    def test_values_as_preview_takes_them(self):
        plugin = hosts.NativeFilter('lindqvar', 'Lindqvar', '/x/lindqvar.so', hosts.read_fields(self.EXPLANATIONS))
        # --set texts | values in [0, 1] | warnings | failure
        for settings, values, warned, failure in [
                ([], [4 / 65535, 4 / 255], 0, None),
                (['interval=1', 'count=8'], [1 / 65535, 8 / 255], 0, None),
                (['count=300'], [4 / 65535, 1.0], 1, None),
                (['interval=0'], [1 / 65535, 4 / 255], 1, None),
                (['count=-1'], [4 / 65535, 1.0], 1, None),       # read unsigned, as the dialog reads it
                (['count=+7'], [4 / 65535, 7 / 255], 0, None),
                (['nosuch=1'], None, 0, '--set nosuch: Lindqvar has no such value (it has interval, count)'),
                (['count=abc'], None, 0, '--set count=abc: not a whole number'),
                (['count=4294967296'], None, 0, 'not a whole number')]:
            if failure:
                with self.assertRaises(Failure) as raised:
                    hosts.native_values(plugin, settings)
                self.assertIn(failure, raised.exception.message)
                continue
            got, warnings = hosts.native_values(plugin, settings)
            self.assertEqual(got, values, settings)
            self.assertEqual(len(warnings), warned, settings)

    def test_frei0r_filter_pads_rows_to_16_pixels(self):
        plugin = hosts.NativeFilter('oskeret', 'Oskeret', '/x/oskeret.so')
        self.assertEqual(hosts.frei0r_filter(plugin, [0.5], 1920), 'frei0r=oskeret:0.5')
        self.assertEqual(hosts.frei0r_filter(plugin, [0.5], 97), 'pad=112:ih,frei0r=oskeret:0.5,crop=97:ih:0:0')

    def test_names_and_files(self):
        for text, by_name in [('lindqvar', True), ('Oskeret', True), ('Lindqvar.prm', False), ('text.prm', False),
                              ('build/bin/Lindqvar.prm', False), ('./lindqvar', False), ('Nothing.prm', False)]:
            self.assertEqual(hosts.is_filter_name(text), by_name, text)


class Locales(unittest.TestCase):
    def test_wine_runs_under_a_japanese_locale_when_the_machine_has_one(self):
        # the user's environment | the machine's locales -> LC_ALL for Wine, whether the user is told how
        machine = ['C', 'C.utf8', 'POSIX', 'en_US.utf8', 'ja_JP.utf8']
        for environment, available, locale, told in [
                ({}, machine, 'ja_JP.utf8', False),
                ({'LANG': 'C.UTF-8'}, machine, 'ja_JP.utf8', False),
                ({'LC_ALL': 'C.UTF-8', 'LANG': 'ja_JP.UTF-8'}, machine, 'ja_JP.utf8', False),
                ({'LC_ALL': 'ja_JP.UTF-8'}, machine, '', False),          # the user's own is kept
                ({'LANG': 'ja_JP.eucJP'}, machine, '', False),
                ({'LANG': 'de_DE.UTF-8'}, ['C', 'ja_JP.UTF-8'], 'ja_JP.UTF-8', False),
                ({'LANG': 'C.UTF-8'}, ['C', 'C.utf8', 'POSIX', 'ja_JP.eucjp'], '', True),  # no UTF-8 one
                ({}, [], '', True)]:
            with self.subTest(environment=environment, available=available):
                got, note = hosts.japanese_locale(environment, available)
                self.assertEqual(got, locale)
                self.assertEqual(bool(note), told)
                if told:
                    self.assertIn('locale-gen', note)

    def test_wine_gets_the_machines_japanese_locale_under_c_utf8(self):
        if not any(re.fullmatch(r'ja_JP\.utf-?8', name, re.I) for name in hosts.machine_locales()):
            self.skipTest('this machine has no Japanese UTF-8 locale')
        if not hosts.shutil.which('wine'):
            self.skipTest('no wine')
        with tempfile.TemporaryDirectory() as here:
            write(os.path.join(here, 'preview.exe'), '')
            with unittest.mock.patch.dict(os.environ, {'LC_ALL': 'C.UTF-8', 'LANG': 'C.UTF-8',
                                                       'WINEPREFIX': os.path.join(here, 'prefix')}):
                wine = hosts.find_wine(here)
            self.assertRegex(wine.environment['LC_ALL'], r'(?i)^ja_JP\.utf-?8$')
            self.assertEqual(wine.locale_note, '')


class CommandLine(unittest.TestCase):
    def test_requests(self):
        request = cli.parse_command_line(['Lindqvar.prm', 'in.mp4', '--set', 'count=8', 'out.mp4', '--set=interval=2',
                                          '--fields', '--cache=64', '--frames', '10', '-y', '--', '-qp', '0', '--set'])
        self.assertEqual((request.filter, request.input, request.output), ('Lindqvar.prm', 'in.mp4', 'out.mp4'))
        self.assertEqual(request.filter_args, ['--set', 'count=8', '--set', 'interval=2', '--fields', '--cache', '64'])
        self.assertEqual((request.frames, request.overwrite, request.encoder_args), (10, True, ['-qp', '0', '--set']))

    def test_errors(self):
        for args, said in [(['a.prm', 'in.mp4'], 'needs FILTER INPUT OUTPUT'),
                           (['a.prm', 'i', 'o', 'p'], 'one filter, one input and one output, not: p'),
                           (['a.prm', 'i', 'o', '--colour', 'red'], 'unknown option --colour'),
                           (['a.prm', 'i', 'o', '--frames', '0'], '--frames 0: not a number of frames from 1 to 1000000'),
                           (['a.prm', 'i', 'o', '--frames'], '--frames needs a value'),
                           (['a.prm', 'i', 'o', '--dialog=yes'], '--dialog takes no value'),
                           (['a.prm', 'i', 'o', '--fram', '3'], 'unknown option --fram')]:
            with self.assertRaises(Failure) as raised:
                cli.parse_command_line(args)
            self.assertEqual(raised.exception.code, 2, args)
            self.assertIn(said, raised.exception.message, args)
            self.assertTrue(raised.exception.message.endswith('(render-video --help tells how to use it)'))


class Signals(unittest.TestCase):
    def tearDown(self):
        for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(signum, signal.SIG_DFL if signum != signal.SIGINT else signal.default_int_handler)

    def test_held_while_a_stage_starts_then_stops_the_run(self):
        interrupts = Interruptions()
        interrupts.install()
        with self.assertRaises(Interrupted) as raised:
            with interrupts.held():
                os.kill(os.getpid(), signal.SIGHUP)
                started = True  # the stage is started and known before the run stops
        self.assertTrue(started)
        self.assertEqual(raised.exception.signum, signal.SIGHUP)

    def test_early_signal_stops_at_once(self):
        with self.assertRaises(Interrupted) as raised:
            Interruptions().install(early=[signal.SIGTERM])
        self.assertEqual(raised.exception.signum, signal.SIGTERM)

    def test_kept_once_the_output_goes_in_place(self):
        interrupts = Interruptions()
        interrupts.install()
        interrupts.finish()
        os.kill(os.getpid(), signal.SIGINT)
        self.assertEqual(interrupts.pending, signal.SIGINT)


if __name__ == '__main__':
    unittest.main()
