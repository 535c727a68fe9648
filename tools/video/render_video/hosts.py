"""Where the parts of a run are: ffmpeg, and the filter, either a .prm run by
preview.exe under Wine or a native frei0r plug-in found by its name."""
import os
import pwd
import re
import shutil
import subprocess
import sys
from dataclasses import dataclass

from . import filters
from .messages import Failure


def launcher_folder():
    return os.path.dirname(os.path.realpath(sys.argv[0]))


def need_ffmpeg():
    if not (shutil.which('ffmpeg') and shutil.which('ffprobe')):
        raise Failure("ffmpeg is not installed: install it with 'sudo apt-get install ffmpeg'")


# ---- the .prm under Wine ----

@dataclass
class Wine:
    preview: str
    environment: dict
    prefix: str
    locale_note: str = ''  # how to get a Japanese locale, when the machine has none


# The filters' dialogs are Japanese in the ANSI code page: Wine shows them
# whole only under a Japanese locale, and '?' for every letter under C.UTF-8.
INSTALL_JAPANESE = ("the filters' dialogs are Japanese, which Wine shows as '?' without a Japanese locale; install "
                    "one with: sudo sed -i 's/^# *ja_JP.UTF-8/ja_JP.UTF-8/' /etc/locale.gen && sudo locale-gen "
                    "(bash scripts/bootstrap.sh does it)")


def locale_in_force(environment):
    """The locale a program started with environment runs in for its characters."""
    for name in ('LC_ALL', 'LC_CTYPE', 'LANG'):
        if environment.get(name):
            return environment[name]
    return 'C'


def japanese_locale(environment, available):
    """The locale to run Wine in, from the locales the machine has: the user's
    when it is Japanese, else the machine's Japanese UTF-8 one. Returns
    (LC_ALL to set or '', the line for a machine that has none or '')."""
    if locale_in_force(environment).lower().startswith('ja_jp'):
        return '', ''
    for name in available:
        if re.fullmatch(r'ja_JP\.utf-?8', name, re.IGNORECASE):
            return name, ''
    return '', INSTALL_JAPANESE


def machine_locales():
    try:
        listed = subprocess.run(['locale', '-a'], capture_output=True, text=True, timeout=30).stdout
    except (OSError, subprocess.SubprocessError):
        return []
    return listed.split()


def user_name(uid):
    try:
        return pwd.getpwuid(uid).pw_name
    except KeyError:
        return f'user {uid}'


def wine_prefix(environment, here):
    """The prefix Wine runs in: $WINEPREFIX, else the build's beside build/bin,
    else the user's own. Returns (prefix, whether the launcher chose it)."""
    if environment.get('WINEPREFIX'):
        return environment['WINEPREFIX'], False
    build_prefix = os.path.join(here, '..', 'wineprefix')
    if os.path.isdir(build_prefix):
        return os.path.realpath(build_prefix), True
    return os.path.join(os.path.expanduser('~'), '.wine'), False


def prefix_owner_problem(prefix, chosen):
    """Wine runs only in a prefix of the user's own."""
    try:
        owner = os.stat(prefix).st_uid
    except OSError:
        return ''
    if owner == os.getuid():
        return ''
    whose = f'the Wine prefix {prefix} belongs to {user_name(owner)}, not to you ({user_name(os.getuid())})'
    where = 'the build\'s prefix' if chosen else 'it'
    return (f'{whose}, and Wine runs only in a prefix of your own: give WINEPREFIX one '
            f'(e.g. WINEPREFIX=$HOME/.wine-render-video) instead of {where}, or run the filter by name '
            '(lindqvar, oskeret), which needs no Wine')


def find_wine(here=None):
    here = here or launcher_folder()
    if not shutil.which('wine'):
        raise Failure("wine is not installed: install it with 'sudo apt-get install wine'")
    preview = os.path.join(here, 'preview.exe')
    if not os.path.isfile(preview):
        raise Failure(f'{preview} is missing: build it first (bash scripts/build.sh)')
    environment = dict(os.environ)
    prefix, chosen = wine_prefix(environment, here)
    problem = prefix_owner_problem(prefix, chosen)
    if problem:
        raise Failure(problem)
    if chosen:
        environment['WINEPREFIX'] = prefix
    if not environment.get('WINEDEBUG'):
        environment['WINEDEBUG'] = '-all'
    japanese, note = japanese_locale(environment, machine_locales())
    if japanese:
        environment['LC_ALL'] = japanese
    return Wine(preview, environment, prefix, note)


def windows_path(path):
    """The same file as Wine names it: Z: is the Unix root in every prefix."""
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def environment_of(pid):
    try:
        with open(f'/proc/{pid}/environ', 'rb') as f:
            pairs = f.read().split(b'\0')
    except OSError:
        return None
    return dict(p.decode(errors='replace').split('=', 1) for p in pairs if b'=' in p)


def desktop_without_display(prefix):
    """The process ID of the prefix's desktop (Wine's explorer.exe) when it was
    started without a display: every program in the prefix then has none,
    whatever its own $DISPLAY. None otherwise."""
    home_prefix = os.path.join(os.path.expanduser('~'), '.wine')
    wanted = os.path.realpath(prefix)
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/cmdline', 'rb') as f:
                command = f.read()
            if b'explorer.exe' not in command or os.stat(f'/proc/{entry}').st_uid != os.getuid():
                continue
        except OSError:
            continue
        environment = environment_of(entry)
        if environment is None:
            continue
        theirs = os.path.realpath(environment.get('WINEPREFIX') or home_prefix)
        if theirs == wanted and not environment.get('DISPLAY') and not environment.get('WAYLAND_DISPLAY'):
            return int(entry)
    return None


def display_held_line(prefix, pid):
    return (f'the Wine prefix {prefix} is in use by a program started without a display (its desktop, '
            f'process {pid}), so nothing in it has one, whatever $DISPLAY says: let that run end, '
            'or give WINEPREFIX another prefix')


# ---- the native plug-ins ----

@dataclass
class NativeFilter:
    description: object  # the filter's, from filters.json
    path: str            # the plug-in's file

    @property
    def name(self):
        return self.description.plugin

    @property
    def display(self):
        return self.description.name

    @property
    def fields(self):
        return self.description.fields

    @property
    def folder(self):
        return os.path.dirname(self.path)


def plugin_folders(environment, here):
    """Where a plug-in is looked for: FREI0R_PATH first, then beside the
    launcher (a release package's tree, the build's), then the system's."""
    folders = [f for f in environment.get('FREI0R_PATH', '').split(':') if f]
    folders += [here, os.path.join(here, '..', 'lib', 'frei0r-1'), os.path.join(here, '..', 'native', 'frei0r-1'),
                os.path.join(os.path.expanduser('~'), '.frei0r-1', 'lib'), '/usr/local/lib/frei0r-1',
                '/usr/lib/frei0r-1', '/usr/lib/x86_64-linux-gnu/frei0r-1']
    return [os.path.normpath(f) for f in folders]


def is_filter_name(text):
    """A name such as lindqvar, not a path to a .prm."""
    return re.fullmatch(r'[A-Za-z][A-Za-z0-9_-]*', text) is not None and not text.lower().endswith('prm')


def find_native(text, here=None):
    here, name = here or launcher_folder(), text.lower()
    description = filters.by_plugin(name)
    built = ', '.join(d.plugin for d in filters.descriptions())
    if description is None:
        raise Failure(f'{text}: no such filter: the filters built with this launcher are {built or "none"}; '
                      'give FILTER.prm for a filter library')
    for folder in plugin_folders(os.environ, here):
        path = os.path.join(folder, name + '.so')
        if os.path.isfile(path):
            return NativeFilter(description, path)
    raise Failure(f'{text}: no such filter: no {name}.so in FREI0R_PATH, beside the launcher or in the system\'s '
                  'frei0r folders; give FILTER.prm, or build the native plug-ins (bash scripts/build.sh)')


def find_runner(here=None):
    """render_rawvideo, the native core between two ffmpegs: beside the
    launcher (a package's tree), or in the build's native folder. None when
    neither has it; the frei0r plug-in in ffmpeg renders then."""
    here = here or launcher_folder()
    for folder in (here, os.path.join(here, '..', 'native')):
        path = os.path.normpath(os.path.join(folder, 'render_rawvideo'))
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    return None


def native_values(plugin, settings):
    """The plug-in's values in frei0r's [0, 1] (the field's value over its
    maximum) for these --set texts, and the warnings."""
    values, warnings = filters.values_of(plugin.description, settings)
    return [v / f.maximum for v, f in zip(values, plugin.fields)], warnings


def frei0r_filter(plugin, values, width):
    """ffmpeg's frei0r filter for the plug-in. ffmpeg pads the rows it hands a
    frei0r plug-in to 64 bytes, and frei0r has no row stride: rows of 16
    pixels' multiples are padded so, and the padding is cropped after."""
    chain = f'frei0r={plugin.name}:' + '|'.join(f'{v:.17g}' for v in values)
    if width % 16:
        chain = f'pad={-(-width // 16) * 16}:ih,{chain},crop={width}:ih:0:0'
    return chain
