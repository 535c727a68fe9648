"""The processes of a run and the threads that move frames between them.

Every stage is a process in a process group of its own, so that Ctrl-C on a
terminal reaches only the launcher, which stops the stages itself. What a
stage says on stderr goes into an unnamed temporary file, read once it has
ended: nothing waits on Wine's helper processes, which may keep a pipe open
long after the program ended."""
import fcntl
import os
import subprocess
import sys
import tempfile
import threading
import time

from . import ring as rings
from .interrupts import start_whole

OWN_GROUP = {'process_group': 0} if sys.version_info >= (3, 11) else {'start_new_session': True}
KEPT_BYTES = 1 << 16


def read_tail(file):
    """The last 64 KB a stage wrote into its file."""
    file.flush()
    size = os.fstat(file.fileno()).st_size
    file.seek(max(0, size - KEPT_BYTES))
    return file.read().decode(errors='replace')


class Stage:
    """One process of the run."""

    def __init__(self, name, command, environment=None, **pipes):
        self.name = name
        self.errors = tempfile.TemporaryFile()
        try:
            self.process = subprocess.Popen(command, stderr=self.errors, env=environment, **OWN_GROUP, **pipes)
        except BaseException:
            self.errors.close()
            raise
        self.code = None
        self.stopped = False  # stopped by this run, after another stage failed

    def running(self):
        return self.code is None

    def error_text(self):
        return read_tail(self.errors)

    def stop(self):
        # Nothing a stage leaves needs its own clean-up (the launcher removes
        # the output's temporary name), and a stage blocked on a full pipe
        # would never get to act on a gentler signal.
        if self.running() and not self.stopped:
            self.stopped = True
            try:
                self.process.kill()
            except OSError:
                pass


class Query:
    """A program run for an answer, not a render: started at once, its exit
    code and output taken when they are needed."""

    def __init__(self, program, command, environment):
        self.program = program
        self.out, self.err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=self.out, stderr=self.err,
                                        env=environment, **OWN_GROUP)

    def result(self):
        try:
            code = self.process.wait()
        except BaseException:
            self.cancel()
            raise
        return code, read_tail(self.out), read_tail(self.err)

    def cancel(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def watch(stage, events, bell=None):
    def wait():
        code = stage.process.wait()
        if bell:
            bell.stop()
        events.put(('exit', stage, code))
    start_whole(threading.Thread(target=wait, daemon=True))


def enlarge_pipe(descriptor):
    # A 1 MB pipe takes a 1080p frame in 8 calls instead of 127.
    try:
        fcntl.fcntl(descriptor, getattr(fcntl, 'F_SETPIPE_SZ', 1031), 1 << 20)
    except OSError:
        pass


class Feeder(threading.Thread):
    """Decoded frames from ffmpeg's pipe straight into the input ring's slots."""

    def __init__(self, source, ring, bell, events):
        super().__init__(daemon=True)
        self.source, self.ring, self.bell, self.events = source, ring, bell, events
        self.frames, self.cut = 0, False

    def run(self):
        ring, n = self.ring, 0
        while self.bell.wait(lambda: ((n - ring.word(rings.W_TAKEN)) & rings.MASK) < ring.slots):
            view, got = ring.views[n % ring.slots], 0
            while got < len(view):
                try:
                    done = os.readv(self.source, [view[got:]])
                except OSError:
                    done = 0
                if not done:
                    break
                got += done
            if got < len(view):
                self.cut = got > 0
                break
            n += 1
            ring.set_word(rings.W_WRITTEN, n)
            self.frames = n
            self.bell.ring()
        ring.set_word(rings.W_ENDED, 1)
        self.bell.ring()
        self.events.put(('moved', self))


class Drainer(threading.Thread):
    """Rendered frames from the output ring's slots straight into ffmpeg's pipe."""

    def __init__(self, ring, sink, bell, events):
        super().__init__(daemon=True)
        self.ring, self.sink, self.bell, self.events = ring, sink, bell, events
        self.frames, self.complete, self.sink_closed = 0, False, False

    def run(self):
        ring, n = self.ring, 0
        try:
            while self.bell.wait(lambda: ring.word(rings.W_ENDED) or ring.word(rings.W_WRITTEN) != (n & rings.MASK)):
                # The end mark first: frames counted before it are all there is.
                ended = ring.word(rings.W_ENDED)
                if ring.word(rings.W_WRITTEN) == (n & rings.MASK):
                    if ended:
                        self.complete = True
                        break
                    continue
                view, sent = ring.views[n % ring.slots], 0
                while sent < len(view):
                    sent += os.write(self.sink, view[sent:])
                n += 1
                self.frames = n
                ring.set_word(rings.W_TAKEN, n)
                self.bell.ring()
        except OSError:
            self.sink_closed = True  # the encoder stopped reading; its exit tells why
        finally:
            os.close(self.sink)
            self.events.put(('moved', self))


class Pump(threading.Thread):
    """Rendered frames from the native renderer's pipe into the encoder's,
    moved inside the kernel and counted on the way."""

    def __init__(self, source, sink, frame_bytes, events):
        super().__init__(daemon=True)
        self.source, self.sink, self.frame_bytes, self.events = source, sink, frame_bytes, events
        self.moved, self.complete, self.sink_closed = 0, False, False

    @property
    def frames(self):
        return self.moved // self.frame_bytes

    @property
    def cut(self):
        return self.complete and self.moved % self.frame_bytes != 0

    def run(self):
        try:
            while True:
                try:
                    done = os.splice(self.source, self.sink, 1 << 20)
                except BrokenPipeError:
                    self.sink_closed = True
                    break
                if not done:
                    self.complete = True
                    break
                self.moved += done
        except OSError:
            self.sink_closed = True  # the encoder stopped reading; its exit tells why
        finally:
            os.close(self.sink)
            self.events.put(('moved', self))


class Progress:
    """[#####.....] 120/300 frames  45.2 fps  0:04 left, redrawn in place."""

    def __init__(self, total, enabled):
        self.total, self.enabled, self.start, self.drawn = total, enabled and total > 0, time.monotonic(), False

    def draw(self, frames):
        if not self.enabled:
            return
        elapsed = time.monotonic() - self.start
        fps = frames / elapsed if elapsed > 0 else 0.0
        total = max(self.total, frames)
        done = 30 * frames // total
        left = (total - frames) / fps if fps > 0 else 0
        sys.stderr.write(f'\r[{"#" * done}{"." * (30 - done)}] {frames}/{total} frames {fps:6.1f} fps '
                         f'{int(left // 60)}:{int(left % 60):02d} left ')
        sys.stderr.flush()
        self.drawn = True

    def finish(self, frames):
        if self.drawn:
            self.draw(frames)
            sys.stderr.write('\n')
            sys.stderr.flush()
