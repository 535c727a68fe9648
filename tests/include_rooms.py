#!/usr/bin/env python3
"""Holds every include of the tree to the order of its rooms.

A room is a folder; it may include its own files and those of the rooms below
it, never one above or beside it. An include by name (without a path) is
found only through the include folders of the libraries a target links, so
the compiler refuses one that runs upward. An include by its path from the
includer ("../api/host_record.h") always finds its file: this check is what
refuses those, and any include folder at the repository root, which would
let a path from the root compile anywhere.

    include_rooms.py REPOSITORY_ROOT

Prints one line for each include that runs upward or sideways, each source
that lies in no room, and each include folder at the root; exits 1 if there
is any, else 0.
"""

import os
import re
import sys

# Each room and the rooms directly below it that it may include; a room may
# include everything below those too. A new folder of sources needs its line.
ROOMS = {
    "api": [],                      # the record and services both sides include
    "mix": [],                      # the editor's mix, played by every host
    "plugin": ["api"],              # the .prm side shared by both libraries
    "blend": ["plugin"],
    "hold": ["plugin"],
    "tools/hostkit": ["api"],
    "tools/preview/base": ["tools/hostkit"],
    "tools/preview/sources": ["tools/preview/base"],
    "tools/preview/sinks": ["tools/preview/base"],
    "registry": ["api"],            # the list of filters
    "descriptions": ["registry", "plugin"],
    "tools/preview/session": ["tools/preview/base", "mix", "blend", "hold", "registry"],
    "tools/preview/viewer": ["tools/preview/session"],
    "tools/preview": ["tools/preview/viewer", "tools/preview/sources", "tools/preview/sinks"],
    "tests/testhost": ["tools/hostkit", "tools/preview/base", "mix", "plugin"],
    "tools/bench": ["tests/testhost", "tools/preview"],
    "tools/screenshot": ["tests/testhost", "tools/preview"],
    "tests": ["tests/testhost", "tools/preview"],
    "native": ["blend", "hold", "mix"],
    "frei0r": ["native"],
    "mlt": ["native", "registry", "descriptions"],  # the module serves every filter the registry lists
    "rawvideo": ["native", "registry"],  # render-video's renderer serves every filter the registry lists
    "tests/frei0r": ["frei0r"],
    "tests/native": ["native"],
    "tests/mlt": ["mlt"],
    "openfx": ["native", "registry", "descriptions"],  # one bundle of every filter the registry lists
    "tests/openfx": ["openfx"],
    "obs": ["native", "registry", "descriptions"],  # the OBS module, every filter the registry lists
    "tests/obs": ["obs"],
}

SOURCE = re.compile(r"\.(c|cpp|h|rc|rh)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
# Top-level folders that hold no sources of the tree: builds, packages, pictures,
# and other projects' code kept as they ship it.
SKIPPED = re.compile(r"^(\.git|build.*|dist|docs|third_party)$")
# An include folder at the root: the root itself, not a folder under it.
ROOT_FOLDER = re.compile(
    r"include_directories\s*\([^)]*?(\$\{(CMAKE_SOURCE_DIR|PROJECT_SOURCE_DIR|REPO_ROOT)\}|\.\.)/?[\s)]"
)


def room_of(path):
    """The room a repository path lies in: its longest folder in ROOMS."""
    folder = os.path.dirname(path)
    while folder:
        if folder in ROOMS:
            return folder
        folder = os.path.dirname(folder)
    return None


def reachable(room):
    """The rooms a room may include: itself and everything below it."""
    seen, todo = set(), [room]
    while todo:
        next_room = todo.pop()
        if next_room not in seen:
            seen.add(next_room)
            todo.extend(ROOMS[next_room])
    return seen


def tree_files(root):
    for folder, subfolders, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        subfolders[:] = sorted(s for s in subfolders if relative != "." or not SKIPPED.match(s))
        for name in sorted(files):
            yield os.path.normpath(os.path.join(relative, name))


def check_sources(root, paths):
    faults = []
    for path in paths:
        if not SOURCE.search(path):
            continue
        room = room_of(path)
        if room is None:
            faults.append(f"{path}: lies in no room; give its folder a line in ROOMS of tests/include_rooms.py")
            continue
        allowed = reachable(room)
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = os.path.normpath(os.path.join(os.path.dirname(path), match.group(1)))
                if not os.path.isfile(os.path.join(root, target)):
                    continue  # by name, through the include folders of what the target links
                target_room = room_of(target)
                if target_room not in allowed:
                    below = ", ".join(sorted(allowed - {room})) or "nothing"
                    faults.append(f"{path}:{number}: includes {target}, which lies in {target_room or 'no room'};"
                                  f" {room} may include only its own files and {below}")
    return faults


def check_include_folders(root, paths):
    faults = []
    for path in paths:
        if os.path.basename(path) != "CMakeLists.txt" and not path.endswith(".cmake"):
            continue
        with open(os.path.join(root, path), encoding="utf-8") as script:
            text = script.read()
        for match in ROOT_FOLDER.finditer(text):
            number = text.count("\n", 0, match.start()) + 1
            faults.append(f"{path}:{number}: an include folder at the repository root lets any path compile"
                          " from anywhere; name the room's own folder instead")
    return faults


def main():
    if len(sys.argv) != 2:
        print("usage: include_rooms.py REPOSITORY_ROOT", file=sys.stderr)
        return 2
    root = sys.argv[1]
    paths = list(tree_files(root))
    faults = check_sources(root, paths) + check_include_folders(root, paths)
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
