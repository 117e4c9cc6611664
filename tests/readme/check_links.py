#!/usr/bin/env python3
"""Checks that every relative link of the given Markdown documents leads somewhere: the file
exists, and a link to a section (`page.md#section`, or `#section` on the same page) names a
heading of that page, as GitHub makes its anchors. The README is short and sends its reader to
the reference for the rest, so a section renamed on one side must not leave the other pointing
at nothing.

    check_links.py DOCUMENT...
"""
import os
import re
import sys

LINK = re.compile(r"\]\(([^)\s]+)\)")


def anchor(heading):
    """The anchor GitHub gives a heading: lower case, punctuation dropped, spaces as hyphens."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def outside_code(lines):
    """The lines of a document outside its code blocks and inline code."""
    inside = False
    for line in lines:
        if line.lstrip().startswith("```"):
            inside = not inside
            continue
        if not inside:
            yield re.sub(r"`[^`]*`", "", line)


def anchors(path):
    with open(path, encoding="utf-8") as file:
        return {anchor(line.lstrip("#")) for line in outside_code(file.read().split("\n"))
                if re.match(r"#{1,6} ", line)}


def problems(document):
    found = []
    with open(document, encoding="utf-8") as file:
        lines = file.read().split("\n")
    for line in outside_code(lines):
        for target in LINK.findall(line):
            if re.match(r"[a-z]+:", target):
                continue  # a web address or a man: page, not a file of this tree
            page, _, section = target.partition("#")
            path = os.path.normpath(os.path.join(os.path.dirname(document), page)) if page \
                else document
            if not os.path.isfile(path):
                found.append(f"{document}: a link to {target}, which is no file")
            elif section and path.endswith(".md") and section not in anchors(path):
                found.append(f"{document}: a link to {target}, a section {page or 'it'} lacks")
    return found


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    found = [problem for document in sys.argv[1:] for problem in problems(document)]
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
