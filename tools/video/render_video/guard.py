"""A process of the launcher's own that outlives it: when the launcher ends
without saying it is done (killed with SIGKILL, say), the guard stops the
stages it started and removes its rings and its temporary output. Each is
told to the guard before it exists, so nothing of a run outlives it, from
its first millisecond."""
import glob
import os
import signal
import time

from .commit import remove_temp
from .ring import ring_prefix


class Guard:
    def __init__(self):
        read, write = os.pipe()
        launcher = os.getpid()
        pid = os.fork()
        if pid == 0:
            os.close(write)
            keep(read, launcher)  # never returns
        os.close(read)
        self.pid, self.pipe = pid, write

    def tell(self, *words):
        try:
            os.write(self.pipe, (' '.join(str(w) for w in words) + '\0').encode(errors='surrogateescape'))
        except OSError:
            pass

    def group(self, pgid):
        self.tell('group', pgid)

    def forget_group(self, pgid):
        self.tell('forget-group', pgid)

    def rings(self, folder):
        self.tell('rings', folder)

    def temp(self, path):
        self.tell('temp', path)

    def forget_temp(self, path):
        self.tell('forget-temp', path)

    def close(self):
        """The run cleaned up after itself: the guard has nothing to do."""
        self.tell('done')
        os.close(self.pipe)
        try:
            os.waitpid(self.pid, 0)
        except ChildProcessError:
            pass


def keep(pipe, launcher):
    try:
        os.setsid()  # out of the launcher's group: what stops it does not stop the guard
        for signum in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM):
            signal.signal(signum, signal.SIG_IGN)
        null = os.open(os.devnull, os.O_RDWR)
        for descriptor in (0, 1, 2):
            os.dup2(null, descriptor)
        os.closerange(3, pipe)
        os.closerange(pipe + 1, 1 << 16)
        groups, folders, temps, done, data = set(), set(), set(), False, b''
        while True:
            chunk = os.read(pipe, 65536)
            if not chunk:
                break
            data += chunk
            *messages, data = data.split(b'\0')
            for message in messages:
                kind, _, value = message.decode(errors='surrogateescape').partition(' ')
                if kind == 'group':
                    groups.add(int(value))
                elif kind == 'forget-group':
                    groups.discard(int(value))
                elif kind == 'rings':
                    folders.add(value)
                elif kind == 'temp':
                    temps.add(value)
                elif kind == 'forget-temp':
                    temps.discard(value)
                elif kind == 'done':
                    done = True
        if not done:
            clean_after(launcher, groups, folders, temps)
    finally:
        os._exit(0)


MARK = 'RENDER_VIDEO_RUN'


def marked(launcher):
    """Processes started by the launcher, told by the mark every stage
    inherits: also one started in the instant before the guard heard of it.
    Wine's own server and services, which outlive any one program, are not
    the run's."""
    mark = f'{MARK}={launcher}'.encode()
    found = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f'/proc/{entry}/environ', 'rb') as f:
                if mark not in f.read().split(b'\0'):
                    continue
            with open(f'/proc/{entry}/cmdline', 'rb') as f:
                command = f.read()
        except OSError:
            continue
        if b'wineserver' in command.split(b'\0')[0] or b'C:\\windows\\system32\\' in command:
            continue
        found.append(int(entry))
    return found


def clean_after(launcher, groups, folders, temps):
    for pgid in groups:
        try:
            os.killpg(pgid, signal.SIGKILL)
        except OSError:
            pass
    for pid in marked(launcher):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    for folder in folders:
        for path in glob.glob(os.path.join(glob.escape(folder), glob.escape(ring_prefix(launcher)) + '*')):
            remove_temp(path)
    # The encoder may still be closing its file: wait until its group is gone.
    deadline = time.monotonic() + 3
    while groups and time.monotonic() < deadline:
        groups = {g for g in groups if group_alive(g)}
        time.sleep(0.02)
    for path in temps:
        remove_temp(path)


def group_alive(pgid):
    """Whether a process of the group still runs (a zombie waiting for its
    new parent to reap it writes nothing more)."""
    for entry in os.listdir('/proc'):
        if entry.isdigit():
            try:
                with open(f'/proc/{entry}/stat') as f:
                    fields = f.read().rsplit(')', 1)[1].split()
            except OSError:
                continue
            if int(fields[2]) == pgid and fields[0] != 'Z':
                return True
    return False
