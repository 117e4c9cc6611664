#!/usr/bin/env python3
"""The include check on small trees: it must pass the order and fail each kind of breach."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).with_name("check_includes.py")


def run_check(files):
    """Runs the check on a tree of {path under src: text}; returns (status, printed lines)."""
    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch) / "src"
        for name, text in files.items():
            path = root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        done = subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True,
                              text=True, check=False)
        return done.returncode, done.stdout.splitlines()


# A tree in order: each layer includes itself, the one below and the platform's interface.
IN_ORDER = {
    "platform/file.h": "#pragma once\n",
    "platform/posix/posix_file.cpp": '#include "platform/posix/posix_file.h"\n#include "platform/file.h"\n',
    "platform/windows/windows_file.cpp": '#include "platform/file.h"\n',
    "platform/native.cpp": '#include "platform/posix/posix_file.h"\n',
    "gamedata/record.cpp": '#include "gamedata/record.h"\n#include "platform/file.h"\n',
    "io/scan.h": '#include <vector>\n#include "gamedata/record.h"\n',
    "toplist/roll.cpp": '#include "io/scan.h"\n#include "toplist/roll.h"\n'
                        "// Nothing here writes to the console.\n",
    "words/error_words.cpp": '#include "toplist/roll.h"\n',
    "app/run.cpp": '#include "words/error_words.h"\n#include "io/scan.h"\n#include "local.h"\n',
    "view/check.cpp": '#include "words/error_words.h"\n#  include "view/check.h"\n',
}


class CheckIncludesTest(unittest.TestCase):
    def test_the_layers_in_order_pass(self):
        self.assertEqual(run_check(IN_ORDER), (0, []))

    def test_each_breach_fails_naming_its_file_and_line(self):
        cases = [
            ("gamedata/lock.cpp", '#include "toplist/roll.h"\n', "gamedata includes"),
            ("io/scan.cpp", '#include <cstdint>\n#include "toplist/roll.h"\n', "io includes"),
            ("toplist/week.cpp", '#include "words/size_words.h"\n', "toplist includes"),
            ("words/size_words.cpp", '#include "app/run.h"\n', "words includes"),
            ("view/list.cpp", '#include "app/run.h"\n', "view includes"),
            ("app/run_log.cpp", '#include "view/check.h"\n', "app includes"),
            ("platform/clock.cpp", '#include "gamedata/run_error.h"\n', "platform includes"),
            ("platform/posix/posix_clock.cpp", '#include "io/crc32.h"\n', "platform includes"),
            ("toplist/scan.cpp", '#include "platform/posix/posix_file.h"\n',
             "which only src/platform may"),
            ("platform/posix/posix_text.cpp", ' # include "platform/windows/windows_text.h"\n',
             "of another system"),
            ("toplist/week.cpp", '#include "gamedata/record.h"\n#include "platform/console.h"\n',
             "write no console line"),
            ("toplist/scan.cpp", '#include "toplist/roll.h"\n\n  platform.console.Write("..");\n',
             "names the console"),
            ("toplist/rank.h", "void Rank(platform::Console& out);  // ranks\n",
             "names the console"),
        ]
        for name, text, words in cases:
            with self.subTest(name=name):
                status, lines = run_check({**IN_ORDER, name: text})
                self.assertEqual(status, 1)
                self.assertEqual(len(lines), 1, lines)
                line_number = text.count("\n")
                self.assertTrue(lines[0].startswith(f"src/{name}:{line_number}: "), lines[0])
                self.assertIn(words, lines[0])

    def test_a_folder_in_no_layer_fails(self):
        status, lines = run_check({**IN_ORDER, "extra/thing.cpp": '#include "app/run.h"\n'})
        self.assertEqual(status, 1)
        self.assertEqual(lines, ["src/extra/thing.cpp: in no layer; place its folder in the table"])

    def test_a_tree_without_sources_fails(self):
        status, lines = run_check({"CMakeLists.txt": "add_library(x)\n"})
        self.assertEqual(status, 1)
        self.assertIn("no sources found", lines[0])


if __name__ == "__main__":
    unittest.main()
