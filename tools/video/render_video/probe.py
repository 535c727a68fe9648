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
                 attachments=any(s.get('codec_type') == 'attachment' for s in streams))


def probe(path, input_options):
    result = subprocess.run(['ffprobe', '-v', 'error', *input_options, '-show_streams', '-show_format',
                             '-show_pixel_formats', '-of', 'json', path],
                            stdin=subprocess.DEVNULL, capture_output=True)
    if result.returncode != 0:
        reason = last_line(result.stderr.decode(errors='replace'))
        if reason.startswith(path + ': '):
            reason = reason[len(path) + 2:]
        raise Failure(f'cannot read {path}: {reason or "ffprobe failed"}')
    video = video_of(json.loads(result.stdout or b'{}'), bool(input_options))
    if not video:
        raise Failure(f'{path} has no video stream')
    return video


HDR_TRANSFERS = ('smpte2084', 'arib-std-b67')
HDR_SIDE_DATA = {'Mastering display metadata': 'mastering display', 'Content light level metadata': 'content light level'}


def hdr_metadata(path, video):
    """The HDR side data of the first frame, by the names a user knows."""
    if video.colour.transfer not in HDR_TRANSFERS:
        return []
    result = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', str(video.index), '-read_intervals', '%+#1',
                             '-show_entries', 'frame_side_data=side_data_type', '-of', 'csv=p=0', path],
                            stdin=subprocess.DEVNULL, capture_output=True)
    found = result.stdout.decode(errors='replace')
    return [name for kind, name in HDR_SIDE_DATA.items() if kind in found]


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
