#!/usr/bin/env python3
"""Warnings are errors in the developers' builds only: each configuration below is made afresh
and its compile commands are read for -Werror.

    werror_test.py CMAKE SOURCE_DIR
"""

import concurrent.futures
import json
import pathlib
import re
import subprocess
import sys
import tempfile

WERROR = re.compile(r"(^|\s)-Werror(\s|$)")

# (what the configuration is, its arguments to cmake, whether warnings are errors)
CASES = [
    ("a packager's build", [], False),
    ("the README's test command", ["-DRANKWELL_TESTS=ON"], True),
    ("the tests without warnings as errors", ["-DRANKWELL_TESTS=ON", "-DRANKWELL_WERROR=OFF"], False),
    ("the tests where GoogleTest is found", ["-DRANKWELL_TESTS=AUTO"], False),
    ("warnings as errors asked for", ["-DRANKWELL_WERROR=ON"], True),
    ("the default preset", ["--preset", "default"], False),
    ("the tests preset", ["--preset", "tests"], True),
    ("the sanitizers preset", ["--preset", "sanitizers"], True),
]


def werror_of(cmake, source, arguments, scratch):
    """Whether every compile command of a fresh configuration has -Werror (True), none (False)."""
    build = pathlib.Path(tempfile.mkdtemp(dir=scratch))
    done = subprocess.run([cmake, "-S", source, "-B", str(build), "-G", "Ninja", *arguments],
                          capture_output=True, text=True, check=False)
    if done.returncode != 0:
        return f"configure failed: {done.stderr.strip()}"
    commands = json.loads((build / "compile_commands.json").read_text(encoding="utf-8"))
    rankwell = [c["command"] for c in commands if "/src/" in c["file"]]
    if not rankwell:
        return "no compile commands of src/"
    marked = {bool(WERROR.search(command)) for command in rankwell}
    return marked.pop() if len(marked) == 1 else "only some sources have -Werror"


def main(cmake, source):
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(CASES)) as pool:
            found = list(pool.map(lambda case: werror_of(cmake, source, case[1], scratch), CASES))
    for (name, arguments, expected), got in zip(CASES, found):
        if got is not expected:
            failures.append(f"{name} ({' '.join(arguments) or 'no options'}): expected "
                            f"{'-Werror' if expected else 'no -Werror'}, got {got}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print("usage: werror_test.py CMAKE SOURCE_DIR", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
