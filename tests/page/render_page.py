#!/usr/bin/env python3
"""Renders rankwell-view's web page in headless Chromium, as a reader's browser shows it.

    render_page.py check RANKWELL_FIXED_CLOCK RANKWELL_VIEW SAMPLE_DIR [SCRATCH]
        The page of the sample game directory after the runs of two nights with play between,
        and a page of hostile names, each rendered (--dump-dom): the rendered table must hold
        every listed name and figure and each place's movement, with its label, as the list's
        JSON tells it, each hostile name as the text of its own cell, a hostile --title as the
        text of the heading and the document's title, and the header the week, the threshold
        and the day and time of the roll-over that the second night made. Then a screenshot of the sample's page,
        which must be a PNG of the size asked. Exits 77 (a skip) where Chromium is absent.

    render_page.py picture OUT.png RANKWELL_FIXED_CLOCK RANKWELL_VIEW SAMPLE_DIR
        The README's picture of the sample's page, made the same way.
"""
import html.parser
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77
HOSTILE_TITLE = "<i>Dragon's</i> Lair & \"Co\" <!--"
PICTURE_SIZE = (760, 680)


def chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def render(browser, page, profile, *what):
    """Runs headless Chromium on the page with a fresh profile; gives its standard output."""
    arguments = [browser, "--headless", "--disable-gpu", "--no-first-run",
                 f"--user-data-dir={profile}"]
    if os.geteuid() == 0:
        arguments.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
    arguments += list(what) + ["file://" + os.path.abspath(page)]
    # Whatever Chromium keeps of its own stays in the fresh profile, also where no HOME is set.
    env = dict(os.environ, HOME=profile, XDG_CONFIG_HOME=profile, XDG_CACHE_HOME=profile)
    done = subprocess.run(arguments, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120, env=env)
    if done.returncode != 0:
        raise SystemExit(f"chromium failed ({done.returncode}):\n{done.stderr.decode(errors='replace')}")
    return done.stdout.decode("utf-8")


class TableRows(html.parser.HTMLParser):
    """The text of each cell of the table's body, row by row, every element seen, the text of
    the page's header, its heading and the document's title, and the label of each movement."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.tags, self.labels = [], set(), []
        self.in_body = self.in_cell = self.in_header = False
        self.header = self.heading = self.title = ""
        self.in_element = None

    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
        self.in_element = tag
        if tag == "header":
            self.in_header = True
        elif tag == "tbody":
            self.in_body = True
        elif tag == "tr" and self.in_body:
            self.rows.append([])
        elif tag == "td" and self.in_body:
            self.rows[-1].append("")
            self.in_cell = True
            if "move" in (dict(attrs).get("class") or "").split():
                self.labels.append(None)
        elif tag == "span" and self.in_cell and "aria-label" in dict(attrs):
            self.labels[-1] = dict(attrs)["aria-label"]

    def handle_endtag(self, tag):
        self.in_element = None
        if tag == "header":
            self.in_header = False
        elif tag == "tbody":
            self.in_body = False
        elif tag == "td":
            self.in_cell = False

    def handle_data(self, data):
        if self.in_element == "h1":
            self.heading += data
        elif self.in_element == "title":
            self.title += data
        if self.in_cell:
            self.rows[-1][-1] += data
        elif self.in_header:
            self.header += " " + data


def rendered_rows(browser, page, profile):
    reader = TableRows()
    reader.feed(render(browser, page, profile, "--dump-dom"))
    reader.close()
    return reader


def run(program, directory, *arguments, env=None):
    done = subprocess.run([program, *arguments], cwd=directory, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                          env=dict(os.environ, **(env or {})))
    if done.returncode != 0:
        raise SystemExit(f"{program} {' '.join(arguments)} failed ({done.returncode}):\n"
                         f"{done.stderr.decode(errors='replace')}")
    return done.stdout


NIGHTS = ("2026-03-14T00:05:00", "2026-03-15T00:05:00")
# Between the nights the game is played: (record, asked, answered) added to the current day, so
# that the second night's list moves (the last listed climbs, another user enters at the top), as
# the bulletin's golden file has it too.
PLAYS = ((16, 40, 40), (5, 30, 29))
USER_RECORD, DAY_ASKED, DAY_ANSWERED = 485, 285, 299


def play(game, plays):
    path = os.path.join(game, "Quizet.usr")
    with open(path, "rb") as users:
        data = bytearray(users.read())
    for record, asked, answered in plays:
        for field, count in ((DAY_ASKED, asked), (DAY_ANSWERED, answered)):
            at = record * USER_RECORD + field + 2 * 6  # the current day, the 7th
            value = min(struct.unpack_from("<H", data, at)[0] + count, 0xFFFF)
            struct.pack_into("<H", data, at, value)
    with open(path, "wb") as users:
        users.write(data)


def sample_after_two_nights(scratch, sample, rankwell):
    """The sample after the night's run of two nights, on the fixed clock, with play between."""
    game = os.path.join(scratch, "game")
    shutil.copytree(sample, game)
    for night, moment in enumerate(NIGHTS):
        if night > 0:
            play(game, PLAYS)
        run(rankwell, game, env={"RANKWELL_TEST_NOW": moment})
    return game


def weekly_entry(name, asked, answered):
    """One entry of WEEKLY.DAT: counted name of capacity 30, asked, answered, zeros to 239 bytes."""
    entry = bytes([len(name)]) + name.ljust(30, b"\0") + struct.pack("<II", asked, answered)
    return entry.ljust(239, b"\0")


def shown_name(pc_name):
    """A name as the page must show it: code page 437, control characters as U+FFFD."""
    return "".join("\ufffd" if ord(c) < 0x20 or c == "\x7f" else c for c in pc_name.decode("cp437"))


def hostile_names():
    names = [b"<script>alert(1)</script>", b"</td></tr></table><p>x", b"<!-- a",
             b"&amp; &lt; &#0; &", b"\" style=\"x\" onclick='y'", b"\x1b[2J\r\n\t\x7f\0"]
    names.append(bytes(range(0x00, 0x1e)))
    names += [bytes(range(first, min(first + 30, 0x100))) for first in range(0x80, 0x100, 30)]
    return names


def shown_move(entry):
    """The movement's cell as the page must show it, and its words for a reader without colour."""
    place, previous = entry["place"], entry["previous_place"]
    if entry["movement"] == "new":
        return "new", None
    if entry["movement"] == "same":
        return "=", "the same place as before"
    if entry["movement"] == "up":
        return f"\u25b2{previous - place}", f"up {previous - place}, from place {previous}"
    return f"\u25bc{place - previous}", f"down {place - previous}, from place {previous}"


def check_sample(browser, scratch, rankwell, view, sample):
    game = sample_after_two_nights(scratch, sample, rankwell)
    listed = json.loads(run(view, game, "--format", "json"))
    page = os.path.join(scratch, "sample.html")
    run(view, game, "--format", "html", "--output", page)
    reader = rendered_rows(browser, page, os.path.join(scratch, "profile-sample"))
    failures = []
    if not listed or any("movement" not in entry for entry in listed):
        failures.append(f"the sample's second night shows no movement: {listed}")
        return page, failures
    expected = [[str(entry["place"]), shown_move(entry)[0], entry["name"], str(entry["answered"]),
                 str(entry["asked"]), f"{entry['share']:.1f}%"] for entry in listed]
    if reader.rows != expected:
        failures.append(f"rendered rows {reader.rows}\n  where the list holds {expected}")
    labels = [shown_move(entry)[1] for entry in listed]
    if reader.labels != labels:
        failures.append(f"the movement's labels are {reader.labels}, not {labels}")
    moves = {entry["movement"] for entry in listed}
    if not {"up", "down", "new"} <= moves:
        failures.append(f"the sample's second night moves only {moves}")
    # The second night's run rolled the week: the page says when, which seven days the list
    # covers and what the sample's settings ask of a player.
    header = " ".join(reader.header.split())
    if header != ("The Quizet Zandor Top list of the week The seven days from Sunday 2026-03-08 "
                  "to Saturday 2026-03-14. To be listed: more than 25 questions answered. "
                  "Last roll-over: Sunday 2026-03-15, 00:05:00"):
        failures.append(f"the rendered header says {header!r}")
    return page, failures


def check_hostile(browser, scratch, view):
    game = os.path.join(scratch, "hostile")
    os.mkdir(game)
    names = hostile_names()
    with open(os.path.join(game, "WEEKLY.DAT"), "wb") as weekly:
        for name in names:
            weekly.write(weekly_entry(name, 50, 40))
    page = os.path.join(scratch, "hostile.html")
    run(view, game, "--format", "html", "--output", page, "--title", HOSTILE_TITLE)
    reader = rendered_rows(browser, page, os.path.join(scratch, "profile-hostile"))
    failures = []
    # The operator's title is text too, in the heading and the document's title.
    if (reader.heading, reader.title) != (HOSTILE_TITLE, HOSTILE_TITLE + ": Top list of the week"):
        failures.append(f"the title rendered as {reader.heading!r} and {reader.title!r}")
    if len(reader.rows) != len(names):
        failures.append(f"{len(reader.rows)} rendered rows for {len(names)} names")
    for place, (name, row) in enumerate(zip(names, reader.rows), start=1):
        if row[:2] != [str(place), shown_name(name)]:
            failures.append(f"name {name!r} rendered as {row[:2]!r}")
    for tag in ("script", "img", "iframe", "object", "a", "link"):
        if tag in reader.tags:
            failures.append(f"the rendered page has a <{tag}> element")
    return failures


def png_size(path):
    with open(path, "rb") as picture:
        head = picture.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def screenshot(browser, page, out, profile):
    render(browser, page, profile, "--hide-scrollbars",
           f"--window-size={PICTURE_SIZE[0]},{PICTURE_SIZE[1]}", f"--screenshot={os.path.abspath(out)}")
    size = png_size(out)
    if size != PICTURE_SIZE:
        raise SystemExit(f"the screenshot {out} is {size}, not a PNG of {PICTURE_SIZE}")


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in ("check", "picture"):
        raise SystemExit(__doc__)
    browser = chromium()
    if browser is None:
        print("SKIP: Chromium is not installed (Debian: apt-get install chromium), so the page "
              "is not rendered")
        return SKIP
    with tempfile.TemporaryDirectory() as scratch:
        if sys.argv[1] == "picture":
            out, rankwell, view, sample = (os.path.abspath(arg) for arg in sys.argv[2:6])
            page, failures = check_sample(browser, scratch, rankwell, view, sample)
            if failures:
                raise SystemExit("\n".join(failures))
            screenshot(browser, page, out, os.path.join(scratch, "profile-picture"))
            return 0
        rankwell, view, sample = (os.path.abspath(arg) for arg in sys.argv[2:5])
        page, failures = check_sample(browser, scratch, rankwell, view, sample)
        failures += check_hostile(browser, scratch, view)
        screenshot(browser, page, os.path.join(scratch, "sample.png"),
                   os.path.join(scratch, "profile-picture"))
    for failure in failures:
        print(failure)
    if not failures:
        print("the rendered page holds every listed name, figure and movement, and every hostile "
              "name and title as text")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
