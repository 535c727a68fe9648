"""What the output is, by its name, and the checks before a run writes it."""
import os
import re
from dataclasses import dataclass

from .messages import Failure, usage_error
from .pattern import Sequence, split_pattern


@dataclass
class Output:
    path: str
    folder: str
    name: str
    container: str       # mp4, mov, matroska, image2
    sequence: Sequence = None


def container_of(path):
    lower = path.lower()
    if lower.endswith(('.mp4', '.m4v')):
        return 'mp4'
    if lower.endswith('.mov'):
        return 'mov'
    if lower.endswith('.mkv'):
        return 'matroska'
    if lower.endswith('.png'):
        return 'image2' if split_pattern(path) is not None else ''
    return None


def classify_output(path):
    container = container_of(path)
    if container == '':
        raise usage_error(f'{path}: PNG frames need a numbered name such as out/%04d.png')
    if container is None:
        raise usage_error(f'{path}: choose the format by the name: .mp4, .m4v, .mov, .mkv or a numbered %04d.png')
    folder = os.path.dirname(path) or '.'
    return Output(path, folder, os.path.basename(path), container, Sequence(path) if container == 'image2' else None)


def same_name(a, b):
    full = lambda p: os.path.join(os.path.realpath(os.path.dirname(p) or '.'), os.path.basename(p))
    return full(a) == full(b)


def check_output(request, output, input_sequence):
    if not os.path.isdir(output.folder):
        raise Failure(f'cannot write {output.path}: the folder {output.folder} does not exist')
    if not os.access(output.folder, os.W_OK):
        raise Failure(f'cannot write {output.path}: the folder {output.folder} is not writable')
    if output.sequence:
        if input_sequence and same_name(request.input, output.path):
            raise Failure(f'{output.path} is the input: write the frames elsewhere')
        existing = output.sequence.numbers()
        if existing and not request.overwrite:
            raise Failure(f'frames of {output.path} exist already (such as {output.sequence.name(existing[0])}): '
                          'give -y to overwrite them')
        return
    if os.path.isdir(output.path):
        raise Failure(f'cannot write {output.path}: it is a folder')
    if os.path.exists(output.path):
        if not input_sequence and os.path.exists(request.input) and os.path.samefile(output.path, request.input):
            raise Failure(f'{output.path} is the input: write the result to another name')
        if not request.overwrite:
            raise Failure(f'{output.path} exists: give -y to overwrite it')


def device_of(folder):
    """The disk a folder lies on, as the mount table names it."""
    try:
        device = os.stat(folder).st_dev
        found = folder
        with open('/proc/self/mountinfo') as table:
            for line in table:
                left, _, right = line.partition(' - ')
                fields, source = left.split(), right.split()
                major, minor = (int(n) for n in fields[2].split(':'))
                if os.makedev(major, minor) == device:
                    mount = re.sub(r'\\(\d{3})', lambda m: chr(int(m.group(1), 8)), fields[4])
                    found = source[1] if len(source) > 1 and source[1].startswith('/dev/') else mount
        return found
    except (OSError, ValueError, IndexError):
        return folder
