#!/usr/bin/env python3
"""Runs the README's examples on copies of the bundled sample game directory and compares.

A code block preceded by one of these markers is an example:

    <!-- example: sample -->            run in a fresh copy of sample/game
    <!-- example: sample after a run --> run in a copy on which `rankwell` has run once

Its lines that begin with "$ " are commands (rankwell, rankwell-view, or "echo $?" for the
last exit status), run one after another in that copy; every other line is what the command
before it printed, standard output and standard error together, byte for byte, as an operator
at a terminal sees it: both go to a pseudo-terminal, and the screen's clearing is left out (a
line end of CR LF counts as LF, since a Markdown block cannot show it). A line "..." stands for lines left
out of the example. A code block that starts with a command of either program but has no marker
is an error, so that no example of a run escapes the comparison.

    check_examples.py README SAMPLE_DIR RANKWELL RANKWELL_VIEW
"""
import os
import pty
import shlex
import shutil
import subprocess
import sys
import tempfile
import tty

MARKERS = {
    "<!-- example: sample -->": False,
    "<!-- example: sample after a run -->": True,
}


PROGRAM_COMMAND = ("$ rankwell ", "$ rankwell-view ")


def examples(readme_lines):
    """(line number, after_a_run, block lines) for every marked code block."""
    i = 0
    while i < len(readme_lines):
        marker = readme_lines[i].strip()
        if readme_lines[i].startswith("```"):
            start = i
            i += 1
            while i < len(readme_lines) and not readme_lines[i].startswith("```"):
                i += 1
            first = readme_lines[start + 1] + " " if start + 1 < len(readme_lines) else ""
            if first.startswith(PROGRAM_COMMAND):
                raise SystemExit(f"README line {start + 1}: an example of a run with no marker")
        elif marker in MARKERS:
            start = i + 1
            if start >= len(readme_lines) or not readme_lines[start].startswith("```"):
                raise SystemExit(f"README line {i + 1}: the marker is not followed by a code block")
            end = start + 1
            while end < len(readme_lines) and not readme_lines[end].startswith("```"):
                end += 1
            if end == len(readme_lines):
                raise SystemExit(f"README line {start + 1}: the code block does not end")
            yield i + 1, MARKERS[marker], readme_lines[start + 1:end]
            i = end
        i += 1


def matches(expected, actual):
    """Whether the printed lines are the expected ones, where "..." stands for any lines."""
    if not expected:
        return not actual
    if expected[0] == "...":
        return any(matches(expected[1:], actual[k:]) for k in range(len(actual) + 1))
    return bool(actual) and expected[0] == actual[0] and matches(expected[1:], actual[1:])


def run(programs, directory, command, last_status):
    words = shlex.split(command)
    if words == ["echo", "$?"]:
        return f"{last_status}\n", 0
    if not words or words[0] not in programs:
        raise SystemExit(f"cannot run the example command: {command}")
    return run_at_terminal([programs[words[0]]] + words[1:], directory)


CLEAR_SCREEN = b"\x1b[H\x1b[2J"


def run_at_terminal(command, directory):
    """What the command prints at a terminal, its screen clearing left out, and its status."""
    leader, follower = pty.openpty()
    tty.setraw(follower)  # the bytes as the program wrote them, line ends untranslated
    process = subprocess.Popen(command, cwd=directory, stdin=subprocess.DEVNULL, stdout=follower,
                               stderr=follower)
    os.close(follower)
    printed = b""
    while True:
        try:
            chunk = os.read(leader, 65536)
        except OSError:  # EIO once the program's end of the terminal is closed
            break
        if not chunk:
            break
        printed += chunk
    os.close(leader)
    status = process.wait(timeout=60)
    return printed.replace(CLEAR_SCREEN, b"").decode("utf-8"), status


def main():
    readme, sample, rankwell, view = (os.path.abspath(arg) for arg in sys.argv[1:5])
    programs = {"rankwell": rankwell, "rankwell-view": view}
    with open(readme, encoding="utf-8") as file:
        lines = file.read().split("\n")
    failures = []
    count = 0
    for line_number, after_a_run, block in examples(lines):
        count += 1
        with tempfile.TemporaryDirectory() as scratch:
            game = os.path.join(scratch, "game")
            shutil.copytree(sample, game)
            if after_a_run:
                subprocess.run([rankwell], cwd=game, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, check=True)
            status = 0
            k = 0
            while k < len(block):
                if not block[k].startswith("$ "):
                    failures.append(f"README line {line_number}: output with no command before it")
                    break
                command = block[k][2:]
                k += 1
                expected = []
                while k < len(block) and not block[k].startswith("$ "):
                    expected.append(block[k])
                    k += 1
                printed, status = run(programs, game, command, status)
                actual = printed.split("\n")
                if actual and actual[-1] == "":
                    actual.pop()
                actual = [text[:-1] if text.endswith("\r") else text for text in actual]
                if not matches(expected, actual):
                    failures.append(f"README line {line_number}: `{command}` printed\n" +
                                    "".join(f"    {text}\n" for text in actual) +
                                    "  where the README shows\n" +
                                    "".join(f"    {text}\n" for text in expected))
    if count == 0:
        failures.append("the README has no marked examples")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
