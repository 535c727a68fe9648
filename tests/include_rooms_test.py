#!/usr/bin/env python3
"""The room check against small trees: what it must refuse, and what it must let be."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "include_rooms.py")

# Files every tree holds: a header in a low room and one in a high room.
BASE = {
    "api/host_record.h": "#pragma once\n",
    "tools/preview/viewer/viewer_window.h": "#pragma once\n",
}

# name, files beside BASE, the lines the check must print (empty: it passes)
CASES = [
    ("downward by path", {"plugin/entry.cpp": '#include "../api/host_record.h"\n'}, []),
    ("own folder", {"api/a.h": '#include "host_record.h"\n'}, []),
    ("by name, left to the compiler", {"api/a.cpp": '#include "viewer_window.h"\n'}, []),
    ("upward by path",
     {"tools/hostkit/host_buffer.cpp": '#include "../preview/viewer/viewer_window.h"\n'},
     ["tools/hostkit/host_buffer.cpp:1: includes tools/preview/viewer/viewer_window.h, which lies in "
      "tools/preview/viewer; tools/hostkit may include only its own files and api"]),
    ("sideways by path, with spaces and a comment",
     {"native/mix_rows.cpp": '\n  #  include "../tools/preview/viewer/viewer_window.h"  // no\n'},
     ["native/mix_rows.cpp:2: includes tools/preview/viewer/viewer_window.h"]),
    ("a resource script upward", {"api/a.rc": '#include "../tools/preview/viewer/viewer_window.h"\n'},
     ["api/a.rc:1: includes tools/preview/viewer/viewer_window.h"]),
    ("into a folder with no room", {"plugin/b.cpp": '#include "../scripts/x.h"\n', "scripts/x.h": ""},
     ["plugin/b.cpp:1: includes scripts/x.h, which lies in no room", "scripts/x.h: lies in no room"]),
    ("a source in no room", {"ofx/effect.cpp": ""}, ["ofx/effect.cpp: lies in no room"]),
    ("build folders are not the tree's", {"build/x/a.cpp": '#include "../../api/host_record.h"\n',
                                          "build-native/b.cpp": ""}, []),
    ("an include folder at the root",
     {"tools/hostkit/CMakeLists.txt": "add_library(hostkit STATIC a.cpp)\n"
                                      "target_include_directories(hostkit PUBLIC ${CMAKE_SOURCE_DIR})\n"},
     ["tools/hostkit/CMakeLists.txt:2: an include folder at the repository root"]),
    ("the native root, with more folders after it",
     {"native/CMakeLists.txt": "target_include_directories(core PRIVATE ${REPO_ROOT} /usr/include)\n"},
     ["native/CMakeLists.txt:1: an include folder at the repository root"]),
    ("a room's own folder is not the root",
     {"tools/preview/CMakeLists.txt": "target_include_directories(base PUBLIC ${CMAKE_SOURCE_DIR}/tools/x)\n"
                                      "target_include_directories(base PUBLIC base)\n"}, []),
]


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in {**BASE, **files}.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                out.write(text)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return done.returncode, done.stderr.splitlines()


class IncludeRooms(unittest.TestCase):
    def test_cases(self):
        for name, files, expected in CASES:
            with self.subTest(name):
                code, lines = run_check(files)
                self.assertEqual(code, 1 if expected else 0, lines)
                self.assertEqual(len(lines), len(expected), lines)
                for line, start in zip(lines, expected):
                    self.assertTrue(line.startswith(start), f"got {line!r}, expected it to start {start!r}")


if __name__ == "__main__":
    unittest.main()
