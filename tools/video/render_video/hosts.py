"""Where the parts of a run are: ffmpeg, and the filter, either a .prm run by
preview.exe under Wine or a native frei0r plug-in found by its name."""
import ctypes
import os
import pwd
import re
import shutil
import subprocess
import sys
from dataclasses import dataclass, field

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
class Field:
    name: str
    minimum: int
    maximum: int
    default: int
    unit: str


@dataclass
class NativeFilter:
    name: str            # lindqvar
    display: str         # Lindqvar
    path: str            # the plug-in's file
    fields: list = field(default_factory=list)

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


class PluginInfo(ctypes.Structure):
    _fields_ = [('name', ctypes.c_char_p), ('author', ctypes.c_char_p), ('plugin_type', ctypes.c_int),
                ('color_model', ctypes.c_int), ('frei0r_version', ctypes.c_int), ('major_version', ctypes.c_int),
                ('minor_version', ctypes.c_int), ('num_params', ctypes.c_int), ('explanation', ctypes.c_char_p)]


class ParamInfo(ctypes.Structure):
    _fields_ = [('name', ctypes.c_char_p), ('type', ctypes.c_int), ('explanation', ctypes.c_char_p)]


# Each value's explanation, as the plug-in tells it: "..., 1 to 65535 frames
# (default 4); given as frames / 65535".
EXPLANATION = re.compile(r'.*, (\d+) to (\d+) (.*) \(default (\d+)\); given as .* / (\d+)')


def read_fields(names_and_explanations):
    fields = []
    for name, explanation in names_and_explanations:
        match = EXPLANATION.fullmatch(explanation)
        if not match or match.group(2) != match.group(5):
            return None
        fields.append(Field(name, int(match.group(1)), int(match.group(2)), int(match.group(4)), match.group(3)))
    return fields


def load_plugin(path):
    """The plug-in's name and values, read through its frei0r functions."""
    library = ctypes.CDLL(path)
    if not library.f0r_init():
        return None
    info = PluginInfo()
    library.f0r_get_plugin_info(ctypes.byref(info))
    params = []
    for index in range(info.num_params):
        param = ParamInfo()
        library.f0r_get_param_info(ctypes.byref(param), index)
        params.append((param.name.decode(), (param.explanation or b'').decode()))
    return info.name.decode(), read_fields(params)


def find_native(text, here=None):
    here, name = here or launcher_folder(), text.lower()
    folders = plugin_folders(os.environ, here)
    for folder in folders:
        path = os.path.join(folder, name + '.so')
        if not os.path.isfile(path):
            continue
        try:
            loaded = load_plugin(path)
        except (OSError, AttributeError, ValueError):
            loaded = None
        if not loaded or loaded[1] is None:
            raise Failure(f'{path} is not one of these filters\' native plug-ins: give FILTER.prm, or the name of '
                          'a filter built here (lindqvar, oskeret)')
        return NativeFilter(name, loaded[0][:1].upper() + loaded[0][1:], path, loaded[1])
    raise Failure(f'{text}: no such filter: no {name}.so in FREI0R_PATH, beside the launcher or in the system\'s '
                  'frei0r folders; give FILTER.prm, or build the native plug-ins (bash scripts/build.sh)')


def parse_setting(text):
    """NAME=VALUE as preview.exe reads --set: a whole number from -2^31 to 2^32 - 1."""
    name, _, value = text.partition('=')
    match = re.fullmatch(r'\s*[+-]?\d+', value)
    number = int(value) if match else None
    if number is not None and not -2 ** 31 <= number <= 2 ** 32 - 1:
        number = None
    return name, value, number


def native_values(plugin, settings):
    """The plug-in's values in frei0r's [0, 1] (the field's value over its
    maximum) for these --set texts, and the warnings preview.exe gives."""
    values = {f.name: f.default for f in plugin.fields}
    warnings = []
    for text in settings:
        name, value, number = parse_setting(text)
        known = next((f for f in plugin.fields if f.name == name), None)
        if not known:
            raise Failure(f'--set {name}: {plugin.display} has no such value '
                          f'(it has {", ".join(f.name for f in plugin.fields)})')
        if number is None:
            raise Failure(f'--set {name}={value}: not a whole number')
        number &= 0xFFFFFFFF
        clamped = min(max(number, known.minimum), known.maximum)
        if clamped != number:
            warnings.append(f'{name} {number} is outside {known.minimum}..{known.maximum}, which the settings dialog '
                            f'keeps; the native {plugin.name} uses {clamped}')
        values[name] = clamped
    return [values[f.name] / f.maximum for f in plugin.fields], warnings


def frei0r_filter(plugin, values, width):
    """ffmpeg's frei0r filter for the plug-in. ffmpeg pads the rows it hands a
    frei0r plug-in to 64 bytes, and frei0r has no row stride: rows of 16
    pixels' multiples are padded so, and the padding is cropped after."""
    chain = f'frei0r={plugin.name}:' + '|'.join(f'{v:.17g}' for v in values)
    if width % 16:
        chain = f'pad={-(-width // 16) * 16}:ih,{chain},crop={width}:ih:0:0'
    return chain
