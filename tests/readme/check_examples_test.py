#!/usr/bin/env python3
"""Shows that check_examples.py rejects a document whose examples are not what the programs print.

Each case is a small README (or a README and a second document) run through the checker with the
real programs and the sample.

    check_examples_test.py SAMPLE_DIR RANKWELL RANKWELL_VIEW
"""
import os
import subprocess
import sys
import tempfile

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_examples.py")

RUN_LINES = """Rankwell - For use with The Quizet Zandor

Users included will answer more than or equal to 25 questions
Loading Main Data...Done!
9 users will be included in todays weekly toplist
Sorting data...Done!
Writing data to file..Done!"""

DATED_LINE = ("rankwell: 2026-03-15 00:05:00 in /srv/quizet: 9 users listed; the windows of all "
              "40 users moved on by one day.")
TRUE_RUN = f"<!-- example: sample -->\n```\n$ rankwell\n{RUN_LINES}\n```\n"

# (name, README text or {file name: text} of the documents checked in this order, expected exit
# status, text the checker's output must contain)
CASES = [
    ("a true run passes",
     f"<!-- example: sample -->\n```\n$ rankwell\n{RUN_LINES}\n$ echo $?\n0\n```\n", 0, ""),
    ("a wrong count fails and shows both",
     "<!-- example: sample -->\n```\n$ rankwell\n" + RUN_LINES.replace("9 users", "12 users") +
     "\n```\n", 1, "12 users will be included"),
    ("a wrong exit status fails",
     f"<!-- example: sample -->\n```\n$ rankwell\n...\n$ echo $?\n1\n```\n", 1, "`echo $?` printed"),
    ("a line too many fails",
     f"<!-- example: sample -->\n```\n$ rankwell\n{RUN_LINES}\nDone.\n```\n", 1, "Done."),
    ("an elision stands for the lines left out",
     "<!-- example: sample -->\n```\n$ rankwell\nRankwell - For use with The Quizet Zandor\n...\n"
     "Writing data to file..Done!\n```\n", 0, ""),
    ("an elision does not excuse a wrong line",
     "<!-- example: sample -->\n```\n$ rankwell\n...\nWriting data to file..Failed!\n```\n", 1,
     "Failed!"),
    ("the list after a run",
     "<!-- example: sample after a run -->\n```\n$ rankwell-view --top 1\n"
     "Place  Name             Answered  Asked  Share\n"
     "    1  Dirk Quizmaster        28     33  84.8%\n```\n", 0, ""),
    ("a fresh copy has no list",
     "<!-- example: sample -->\n```\n$ rankwell-view --top 1\n"
     "Place  Name             Answered  Asked  Share\n"
     "    1  Dirk Quizmaster        28     33  84.8%\n```\n", 1, "there is no WEEKLY.DAT"),
    ("commands of one block run in one directory",
     "<!-- example: sample -->\n```\n$ rankwell AGAIN\n...\n$ rankwell-view --top 1\n"
     "Place  Name             Answered  Asked  Share\n"
     "    1  Dirk Quizmaster        28     33  84.8%\n```\n", 0, ""),
    ("an unmarked example of a run fails",
     f"```\n$ rankwell\n{RUN_LINES}\n```\n", 1, "no marker"),
    ("a README without examples fails", "# Nothing to run\n", 1, "no marked examples"),
    ("a run into a log shows nothing, and the log its lines and the dated line",
     "<!-- example: sample -->\n```\n$ rankwell >>night.log 2>&1\n$ echo $?\n0\n$ cat night.log\n"
     f"{RUN_LINES}\nrankwell: 2026-03-15 00:05:00 in /srv/quizet: 9 users listed; the windows "
     "of all 40 users moved on by one day.\n```\n", 0, ""),
    ("the dated line at a terminal fails",
     "<!-- example: sample -->\n```\n$ rankwell\n"
     f"{RUN_LINES}\nrankwell: 2026-03-15 00:05:00 in /srv/quizet: 9 users listed; the windows "
     "of all 40 users moved on by one day.\n```\n", 1, "where README.md shows"),
    ("a wrong count in the dated line fails",
     "<!-- example: sample -->\n```\n$ rankwell >night.log 2>&1\n$ cat night.log\n...\n"
     "rankwell: 2026-03-15 00:05:00 in /srv/quizet: 8 users listed; the windows "
     "of all 40 users moved on by one day.\n```\n", 1, "8 users listed"),
    ("a command of another program fails",
     "<!-- example: sample -->\n```\n$ rm -rf Quizet.usr\n```\n", 1, "cannot run"),
    ("a log outside the game directory holds the night's lines",
     "<!-- example: sample -->\n```\n$ rankwell >>/var/log/rankwell/night.log 2>&1\n"
     f"$ cat /var/log/rankwell/night.log\n{RUN_LINES}\n{DATED_LINE}\n```\n", 0, ""),
    ("a log outside the game directory is not in it",
     "<!-- example: sample -->\n```\n$ rankwell >>/var/log/rankwell/night.log 2>&1\n"
     f"$ cat night.log\n{RUN_LINES}\n{DATED_LINE}\n```\n", 1, "No such file"),
    ("a log name that climbs out of its directory fails",
     "<!-- example: sample -->\n```\n$ rankwell >>../night.log 2>&1\n```\n", 1, "cannot run"),
    ("the second document is compared too, and named",
     {"README.md": TRUE_RUN, "operators.md": "# Reference\n\n" +
      TRUE_RUN.replace("9 users", "12 users")}, 1, "operators.md line 3: `rankwell` printed"),
    ("a second document without examples fails",
     {"README.md": TRUE_RUN, "operators.md": "# Reference\n"}, 1,
     "operators.md has no marked examples"),
    ("two true documents pass", {"README.md": TRUE_RUN, "operators.md": TRUE_RUN}, 0, ""),
]


def main():
    sample, rankwell, view = sys.argv[1:4]
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        for name, texts, status, shown in CASES:
            if isinstance(texts, str):
                texts = {"README.md": texts}
            documents = []
            for file_name, text in texts.items():
                documents.append(os.path.join(scratch, file_name))
                with open(documents[-1], "w", encoding="utf-8") as file:
                    file.write(text)
            done = subprocess.run([sys.executable, CHECKER, *documents, sample, rankwell, view],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
            output = done.stdout.decode("utf-8")
            if done.returncode != status or shown not in output:
                failures.append(f"{name}: status {done.returncode} (expected {status}), "
                                f"output:\n{output}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
