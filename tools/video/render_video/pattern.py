"""Numbered image names: frames/%04d.png."""
import os
import re


def split_pattern(text):
    """A frame pattern's text before and after its one %d or %0Nd, with its
    width; None unless there is exactly one (%% is a plain %)."""
    parts, number, i = ['', ''], None, 0
    while i < len(text):
        if text[i] != '%':
            parts[number is not None] += text[i]
            i += 1
            continue
        if text.startswith('%%', i):
            parts[number is not None] += '%'
            i += 2
            continue
        match = re.match(r'%(\d*)d', text[i:])
        if not match or number is not None:
            return None
        number = int(match.group(1) or '0')
        i += len(match.group(0))
    if number is None:
        return None
    return parts[0], number, parts[1]


def is_url(text):
    return re.match(r'[A-Za-z][A-Za-z0-9+.-]+:', text) is not None


class Sequence:
    """Numbered images as ffmpeg's image reader names them: the number always
    zero-padded to the pattern's width."""

    def __init__(self, pattern):
        self.pattern = pattern
        self.prefix, self.width, self.suffix = split_pattern(pattern)
        self.folder = os.path.dirname(self.prefix) or '.'

    def name(self, number):
        return f'{self.prefix}{number:0{self.width}d}{self.suffix}'

    def numbers(self):
        stem = os.path.basename(self.prefix)
        if '/' in self.suffix:
            return []
        try:
            names = os.listdir(self.folder)
        except OSError:
            return []
        found = []
        for name in names:
            digits = name[len(stem):len(name) - len(self.suffix)] if self.suffix else name[len(stem):]
            if not (name.startswith(stem) and name.endswith(self.suffix) and digits.isdigit()
                    and digits.isascii() and len(digits) <= 9):
                continue
            number = int(digits)
            if os.path.basename(self.name(number)) == name and os.path.isfile(os.path.join(self.folder, name)):
                found.append(number)
        return sorted(found)


def first_run(numbers):
    """The first number and how many follow it without a gap, and the first
    number after the gap (None when there is none)."""
    first, count, present = numbers[0], 1, set(numbers)
    while first + count in present:
        count += 1
    later = [n for n in numbers if n > first + count]
    return first, count, (later[0] if later else None)
