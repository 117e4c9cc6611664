#!/usr/bin/env python3
"""Runs the examples of the README and the operators' reference on copies of the bundled sample
game directory and compares.

A code block preceded by one of these markers is an example:

    <!-- example: sample -->            run in a fresh copy of sample/game
    <!-- example: sample after a run --> run in a copy on which `rankwell` has run once

Its lines that begin with "$ " are commands (rankwell, rankwell-view, or "echo $?" for the
last exit status), run one after another in that copy; every other line is what the command
before it printed, standard output and standard error together, byte for byte, as an operator
at a terminal sees it: both go to a pseudo-terminal, and the screen's clearing is left out (a
line end of CR LF counts as LF, since a Markdown block cannot show it). A line "..." stands for lines left
out of the example.

A command of either program may end in ">>FILE 2>&1" (or ">FILE 2>&1"), as a scheduled job
runs it: its output then goes to FILE, not to a terminal, and "cat FILE" shows it. A relative
FILE is in the copy; an absolute one, such as /var/log/rankwell/rankwell.log, is kept beside
the copy, outside the game directory, as an operator keeps the log of a night's run.
The line that such a run ends with in its log, "rankwell: <date> <time> in <directory>: ...",
matches the README's whatever the date, time and directory, which are the operator's own, and so
does the moment of a list kept in RANKWELL.PLC that `user NAME` shows. A code block that starts with a command of either program but has no marker
is an error, so that no example of a run escapes the comparison, and so is a document without
any example.

    check_examples.py DOCUMENT... SAMPLE_DIR RANKWELL RANKWELL_VIEW
"""
import os
import pty
import re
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


def fence(line):
    """Whether the line opens or closes a code block, which a list item may indent."""
    return line.lstrip().startswith("```")


def examples(name, readme_lines):
    """(line number, after_a_run, block lines) for every marked code block; the lines of a block
    that a list item indents lose the indentation of its fence."""
    i = 0
    while i < len(readme_lines):
        marker = readme_lines[i].strip()
        if fence(readme_lines[i]):
            start = i
            i += 1
            while i < len(readme_lines) and not fence(readme_lines[i]):
                i += 1
            first = readme_lines[start + 1].lstrip() + " " if start + 1 < len(readme_lines) else ""
            if first.startswith(PROGRAM_COMMAND):
                raise SystemExit(f"{name} line {start + 1}: an example of a run with no marker")
        elif marker in MARKERS:
            start = i + 1
            if start >= len(readme_lines) or not fence(readme_lines[start]):
                raise SystemExit(f"{name} line {i + 1}: the marker is not followed by a code block")
            indent = readme_lines[start][:len(readme_lines[start]) - len(readme_lines[start].lstrip())]
            end = start + 1
            while end < len(readme_lines) and not fence(readme_lines[end]):
                end += 1
            if end == len(readme_lines):
                raise SystemExit(f"{name} line {start + 1}: the code block does not end")
            block = [line[len(indent):] if line.startswith(indent) else line
                     for line in readme_lines[start + 1:end]]
            yield i + 1, MARKERS[marker], block
            i = end
        i += 1


LOG_LINE = re.compile(r"^rankwell: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d in .+?: ")
# A list that `user NAME` shows from the kept places: made when the example's run ran.
KEPT_LIST_LINE = re.compile(r"^(\s+)\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(  place )")


def same_line(expected, actual):
    """Whether two lines agree, the when and where of a run's log line aside, and the moment of
    a kept list."""
    def masked(line):
        line = LOG_LINE.sub("rankwell: <when> in <where>: ", line)
        return KEPT_LIST_LINE.sub(r"\1<when>\2", line)
    return masked(expected) == masked(actual)


def matches(expected, actual):
    """Whether the printed lines are the expected ones, where "..." stands for any lines."""
    if not expected:
        return not actual
    if expected[0] == "...":
        return any(matches(expected[1:], actual[k:]) for k in range(len(actual) + 1))
    return bool(actual) and same_line(expected[0], actual[0]) and matches(expected[1:], actual[1:])


def log_path(directory, outside, name):
    """Where a log the example names is kept: a relative name in the game directory's copy, an
    absolute one under the scratch directory beside it. None for a name that climbs out."""
    parts = name.split("/")
    if ".." in parts or not all(parts[1:] if name.startswith("/") else parts):
        return None
    if name.startswith("/"):
        return os.path.join(outside, *parts[1:])
    return os.path.join(directory, *parts)


def run(programs, directory, outside, command, last_status):
    words = shlex.split(command)
    if words == ["echo", "$?"]:
        return f"{last_status}\n", 0
    if len(words) == 2 and words[0] == "cat" and log_path(directory, outside, words[1]):
        try:
            with open(log_path(directory, outside, words[1]), encoding="utf-8") as file:
                return file.read(), 0
        except FileNotFoundError:
            return f"cat: {words[1]}: No such file or directory\n", 1
    log = None
    if len(words) >= 3 and words[-1] == "2>&1" and re.fullmatch(r">>?[^>]+", words[-2]):
        log = (log_path(directory, outside, words[-2].lstrip(">")),
               "a" if words[-2].startswith(">>") else "w")
        words = words[:-2]
    if not words or words[0] not in programs or (log and log[0] is None):
        raise SystemExit(f"cannot run the example command: {command}")
    if log is None:
        return run_at_terminal([programs[words[0]]] + words[1:], directory)
    os.makedirs(os.path.dirname(log[0]), exist_ok=True)
    with open(log[0], log[1] + "b") as file:
        done = subprocess.run([programs[words[0]]] + words[1:], cwd=directory,
                              stdin=subprocess.DEVNULL, stdout=file, stderr=subprocess.STDOUT,
                              timeout=60)
    return "", done.returncode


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


def check(document, sample, programs):
    """The failures of one document's examples."""
    name = os.path.basename(document)
    rankwell = programs["rankwell"]
    with open(document, encoding="utf-8") as file:
        lines = file.read().split("\n")
    failures = []
    count = 0
    for line_number, after_a_run, block in examples(name, lines):
        count += 1
        with tempfile.TemporaryDirectory() as scratch:
            game = os.path.join(scratch, "game")
            outside = os.path.join(scratch, "outside")
            shutil.copytree(sample, game)
            if after_a_run:
                subprocess.run([rankwell], cwd=game, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, check=True)
            status = 0
            k = 0
            while k < len(block):
                if not block[k].startswith("$ "):
                    failures.append(f"{name} line {line_number}: output with no command before it")
                    break
                command = block[k][2:]
                k += 1
                expected = []
                while k < len(block) and not block[k].startswith("$ "):
                    expected.append(block[k])
                    k += 1
                printed, status = run(programs, game, outside, command, status)
                actual = printed.split("\n")
                if actual and actual[-1] == "":
                    actual.pop()
                actual = [text[:-1] if text.endswith("\r") else text for text in actual]
                if not matches(expected, actual):
                    failures.append(f"{name} line {line_number}: `{command}` printed\n" +
                                    "".join(f"    {text}\n" for text in actual) +
                                    f"  where {name} shows\n" +
                                    "".join(f"    {text}\n" for text in expected))
    if count == 0:
        failures.append(f"{name} has no marked examples")
    return failures


def main():
    if len(sys.argv) < 5:
        raise SystemExit(__doc__)
    *documents, sample, rankwell, view = (os.path.abspath(arg) for arg in sys.argv[1:])
    programs = {"rankwell": rankwell, "rankwell-view": view}
    failures = []
    for document in documents:
        failures += check(document, sample, programs)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
