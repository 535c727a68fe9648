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

from render_video import cli, commit, encoding, filters, hosts, ring, run, timing  # noqa: E402
from render_video.interrupts import Interruptions  # noqa: E402
from render_video.messages import Failure, Interrupted  # noqa: E402
from render_video.output import Output  # noqa: E402
from render_video.pattern import first_run, split_pattern  # noqa: E402
from render_video.probe import Colour, Hdr, Video, hdr_of, unreadable_reason  # noqa: E402


def video(**changes):
    fields = dict(index=0, width=96, height=64, nominal='25/1', average='25/1', frames=12, duration=0.48,
                  time_base=F(1, 1000), sar='1:1', has_alpha=False, audio=['aac'], subtitles=[])
    fields.update(changes)
    return Video(**fields)


def output(name):
    container = {'mp4': 'mp4', 'mov': 'mov', 'mkv': 'matroska', 'png': 'image2'}[name.rsplit('.', 1)[-1]]
    return Output(name, '.', name, container)


def job(*encoder_args, frames=0, fields=False, hdr=Hdr()):
    return encoding.Job('in.mp4', frames, list(encoder_args), fields, 'rgba', hdr)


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
        # The native core's copy of preview.exe's rule; test_render_video.py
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

    HDR10 = Hdr('G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1)', '1000,400')

    def test_hdr_metadata_read_in_the_encoders_units(self):
        side_data = [{'side_data_type': 'Mastering display metadata', 'red_x': '34000/50000', 'red_y': '16000/50000',
                      'green_x': '13250/50000', 'green_y': '34500/50000', 'blue_x': '7500/50000',
                      'blue_y': '3000/50000', 'white_point_x': '15635/50000', 'white_point_y': '16450/50000',
                      'min_luminance': '1/10000', 'max_luminance': '10000000/10000'},
                     {'side_data_type': 'Content light level metadata', 'max_content': 1000, 'max_average': 400}]
        self.assertEqual(hdr_of(side_data), self.HDR10)
        self.assertEqual(hdr_of(side_data[1:]).names, ['content light level'])
        self.assertEqual(hdr_of([]).names, [])

    def test_hdr_metadata_passed_to_an_encoder_that_takes_it(self):
        hdr10 = Colour('bt2020nc', 'bt2020', 'smpte2084', 'tv', 10)
        mastering, light = self.HDR10.mastering, self.HDR10.light
        # encoder options | HDR | the encoder's parameters (None: no such option) | the line says
        for args, hdr, params, said in [
                ((), self.HDR10, ('-x264-params', f'mastering-display={mastering}:cll={light}'), 'is carried'),
                (('-c:v', 'libx265'), self.HDR10, ('-x265-params', f'master-display={mastering}:max-cll={light}'),
                 'is carried'),
                (('-c:v', 'hevc', '-x265-params', 'log-level=error'), self.HDR10,
                 ('-x265-params', f'log-level=error:master-display={mastering}:max-cll={light}'), 'is carried'),
                # the user's own keys are kept
                (('-c:v', 'libx265', '-x265-params', 'max-cll=10,4'), self.HDR10,
                 ('-x265-params', f'max-cll=10,4:master-display={mastering}'), 'is carried'),
                (('-c:v', 'libx265'), Hdr(light='1000,400'), ('-x265-params', 'max-cll=1000,400'),
                 'its content light level metadata is carried'),
                (('-c:v', 'ffv1'), self.HDR10, ('-x265-params', None), 'is not carried: ffv1 takes none'),
                (('-c:v', 'libx265'), Hdr(), ('-x265-params', None), None)]:
            plan = self.plan(video(colour=hdr10), job=job(*args, hdr=hdr))
            self.assertEqual(option(plan.encoder, params[0]), params[1], args)
            self.assertEqual(plan.encoder.count(params[0]), 1 if params[1] else 0, args)
            line = plan.lines[0]
            self.assertIn(said, line, args) if said else self.assertNotIn('metadata', line, args)
        # Fields and HDR share libx264's parameters: the last one given is the one taken.
        plan = self.plan(video(colour=hdr10, field_order='tt'), job=job(hdr=self.HDR10))
        self.assertEqual(option(plan.encoder, '-x264-params'), f'tff=1:mastering-display={mastering}:cll={light}')

    def test_field_order_kept(self):
        # order | codec | encoder options | filter (the raw frames carry no field flag)
        for order, codec, args, filters in [
                ('', 'h264', [], []), ('tt', 'h264', ['-field_order', 'tt', '-x264-params', 'tff=1'], ['setfield=tff']),
                ('bb', 'h264', ['-field_order', 'bb', '-x264-params', 'bff=1'], ['setfield=bff']),
                ('tb', 'prores', ['-field_order', 'tb'], ['setfield=bff']),
                ('bt', 'ffv1', ['-field_order', 'bt'], ['setfield=tff']), ('tt', 'png', [], [])]:
            self.assertEqual(encoding.field_args(codec, order), (args, filters), (order, codec))
        self.assertIn('interlaced (bottom field first)', ' '.join(self.plan(video(field_order='bb')).lines))
        self.assertNotIn('interlaced', ' '.join(self.plan(video(field_order='bb'), job=job(fields=True)).lines))

    def test_colour_converted_by_the_input_matrix(self):
        # RGB back to YUV by the input's matrix wherever the encoder takes YUV:
        # beside x264, or in the encoder's own filters (ProRes, or a user's codec).
        tagged = Colour('bt709', 'bt709', 'bt709', 'tv')
        # input | output | encoder options | where the conversion runs
        for the_video, name, args, where in [
                (video(colour=tagged), 'out.mp4', (), 'converter'),
                (video(colour=tagged, has_alpha=True), 'out.mov', (), 'encoder'),
                (video(colour=tagged), 'out.mkv', ('-c:v', 'libx265'), 'encoder'),
                (video(colour=tagged, has_alpha=True), 'out.mkv', (), None),  # FFV1 keeps RGB
                (video(colour=Colour()), 'out.mov', (), None)]:
            plan = self.plan(the_video, name, job=job(*args))
            converter = option(plan.converter, '-vf') if plan.converter else ''
            encoder = option(plan.encoder, '-vf') or ''
            self.assertEqual(('out_color_matrix=bt709' in converter, 'out_color_matrix=bt709' in encoder),
                             (where == 'converter', where == 'encoder'), (name, args))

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

    def test_native_renderer_works_in_the_files_own_pixels(self):
        # input pixels | alpha | container | encoder options | what the renderer works in
        for pix_fmt, alpha, container, args, expected in [
                ('yuv420p', False, 'mp4', (), 'yuv420p'), ('yuv422p10le', False, 'matroska', (), 'yuv422p10le'),
                ('yuvj420p', False, 'mp4', (), 'yuvj420p'), ('nv12', False, 'mp4', (), 'yuv420p'),
                ('p010le', False, 'mov', (), 'yuv420p10le'), ('yuv444p12le', False, 'matroska', (), 'yuv444p12le'),
                ('yuv420p', False, 'image2', (), 'rgba'),                       # PNG frames are RGB
                ('yuv420p', False, 'matroska', ('-pix_fmt', 'bgra'), 'rgba'),   # so is the user's output
                ('yuv420p', False, 'matroska', ('-pix_fmt', 'yuv444p'), 'yuv420p'),
                ('yuva420p', True, 'mov', (), 'rgba'), ('rgba', True, 'mp4', (), 'rgba'),
                ('bgr0', False, 'mp4', (), 'rgba'), ('gbrp10le', False, 'matroska', (), 'rgba'),
                ('gray', False, 'mp4', (), 'rgba'), ('yuv410p', False, 'mp4', (), 'rgba')]:
            self.assertEqual(encoding.native_pixels(pix_fmt, alpha, container, list(args)), expected,
                             (pix_fmt, container, args))

    def test_yuv_goes_to_the_encoder_as_it_is(self):
        hdr10 = Colour('bt2020nc', 'bt2020', 'smpte2084', 'tv', 10)
        # renderer's pixels | input | pixels H.264 is given | the depth line
        for raw, the_video, pixels, said in [
                ('yuv420p', video(colour=Colour(matrix='bt709')), 'yuv420p', None),
                ('yuv422p10le', video(colour=Colour(bits=10)), 'yuv422p10le', 'rendered in 10: encoded in 10 bits'),
                ('yuv420p12le', video(colour=Colour(bits=12)), 'yuv420p10le', 'rendered in 12: encoded in 10 bits'),
                ('yuv420p', video(width=97), 'yuv444p', None),
                ('yuv420p10le', video(colour=hdr10), 'yuv420p10le', 'rendered in 10'),
                ('rgba', video(colour=Colour(bits=10)), 'yuv420p10le', 'the filter works in 8')]:
            plan = self.plan(the_video, job=encoding.Job('in.mp4', 0, [], False, raw, Hdr()))
            reads = plan.converter or plan.encoder  # the first -pix_fmt is the raw input's, the last the output's
            self.assertEqual(reads[reads.index('-pix_fmt') + 1], raw)
            self.assertEqual(option(plan.converter or plan.encoder, '-pix_fmt'), pixels, raw)
            # No RGB on the way: no converter, no matrix of our own.
            self.assertEqual(plan.converter is None, raw != 'rgba', raw)
            if raw != 'rgba':
                self.assertNotIn('out_color_matrix', option(plan.encoder, '-vf') or '', raw)
            lines = ' '.join(plan.lines)
            self.assertIn(said, lines, raw) if said else self.assertNotIn('bits a channel', lines, raw)

    def test_raw_frame_bytes(self):
        # What the native renderer hands the encoder when it converts itself.
        for pixels, width, height, expected in [('bgra', 97, 65, 97 * 65 * 4), ('yuv420p', 1920, 1080, 3110400),
                                                ('yuv420p', 96, 64, 9216), ('yuv444p', 97, 65, 97 * 65 * 3),
                                                ('yuv420p10le', 96, 64, 18432), ('yuv444p10le', 97, 64, 97 * 64 * 6),
                                                ('yuv420p', 97, 65, 97 * 65 + 2 * 49 * 33),
                                                ('yuv422p', 97, 65, 97 * 65 + 2 * 49 * 65),
                                                ('yuvj422p', 96, 64, 96 * 64 * 2),
                                                ('yuv422p10le', 96, 64, 96 * 64 * 4), ('rgba', 2, 2, 16)]:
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
    # The form the build writes (filters.json), cut down.
    DESCRIPTIONS = filters.read_descriptions("""{"filters": [
        {"name": "Lindqvar", "plugin": "lindqvar", "matchName": "x",
         "fields": [{"name": "interval", "default": 4, "minimum": 1, "maximum": 65535, "unit": "frames", "help": "x"},
                    {"name": "count", "default": 4, "minimum": 1, "maximum": 255, "unit": "steps", "help": "x"}]}]}""")

    def test_values_as_preview_takes_them(self):
        plugin = hosts.NativeFilter(self.DESCRIPTIONS[0], '/x/lindqvar.so')
        beyond = "which the settings dialog keeps"
        # --set texts | values in [0, 1] | the warning | failure
        for settings, values, warned, failure in [
                ([], [4 / 65535, 4 / 255], None, None),
                (['interval=1', 'count=8'], [1 / 65535, 8 / 255], None, None),
                (['count=300'], [4 / 65535, 1.0], f"--set count=300 is outside Lindqvar's 1..255, {beyond}: 255 is used",
                 None),
                (['interval=0'], [1 / 65535, 4 / 255],
                 f"--set interval=0 is outside Lindqvar's 1..65535, {beyond}: 1 is used", None),
                # read unsigned, as the dialog reads it
                (['count=-1'], [4 / 65535, 1.0], f"--set count=-1 is outside Lindqvar's 1..255, {beyond}: 255 is used",
                 None),
                (['count=+7'], [4 / 65535, 7 / 255], None, None),
                (['nosuch=1'], None, None, '--set nosuch: Lindqvar has no such value (it has interval, count)'),
                (['count=abc'], None, None, '--set count=abc: not a whole number'),
                (['count=4294967296'], None, None, 'not a whole number')]:
            if failure:
                with self.assertRaises(Failure) as raised:
                    hosts.native_values(plugin, settings)
                self.assertIn(failure, raised.exception.message)
                continue
            got, warnings = hosts.native_values(plugin, settings)
            self.assertEqual(got, values, settings)
            self.assertEqual(warnings, [warned] if warned else [], settings)

    def test_one_bound_rule_for_the_prm(self):
        """preview.exe gets the value the native plug-in uses, with the same
        warning; names and numbers it judges itself stay as given."""
        lindqvar = self.DESCRIPTIONS[0]
        for settings, texts, warned in [
                (['count=300', 'interval=2'], ['count=255', 'interval=2'], 1),
                (['count=-1'], ['count=255'], 1),
                (['interval=0', 'count=0'], ['interval=1', 'count=1'], 2),
                (['nosuch=1', 'count=abc'], ['nosuch=1', 'count=abc'], 0)]:
            got, warnings = filters.within_bounds(lindqvar, settings)
            self.assertEqual(got, texts, settings)
            self.assertEqual(len(warnings), warned, settings)
            native = [w for text in settings for w in
                      (filters.values_of(lindqvar, [text])[1] if text.split('=')[0] in ('count', 'interval')
                       and text.split('=')[1].lstrip('-').isdigit() else [])]
            self.assertEqual(warnings, native, settings)
        self.assertEqual(filters.within_bounds(None, ['count=300']), (['count=300'], []))
        self.assertEqual(run.with_settings(['--set', 'count=300', '--fields', '--set', 'a=1', '--cache', '64'],
                                           ['count=255', 'a=1']),
                         ['--set', 'count=255', '--fields', '--set', 'a=1', '--cache', '64'])

    def test_frei0r_filter_pads_rows_to_16_pixels(self):
        plugin = hosts.NativeFilter(filters.Description('Oskeret', 'oskeret'), '/x/oskeret.so')
        self.assertEqual(hosts.frei0r_filter(plugin, [0.5], 1920), 'frei0r=oskeret:0.5')
        self.assertEqual(hosts.frei0r_filter(plugin, [0.5], 97), 'pad=112:ih,frei0r=oskeret:0.5,crop=97:ih:0:0')

    def test_names_and_files(self):
        for text, by_name in [('lindqvar', True), ('Oskeret', True), ('Lindqvar.prm', False), ('text.prm', False),
                              ('build/bin/Lindqvar.prm', False), ('./lindqvar', False), ('Nothing.prm', False)]:
            self.assertEqual(hosts.is_filter_name(text), by_name, text)


class Causes(unittest.TestCase):
    def test_why_an_input_cannot_be_read(self):
        with tempfile.TemporaryDirectory() as folder:
            empty, cut, junk = (os.path.join(folder, name) for name in ('empty.mp4', 'cut.mp4', 'junk.mp4'))
            write(empty, '')
            write(cut, '\0\0\0\x20ftypisom\0\0\x02\0')  # an mp4's first box, and nothing after it
            write(junk, 'not a video at all')

            def said(path):  # ffprobe's words for either
                return (f'[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55590d72f080] moov atom not found\n'
                        f'{path}: Invalid data found when processing input\n')
            # file | ffprobe's words | the reason begins
            for path, words, reason in [
                    (empty, said(empty), 'the file is empty (0 bytes)'),
                    (cut, said(cut), 'moov atom not found: the file is incomplete'),
                    (junk, said(junk), 'Invalid data found when processing input'),
                    ('http://127.0.0.1:9/x.mp4', 'http://127.0.0.1:9/x.mp4: Connection refused\n',
                     'Connection refused')]:
                self.assertTrue(unreadable_reason(path, words).startswith(reason), (path, words))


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

    def test_the_first_of_two_signals_decides(self):
        interrupts = Interruptions()
        interrupts.install()
        with self.assertRaises(Interrupted) as raised:
            with interrupts.held():
                os.kill(os.getpid(), signal.SIGINT)
                os.kill(os.getpid(), signal.SIGTERM)
        self.assertEqual(raised.exception.signum, signal.SIGINT)

    def test_kept_once_the_output_goes_in_place(self):
        interrupts = Interruptions()
        interrupts.install()
        interrupts.finish()
        os.kill(os.getpid(), signal.SIGINT)
        os.kill(os.getpid(), signal.SIGHUP)
        self.assertEqual(interrupts.pending, signal.SIGINT)


if __name__ == '__main__':
    unittest.main()
