"""How the output is encoded: codec, pixels, colour, fields and timing of the
video, and what goes with it, each decided by a small function of what the
input holds, the output's container and the user's own encoder options."""
import os
import re
from dataclasses import dataclass, field

from .probe import Hdr
from .timing import rate_text

LOSSLESS_AUDIO = {'flac', 'alac', 'pcm_s16le', 'pcm_s16be', 'pcm_s24le', 'pcm_s24be', 'pcm_s32le', 'pcm_s32be',
                  'pcm_f32le', 'pcm_f32be', 'pcm_u8', 'wavpack', 'tta', 'truehd', 'mlp'}
TEXT_SUBTITLES = {'subrip', 'srt', 'ass', 'ssa', 'webvtt', 'mov_text', 'text'}
AUDIO_TAKEN = {
    'mp4': {'aac', 'mp3', 'mp2', 'ac3', 'eac3', 'alac', 'opus'},
    'mov': {'aac', 'mp3', 'mp2', 'ac3', 'eac3', 'alac', 'pcm_s16le', 'pcm_s16be', 'pcm_s24le', 'pcm_s24be',
            'pcm_s32le', 'pcm_s32be', 'pcm_f32le', 'pcm_f32be', 'pcm_u8'},
}
# The matrix ffmpeg's scaler converts RGB back to YUV by, for each tag.
CONVERSION_MATRICES = {'bt709': 'bt709', 'bt470bg': 'bt601', 'smpte170m': 'bt601', 'bt2020nc': 'bt2020',
                       'bt2020c': 'bt2020', 'smpte240m': 'smpte240m', 'fcc': 'fcc'}
RATE_CONTROL = ('-crf', '-qp', '-b', '-b:v', '-q', '-q:v', '-qscale', '-qscale:v', '-global_quality', '-cq')
# ffmpeg converts colours on one thread unless its scaler is given more; the
# result is the same to the bit, and at 1080p decoding to RGBA runs at about
# 230 frames a second instead of 120.
SCALE_THREADS = max(1, min(4, (os.cpu_count() or 1) // 2))


def user_names(args, *options):
    return any(a == o or a.startswith(o + ':') for a in args for o in options)


@dataclass
class UserChoices:
    """What the options after -- decide themselves."""
    codec: bool
    pixels: bool
    filters: bool
    rate_control: bool

    @staticmethod
    def of(args):
        return UserChoices(codec=user_names(args, '-c', '-codec', '-c:v', '-codec:v', '-vcodec'),
                           pixels=user_names(args, '-pix_fmt'),
                           filters=user_names(args, '-vf', '-filter', '-filter_complex', '-lavfi'),
                           rate_control=any(a in RATE_CONTROL for a in args))


def suffix_of(name):
    return name.rsplit('.', 1)[-1]


def video_codec(container, has_alpha, user, name):
    """h264, prores, ffv1 or png, and the line when alpha decides it."""
    if container == 'image2':
        return 'png', []
    if has_alpha and not user.codec:
        if container == 'mov':
            return 'prores', ['the input has alpha: .mov keeps it as ProRes 4444']
        if container == 'matroska':
            return 'ffv1', ['the input has alpha: .mkv keeps it as lossless FFV1']
        return 'h264', [f'the input has alpha, which H.264 in .{suffix_of(name)} cannot hold: '
                        'it is dropped (.mov or .mkv keeps it)']
    return 'h264', []


def h264_pixels(width, height, bits, user):
    """4:2:0 unless a side is odd (4:2:0 H.264 cannot hold it, not even by
    cropping, which counts in pairs), in 10 bits for deeper input."""
    if user.pixels:
        return '', []
    deep = '10le' if bits > 8 else ''
    if width % 2 or height % 2:
        return 'yuv444p' + deep, [f'{width}x{height} has an odd side, which 4:2:0 H.264 cannot hold: encoded 4:4:4 '
                                  f'(yuv444p{deep}), which some players and browsers cannot play']
    return 'yuv420p' + deep, []


# The file's own pixels the native renderer takes as they are, and those
# ffmpeg hands it as their planar twin (the same samples, laid out apart).
NATIVE_PLANAR = {'yuv420p', 'yuv422p', 'yuv444p', 'yuvj420p', 'yuvj422p', 'yuvj444p', 'yuv420p10le', 'yuv422p10le',
                 'yuv444p10le', 'yuv420p12le', 'yuv422p12le', 'yuv444p12le'}
PLANAR_TWIN = {'nv12': 'yuv420p', 'nv21': 'yuv420p', 'nv16': 'yuv422p', 'p010le': 'yuv420p10le',
               'p210le': 'yuv422p10le', 'p410le': 'yuv444p10le', 'p012le': 'yuv420p12le'}
RGB_WORDS = ('rgb', 'bgr', 'gbr', 'argb', 'abgr', 'rgba', 'bgra', 'gray', 'pal8', 'ya8')


def is_rgb(pixels):
    return pixels.startswith(RGB_WORDS) or pixels in ('0rgb', '0bgr')


def last_value(args, name):
    found = [args[i + 1] for i in range(len(args) - 1) if args[i] == name]
    return found[-1] if found else ''


def native_pixels(pix_fmt, has_alpha, container, encoder_args):
    """The pixels the native renderer works in: the file's own planar YUV at
    its depth; RGBA for alpha, for RGB input, and where the output is RGB (PNG
    frames, FFV1 with alpha, an RGB -pix_fmt after --), as the .prm sees it."""
    wanted = last_value(encoder_args, '-pix_fmt')
    rgb_out = container == 'image2' or (has_alpha and container in ('matroska', 'mov')) or is_rgb(wanted)
    own = PLANAR_TWIN.get(pix_fmt, pix_fmt)
    if has_alpha or rgb_out or own not in NATIVE_PLANAR:
        return 'rgba'
    return own


def yuv_pixels(raw, width, height, bits, user):
    """What H.264 is given of YUV the renderer hands out: its own layout,
    in at most the 10 bits libx264 takes; 4:4:4 for an odd side 4:2:0 or 4:2:2
    cannot hold."""
    if user.pixels:
        return '', []
    if (width % 2 or height % 2) and not raw.startswith(('yuv444', 'yuvj444')):
        return h264_pixels(width, height, bits, user)
    return raw.replace('12le', '10le'), []


# The pixels each of our codecs writes unless told otherwise.
CODEC_PIXELS = {'ffv1': 'bgra', 'prores': 'yuva444p10le', 'png': 'rgba'}


def pixel_bits(pixels):
    deep = re.search(r'p(\d+)(le|be)$', pixels)
    return int(deep.group(1)) if deep else 8


def depth_line(name, bits, codec, pixels, hdr, hdr_carried, encoder, rendered_bits=8):
    """Said for input deeper than 8 bits a channel: the depth it was rendered
    in, the depth it was written in (pixels: what the encoder writes), and
    its HDR metadata."""
    if bits <= 8:
        return []
    written = pixel_bits(pixels)
    kept = (f'encoded in {written} bits ({pixels}) with its colour tags' if written > 8
            else 'written in 8 bits with its colour tags')
    if rendered_bits < bits:
        line = f'{name} has {bits} bits a channel and the filter works in 8: {kept}'
    else:
        line = f'{name} has {bits} bits a channel, rendered in {bits}: {kept}'
    if hdr.names and hdr_carried:
        line += f'; its {" and ".join(hdr.names)} metadata is carried'
    elif hdr.names:
        line += (f'; its {" and ".join(hdr.names)} metadata is not carried: {encoder} takes none '
                 '(libx265 and libx264 do)')
    return [line]


def colour_tags(colour, codec):
    """The input's primaries, transfer, matrix and range as encoder options."""
    if codec == 'png':
        return []
    primaries, transfer = colour.primaries, colour.transfer
    if colour.matrix == 'bt709':  # a BT.709 matrix alone stands for BT.709 throughout
        primaries, transfer = primaries or 'bt709', transfer or 'bt709'
    tags = [('-color_primaries', primaries), ('-color_trc', transfer)]
    if codec != 'ffv1':  # FFV1 here holds RGB: no matrix, full range
        matrix = colour.matrix if colour.matrix in CONVERSION_MATRICES else ''
        tags += [('-colorspace', matrix), ('-color_range', (colour.range or 'tv') if matrix else '')]
    return [word for option, value in tags if value for word in (option, value)]


def conversion(colour):
    """The scaler's options back to YUV: the input's matrix and range."""
    matrix = CONVERSION_MATRICES.get(colour.matrix, '')
    return f':out_color_matrix={matrix}:out_range={colour.range or "tv"}' if matrix else ''


TOP_FIRST = {'tt': True, 'bt': True, 'bb': False, 'tb': False}


def field_args(codec, field_order):
    """Encoder options and a filter that keep an interlaced input's field
    order. Raw frames carry no field flag: without setfield an encoder takes
    each frame as progressive, and libx264's wrapper then turns tff=1 back
    into bottom field first."""
    if not field_order or codec == 'png':
        return [], []
    top = TOP_FIRST[field_order]
    args = ['-field_order', field_order]
    if codec == 'h264':
        args += ['-x264-params', 'tff=1' if top else 'bff=1']
    return args, ['setfield=' + ('tff' if top else 'bff')]


# The encoders that take HDR metadata, the option that carries it and its
# keys: mastering display, then content light level.
HDR_PARAMS = {'libx265': ('-x265-params', 'master-display', 'max-cll'),
              'libx264': ('-x264-params', 'mastering-display', 'cll')}
ENCODER_OF = {'h264': 'libx264', 'hevc': 'libx265', 'prores': 'prores_ks', 'png': 'png', 'ffv1': 'ffv1'}


def encoder_name(codec, args):
    """The encoder the output's video goes through: the user's last -c:v, else ours."""
    named = [args[i + 1] for i in range(len(args) - 1)
             if args[i] in ('-c', '-codec', '-c:v', '-codec:v', '-vcodec')]
    chosen = named[-1] if named else codec
    return ENCODER_OF.get(chosen, chosen)


def hdr_params(encoder, hdr, args):
    """The user's encoder options with the input's HDR metadata added to the
    encoder's own parameters (kept where the user gives those keys), and
    whether it is carried."""
    if not hdr.names:
        return list(args), False
    if encoder not in HDR_PARAMS:
        return list(args), False
    option, mastering_key, light_key = HDR_PARAMS[encoder]
    ours = ([f'{mastering_key}={hdr.mastering}'] if hdr.mastering else []) + \
        ([f'{light_key}={hdr.light}'] if hdr.light else [])
    args = list(args)
    given = [i for i in range(len(args) - 1) if args[i] == option]
    if not given:
        return args + [option, ':'.join(ours)], True
    # ffmpeg takes the last one given, so that one is added to.
    at = given[-1] + 1
    keys = {pair.split('=', 1)[0] for pair in args[at].split(':')}
    missing = [pair for pair in ours if pair.split('=', 1)[0] not in keys]
    if missing:
        args[at] = ':'.join([args[at]] + missing) if args[at] else ':'.join(missing)
    return args, True


def fields_line(name, field_order, fields):
    if not field_order or fields:
        return []
    first = 'top' if TOP_FIRST[field_order] else 'bottom'
    return [f'{name} is interlaced ({first} field first): rendered as whole frames, its field order kept; '
            '--fields renders it field by field']


def codec_args(codec, pixels, user):
    if codec == 'png':
        return ['-c:v', 'png', '-start_number', '0']
    if codec == 'ffv1':
        return ['-c:v', 'ffv1', '-pix_fmt', 'bgra']
    if codec == 'prores':
        return ['-c:v', 'prores_ks', '-profile:v', '4444', '-pix_fmt', 'yuva444p10le']
    # A rate control given after -- replaces the default one, not adds to it.
    return ['-c:v', 'libx264', *([] if user.rate_control else ['-crf', '18']), *(['-pix_fmt', pixels] if pixels else [])]


def aspect_filter(sar, codec):
    if re.fullmatch(r'\d+:\d+', sar or '') and sar not in ('1:1', '0:1') and codec != 'png':
        return ['setsar=' + sar.replace(':', '/')]
    return []


def video_start(offset):
    """Options and filters that start the rendered frames as late after the
    input's first stream as its video starts, so that sound stays in sync
    (to the 90 kHz tick, not to the frame: -itsoffset on a pipe is lost to
    the frame rate's time base)."""
    if offset <= 0:
        return [], []
    return ['-fps_mode', 'passthrough', '-enc_time_base:v', '1:90000'], \
        ['settb=1/90000', f'setpts=PTS+{offset:.6f}/TB']


@dataclass
class SideStreams:
    """Sound and subtitles: which input streams go out, how, and what changed."""
    maps: list = field(default_factory=list)
    codecs: list = field(default_factory=list)
    notes: list = field(default_factory=list)


def sound_codec(k, codec, container, suffix):
    taken = AUDIO_TAKEN.get(container)
    if taken is None or codec in taken:
        return [f'-c:a:{k}', 'copy'], []
    if codec in LOSSLESS_AUDIO:
        return [f'-c:a:{k}', 'alac'], [f'sound {k} ({codec}) cannot go into .{suffix} unchanged: encoded losslessly '
                                       'as ALAC (.mkv keeps it as it is)']
    return [f'-c:a:{k}', 'aac', f'-b:a:{k}', '256k'], [f'sound {k} ({codec}) cannot go into .{suffix} unchanged: '
                                                       'encoded as AAC 256 kb/s (.mkv keeps it as it is)']


def side_streams(audio, subtitles, container, name):
    side, suffix = SideStreams(), suffix_of(name)
    if container == 'image2':
        if audio or subtitles:
            side.notes.append('PNG frames carry no sound or subtitles; those of the input are not written')
        return side
    for k, codec in enumerate(audio):
        codecs, notes = sound_codec(k, codec, container, suffix)
        side.codecs += codecs
        side.notes += notes
    for k, codec in enumerate(subtitles):
        if container == 'matroska':
            side.maps += ['-map', f'1:s:{k}']
            if codec == 'mov_text':
                side.codecs += [f'-c:s:{k}', 'srt']
                side.notes.append(f'subtitles {k} (mov_text) cannot go into .mkv: written as SubRip')
            else:
                side.codecs += [f'-c:s:{k}', 'copy']
        elif codec in TEXT_SUBTITLES:
            side.codecs += [f'-c:s:{len(side.maps) // 2}', 'mov_text']
            side.maps += ['-map', f'1:s:{k}']
            if codec != 'mov_text':
                side.notes.append(f'subtitles {k} ({codec}) written as mov_text, the text subtitles .{suffix} takes')
        else:
            side.notes.append(f'subtitles {k} ({codec}) are pictures, which .{suffix} cannot hold: left out '
                              '(.mkv keeps them)')
    return side


@dataclass
class Encoding:
    converter: list            # None: the encoder converts
    encoder: list
    lines: list
    conversion: str = ''       # the converter's filter, for a renderer that converts itself
    converted: str = ''        # the pixels the converter hands the encoder


def raw_frame_bytes(pixels, width, height):
    """Bytes of one raw frame of these pixels: packed RGBA, or a luma plane
    and two chroma planes (halved across for 4:2:2, and down too for 4:2:0)."""
    if pixels in ('rgba', 'bgra'):
        return width * height * 4
    size = 2 if pixels.endswith('le') else 1
    across = -(-width >> 1) if pixels.startswith(('yuv420', 'yuvj420', 'yuv422', 'yuvj422')) else width
    down = -(-height >> 1) if pixels.startswith(('yuv420', 'yuvj420')) else height
    return size * (width * height + 2 * across * down)


@dataclass
class Job:
    """What plan_encoding needs to know of the run."""
    input: str
    frames: int                # 0: all
    encoder_args: list
    fields: bool               # --fields given
    raw_format: str            # the pixels the renderer hands out: rgba, bgra, or planar YUV
    hdr: Hdr                   # HDR metadata the input carries


def plan_encoding(job, video, frame_rate, output, temp_target):
    """The converter and encoder commands, and what the run says it changed."""
    user = UserChoices.of(job.encoder_args)
    codec, lines = video_codec(output.container, video.has_alpha, user, output.name)
    yuv = not is_rgb(job.raw_format)
    pixels, notes = ('', [])
    if codec == 'h264':
        pixels, notes = (yuv_pixels(job.raw_format, video.width, video.height, video.colour.bits, user) if yuv
                         else h264_pixels(video.width, video.height, video.colour.bits, user))
    encoder_used = encoder_name(codec, job.encoder_args)
    _, hdr_carried = hdr_params(encoder_used, job.hdr, [])
    written = pixels or last_value(job.encoder_args, '-pix_fmt') or CODEC_PIXELS.get(codec, '')
    lines += notes + depth_line(job.input, video.colour.bits, codec, written, job.hdr, hdr_carried, encoder_used,
                                video.colour.bits if yuv else 8)
    lines += fields_line(job.input, video.field_order, job.fields)
    # RGB frames go back to YUV beside the encoder, or in its own filters.
    convert_apart = codec == 'h264' and not yuv and not (user.codec or user.pixels or user.filters)
    fields, field_filters = field_args(codec, video.field_order)
    carried = output.container != 'image2' and bool(video.audio or video.subtitles)
    late, late_filters = video_start(video.offset if carried else 0)
    filters = field_filters + aspect_filter(video.sar, codec) + late_filters
    if codec in ('h264', 'prores') and not yuv and not convert_apart and conversion(video.colour):
        filters.insert(0, 'scale=' + conversion(video.colour)[1:])
    video_args = codec_args(codec, pixels, user) + colour_tags(video.colour, codec) + fields + late
    if filters:
        video_args += ['-vf', ','.join(filters)]
    if output.container in ('mp4', 'mov'):
        video_args += ['-movflags', '+faststart']

    # ffmpeg reads an input on a thread of its own only when it has two or
    # more: a silent input of 10 ms that is never mapped lets reading the
    # pipe overlap conversion and encoding.
    size, rate = f'{video.width}x{video.height}', rate_text(frame_rate)
    reader = ['-thread_queue_size', '16']
    silence = ['-f', 'lavfi', '-i', 'anullsrc=d=0.01']
    quiet = ['ffmpeg', '-nostdin', '-hide_banner', '-v', 'error']
    converter, encoder_input, apart = None, job.raw_format, ''
    if convert_apart:
        # The conversion to YUV runs beside x264, not before it on its thread.
        apart = f'scale=threads={SCALE_THREADS}' + conversion(video.colour)
        converter = [*quiet, '-f', 'rawvideo', '-pix_fmt', job.raw_format, '-s', size, '-r', rate, *reader,
                     '-i', '-', *silence, '-map', '0:v', '-vf', apart, '-pix_fmt', pixels, '-f', 'rawvideo', '-']
        encoder_input = pixels
    side = side_streams(video.audio, video.subtitles, output.container, output.name)
    lines += side.notes
    encoder = [*quiet, '-y', '-f', 'rawvideo', '-pix_fmt', encoder_input, '-s', size, '-r', rate, *reader,
               '-i', '-']
    if carried:
        encoder += ['-i', job.input, '-map', '0:v', '-map', '1:a?', *side.maps, '-map_metadata', '1',
                    '-map_chapters', '1']
        if output.container == 'matroska' and video.attachments:
            encoder += ['-map', '1:t?', '-c:t', 'copy']
        encoder += side.codecs
        if job.frames:  # sound and subtitles end with the frames
            encoder += ['-t', f'{float(video.offset + job.frames / frame_rate):.6f}']
    else:
        encoder += [*silence, '-map', '0:v']
    encoder += [*hdr_params(encoder_used, job.hdr, [*video_args, *job.encoder_args])[0], '-f', output.container,
                temp_target]
    return Encoding(converter, encoder, lines, apart, encoder_input if convert_apart else '')
