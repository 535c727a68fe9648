"""Frames in shared memory between the launcher and preview.exe, and the
one-byte wake-ups on a pipe that tell the other side to look again.
tools/preview/base/ring_layout.h is the other half of this layout; a unit
test holds the two equal."""
import errno
import mmap
import os
import select
import tempfile
import threading

from .interrupts import start_whole
from .messages import PROG, Failure

MAGIC, VERSION, HEADER_BYTES, PAGE = 0x474E4952, 1, 4096, 4096
W_MAGIC, W_VERSION, W_HEADER, W_SLOTS, W_SLOT_BYTES, W_WIDTH, W_HEIGHT = range(7)
W_WRITTEN, W_ENDED, W_TAKEN, W_ATTACHED = 16, 17, 32, 48
HEADER_WORDS = 64
MASK = 0xFFFFFFFF
# Slots per ring: enough to ride out each side's pauses, within 64 MB when frames are small.
MAX_BYTES, MIN_SLOTS, MAX_SLOTS = 64 << 20, 2, 6


def ring_prefix(pid):
    """The start of every ring file's name a launcher makes: its own process ID."""
    return f'{PROG}-{pid}-'


def ring_folder():
    if os.path.isdir('/dev/shm') and os.access('/dev/shm', os.W_OK):
        return '/dev/shm'
    return tempfile.gettempdir()


def slot_plan(width, height):
    """Bytes of a frame, of a slot (whole pages) and the number of slots."""
    frame_bytes = width * height * 4
    slot_bytes = -(-frame_bytes // PAGE) * PAGE
    return frame_bytes, slot_bytes, max(MIN_SLOTS, min(MAX_SLOTS, MAX_BYTES // slot_bytes))


class Ring:
    """A header of 32-bit words, then slots of one frame each (rows of RGBA
    pixels, no padding). The producer publishes a frame by counting it in
    `written`; the consumer frees its slot by counting it in `taken`; counts
    run on past 2^32."""

    def __init__(self, folder, tag, width, height, device_of):
        self.frame_bytes, self.slot_bytes, self.slots = slot_plan(width, height)
        size = HEADER_BYTES + self.slots * self.slot_bytes
        descriptor, self.path = tempfile.mkstemp(prefix=ring_prefix(os.getpid()), suffix=f'.{tag}', dir=folder)
        self.unlinked = False
        try:
            # Reserved now: a full tmpfs is a clear failure here, not a fault mid-run.
            os.posix_fallocate(descriptor, 0, size)
            self.memory = mmap.mmap(descriptor, size)
        except OSError as failure:
            os.close(descriptor)
            self.unlink()
            if failure.errno == errno.ENOSPC:
                raise Failure(f'no space left on {device_of(folder)} for {size >> 20} MB of frames in flight: '
                              'free some, or give TMPDIR another folder')
            raise Failure(f'cannot make the frames\' ring in {folder}: {failure.strerror}')
        os.close(descriptor)
        self.words = memoryview(self.memory)[:HEADER_BYTES].cast('I')
        self.views = [memoryview(self.memory)[HEADER_BYTES + k * self.slot_bytes:][:self.frame_bytes]
                      for k in range(self.slots)]
        for word, value in ((W_VERSION, VERSION), (W_HEADER, HEADER_BYTES), (W_SLOTS, self.slots),
                            (W_SLOT_BYTES, self.slot_bytes), (W_WIDTH, width), (W_HEIGHT, height),
                            (W_MAGIC, MAGIC)):
            self.words[word] = value

    def word(self, index):
        return self.words[index]

    def set_word(self, index, value):
        self.words[index] = value & MASK

    def unlink(self):
        if not self.unlinked:
            self.unlinked = True
            try:
                os.unlink(self.path)
            except OSError:
                pass

    def close(self):
        self.unlink()
        try:
            for view in self.views:
                view.release()
            self.words.release()
            self.memory.close()
        except BufferError:
            pass  # a mover still holds a slot; the mapping goes with the process


class Bell:
    """Wake-ups between the launcher and preview.exe: a byte on a pipe says
    the rings' counts moved. Waits also look again every 0.2 s, so no
    wake-up can be lost for long."""

    def __init__(self, to_preview, from_preview):
        self.out, self.incoming = to_preview, from_preview
        os.set_blocking(self.out, False)  # a full pipe already holds a wake-up
        self.changed = threading.Condition()
        self.count = 0
        self.stopped = False
        self.thread = start_whole(threading.Thread(target=self.listen, daemon=True))

    def listen(self):
        while not self.stopped:
            ready, _, _ = select.select([self.incoming], [], [], 0.2)
            if not ready:
                continue
            if not os.read(self.incoming, 4096):
                return
            with self.changed:
                self.count += 1
                self.changed.notify_all()

    def ring(self):
        if self.stopped:
            return
        try:
            os.write(self.out, b'\1')
        except OSError:
            pass  # preview.exe is gone or has wake-ups waiting; its exit tells the rest

    def wait(self, ready):
        """Until ready() holds (True) or the bell stops (False)."""
        while True:
            with self.changed:
                seen = self.count
            if ready():
                return True
            if self.stopped:
                return False
            with self.changed:
                self.changed.wait_for(lambda: self.count != seen or self.stopped, 0.2)

    def stop(self):
        with self.changed:
            self.stopped = True
            self.changed.notify_all()
