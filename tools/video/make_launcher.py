#!/usr/bin/env python3
"""Packs the launcher's modules into one runnable file (a zip application
that starts with its #! line), the same bytes from the same sources: entries
in name order, each with one fixed time and mode. Written under a temporary
name and renamed when complete.

make_launcher.py OUT SOURCE_FOLDER
"""
import os
import sys
import zipfile

FIXED_TIME = (1980, 1, 1, 0, 0, 0)
# The system's Python itself, not a shim found on PATH that starts it (pyenv's
# takes a third of a second, in which a Ctrl-C would reach the shim instead),
# and without site packages, which the launcher does not use: it is ready for
# signals some 20 ms after it starts.
SHEBANG = b'#!/usr/bin/python3 -S\n'


def sources(folder):
    names = ['__main__.py']
    package = os.path.join(folder, 'render_video')
    names += sorted('render_video/' + n for n in os.listdir(package) if n.endswith('.py'))
    return names


def main(out, folder):
    partial = f'{out}.{os.getpid()}.partial'
    try:
        with open(partial, 'wb') as f:
            f.write(SHEBANG)
            with zipfile.ZipFile(f, 'w', zipfile.ZIP_DEFLATED) as archive:
                for name in sources(folder):
                    info = zipfile.ZipInfo(name, FIXED_TIME)
                    info.compress_type = zipfile.ZIP_DEFLATED
                    info.external_attr = 0o644 << 16
                    with open(os.path.join(folder, name), 'rb') as source:
                        archive.writestr(info, source.read())
        os.chmod(partial, 0o755)
        os.replace(partial, out)
    except OSError as error:
        if os.path.exists(partial):
            os.remove(partial)
        sys.exit(f'make_launcher.py: {out}: {error.strerror}')


if __name__ == '__main__':
    if len(sys.argv) != 3:
        sys.exit('usage: make_launcher.py OUT SOURCE_FOLDER')
    main(*sys.argv[1:])
