#!/usr/bin/env python3
"""Shows that check_links.py rejects a link to no file or to a section its page lacks.

Each case is a small tree of documents in a scratch directory; the first is the one checked.

    check_links_test.py
"""
import os
import subprocess
import sys
import tempfile

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_links.py")

REFERENCE = "# The reference\n\n## On FAT, exFAT and shares\n\n## Running as root\n"

# (name, {file name: text}, expected exit status, text the checker's output must contain)
CASES = [
    ("a page and its section pass",
     {"README.md": "[FAT](docs/ref.md#on-fat-exfat-and-shares), [root](docs/ref.md#running-as-root)",
      "docs/ref.md": REFERENCE}, 0, ""),
    ("a link back up and to a section of its own page pass",
     {"docs/ref.md": REFERENCE + "[up](../README.md) [here](#running-as-root)",
      "README.md": "# Rankwell\n"}, 0, ""),
    ("a page that is not there fails",
     {"README.md": "[gone](docs/gone.md)", "docs/ref.md": REFERENCE}, 1, "docs/gone.md, which is no file"),
    ("a section the page lacks fails",
     {"README.md": "[windows](docs/ref.md#on-windows)", "docs/ref.md": REFERENCE}, 1,
     "docs/ref.md#on-windows, a section docs/ref.md lacks"),
    ("a section of its own page that is not there fails",
     {"README.md": "# Rankwell\n[there](#the-locks)"}, 1, "#the-locks"),
    ("a heading inside a code block is no section",
     {"README.md": "```\n# The locks\n```\n[there](#the-locks)"}, 1, "#the-locks"),
    ("links in code and web addresses are left alone",
     {"README.md": "`[x](nowhere.md)`\n```\n[y](nowhere.md)\n```\n[web](https://example.org/a#b)"},
     0, ""),
]


def main():
    failures = []
    for name, files, status, shown in CASES:
        with tempfile.TemporaryDirectory() as scratch:
            for file_name, text in files.items():
                path = os.path.join(scratch, file_name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as file:
                    file.write(text)
            first = next(iter(files))
            done = subprocess.run([sys.executable, CHECKER, first], cwd=scratch,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
            output = done.stdout.decode("utf-8")
            if done.returncode != status or shown not in output:
                failures.append(f"{name}: status {done.returncode} (expected {status}), "
                                f"output:\n{output}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
