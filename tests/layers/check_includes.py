#!/usr/bin/env python3
"""Holds every source under src/ to the order of the layers.

Each layer is a library that links only the layers below it, but every source includes from the
one root src/, so a header of a layer above still compiles. This check reads each source's
includes of a layer's folder instead: a layer may include itself and the layers below it, and only
src/platform includes a system's own folder (platform/posix/, platform/windows/), neither of which
includes the other. A folder of src/ that is not in the table fails too, so that a new layer is
placed in the order when it is made.

The game's rules (src/toplist) write nothing on the console: they give the run back what they did,
and the run says it (app/run_console). So toplist may neither include platform/console.h nor name
the console in its code (a comment may), though the platform it hands to the locks below holds one.

    check_includes.py SRC_DIR     prints each breach as file:line and exits 1 on any
"""

import pathlib
import re
import sys

# Each layer with the layers it may include, itself among them.
BELOW = {
    "platform": {"platform"},
    "gamedata": {"platform", "gamedata"},
    "io": {"platform", "gamedata", "io"},
    "toplist": {"platform", "gamedata", "io", "toplist"},
    "words": {"platform", "gamedata", "io", "toplist", "words"},
    "app": {"platform", "gamedata", "io", "toplist", "words", "app"},
    "view": {"platform", "gamedata", "io", "toplist", "words", "view"},
}
SYSTEMS = ("posix", "windows")
# Headers of a layer below that a layer may not include all the same, and the word its code may
# not use, each with why.
REFUSED_INCLUDES = {"toplist": {"platform/console.h"}}
REFUSED_WORDS = {"toplist": re.compile(r"\bconsole\b", re.IGNORECASE)}
WHY_REFUSED = {"toplist": "the game's rules write no console line; the run says what they did"}
SOURCE_SUFFIXES = {".h", ".cpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def breaches_of(path, relative):
    """The breaches of one source at src/<relative>, each as a line to print."""
    parts = relative.parts
    layer = parts[0]
    system = parts[1] if layer == "platform" and len(parts) > 2 else None
    found = []
    refused_word = REFUSED_WORDS.get(layer)
    with open(path, encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            where = f"src/{relative.as_posix()}:{number}"
            match = INCLUDE.match(line)
            if not match:
                code = line.split("//", 1)[0]
                if refused_word and refused_word.search(code):
                    found.append(f"{where}: {layer} names the console; {WHY_REFUSED[layer]}")
                continue
            if match.group(1) in REFUSED_INCLUDES.get(layer, ()):
                found.append(f'{where}: {layer} includes "{match.group(1)}"; {WHY_REFUSED[layer]}')
                continue
            included = pathlib.PurePosixPath(match.group(1)).parts
            target = included[0]
            if len(included) < 2 or target not in BELOW:
                continue
            if target not in BELOW[layer]:
                found.append(f'{where}: {layer} includes "{match.group(1)}" of the layer above, {target}')
            elif target == "platform" and len(included) > 2 and included[1] in SYSTEMS:
                if system is None and layer != "platform":
                    found.append(f'{where}: {layer} includes "{match.group(1)}", which only src/platform may')
                elif system is not None and included[1] != system:
                    found.append(f'{where}: platform/{system} includes "{match.group(1)}" of another system')
    return found


def main(arguments):
    if len(arguments) != 1:
        print("usage: check_includes.py SRC_DIR", file=sys.stderr)
        return 2
    root = pathlib.Path(arguments[0])
    breaches = []
    checked = 0
    for path in sorted(root.rglob("*")):
        if not path.is_file() or path.suffix not in SOURCE_SUFFIXES:
            continue
        relative = path.relative_to(root)
        if len(relative.parts) < 2 or relative.parts[0] not in BELOW:
            breaches.append(f"src/{relative.as_posix()}: in no layer; place its folder in the table")
            continue
        checked += 1
        breaches.extend(breaches_of(path, relative))
    if checked == 0:
        breaches.append(f"{root}: no sources found")
    for breach in breaches:
        print(breach)
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
