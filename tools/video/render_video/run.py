"""A run: the input read, the filter at work, the output encoded and put in
place, and everything the run made gone when it ends, however it ends."""
import errno
import os
import queue
import subprocess
import sys
import time
from dataclasses import dataclass
from fractions import Fraction

from . import commit, filters, hosts
from .encoding import SCALE_THREADS, Job, native_pixels, plan_encoding, raw_frame_bytes
from .messages import Failure, counted, last_line, say, usage_error
from .output import check_output, classify_output, device_of
from .pattern import Sequence, first_run, is_url, split_pattern
from .probe import Hdr, Timestamps, hdr_metadata, probe
from .interrupts import start_whole
from .ring import W_ATTACHED, Bell, Ring, ring_folder
from .stages import Drainer, Feeder, Progress, Pump, Query, Stage, enlarge_pipe, watch
from .timing import PendingTiming, rate_text, read_rate, shown


@dataclass
class Plan:
    request: object
    video: object
    pending: PendingTiming
    output: object
    input_options: list
    wine: object = None        # the .prm's way: preview.exe under Wine
    native: object = None      # the native plug-in's way
    values: list = None        # the native plug-in's values, in [0, 1]
    warnings: list = None      # what the native way says of the values
    hdr: object = None         # the input's HDR metadata
    expected: int = 0          # frames the input should give, 0 if not known
    expected_from: str = ''    # where that count comes from
    timing: object = None      # once the rate is settled

    def settle(self):
        """The rate, and what follows from it."""
        self.timing = self.pending.settle()
        if self.pending.sequence:
            self.input_options = ['-framerate', rate_text(self.timing.rate), *self.input_options]
        elif not self.expected:
            video = self.video
            if video.frames and not self.timing.line:
                self.expected, self.expected_from = video.frames, 'its header'
            elif video.duration:
                self.expected, self.expected_from = round(video.duration * self.timing.rate), 'its duration'


class PrmRenderer:
    """preview.exe under Wine between two rings of frames."""
    raw_format = 'rgba'

    def __init__(self, run):
        self.run, self.rings, self.stage, self.bell, self.feeder, self.drainer = run, [], None, None, None, None
        request = run.plan.request
        self.paths = {hosts.windows_path(request.filter): request.filter}

    def start(self, rate):
        plan, video = self.run.plan, self.run.plan.video
        folder = ring_folder()
        self.run.guard.rings(folder)
        for tag in ('in', 'out'):
            self.rings.append(Ring(folder, tag, video.width, video.height, device_of))
        command = ['wine', plan.wine.preview, hosts.windows_path(plan.request.filter),
                   '--input', 'ring:' + hosts.windows_path(self.rings[0].path), '--rate', rate,
                   '--out', 'ring:' + hosts.windows_path(self.rings[1].path), *plan.request.filter_args]
        self.stage = self.run.launch('preview', command, plan.wine.environment,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.bell = Bell(self.stage.process.stdin.fileno(), self.stage.process.stdout.fileno())
        watch(self.stage, self.run.events, self.bell)

    def takes_conversion(self, encoding):
        return False

    def decoder_filters(self, encoding):
        return ''

    def decoder_pixels(self, encoding):
        return self.raw_format

    def connect(self, source, sink):
        self.feeder = Feeder(source, self.rings[0], self.bell, self.run.events)
        self.drainer = Drainer(self.rings[1], sink, self.bell, self.run.events)
        start_whole(self.feeder)
        start_whole(self.drainer)

    @property
    def movers(self):
        return [m for m in (self.feeder, self.drainer) if m]

    @property
    def last(self):
        return self.drainer

    @property
    def cut(self):
        return self.feeder.cut

    def stop(self):
        if self.bell:
            self.bell.stop()

    def tick(self):
        # Once preview.exe has both mapped, the files need no name.
        if self.rings and all(r.word(W_ATTACHED) for r in self.rings):
            for ring in self.rings:
                ring.unlink()

    def close(self):
        for ring in self.rings:
            ring.close()
        self.rings = []

    def text(self):
        text = self.stage.error_text() if self.stage else ''
        for theirs, ours in self.paths.items():
            text = text.replace(theirs, ours)
        return text

    def closing_lines(self):
        lines = [line.rstrip() for line in self.text().splitlines() if line.strip()]
        holder = self.display_holder()
        if holder:
            lines = [f'render-video: warning: {hosts.display_held_line(self.run.plan.wine.prefix, holder)}; setup '
                     'ran without its dialog, so the filter\'s defaults and --set are used'
                     if 'no display' in line else line for line in lines]
        return lines

    def display_holder(self):
        if os.environ.get('DISPLAY') and self.run.plan.wine:
            return hosts.desktop_without_display(self.run.plan.wine.prefix)
        return None

    def failure(self, stage):
        text = self.text()
        lines = [line for line in text.splitlines() if line.startswith('preview: ')
                 and not line.startswith(('preview: warning:', 'preview: interrupted'))]
        if lines:
            holder = 'needs a display' in lines[-1] and self.display_holder()
            if holder:
                return f'--dialog shows the settings dialog, which needs a display: ' \
                       f'{hosts.display_held_line(self.run.plan.wine.prefix, holder)}'
            return lines[-1]
        reason = last_line(text)
        return f'preview.exe stopped with status {stage.code}' + (f': {reason}' if reason else '')


class NativeRenderer:
    """The native plug-in inside the decoding ffmpeg, which also converts its
    frames for the encoder when they go to H.264 (a third of the bytes on the
    pipe, one process less); the frames are moved on in the kernel."""
    raw_format = 'bgra'

    def __init__(self, run):
        self.run, self.pump, self.stage = run, None, None
        self.converts = False

    def start(self, rate):
        pass

    def takes_conversion(self, encoding):
        self.converts = bool(encoding.converter)
        return self.converts

    def decoder_filters(self, encoding):
        plan = self.run.plan
        chain = ',' + hosts.frei0r_filter(plan.native, plan.values, plan.video.width)
        return chain + (',' + encoding.conversion if self.converts else '')

    def decoder_pixels(self, encoding):
        return encoding.converted if self.converts else self.raw_format

    def connect(self, source, sink):
        video, encoding = self.run.plan.video, self.run.encoding
        pixels = self.decoder_pixels(encoding)
        self.pump = Pump(source, sink, raw_frame_bytes(pixels, video.width, video.height), self.run.events)
        start_whole(self.pump)

    @property
    def movers(self):
        return [self.pump] if self.pump else []

    @property
    def last(self):
        return self.pump

    @property
    def cut(self):
        return self.pump.cut

    def stop(self):
        pass

    def tick(self):
        pass

    def close(self):
        pass

    def said(self):
        return self.run.decoder.error_text() if self.run.decoder else ''

    def closing_lines(self):
        # The plug-in's own lines (its memory budget), as it words them.
        name = self.run.plan.native.name
        return [line for line in self.said().splitlines() if line.startswith(name + ':')]

    def failure(self, stage):
        return None


class RawRenderer(NativeRenderer):
    """The native core in a program of its own between the decoding and the
    encoding ffmpeg (render_rawvideo), in the file's own planar format and
    depth, or in RGBA where the input or the output is RGB."""

    def __init__(self, run, program):
        super().__init__(run)
        plan = run.plan
        self.program = program
        self.raw_format = native_pixels(plan.video.pix_fmt, plan.video.has_alpha, plan.output.container,
                                        plan.request.encoder_args)

    def takes_conversion(self, encoding):
        return False

    def decoder_filters(self, encoding):
        return ''

    def decoder_pixels(self, encoding):
        return self.raw_format

    def connect(self, source, sink):
        plan, video = self.run.plan, self.run.plan.video
        values = [f'{f.name}={round(v * f.maximum)}' for f, v in zip(plan.native.fields, plan.values)]
        command = [self.program, plan.native.name, self.raw_format, str(video.width), str(video.height), *values]
        try:
            self.stage = self.run.launch('renderer', command, stdin=source, stdout=subprocess.PIPE)
        finally:
            os.close(source)
        watch(self.stage, self.run.events)
        enlarge_pipe(self.stage.process.stdout.fileno())
        rendered = os.dup(self.stage.process.stdout.fileno())
        self.stage.process.stdout.close()
        self.pump = Pump(rendered, sink, raw_frame_bytes(self.raw_format, video.width, video.height),
                         self.run.events)
        start_whole(self.pump)

    def said(self):
        return self.stage.error_text() if self.stage else ''

    def failure(self, stage):
        return last_line(stage.error_text()) or f'render_rawvideo stopped with status {stage.code}'


def native_renderer(run):
    program = hosts.find_runner()
    return RawRenderer(run, program) if program else NativeRenderer(run)


class Run:
    def __init__(self, plan, guard, interrupts):
        self.plan, self.guard, self.interrupts = plan, guard, interrupts
        self.stages, self.temp = [], None
        self.events = queue.Queue()
        self.decoder = self.encoding = None
        self.renderer = native_renderer(self) if plan.native else PrmRenderer(self)
        self.failure = None
        self.lines = []

    def make_temp(self):
        with self.interrupts.held():
            self.temp, target = commit.make_temp(self.plan.output)
            self.guard.temp(self.temp)
        return target

    def remove_temp(self):
        if self.temp:
            commit.remove_temp(self.temp)
            self.guard.forget_temp(self.temp)
            self.temp = None

    def launch(self, name, command, environment=None, **pipes):
        """A stage started and known to the run and its guard, whatever signal comes."""
        with self.interrupts.held():
            stage = Stage(name, command, environment, **pipes)
            self.guard.group(stage.process.pid)
            self.stages.append(stage)
        return stage

    def start(self):
        plan = self.plan
        target = self.make_temp()
        # The renderer takes longest to start: it starts first, with the rate
        # preview.exe is most likely to take, while preview.exe tells; so does
        # a video's decoder, whose likely rate is a rational ffmpeg reads alike.
        guess = plan.pending.guess
        self.renderer.start(guess)
        early = not plan.pending.sequence
        if early:
            self.start_pipeline(Fraction(guess), target)
        plan.settle()
        if plan.timing.preview_rate != guess:
            self.drop_all()
            self.renderer = PrmRenderer(self)
            self.renderer.start(plan.timing.preview_rate)
            early = False
        if not early:
            self.start_pipeline(plan.timing.rate, target)
        # Said once the run is done: a failure is one line.
        self.lines = ([plan.timing.line] if plan.timing.line else []) + self.encoding.lines

    def start_pipeline(self, frame_rate, target):
        """The decoder, the converter and the encoder, and the movers between them and the renderer."""
        plan, video, request, renderer = self.plan, self.plan.video, self.plan.request, self.renderer
        job = Job(request.input, request.frames, request.encoder_args, request.fields, renderer.raw_format,
                  plan.hdr or Hdr())
        self.encoding = encoding = plan_encoding(job, video, frame_rate, plan.output, target)
        converts_itself = renderer.takes_conversion(encoding)
        decoder = ['ffmpeg', '-nostdin', '-hide_banner', '-v', 'error', *plan.input_options, '-i', request.input,
                   '-map', f'0:{video.index}', '-an', '-sn', '-dn', '-fps_mode', 'cfr', '-r', rate_text(frame_rate),
                   '-vf', f'scale=threads={SCALE_THREADS}' + renderer.decoder_filters(encoding)]
        if request.frames:
            decoder += ['-frames:v', str(request.frames)]
        decoder += ['-f', 'rawvideo', '-pix_fmt', renderer.decoder_pixels(encoding), '-']
        environment = None
        if plan.native:
            environment = dict(os.environ, FREI0R_PATH=plan.native.folder)
        self.decoder = self.launch('decoder', decoder, environment, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        watch(self.decoder, self.events)
        enlarge_pipe(self.decoder.process.stdout.fileno())

        if encoding.converter and not converts_itself:
            converter = self.launch('converter', encoding.converter, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            watch(converter, self.events)
            encoder = self.launch('encoder', encoding.encoder, stdin=converter.process.stdout,
                                  stdout=subprocess.DEVNULL)
            converter.process.stdout.close()
            sink = converter.process.stdin
        else:
            encoder = self.launch('encoder', encoding.encoder, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
            sink = encoder.process.stdin
        watch(encoder, self.events)
        enlarge_pipe(sink.fileno())
        # The movers own these ends now: the stages see an end when a mover is done.
        source = os.dup(self.decoder.process.stdout.fileno())
        self.decoder.process.stdout.close()
        renderer.connect(source, os.dup(sink.fileno()))
        sink.close()

    def drop_all(self):
        """What started with a rate preview.exe then refused: stopped and gone."""
        self.stop_all()
        for stage in self.stages:
            stage.process.wait()
            self.guard.forget_group(stage.process.pid)
        for mover in self.renderer.movers:
            if mover.ident is not None:
                mover.join()
        self.renderer.close()
        self.stages, self.decoder = [], None

    def wait(self, progress):
        movers = len(self.renderer.movers)
        while movers or any(s.running() for s in self.stages):
            try:
                event = self.events.get(timeout=0.25)
            except queue.Empty:
                event = None
            if event and event[0] == 'exit' and event[1] in self.stages:
                stage, stage.code = event[1], event[2]
                if stage.code != 0 and not stage.stopped and not self.failure:
                    self.failure = stage
                    self.stop_all()
            elif event and event[0] == 'moved' and event[1] in self.renderer.movers:
                movers -= 1
                if event[1] is self.renderer.last and self.renderer.last.sink_closed and not self.failure:
                    # The encoder stopped taking frames: whatever it says decides.
                    self.stop_upstream()
            self.renderer.tick()
            progress.draw(self.renderer.last.frames)
        progress.finish(self.renderer.last.frames)

    def stop_upstream(self):
        self.renderer.stop()
        for stage in self.stages:
            if stage.name in ('decoder', 'preview', 'renderer'):
                stage.stop()

    def stop_all(self):
        self.renderer.stop()
        for stage in self.stages:
            stage.stop()

    def end(self):
        """Stops what still runs and removes what this run made."""
        self.plan.pending.cancel()
        self.stop_all()
        deadline = time.monotonic() + 3
        for stage in self.stages:
            try:
                stage.process.wait(max(0.0, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                stage.process.kill()
                stage.process.wait()
            self.guard.forget_group(stage.process.pid)
        for mover in self.renderer.movers:
            if mover.ident is not None:  # an interruption can come before a mover has started
                mover.join(1)
        self.renderer.close()
        self.remove_temp()

    # Which stage's words the failure is told in.
    def failure_message(self):
        stage, plan = self.failure, self.plan
        if stage.name in ('preview', 'renderer'):
            return self.renderer.failure(stage)
        text = stage.error_text()
        reason = last_line(text) or f'ffmpeg stopped with status {stage.code}'
        if stage.name == 'decoder':
            return f'cannot read {plan.request.input}: {reason}'
        if os.strerror(errno.ENOSPC) in text:
            return f'no space left on {device_of(plan.output.folder)} writing {plan.output.path}'
        return f'cannot write {plan.output.path}: {reason}'


def frames_written(output):
    result = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-count_packets', '-show_entries',
                             'stream=nb_read_packets', '-of', 'csv=p=0', output], capture_output=True)
    text = result.stdout.decode().strip()
    return int(text) if text.isdigit() else None


# ---- putting it together ----

def input_kind(request):
    """The numbered images the input names, or None for a file or URL."""
    if request.input == '-':
        raise usage_error('the input is read twice (frames, then sound), so it cannot be stdin')
    if not os.path.exists(request.input) and split_pattern(request.input) is not None:
        return Sequence(request.input)
    if not os.path.exists(request.input) and not is_url(request.input):
        raise Failure(f'cannot read {request.input}: no such file')
    if os.path.isdir(request.input):
        raise Failure(f'cannot read {request.input}: it is a folder (for numbered images give a pattern such as '
                      f'{request.input}/%04d.png)')
    return None


def with_settings(filter_args, texts):
    """preview.exe's arguments with each --set's text replaced, in order."""
    args, texts, i = list(filter_args), iter(texts), 0
    while i < len(args) - 1:
        if args[i] == '--set':
            args[i + 1] = next(texts)
            i += 1
        i += 1
    return args


def choose_filter(request):
    """The .prm under Wine, or the native plug-in by its name."""
    if hosts.is_filter_name(request.filter):
        if request.dialog:
            raise usage_error(f'--dialog: the native {request.filter.lower()} has no settings dialog; give '
                              f'{request.filter.capitalize()}.prm to set it in its dialog')
        if request.fields:
            raise usage_error(f'--fields: the native {request.filter.lower()} renders whole frames only; give '
                              f'{request.filter.capitalize()}.prm for field rendering')
        return None, hosts.find_native(request.filter)
    return hosts.find_wine(), None


class RateQuestion:
    """preview.exe --time-base, asked while the input is probed."""

    def __init__(self, wine, interrupts, guard):
        self.wine, self.interrupts, self.guard = wine, interrupts, guard

    def __call__(self, rates):
        with self.interrupts.held():
            query = Query(self.wine.preview, ['wine', self.wine.preview, '--time-base', ','.join(rates)],
                          self.wine.environment)
            self.guard.group(query.process.pid)
        return query


class NativeRates:
    """The native core counts frames: it takes every rate; a --rate is read
    as preview.exe reads it."""

    def __init__(self, request):
        self.request = request

    def check(self):
        text = self.request.rate_text or '25'
        rate = read_rate(text)
        if self.request.rate_text and rate is None:
            raise usage_error(f'--rate {text}: not a frame rate such as 25, 29.97, 23.976, 12.5 or 30000/1001')
        return rate


def prepare(request, interrupts, guard):
    hosts.need_ffmpeg()
    wine, native = choose_filter(request)
    sequence = input_kind(request)
    if request.rate_text and not sequence:
        raise usage_error('--rate is for numbered images; a video keeps its own rate')
    expected, expected_from = request.frames, f'--frames {request.frames}'
    input_options = []
    if sequence:
        numbers = sequence.numbers()
        if not numbers:
            raise Failure(f'cannot read {request.input}: no frame found (no file in {sequence.folder} is named as '
                          f'{request.input} names them)')
        first, count, after_gap = first_run(numbers)
        if after_gap is not None and (not request.frames or request.frames > count):
            raise Failure(f'{sequence.name(first + count)}: frame missing ({sequence.name(after_gap)} exists)')
        input_options = ['-start_number', str(first)]
        if not expected:
            expected, expected_from = count, 'the sequence'
    timestamps = Timestamps(request.input) if not sequence else None
    try:
        video = probe(request.input, input_options)
        output = classify_output(request.output)
        check_output(request, output, sequence is not None)
        plan = Plan(request, video, None, output, input_options, wine=wine, native=native,
                    expected=expected, expected_from=expected_from if expected else '')
        if native:
            plan.values, plan.warnings = hosts.native_values(native, request.settings)
            rate = NativeRates(request).check() if sequence else None
            if sequence:
                request.rate_text = rate_text(rate)
            plan.pending = PendingTiming(request, video, sequence, timestamps, None)
        else:
            if not os.path.isfile(request.filter):
                raise Failure(f'{request.filter}: no such filter file')
            texts, plan.warnings = filters.within_bounds(filters.of_prm(request.filter), request.settings)
            request.filter_args = with_settings(request.filter_args, texts)
            if request.dialog:
                if not os.environ.get('DISPLAY'):
                    raise Failure('--dialog shows the settings dialog, which needs a display: $DISPLAY is not set')
                holder = hosts.desktop_without_display(wine.prefix)
                if holder:
                    raise Failure('--dialog shows the settings dialog, which needs a display: '
                                  + hosts.display_held_line(wine.prefix, holder))
                if wine.locale_note:
                    say('warning: ' + wine.locale_note)
            plan.pending = PendingTiming(request, video, sequence, timestamps, RateQuestion(wine, interrupts, guard))
        plan.hdr = hdr_metadata(request.input, video) if not sequence else Hdr()
        return plan
    finally:
        if timestamps:
            timestamps.cancel()


def short_message(plan, got, reason):
    request, cause = plan.request, f' ({reason})' if reason else ''
    if plan.expected_from.startswith('--frames'):
        return (f'{request.input} ended after {counted(got, "frame")}, before the {request.frames} --frames '
                f'asks for{cause}')
    return f'{request.input} ended after {got} of the {plan.expected} frames {plan.expected_from} promises{cause}'


def render(plan, guard, interrupts):
    run = Run(plan, guard, interrupts)
    started = time.monotonic()
    try:
        run.start()
        run.wait(Progress(plan.expected, sys.stderr.isatty()))
        if run.failure:
            raise Failure(run.failure_message())
        if run.renderer.cut:
            raise Failure(f'cannot read {plan.request.input}: its last frame was cut short')
        got = run.renderer.last.frames
        tolerance = max(1, plan.expected // 100)
        if plan.expected and got < plan.expected - tolerance and run.renderer.last.complete:
            message = short_message(plan, got, last_line(run.decoder.error_text()))
            if not plan.request.allow_short:
                raise Failure(f'{message}: nothing written; give --allow-short to keep what came')
            say(f'warning: {message}; kept as --allow-short asks')
        # Done: an interruption from here would leave a result it then calls unwritten.
        interrupts.finish()
        commit.commit(run.temp, plan.output, plan.request.overwrite)
        guard.forget_temp(run.temp)
        run.temp = None
    finally:
        # A signal during the clean-up waits for it to be done.
        with interrupts.held():
            run.end()
    for line in run.lines + [f'warning: {w}' for w in plan.warnings or []]:
        say(line)
    for line in run.renderer.closing_lines():
        sys.stderr.write(line + '\n')
    count = run.renderer.last.frames
    if run.renderer.last.sink_closed and plan.output.container != 'image2':
        count = frames_written(plan.output.path)  # the encoder's own options ended it early
    say(f'wrote {plan.output.path}: {counted(count, "frame") if count is not None else "? frames"} at '
        f'{shown(plan.timing.rate)} fps in {time.monotonic() - started:.1f} s')
