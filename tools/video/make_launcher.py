#!/usr/bin/env python3
"""Packs the launcher's modules into one runnable file (a zip application
that starts with its #! line), with the filters' descriptions beside them
(render_video/filters.json), the same bytes from the same sources: entries
in name order, each with one fixed time and mode. Written under a temporary
name and renamed when complete.

make_launcher.py OUT SOURCE_FOLDER FILTERS_JSON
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


def sources(folder, descriptions):
    """(name in the archive, file) in name order."""
    package = os.path.join(folder, 'render_video')
    entries = [('__main__.py', os.path.join(folder, '__main__.py')),
               ('render_video/filters.json', descriptions)]
    entries += [('render_video/' + n, os.path.join(package, n)) for n in os.listdir(package) if n.endswith('.py')]
    return sorted(entries)


def main(out, folder, descriptions):
    partial = f'{out}.{os.getpid()}.partial'
    try:
        with open(partial, 'wb') as f:
            f.write(SHEBANG)
            with zipfile.ZipFile(f, 'w', zipfile.ZIP_DEFLATED) as archive:
                for name, path in sources(folder, descriptions):
                    info = zipfile.ZipInfo(name, FIXED_TIME)
                    # The descriptions are read while a run can be interrupted:
                    # zipimport turns a signal raised as it inflates data into
                    # "zlib not available", so they are stored as they are.
                    stored = name.endswith('.json')
                    info.compress_type = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
                    info.external_attr = 0o644 << 16
                    with open(path, 'rb') as source:
                        archive.writestr(info, source.read())
        os.chmod(partial, 0o755)
        os.replace(partial, out)
    except OSError as error:
        if os.path.exists(partial):
            os.remove(partial)
        sys.exit(f'make_launcher.py: {out}: {error.strerror}')


if __name__ == '__main__':
    if len(sys.argv) != 4:
        sys.exit('usage: make_launcher.py OUT SOURCE_FOLDER FILTERS_JSON')
    main(*sys.argv[1:])
