"""The run's words: one line per failure, in the failing part's own words."""
import re
import sys

PROG = 'render-video'


class Failure(Exception):
    """A run that cannot go on: its one line and the exit code."""

    def __init__(self, message, code=1):
        super().__init__(message)
        self.message = message
        self.code = code


def usage_error(message):
    return Failure(f'{message} ({PROG} --help tells how to use it)', 2)


class Interrupted(Exception):
    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


def say(line):
    sys.stderr.write(f'{PROG}: {line}\n')
    sys.stderr.flush()


def counted(number, word):
    """1 frame, 2 frames."""
    return f'{number} {word}' if number == 1 else f'{number} {word}s'


NOISE = ('Conversion failed!', 'Exiting normally', 'Error initializing output stream')


def last_line(text, skip=()):
    """A program's reason: its last line that says more than that it stopped."""
    for line in reversed(text.splitlines()):
        line = line.strip()
        if not line or line.startswith(NOISE) or line.endswith(' -- ') or any(s in line for s in skip):
            continue
        # ffmpeg's "[matroska,webm @ 0x55d1...] " names its part, not the cause.
        return re.sub(r'^\[[^]]* @ 0x[0-9a-f]+\] ', '', line)
    return ''
