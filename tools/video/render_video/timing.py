"""The run's frame rate: the input's own, made constant when it is uneven,
and for the .prm one that the filter's clock takes, as preview.exe reads it."""
import re
from dataclasses import dataclass
from fractions import Fraction

from .messages import Failure, last_line, usage_error
from .probe import evenly_timed, fraction

# The rates cameras, editors and screens use, for a variable-rate input whose
# own rate the filter's clock cannot take.
STANDARD_RATES = [Fraction(r) for r in ('10', '12', '25/2', '15', '24000/1001', '24', '25', '30000/1001', '30',
                                        '48', '50', '60000/1001', '60', '72', '90', '100', '120000/1001', '120',
                                        '144', '240')]


def standard_rate_near(rate):
    """The standard rate within 3 % of rate, else the lowest one above it, so
    that frames are repeated rather than dropped."""
    nearest = min(STANDARD_RATES, key=lambda s: abs(s - rate) / s)
    if abs(nearest - rate) <= rate * Fraction(3, 100):
        return nearest
    return next((s for s in STANDARD_RATES if s >= rate), STANDARD_RATES[-1])


def rate_text(rate):
    return f'{rate.numerator}/{rate.denominator}'


def shown(rate):
    return str(rate)  # 25, 30000/1001


def own_rate(nominal, average):
    """The rate the frames were made at. A nominal rate far above the average
    is a time base (120 for footage of 24 and 30 frames a second)."""
    return nominal if nominal and (not average or nominal <= 2 * average) else average


def is_variable(own, average, stamps):
    return bool(average and abs(average - own) > own / 500) or not evenly_timed(stamps)


def read_time_bases(out):
    """preview.exe --time-base's answers: rate -> (time scale, frame duration),
    or rate -> the reason it refuses it."""
    answers = {}
    for line in out.splitlines():
        parts = line.split(' ', 2)
        if len(parts) == 3 and parts[1].isdigit() and parts[2].isdigit():
            answers[parts[0]] = (int(parts[1]), int(parts[2]))
        elif len(parts) == 3 and parts[1] == '-':
            answers[parts[0]] = parts[2]
    return answers


def accepted(answer):
    return isinstance(answer, tuple)


@dataclass
class Timing:
    rate: Fraction        # frames per second for ffmpeg
    preview_rate: str     # --rate for preview.exe, which reads it as ffmpeg's rate
    line: str             # what the run says about it, or ''


def video_timing(name, own, average, standard, variable, own_taken):
    """The rate a video runs at through the filter, and the line that says why."""
    mean = f'average {float(average or own):.3f} fps'
    if own_taken:
        line = (f'{name} has a variable frame rate ({mean}): made constant at its nominal '
                f'{shown(own)} fps (frames repeated or dropped to fit)') if variable else ''
        return Timing(own, rate_text(own), line)
    why = 'has a variable frame rate' if variable else f'runs at {rate_text(own)} fps'
    line = (f'{name} {why} ({mean}), which the filter\'s clock cannot take: made constant at '
            f'{shown(standard)} fps, a standard rate near it (frames repeated or dropped to fit)')
    return Timing(standard, rate_text(standard), line)


def checked_rate_text(text):
    if re.search(r'[\s,]', text) or not text:
        raise usage_error(f'--rate {text}: not a frame rate such as 25, 29.97, 23.976, 12.5 or 30000/1001')
    return text


class PendingTiming:
    """A run's frame rate while it is being settled. `ask(rates)` starts a
    question to the renderer about the rates it takes, or is None when every
    rate is taken (the native core counts frames). The renderer starts
    meanwhile with the likely one (`guess`); settle() gives the rate, or the
    reason there is none."""

    def __init__(self, request, video, sequence, timestamps, ask):
        self.request, self.sequence = request, sequence
        if sequence:
            self.rates = [checked_rate_text(request.rate_text or '25')]
        else:
            nominal, self.average = fraction(video.nominal), fraction(video.average)
            self.own = own_rate(nominal, self.average)
            if not self.own:
                raise Failure(f'{request.input}: no usable frame rate (stream says {video.nominal}, '
                              f'average {video.average})')
            self.standard = standard_rate_near(self.average or self.own)
            self.rates = [rate_text(self.own), rate_text(self.standard)]
        self.guess = self.rates[0]
        self.query = None
        try:
            # The renderer starts while ffprobe reads the first frames' timestamps.
            self.query = ask(self.rates) if ask else None
            self.variable = not sequence and is_variable(self.own, self.average, timestamps.of(video.index))
        except BaseException:
            self.cancel()
            raise

    def cancel(self):
        if self.query:
            self.query.cancel()

    def answers(self):
        if not self.query:
            return {rate: (0, 0) for rate in self.rates}
        code, out, err = self.query.result()
        answers = read_time_bases(out)
        if code != 0 or any(r not in answers for r in self.rates):
            reason = last_line(err) or last_line(out) or f'preview.exe stopped with status {code}'
            raise Failure(f'{self.query.program} cannot tell how it reads a frame rate: {reason}')
        return answers

    def settle(self):
        answers = self.answers()
        if self.sequence:
            answer = answers[self.guess]
            if not accepted(answer):
                raise usage_error(answer)
            return Timing(Fraction(self.guess) if not self.query else Fraction(*answer), self.guess, '')
        return video_timing(self.request.input, self.own, self.average, self.standard, self.variable,
                            accepted(answers[rate_text(self.own)]))


# The editor's own decimal rates, which keep their time bases.
EDITOR_DECIMALS = {'29.97': Fraction(2997, 100), '59.94': Fraction(2997, 50)}


def read_rate(text):
    """A --rate as preview.exe reads it, for the native core, which has no
    clock to ask: a rational as written; a decimal of two or more places that
    is n x 1000/1001 rounded means that rational; any other decimal is exact.
    None when it is no rate."""
    match = re.fullmatch(r'(\d{1,9})/(\d{1,9})', text)
    if match:
        numerator, denominator = int(match.group(1)), int(match.group(2))
        return Fraction(numerator, denominator) if numerator and denominator else None
    match = re.fullmatch(r'\d{1,9}(?:\.(\d{1,9}))?', text)
    if not match:
        return None
    value = Fraction(text)
    if text in EDITOR_DECIMALS or not value:
        return EDITOR_DECIMALS.get(text)
    places = len(match.group(1) or '')
    if places >= 2:
        n = round(value * 1001 / 1000)
        ntsc = Fraction(n * 1000, 1001)
        if n and round(ntsc, places) == value:
            return ntsc
    return value
