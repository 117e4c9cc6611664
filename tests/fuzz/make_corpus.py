#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets (see rankwell_fuzz.cpp for their layout) to
tests/fuzz/corpus: a complete run and the cases next to it that matter, for the fuzzer to start
from; and the viewer's (rankwell_view_fuzz.cpp) to tests/fuzz/view_corpus: a directory after two
nights, with names that hold markup and escapes, in every form."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
NAMES = ["Quizet.Cfg", "quizet.cfg", "QUIZET.CFG", "Quizet.usr", "QUIZET.USR", "quizet.usr",
         "WEEKLY.DAT", "weekly.dat", "Quizet.DAT", "quizet.dat", "Main.tmp", "MAIN.TMP",
         "Main.Tmp", "RANKWELL.TMP", "other.bin"]
ARGUMENTS = ["", "AGAIN", "again", "AGAIN2", "-AGAIN", '"AGAIN"', "x"]
ERRORS = ["EIO", "ENOSPC", "EACCES", "EROFS", "EMFILE", "EPERM", "EDQUOT", "EFBIG", "EISDIR",
          "EINVAL"]


def settings(min_questions):
    record = bytearray(236)
    record[2] = 1
    struct.pack_into("<H", record, 36, min_questions)
    return bytes(record)


def user(name, asked, answered):
    record = bytearray((i * 31 + 5) & 0xFF for i in range(485))
    record[0] = len(name)
    record[1:1 + len(name)] = name.encode()
    for day in range(7):
        struct.pack_into("<H", record, 285 + 2 * day, asked[day])
        struct.pack_into("<H", record, 299 + 2 * day, answered[day])
    return bytes(record)


def categories(name):
    record = bytearray(910)
    record[0] = len(name)
    record[1:1 + len(name)] = name.encode()
    for i in range(806, 910):
        record[i] = i % 7
    return bytes(record)


def header(privileged=True, argument=None, fault=None, break_at=None, pauses=2, umask=0o22):
    choice = 0 if argument is None else ARGUMENTS.index(argument) + 1
    flags = (1 if privileged else 0) | (choice << 1)
    flags |= 0x10 if fault else 0
    flags |= 0x20 if break_at else 0
    out = bytes([flags, umask])
    if fault:
        at, error, kind = fault
        out += struct.pack("<HBB", at - 1, ERRORS.index(error), kind)
    if break_at:
        out += struct.pack("<H", break_at - 1)
    return out + bytes([pauses - 1])


def file(name, content, mode=0):
    return bytes([NAMES.index(name), 3, mode, 0]) + struct.pack("<H", len(content)) + content


def repeated(name, pattern, count, mode=0):
    if count < 256:
        return (bytes([NAMES.index(name), 3, mode, 2, count]) + struct.pack("<H", len(pattern)) +
                pattern)
    return (bytes([NAMES.index(name), 3, mode, 3]) + struct.pack("<HH", count, len(pattern)) +
            pattern)


def directory(name):
    return bytes([NAMES.index(name), 0, 0])


def linked(name, content):
    return bytes([NAMES.index(name), 2, 0, 0]) + struct.pack("<H", len(content)) + content


USERS = (user("Ann", [9] * 7, [8] * 7) + user("*", [9] * 7, [9] * 7) +
         user("Bob", [0] * 7, [5] * 7) + user("Cy", [3] * 7, [1] * 7) +
         user("A name longer than thirty characters", [7] * 7, [7] * 7))
OLD_LIST = bytes([3]) + b"Old" + bytes(235)

SEEDS = {
    "complete": header() + file("Quizet.Cfg", settings(20)) + file("Quizet.usr", USERS) +
    file("WEEKLY.DAT", OLD_LIST) + file("Quizet.DAT", categories("Films")),
    "again": header(argument="again") + file("quizet.usr", USERS) + file("weekly.dat", OLD_LIST),
    "no-users": header() + file("WEEKLY.DAT", OLD_LIST) + file("Quizet.usr", b""),
    "held-lock": header(pauses=3) + file("Quizet.usr", USERS) + file("Main.tmp", b""),
    "lock-is-a-directory": header() + file("Quizet.usr", USERS) + directory("MAIN.TMP"),
    "short-settings": header() + file("Quizet.Cfg", settings(20)[:100]) + file("Quizet.usr", USERS),
    "short-categories": header() + file("Quizet.DAT", categories("X")[:500]) +
    file("Quizet.usr", USERS),
    "partial-tail": header() + file("Quizet.usr", USERS + b"tail"),
    "full-list": header() + repeated("Quizet.usr", user("Many", [40] * 7, [39] * 7), 8200),
    "links-and-leftovers": header() + file("Quizet.usr", USERS) + linked("WEEKLY.DAT", OLD_LIST) +
    file("Quizet.DAT", b"") + file("RANKWELL.TMP", b"\xee" * 100),
    "fault-while-listing": header(fault=(60, "ENOSPC", 1)) + file("Quizet.usr", USERS * 3),
    "break-early": header(break_at=12) + file("Quizet.usr", USERS),
    "two-blocks": header() + repeated("Quizet.usr", user("Some", [9] * 7, [5] * 7), 10) +
    repeated("QUIZET.USR", USERS, 250),
    "read-only-list": header(privileged=False) + file("Quizet.usr", USERS) +
    file("WEEKLY.DAT", OLD_LIST, mode=1),
    "read-only-users": header(privileged=False, argument="AGAIN") + file("Quizet.usr", USERS, 1),
    "categories-directory": header() + file("Quizet.usr", USERS) + directory("Quizet.DAT"),
}

os.makedirs(os.path.join(HERE, "corpus"), exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(HERE, "corpus", name), "wb") as out:
        out.write(data)

# The viewer's target (rankwell_view_fuzz.cpp): its own layout and names, and seeds of its own in
# tests/fuzz/view_corpus.
VIEW_NAMES = ["Quizet.Cfg", "QUIZET.CFG", "Quizet.usr", "quizet.usr", "WEEKLY.DAT", "weekly.dat",
              "Quizet.DAT", "Main.tmp", "RANKWELL.PLC", "rankwell.plc", "RANKWELL.DAY",
              "RANKWELL.WIT", "RANKWELL.JNL", "RANKWELL.TMP", "other.bin"]
VIEW_COMMANDS = ["list", "csv", "json", "html", "ans", "check", "check-json", "user"]


def view_header(command, top=None, name=b"", checks_right=False):
    flags = VIEW_COMMANDS.index(command) | (0x10 if top else 0) | (0x20 if checks_right else 0)
    out = bytes([flags])
    if top:
        out += bytes([top - 1])
    if command == "user":
        out += bytes([len(name)]) + name
    return out


def view_file(name, content):
    return bytes([VIEW_NAMES.index(name), 3, 0]) + struct.pack("<H", len(content)) + content


def entry(name, asked, answered):
    record = bytearray(239)
    record[0] = len(name)
    record[1:1 + len(name)] = name
    struct.pack_into("<II", record, 31, asked, answered)
    return bytes(record)


def moment(year, month, day, hour, minute, second):
    return struct.pack("<HBBBBB", year, month, day, hour, minute, second)


def places(lists):
    out = b"RWPL" + struct.pack("<HH", 1, len(lists))
    for made, check, follows, roll, kept in lists:
        out += made + struct.pack("<IBQH", check, follows, roll, len(kept))
        for record, name in kept:
            field = bytearray(31)
            field[0] = len(name)
            field[1:1 + len(name)] = name
            out += struct.pack("<Q", record) + bytes(field)
    return out + struct.pack("<I", zlib.crc32(out))


def roll_record(sequence, moments):
    out = b"RWDY" + struct.pack("<HHQ", 1, len(moments), sequence)
    for made in moments:
        out += made + b"\0"
    return out + struct.pack("<I", zlib.crc32(out))


LIST = entry(b"Ann", 63, 56) + entry(b"Cy\x1b[2J", 21, 7) + entry(b"<b>Bob</b>", 35, 0)
BEFORE = entry(b"Cy\x1b[2J", 21, 20) + entry(b"Ann", 63, 56)
NIGHT = moment(2026, 3, 14, 0, 5, 0)
EVENING = moment(2026, 3, 13, 0, 5, 0)
KEPT = places([(NIGHT, zlib.crc32(LIST), 1, 9, [(0, b"Ann"), (3, b"Cy\x1b[2J"), (2, b"<b>Bob</b>")]),
               (EVENING, zlib.crc32(BEFORE), 0, 8, [(3, b"Cy\x1b[2J"), (0, b"Ann")])])
DAY = roll_record(9, [NIGHT, EVENING])
DIRECTORY = (view_file("Quizet.Cfg", settings(20)) + view_file("Quizet.usr", USERS) +
             view_file("WEEKLY.DAT", LIST) + view_file("RANKWELL.PLC", KEPT) +
             view_file("RANKWELL.DAY", DAY))

VIEW_SEEDS = {command: view_header(command, name=b"ann") + DIRECTORY for command in VIEW_COMMANDS}
VIEW_SEEDS["ans-top"] = view_header("ans", top=2, checks_right=True) + DIRECTORY
VIEW_SEEDS["damaged-list"] = view_header("json") + view_file("WEEKLY.DAT", LIST + b"cut")

os.makedirs(os.path.join(HERE, "view_corpus"), exist_ok=True)
for name, data in VIEW_SEEDS.items():
    with open(os.path.join(HERE, "view_corpus", name), "wb") as out:
        out.write(data)
