"""Ctrl-C, TERM and HUP: the same at every moment of a run. A signal stops
the run where it is, except while a stage is being started (so that every
process started is one the run knows and stops), and is kept from then on
once the output is being put in place (the run then completes)."""
import signal
from contextlib import contextmanager

from .messages import Interrupted

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


class Interruptions:
    def __init__(self):
        self.holding = 0
        self.pending = None
        self.finishing = False

    def install(self, early=()):
        """Also when started with Ctrl-C ignored (in the background of a
        script): an interruption must still clean up and say so. `early`
        holds what came before the launcher could act."""
        for signum in SIGNALS:
            signal.signal(signum, self.caught)
        if early:
            self.caught(early[0], None)

    def caught(self, signum, frame):
        if self.holding or self.finishing:
            self.pending = self.pending or signum
            return
        self.stop(signum)

    @staticmethod
    def stop(signum):
        # Later signals wait until this one's clean-up is done.
        for other in SIGNALS:
            signal.signal(other, signal.SIG_IGN)
        raise Interrupted(signum)

    @contextmanager
    def held(self):
        self.holding += 1
        try:
            yield
        finally:
            self.holding -= 1
            if not self.holding and self.pending and not self.finishing:
                self.stop(self.pending)

    def finish(self):
        """From here the output goes in place; a signal no longer stops it."""
        self.finishing = True


def start_whole(thread):
    """Starts a thread with the run's signals held back until it runs: an
    interruption raised inside Thread.start leaves the new thread to print a
    traceback of Python's own. The thread keeps them held back; the main
    thread takes them."""
    held = signal.pthread_sigmask(signal.SIG_BLOCK, SIGNALS)
    try:
        thread.start()
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, held)
    return thread
