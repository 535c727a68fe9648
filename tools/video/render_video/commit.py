"""The output's temporary name beside it, and putting the complete output in
place without ever replacing a file that was not the run's to replace.

A temporary name carries the launcher's process ID: `.NAME.render-video-PID-XXXXXXXX.part`
(a folder of that name for PNG frames). A run that was killed leaves one; the
next run into the same folder removes it once no such process is left."""
import os
import re
import shutil
import tempfile

from .messages import PROG, Failure

RANDOM_CHARS = 8  # what tempfile adds
OURS = re.compile(rf'^\..*\.{PROG}-(\d+)-[a-z0-9_]{{{RANDOM_CHARS}}}\.part$', re.DOTALL)


def temp_name_parts(name, pid, limit):
    """The prefix and suffix tempfile is given: the output's name, cut at a
    character's end where the whole would not fit in `limit` bytes."""
    tail = f'.{PROG}-{pid}-'
    room = limit - len(f'.{tail}.part'.encode()) - RANDOM_CHARS
    stem = name.encode()[:max(0, room)].decode(errors='ignore')
    return f'.{stem}{tail}', '.part'


def name_limit(folder):
    try:
        most = os.pathconf(folder, 'PC_NAME_MAX')
    except (OSError, ValueError):
        most = 255
    try:
        path_room = os.pathconf(folder, 'PC_PATH_MAX') - len(os.path.abspath(folder).encode()) - 2
    except (OSError, ValueError):
        path_room = most
    return min(most, path_room)


def process_alive(pid):
    """Whether the run of this process ID may still be at work."""
    try:
        with open(f'/proc/{pid}/cmdline', 'rb') as command:
            return PROG.encode() in command.read()
    except FileNotFoundError:
        return False
    except OSError:
        pass
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except OSError:
        return True
    return True


def leftovers(names, alive):
    """The names among these that a run gone now left behind."""
    found = []
    for name in names:
        match = OURS.match(name)
        if match and int(match.group(1)) != os.getpid() and not alive(int(match.group(1))):
            found.append(name)
    return found


def sweep(folder):
    try:
        names = os.listdir(folder)
    except OSError:
        return
    for name in leftovers(names, process_alive):
        path = os.path.join(folder, name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path, ignore_errors=True)
        else:
            remove(path)


def make_temp(output):
    """A new temporary name for the output, after the leftovers of dead runs
    are gone. Returns (what to remove, where the encoder writes)."""
    sweep(output.folder)
    # A folder for frames holds no %: ffmpeg would read it as part of the pattern.
    name = output.name.replace('%', '') if output.container == 'image2' else output.name
    prefix, suffix = temp_name_parts(name, os.getpid(), name_limit(output.folder))
    try:
        if output.container == 'image2':
            temp = tempfile.mkdtemp(prefix=prefix, suffix=suffix, dir=output.folder)
            return temp, os.path.join(temp, output.name)
        descriptor, temp = tempfile.mkstemp(prefix=prefix, suffix=suffix, dir=output.folder)
        os.close(descriptor)
        return temp, temp
    except OSError as failure:
        raise Failure(f'cannot write {output.path}: cannot make a file in {output.folder} ({failure.strerror})')


def remove(path):
    try:
        os.unlink(path)
    except OSError:
        pass


def remove_temp(temp):
    if os.path.isdir(temp) and not os.path.islink(temp):
        shutil.rmtree(temp, ignore_errors=True)
    else:
        remove(temp)


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def appeared(target):
    return f'{target} appeared during the run: nothing written; give -y to overwrite it'


def commit(temp, output, overwrite):
    """Moves the complete output in: never over a file that appeared
    meanwhile, unless -y asked for it; a replaced file keeps its mode."""
    new_mode = 0o666 & ~current_umask()
    if output.container != 'image2':
        mode = new_mode
        if overwrite and os.path.exists(output.path):
            mode = os.stat(output.path).st_mode & 0o7777
        os.chmod(temp, mode)
        place(temp, output.path, overwrite)
        return
    placed = []
    try:
        for name in sorted(os.listdir(temp)):
            source, target = os.path.join(temp, name), os.path.join(output.folder, name)
            if overwrite and os.path.exists(target):
                os.chmod(source, os.stat(target).st_mode & 0o7777)
            place(source, target, overwrite)
            placed.append(target)
    except BaseException:
        if not overwrite:
            for target in placed:
                remove(target)
        raise
    os.rmdir(temp)


def place(source, target, overwrite, link=os.link):
    if overwrite:
        os.replace(source, target)
        return
    try:
        link(source, target)  # fails, rather than replaces, when target exists
    except FileExistsError:
        raise Failure(appeared(target))
    except OSError:
        # No hard links here: claim the name first, then move over the claim.
        try:
            os.close(os.open(target, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600))
        except FileExistsError:
            raise Failure(appeared(target))
        os.replace(source, target)
        return
    os.unlink(source)
