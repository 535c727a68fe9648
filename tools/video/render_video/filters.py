"""The filters' descriptions as the build wrote them from each filter's own
(filters.json, packed beside these modules), and the one rule a --set value
past its field's bounds follows, by name and through a .prm alike."""
import json
import os
import pkgutil
import re
from dataclasses import dataclass, field

from .messages import Failure


@dataclass
class Field:
    name: str
    minimum: int
    maximum: int
    default: int
    unit: str


@dataclass
class Description:
    name: str            # Lindqvar, as its values are shown
    plugin: str          # lindqvar: the native plug-in's name
    fields: list = field(default_factory=list)


def read_descriptions(text):
    return [Description(f['name'], f['plugin'],
                        [Field(v['name'], v['minimum'], v['maximum'], v['default'], v['unit']) for v in f['fields']])
            for f in json.loads(text)['filters']]


def packed_descriptions():
    """Every filter built with this launcher; none when it runs unpacked."""
    try:
        data = pkgutil.get_data(__package__, 'filters.json')
    except OSError:
        return []
    return read_descriptions(data.decode()) if data else []


# Read as the launcher starts, while its entry point keeps signals for later.
PACKED = packed_descriptions()


def descriptions():
    return PACKED


def by_plugin(name):
    return next((d for d in descriptions() if d.plugin == name.lower()), None)


def of_prm(path):
    """The description of a .prm by its file's name (Lindqvar.prm), if it is one of ours."""
    stem, suffix = os.path.splitext(os.path.basename(path))
    return by_plugin(stem) if suffix.lower() == '.prm' else None


def parse_setting(text):
    """NAME=VALUE as preview.exe reads --set: a whole number from -2^31 to 2^32 - 1."""
    name, _, value = text.partition('=')
    match = re.fullmatch(r'\s*[+-]?\d+', value)
    number = int(value) if match else None
    if number is not None and not -2 ** 31 <= number <= 2 ** 32 - 1:
        number = None
    return name, value, number


def bounded(description, known, value, number):
    """The value a field takes, read unsigned as the settings dialog reads it
    and kept within its bounds, and the warning when that is not the value given."""
    unsigned = number & 0xFFFFFFFF
    used = min(max(unsigned, known.minimum), known.maximum)
    if used == unsigned:
        return used, None
    return used, (f'--set {known.name}={value.strip()} is outside {description.name}\'s {known.minimum}..'
                  f'{known.maximum}, which the settings dialog keeps: {used} is used')


def within_bounds(description, settings):
    """The --set texts for preview.exe with each value past its field's bounds
    replaced by the bound, and the warnings. Names and numbers are left for
    preview.exe to judge in its own words."""
    texts, warnings = [], []
    known_fields = {f.name: f for f in description.fields} if description else {}
    for text in settings:
        name, value, number = parse_setting(text)
        known = known_fields.get(name)
        if known is not None and number is not None:
            used, warning = bounded(description, known, value, number)
            if warning:
                text = f'{name}={used}'
                warnings.append(warning)
        texts.append(text)
    return texts, warnings


def values_of(description, settings):
    """Each field's value for these --set texts, in the description's order,
    and the warnings; an unknown name or a value that is no number fails."""
    values = {f.name: f.default for f in description.fields}
    known_fields = {f.name: f for f in description.fields}
    warnings = []
    for text in settings:
        name, value, number = parse_setting(text)
        known = known_fields.get(name)
        if not known:
            raise Failure(f'--set {name}: {description.name} has no such value '
                          f'(it has {", ".join(f.name for f in description.fields)})')
        if number is None:
            raise Failure(f'--set {name}={value}: not a whole number')
        values[name], warning = bounded(description, known, value, number)
        warnings += [warning] if warning else []
    return [values[f.name] for f in description.fields], warnings
