"""What the input holds, as ffprobe tells it."""
import json
import re
import subprocess
from dataclasses import dataclass, field
from fractions import Fraction

from .messages import Failure, last_line


@dataclass
class Colour:
    """The input's colour tags, '' where it has none."""
    matrix: str = ''       # color_space: bt709, bt470bg, bt2020nc, ...
    primaries: str = ''
    transfer: str = ''
    range: str = ''        # tv, pc
    bits: int = 8          # bits a channel of its pixel format


@dataclass
class Video:
    index: int
    width: int
    height: int
    nominal: str          # r_frame_rate
    average: str          # avg_frame_rate
    frames: int           # the header's count, 0 if none
    duration: float       # seconds, 0 if none
    time_base: Fraction
    sar: str
    has_alpha: bool
    colour: Colour = field(default_factory=Colour)
    field_order: str = ''  # tt, bb, tb, bt when interlaced
    offset: float = 0.0    # seconds from the file's first stream to the video's
    audio: list = field(default_factory=list)       # codec names, in order
    subtitles: list = field(default_factory=list)
    attachments: bool = False
    pix_fmt: str = ''      # as ffprobe names it


def fraction(text):
    try:
        value = Fraction(text)
    except (ValueError, ZeroDivisionError, TypeError):
        return None
    return value if value > 0 else None


def clock_text(seconds):
    """HH:MM:SS.fff as Matroska's DURATION tag has it, in seconds."""
    match = re.fullmatch(r'(\d+):(\d+):(\d+(?:\.\d*)?)', seconds or '')
    if not match:
        return 0.0
    return int(match.group(1)) * 3600 + int(match.group(2)) * 60 + float(match.group(3))


def seconds(text):
    return float(text) if re.fullmatch(r'-?\d+(\.\d*)?', text or '') else None


UNTAGGED = ('', 'unknown', 'unspecified', 'reserved')


def tag(value):
    return '' if value in UNTAGGED else value


def colour_of(stream, formats):
    depth = max((c.get('bit_depth', 8) for c in formats.get(stream.get('pix_fmt', ''), {}).get('components', [])),
                default=8)
    return Colour(matrix=tag(stream.get('color_space', '')), primaries=tag(stream.get('color_primaries', '')),
                  transfer=tag(stream.get('color_transfer', '')), range=tag(stream.get('color_range', '')),
                  bits=depth)


def stream_offset(stream, found):
    """How much later than the file's first stream the video starts."""
    start, first = seconds(stream.get('start_time')), seconds(found.get('format', {}).get('start_time'))
    if start is None or first is None or start <= first:
        return 0.0
    return start - first


def video_of(found, input_options_sequence):
    formats = {p['name']: p for p in found.get('pixel_formats', [])}
    streams = found.get('streams', [])
    video = next((s for s in streams if s.get('codec_type') == 'video'
                  and not s.get('disposition', {}).get('attached_pic')), None)
    if not video or not video.get('width'):
        return None
    width, height = int(video['width']), int(video['height'])
    rotation = 0
    for side in video.get('side_data_list', []):
        rotation = int(side.get('rotation', rotation) or 0)
    if abs(rotation) % 180 == 90:  # ffmpeg turns frames upright as it decodes them
        width, height = height, width
    duration = 0.0
    for text in (video.get('duration'), video.get('tags', {}).get('DURATION'), found.get('format', {}).get('duration')):
        duration = duration or (float(text) if re.fullmatch(r'\d+(\.\d*)?', text or '') else clock_text(text))
    frames = video.get('nb_frames', '')
    order = video.get('field_order', '')
    return Video(index=int(video['index']), width=width, height=height,
                 nominal=video.get('r_frame_rate', ''), average=video.get('avg_frame_rate', ''),
                 frames=int(frames) if str(frames).isdigit() else 0, duration=duration,
                 time_base=fraction(video.get('time_base', '')) or Fraction(1, 1000),
                 sar=video.get('sample_aspect_ratio', ''),
                 has_alpha=formats.get(video.get('pix_fmt', ''), {}).get('flags', {}).get('alpha', 0) == 1,
                 colour=colour_of(video, formats),
                 field_order=order if order in ('tt', 'bb', 'tb', 'bt') else '',
                 offset=0.0 if input_options_sequence else stream_offset(video, found),
                 audio=[s.get('codec_name', 'unknown') for s in streams if s.get('codec_type') == 'audio'],
                 subtitles=[s.get('codec_name', 'unknown') for s in streams if s.get('codec_type') == 'subtitle'],
                 attachments=any(s.get('codec_type') == 'attachment' for s in streams),
                 pix_fmt=video.get('pix_fmt', ''))


# ffprobe's word for an mp4 or mov without its index, which such a file
# writes last: the file began as one (its first box is one of theirs) and was cut.
NO_INDEX = 'moov atom not found'
MP4_FIRST_BOXES = (b'ftyp', b'mdat', b'wide', b'free', b'skip')


def first_bytes(path, count):
    try:
        with open(path, 'rb') as f:
            return f.read(count)
    except OSError:
        return None


def unreadable_reason(path, text):
    """The true cause of an input ffprobe cannot open: an empty file is named
    so, an mp4 cut before its index by what is missing, anything else in
    ffprobe's last words."""
    start = first_bytes(path, 8)
    if start == b'':
        return 'the file is empty (0 bytes)'
    if NO_INDEX in text and start and start[4:8] in MP4_FIRST_BOXES:
        return (f'{NO_INDEX}: the file is incomplete, without the index an mp4 or mov writes last (as when its '
                'recording or its copy was cut short)')
    reason = last_line(text)
    if reason.startswith(path + ': '):
        reason = reason[len(path) + 2:]
    return reason or 'ffprobe failed'


def probe(path, input_options):
    result = subprocess.run(['ffprobe', '-v', 'error', *input_options, '-show_streams', '-show_format',
                             '-show_pixel_formats', '-of', 'json', path],
                            stdin=subprocess.DEVNULL, capture_output=True)
    if result.returncode != 0:
        raise Failure(f'cannot read {path}: {unreadable_reason(path, result.stderr.decode(errors="replace"))}')
    video = video_of(json.loads(result.stdout or b'{}'), bool(input_options))
    if not video:
        raise Failure(f'{path} has no video stream')
    return video


HDR_TRANSFERS = ('smpte2084', 'arib-std-b67')


@dataclass
class Hdr:
    """The HDR side data of the input's first frame, in the units x265 and
    x264 take it: chromaticities in 0.00002, luminance in 0.0001 cd/m²."""
    mastering: str = ''   # G(x,y)B(x,y)R(x,y)WP(x,y)L(max,min)
    light: str = ''       # MaxCLL,MaxFALL

    @property
    def names(self):
        return (['mastering display'] if self.mastering else []) + (['content light level'] if self.light else [])


def scaled(text, scale):
    value = fraction(text) if text not in ('0', '0/1') else Fraction(0)
    return None if value is None else round(value * scale)


def hdr_of(side_data):
    hdr = Hdr()
    for side in side_data:
        kind = side.get('side_data_type', '')
        if kind == 'Mastering display metadata':
            points = [scaled(side.get(f'{p}_{a}', ''), 50000) for p in ('green', 'blue', 'red', 'white_point')
                      for a in ('x', 'y')]
            light = [scaled(side.get(k, ''), 10000) for k in ('max_luminance', 'min_luminance')]
            if None not in points + light:
                hdr.mastering = 'G({},{})B({},{})R({},{})WP({},{})L({},{})'.format(*points, *light)
        elif kind == 'Content light level metadata':
            hdr.light = f'{int(side.get("max_content", 0))},{int(side.get("max_average", 0))}'
    return hdr


def hdr_metadata(path, video):
    """The HDR side data of the first frame."""
    if video.colour.transfer not in HDR_TRANSFERS:
        return Hdr()
    result = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', str(video.index), '-read_intervals', '%+#1',
                             '-show_entries', 'frame_side_data', '-of', 'json', path],
                            stdin=subprocess.DEVNULL, capture_output=True)
    try:
        frames = json.loads(result.stdout or b'{}').get('frames', [])
    except ValueError:
        frames = []
    return hdr_of(frames[0].get('side_data_list', []) if frames else [])


class Timestamps:
    """The first video packets' timestamps, read by an ffprobe of its own
    while the other one tells what the input holds."""

    def __init__(self, path):
        self.process = subprocess.Popen(['ffprobe', '-v', 'error', '-select_streams', 'v', '-read_intervals', '%+#256',
                                         '-show_entries', 'packet=stream_index,pts', '-of', 'csv=p=0', path],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def of(self, index):
        out, _ = self.process.communicate()
        stamps = []
        for line in out.decode(errors='replace').split():
            fields = line.split(',')
            if len(fields) == 2 and fields[0] == str(index) and re.fullmatch(r'-?\d+', fields[1]):
                stamps.append(int(fields[1]))
        return stamps

    def cancel(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def evenly_timed(stamps):
    """Whether the first frames' timestamps lie a constant step apart (within
    the stream's own rounding): Matroska states no average to compare."""
    stamps = sorted(stamps)
    # Packets come in decoding order: the last few read may leave gaps that
    # later packets fill, so those are not judged.
    stamps = stamps[:-16]
    steps = [b - a for a, b in zip(stamps, stamps[1:]) if b > a]
    if len(steps) < 2:
        return True
    return max(steps) - min(steps) <= 2 + min(steps) // 50
