#!/usr/bin/env python3
"""Runs generated game directories through the native rankwell and through rankwell.exe under
Wine, and fails unless both agree on the exit status, the console lines (line ends aside) and
every byte of every file left in the directory. The Windows console must end every line in
CR LF.

Each case is made twice, once per program, from the same description, in a directory whose path
is not ASCII. Cases cover ordinary directories drawn at random (with a fixed seed), missing,
empty and short files, read-only files and directories (run as an unprivileged user, with a Wine
prefix of that user's own), a directory where a file belongs, several spellings of one name, the
game's lock held while the run starts (in several spellings, and with a second run started
meanwhile, which must wait for the first), AGAIN in its spellings, and more qualifying users than
the list holds. Before any run, the comparison is shown each kind of difference it must find.
Then the viewer publishes one directory's list as a web page and as a bulletin with --output,
replacing a file outside the game directory: both sides must put the same bytes in place.

Needs root for the unprivileged cases (setpriv); without root they are left out.
"""

import argparse
import concurrent.futures
import itertools
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

NOBODY = 65534
USER_SIZE = 485
SETTINGS_SIZE = 236
CATEGORY_SIZE = 910
DIRECTORY = object()  # stands for a directory in a description of files


# --- records, written out from the game's layouts --------------------------------------------

def plain_random_bytes(rng, count):
    return bytes(rng.randrange(256) for _ in range(count))


def drawn_random_bytes(rng, count):
    """The bytes that plain_random_bytes draws, from the generator's bits directly: randrange(256)
    takes 9 bits and draws again above 255. The user files of the cases are millions of bytes,
    and randrange's own cost per call was most of the time it took to make them."""
    draw = rng.getrandbits
    drawn = bytearray()
    while len(drawn) < count:
        value = draw(9)
        if value < 256:
            drawn.append(value)
    return bytes(drawn)


def _draws_as_randrange():
    plain, drawn = random.Random(7), random.Random(7)
    return (plain_random_bytes(plain, 4096) == drawn_random_bytes(drawn, 4096)
            and plain.random() == drawn.random())


# The same cases from the same seed whichever is used: the direct one only where this Python's
# randrange draws as it expects.
random_bytes = drawn_random_bytes if _draws_as_randrange() else plain_random_bytes


def settings_record(min_questions, rng):
    record = bytearray(random_bytes(rng, SETTINGS_SIZE))
    struct.pack_into("<H", record, 36, min_questions)
    return bytes(record)


def user_record(name, asked, answered, rng):
    record = bytearray(random_bytes(rng, USER_SIZE))
    record[0] = len(name)
    record[1:1 + len(name)] = name
    struct.pack_into("<7H", record, 285, *asked)
    struct.pack_into("<7H", record, 299, *answered)
    return bytes(record)


def random_name(rng):
    if rng.random() < 0.05:
        return b"*"
    length = rng.choice([0, 1, 5, 12, 30, 31, 40, 255])
    # Mostly letters, now and then any byte of the PC's character set.
    return bytes(rng.randrange(256) if rng.random() < 0.2 else rng.randrange(65, 91)
                 for _ in range(length))


def random_user(rng, heavy=False):
    answered = [rng.randrange(0, 40 if heavy else 12) for _ in range(7)]
    asked = [a + rng.randrange(0, 10) for a in answered]
    if rng.random() < 0.05:
        asked = [rng.randrange(0, 65536) for _ in range(7)]
        answered = [rng.randrange(0, 65536) for _ in range(7)]
    return user_record(random_name(rng), asked, answered, rng)


def user_file(rng, count, heavy=False):
    return b"".join(random_user(rng, heavy) for _ in range(count))


def category_file(rng):
    return random_bytes(rng, CATEGORY_SIZE)


# --- the cases --------------------------------------------------------------------------------

class Case:
    def __init__(self, name, files, arguments=(), modes=None, nobody=False, held_lock=None,
                 second_run=False, expect=None):
        self.name = name
        self.files = files            # name -> bytes or DIRECTORY
        self.arguments = list(arguments)
        self.modes = modes or {}      # name (or "." for the directory) -> permission bits
        self.nobody = nobody          # run as the unprivileged user
        self.held_lock = held_lock    # (name, bytes): the game's lock, until the run has started
        self.second_run = second_run  # another run started in the directory while the first waits
        self.expect = expect          # the exit status, where the case is about it


def ordinary(rng, index):
    files = {}
    roll = rng.random()
    if roll < 0.7:
        files["Quizet.Cfg"] = settings_record(rng.choice([0, 5, 20, 30, 60, 400]), rng)
    elif roll < 0.8:
        files["Quizet.Cfg"] = b""
    elif roll < 0.9:
        files["Quizet.Cfg"] = settings_record(10, rng)[:rng.randrange(1, SETTINGS_SIZE)]
    files["Quizet.usr"] = user_file(rng, rng.choice([1, 2, 3, 10, 50, 200]))
    if rng.random() < 0.1:
        files["Quizet.usr"] += bytes(rng.randrange(1, USER_SIZE))  # a record cut short
    roll = rng.random()
    if roll < 0.5:
        files["Quizet.DAT"] = category_file(rng)
    elif roll < 0.6:
        files["Quizet.DAT"] = b""
    elif roll < 0.7:
        files["Quizet.DAT"] = category_file(rng)[:rng.randrange(1, CATEGORY_SIZE)]
    if rng.random() < 0.4:
        files["WEEKLY.DAT"] = random_bytes(rng, 239 * rng.randrange(0, 4))
    if rng.random() < 0.1:
        files["RANKWELL.TMP"] = b"left by a killed run"
    arguments = rng.choice([[], [], [], ["AGAIN"], ["again"], ["Again"], ["AGAIN2"], ["x", "AGAIN"]])
    return Case(f"ordinary-{index}", files, arguments)


def fixed_cases(rng):
    cases = []
    base = lambda: {"Quizet.Cfg": settings_record(10, rng), "Quizet.usr": user_file(rng, 20),
                    "Quizet.DAT": category_file(rng)}

    # Missing, empty and short files.
    cases.append(Case("no-files", {}, expect=0))
    cases.append(Case("empty-user-file", {"Quizet.usr": b""}, expect=0))
    for cut in (1, 100, USER_SIZE - 1, USER_SIZE + 7):
        files = base()
        files["Quizet.usr"] = files["Quizet.usr"][:cut]
        cases.append(Case(f"short-user-file-{cut}", files))
    for cut in (1, 35, 37, SETTINGS_SIZE - 1):
        files = base()
        files["Quizet.Cfg"] = files["Quizet.Cfg"][:cut]
        cases.append(Case(f"short-settings-{cut}", files))
    for cut in (1, CATEGORY_SIZE - 1, CATEGORY_SIZE + 1):
        files = base()
        files["Quizet.DAT"] = (files["Quizet.DAT"] * 2)[:cut]
        cases.append(Case(f"short-categories-{cut}", files))
    files = base()
    del files["Quizet.DAT"]
    del files["Quizet.Cfg"]
    cases.append(Case("only-users", files, expect=0))

    # A directory where a file belongs.
    # A directory counts as no settings and no user file; anywhere else it is refused.
    for name, expect in (("Quizet.usr", 0), ("Quizet.Cfg", 0), ("Quizet.DAT", 5),
                         ("WEEKLY.DAT", 5), ("Main.Tmp", 5), ("RANKWELL.TMP", 5)):
        files = base()
        if name == "Main.Tmp":
            del files["Quizet.DAT"]
        files[name] = DIRECTORY
        cases.append(Case(f"directory-as-{name}", files, expect=expect))

    # Several spellings of one name: the exact one wins, else the first in byte order.
    for spellings in (("Quizet.usr", "QUIZET.USR", "quizet.usr"), ("QUIZET.USR", "quizet.usr"),
                      ("quizet.USR", "Quizet.USr")):
        files = base()
        del files["Quizet.usr"]
        for spelling in spellings:
            files[spelling] = user_file(rng, rng.randrange(1, 30), heavy=True)
        cases.append(Case("spellings-" + "-".join(spellings), files, expect=0))
    for spellings in (("weekly.dat", "Weekly.Dat"), ("WEEKLY.DAT", "weekly.dat")):
        files = base()
        for spelling in spellings:
            files[spelling] = spelling.encode() * 239
        cases.append(Case("spellings-" + "-".join(spellings), files, expect=0))
    files = base()
    files["quizet.cfg"] = settings_record(0, rng)
    files["QUIZET.DAT"] = b""
    cases.append(Case("spellings-settings-and-categories", files, expect=0))
    files = {"QUIZET.CFG": settings_record(3, rng), "QUIZET.USR": user_file(rng, 40, heavy=True),
             "quizet.dat": category_file(rng), "weekly.dat": b"old list"}
    cases.append(Case("spellings-none-exact", files, expect=0))

    # Entries that are none of the game's, though close: they are left alone, whatever their names.
    files = base()
    for stray in ("Quizet.usr.bak", "Quizet.us", "WEEKLY.DA", "Main.Tmp.old", "Spieler-\u00fc.txt",
                  os.fsdecode(b"\xff\xfe.DAT")):
        files[stray] = stray.encode("utf-8", "surrogateescape")
    files["RANKWELL"] = DIRECTORY
    cases.append(Case("stray-names", files, expect=0))

    # Read-only files and directories, as a user whom the permission bits bind.
    for name, expect in (("Quizet.usr", 5), ("WEEKLY.DAT", 5), ("Quizet.DAT", 5),
                         ("Quizet.Cfg", 5), (".", 5)):
        files = base()
        files["WEEKLY.DAT"] = b"last week" * 239
        if name == ".":
            files["Quizet.DAT"] = b""  # the lock, the category file and the list are all refused
        cases.append(Case(f"read-only-{name}", files, modes={name: 0o555 if name == "." else 0o444},
                          nobody=True, expect=expect))
    for arguments in ([], ["AGAIN"]):
        files = base()
        cases.append(Case(f"unprivileged-writable-{len(arguments)}", files, arguments,
                          nobody=True, expect=0))

    # The game's lock held when the run starts, in any spelling and with any content, and given
    # up once the run waits; and a second run started meanwhile, which waits for the first to end.
    for lock, arguments, second_run in ((("Main.Tmp", b""), [], False),
                                        (("Main.Tmp", b""), ["AGAIN"], False),
                                        (("MAIN.TMP", b"held by the game"), [], False),
                                        (("main.tmp", b""), ["again"], False),
                                        (("Main.Tmp", b""), [], True),
                                        (("Main.Tmp", b""), ["AGAIN"], True)):
        files = base()
        if lock[0] == "Main.Tmp":
            del files["Quizet.DAT"]  # made under the lock, where the others read it under it
        runs = "two-runs" if second_run else "one-run"
        cases.append(Case(f"held-lock-{lock[0]}-{runs}-{'_'.join(arguments)}", files, arguments,
                          held_lock=lock, second_run=second_run, expect=0))

    # The arguments that touch no file.
    for name, arguments in (("help", ["--help"]), ("h", ["-h"]), ("slash-question", ["/?"]),
                            ("version", ["--version"])):
        cases.append(Case(f"touching-nothing-{name}", base(), arguments, expect=0))

    # AGAIN in its spellings, and the arguments that do not keep the windows.
    for arguments in (["AGAIN"], ["agAIN"], ["AGAIN", "x"], ["AGAIN2"], ["-AGAIN"], ["x", "AGAIN"],
                      [""]):
        cases.append(Case("arguments-" + "_".join(arguments), base(), arguments, expect=0))

    # A listed user with nothing asked, who ranks above every share.
    for others in (0, 1, 3):
        files = base()
        files["Quizet.Cfg"] = settings_record(5, rng)
        users = [user_record(b"Nobody asked", [0] * 7, [2] * 7, rng)]
        users += [user_record(b"U%d" % i, [9] * 7, [3] * 7, rng) for i in range(others)]
        rng.shuffle(users)
        files["Quizet.usr"] = b"".join(users)
        cases.append(Case(f"nothing-asked-among-{others + 1}", files, rng.choice([[], ["AGAIN"]]),
                          expect=0))

    # Names beyond ASCII, found by the viewer in either case.
    files = base()
    files["Quizet.Cfg"] = settings_record(5, rng)
    files["Quizet.usr"] = b"".join(
        user_record(name, [9] * 7, [answered] * 7, rng)
        for name, answered in ((b"J\x81rgen K\x94nig", 3), (b"J\x9argen K\x99nig", 4),
                               (b"j\x81rgen k\x94nig  ", 1), (b"Ann", 2)))
    cases.append(Case("names-beyond-ascii", files, expect=0))

    # More qualifying users than the list holds.
    for count, arguments in ((8001, []), (8500, ["AGAIN"]), (9000, [])):
        files = base()
        files["Quizet.Cfg"] = settings_record(5, rng)
        files["Quizet.usr"] = b"".join(
            user_record(b"U%05d" % i, [rng.randrange(10, 30)] * 7, [rng.randrange(1, 10)] * 7, rng)
            for i in range(count))
        cases.append(Case(f"many-users-{count}", files, arguments))
    return cases


# --- making and reading directories -----------------------------------------------------------

def make_directory(path, case):
    os.mkdir(path)
    # Whatever the umask: a directory that others may write is refused by a native run as root,
    # a rule of its own that the comparison leaves out.
    os.chmod(path, 0o755)
    for name, content in case.files.items():
        target = os.path.join(path, name)
        if content is DIRECTORY:
            os.mkdir(target)
        else:
            with open(target, "wb") as out:
                out.write(content)
    if case.held_lock:
        name, content = case.held_lock
        with open(os.path.join(path, name), "wb") as lock:
            lock.write(content)
    if case.nobody:
        for name in [""] + os.listdir(path):
            os.chown(os.path.join(path, name), NOBODY, NOBODY)
    for name, mode in case.modes.items():
        os.chmod(os.path.join(path, name), mode)


def snapshot(path):
    os.chmod(path, 0o755)
    entries = {}
    for name in sorted(os.listdir(path)):
        full = os.path.join(path, name)
        if os.path.islink(full):
            entries[name] = ("link", os.readlink(full))
        elif os.path.isdir(full):
            entries[name] = ("directory", sorted(os.listdir(full)))
        else:
            with open(full, "rb") as data:
                entries[name] = ("file", data.read())
    return entries


class Runner:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.nobody_ok = os.geteuid() == 0 and shutil.which("setpriv") is not None
        # Copies that the unprivileged user can reach, wherever the build tree lies.
        tools = os.path.join(work, "tools")
        os.mkdir(tools)
        os.chmod(work, 0o755)
        os.chmod(tools, 0o755)
        self.native = shutil.copy(args.native, tools)
        self.windows = shutil.copy(args.windows, tools)
        self.native_view = shutil.copy(viewer_beside(args.native), tools)
        self.windows_view = shutil.copy(viewer_beside(args.windows), tools)
        for program in (self.native, self.windows, self.native_view, self.windows_view):
            os.chmod(program, 0o755)
        # Wine's address space laid out without randomness, as the suites run it
        # (cmake/mingw-w64-x86_64.cmake says why).
        self.setarch = [shutil.which("setarch"), "-R"] if shutil.which("setarch") else []
        self.wine = self.setarch + [shutil.which("wine") or shutil.which("wine64")]
        base_env = {k: v for k, v in os.environ.items() if not k.startswith("WINE")}
        # UTF-8, so that Wine can name a directory whose path is not ASCII.
        base_env.update(WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="C.UTF-8")
        # A Wine server serves every program of its prefix on one thread, and one server for all
        # the runs as root was busy all the time while most CPUs waited: the workers share a few
        # prefixes, each with a server of its own.
        prefix = os.path.abspath(args.prefix)
        self.root_envs = [dict(base_env, WINEPREFIX=prefix if i == 0 else f"{prefix}-{i + 1}")
                          for i in range(max(1, args.servers))]
        self.worker = threading.local()  # .server: the index of this worker's prefix
        self.servers_taken = itertools.count()
        home = os.path.join(work, "nobody-home")
        os.mkdir(home)
        if self.nobody_ok:
            os.chown(home, NOBODY, NOBODY)
        self.nobody_env = dict(base_env, HOME=home, WINEPREFIX=os.path.join(home, "wine-prefix"),
                               USER="nobody", LOGNAME="nobody")

    def as_nobody(self, command):
        return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"] + command

    def take_server(self):
        """Gives the calling worker its prefix, the workers in turn."""
        self.worker.server = next(self.servers_taken) % len(self.root_envs)

    def env_of(self, case):
        if case.nobody:
            return self.nobody_env
        return self.root_envs[getattr(self.worker, "server", 0)]

    def start_servers(self):
        """Keeps a wineserver and Wine's services running for each prefix, so that no run pays
        for their start-up. They are started here with no output of ours: Wine's services stay
        behind a run that starts them, and would hold its output pipe open. Gives the boots of
        the prefixes, for wait_for_servers."""
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
        users = [(lambda command: command, env) for env in self.root_envs]
        if self.nobody_ok:
            users.append((self.as_nobody, self.nobody_env))
        for wrap, env in users:
            # The server needs its prefix to exist, and Wine one that its user owns.
            os.makedirs(env["WINEPREFIX"], exist_ok=True)
            if env is self.nobody_env:
                os.chown(env["WINEPREFIX"], NOBODY, NOBODY)
            subprocess.run(wrap([shutil.which("wineserver"), "-p"]), env=env, check=True, **quiet)
        return [subprocess.Popen(wrap(self.setarch + [shutil.which("wineboot"), "-i"]), env=env,
                                 **quiet)
                for wrap, env in users]

    @staticmethod
    def wait_for_servers(boots):
        for boot in boots:
            boot.wait()

    def stop_servers(self):
        for env in self.root_envs:
            subprocess.run([shutil.which("wineserver"), "-k"], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.nobody_ok:
            subprocess.run(self.as_nobody([shutil.which("wineserver"), "-k"]),
                           env=self.nobody_env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)

    def start(self, case, directory, windows):
        command = self.wine + [self.windows] if windows else [self.native]
        command += case.arguments
        env = self.env_of(case)
        if case.nobody:
            command = self.as_nobody(command)
        return subprocess.Popen(command, cwd=directory, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def view(self, case, directory, windows, arguments):
        """The viewer's exit status, standard output and standard error in the directory."""
        command = self.wine + [self.windows_view] if windows else [self.native_view]
        command += arguments
        env = self.env_of(case)
        if case.nobody:
            command = self.as_nobody(command)
        return self.finish(subprocess.Popen(command, cwd=directory, env=env,
                                            stdin=subprocess.DEVNULL,
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE))

    def finish(self, process):
        try:
            output, error = process.communicate(timeout=self.args.timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            output, error = process.communicate()
            return "timed out", output, error
        return process.returncode, output, error

    def run(self, case, directory, windows):
        """The exit status, standard output and standard error of the case's run (of both runs,
        one after the other, when the case has two)."""
        process = self.start(case, directory, windows)
        if not case.held_lock:
            return self.finish(process)
        # The lock is given up only once the run is past its banner, so that it meets the lock.
        output = b""
        deadline = time.monotonic() + self.args.timeout
        os.set_blocking(process.stdout.fileno(), False)
        while b"questions" not in output and time.monotonic() < deadline:
            chunk = process.stdout.read()
            if chunk:
                output += chunk
            elif process.poll() is not None:
                break
            else:
                time.sleep(0.02)
        os.set_blocking(process.stdout.fileno(), True)
        second = None
        if case.second_run:
            # Started while the first waits with its run lock held; given time to reach its own
            # wait for that lock. Started later it would find the same: two runs one after the
            # other are what the lock must give in any case.
            second = self.start(case, directory, windows)
            time.sleep(2.0)
            # It must not be past the run lock: a second run that shows its banner now would
            # run beside the first.
            os.set_blocking(second.stdout.fileno(), False)
            early = second.stdout.read()
            os.set_blocking(second.stdout.fileno(), True)
        time.sleep(0.2)
        os.remove(os.path.join(directory, case.held_lock[0]))
        status, rest, error = self.finish(process)
        if second is None:
            return status, output + rest, error
        second_status, second_output, second_error = self.finish(second)
        if early:
            second_status = f"ran beside the first ({second_status})"
        return ((status, second_status), output + rest + (early or b"") + second_output,
                error + second_error)


# What the viewer is asked in each directory after the run, which must be the same on both.
# The user's name is spelled in UTF-8 on the command line and in code page 437 in the user file.
VIEWS = (["check", "--format", "json"], ["list", "--format", "csv"], ["list", "--top", "40"],
         ["user", "j\u00fcrgen k\u00f6nig"])


def viewer_beside(program):
    """rankwell-view beside rankwell, of the same build."""
    directory, name = os.path.split(program)
    return os.path.join(directory, name.replace("rankwell", "rankwell-view", 1))


def windows_lines(text):
    """The text with every line ended in CR LF, as Windows programs end them."""
    return re.sub(rb"(?<!\r)\n", b"\r\n", text)


def plain_words(error, directory):
    """Standard error with what rightly differs between the systems taken out: the line ends,
    the game directory's path as each system writes it, the time in the log line, the
    system's own words for a failure, and whom a refusal names and how it is mended (owners,
    groups and chmod on one, the read-only mark and attrib on the other)."""
    text = error.replace(b"\r\n", b"\n")
    under_wine = "Z:" + directory.replace("/", "\\")
    for path in (under_wine, directory):
        text = text.replace(path.encode(), b"<directory>")
    text = re.sub(rb"^rankwell: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d in ", b"rankwell: <time> in ", text,
                  flags=re.M)
    text = re.sub(rb" \(the system says: [^)\n]*\)", b"", text)
    return re.sub(rb"access denied(?:;[^\n]*?)?\. [^\n]*?, then run the same command again",
                  b"access denied. <rights>, then run the same command again", text)


class Result:
    def __init__(self, status, output, error, files, views=()):
        self.status = status
        self.output = output  # standard output, as the program wrote it
        self.error = error    # standard error, as plain_words() gives it
        self.files = files    # what snapshot() gives for the directory afterwards
        self.views = list(views)  # (status, output, error) of each of VIEWS


# A run records, and a later run of the day shows, the moment its run began, which the two
# programs, started one after the other on the machine's clock, cannot share.
RUN_TIME = re.compile(rb"done at [0-9]{2}:[0-9]{2}:[0-9]{2}")


def without_run_times(output):
    return RUN_TIME.sub(b"done at HH:MM:SS", output)


# The lists kept in RANKWELL.PLC, as `user NAME` shows them: each made at its own run's moment.
KEPT_LIST_MOMENT = re.compile(rb"(?m)^(\s+)[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}(  place )")


def without_kept_moments(output):
    return KEPT_LIST_MOMENT.sub(rb"\1YYYY-MM-DD HH:MM:SS\2", output)


def roll_record_problem(native, windows):
    """RANKWELL.DAY: the same layout and roll number on both sides, each with its own right
    checksum; the moment in it is each run's own."""
    for record in (native, windows):
        if len(record) != 28 or zlib.crc32(record[:24]) != struct.unpack_from("<I", record, 24)[0]:
            return f"a damaged roll record {record!r}"
    if native[:16] != windows[:16]:
        return f"roll records {native!r} native, {windows!r} under Wine"
    return None


WITNESS_SLOT = 4096
# A roll under way: the moment its run began, and its journal's check value, which covers the
# journal's header and so that moment too.
WITNESS_BEGUN_MOMENT = [(42, 49), (65, 69)]
WITNESS_MOMENTS_AT = 69
WITNESS_FORCED_AT = 3653


def witness_without_moments(slot):
    """One slot of RANKWELL.WIT with the moments of its runs blanked; None unless it is whole.
    Which rolls FORCE made (a bit a roll from byte 3653, a byte at 3717 for the roll under way)
    is no moment: it is the same on both sides, and compared."""
    if slot[:4] != b"RWWT" or zlib.crc32(slot[:-4]) != struct.unpack_from("<I", slot, len(slot) - 4)[0]:
        return None
    blanked = bytearray(slot[:-4])
    rolls = struct.unpack_from("<H", slot, 6)[0]
    spans = [(WITNESS_MOMENTS_AT, WITNESS_MOMENTS_AT + 7 * rolls)]
    if slot[33] == 1:
        spans += WITNESS_BEGUN_MOMENT
    for start, end in spans:
        blanked[start:end] = bytes(end - start)
    return bytes(blanked)


def witness_problem(native, windows):
    """RANKWELL.WIT: the same size, every slot whole or not alike on both sides, and the same
    content but for the moments of the runs, which are each run's own."""
    if len(native) != len(windows) or len(native) % WITNESS_SLOT:
        return f"witnesses of {len(native)} bytes native, {len(windows)} under Wine"
    for at in range(0, len(native), WITNESS_SLOT):
        slots = [witness_without_moments(side[at:at + WITNESS_SLOT]) for side in (native, windows)]
        if slots[0] != slots[1]:
            if None in slots:
                return f"witness slot {at // WITNESS_SLOT} whole on one side only"
            first = next(k for k, (a, b) in enumerate(zip(*slots)) if a != b)
            return (f"witness slot {at // WITNESS_SLOT} differs from byte {first}: "
                    f"{slots[0][first:first + 16].hex()} native, {slots[1][first:first + 16].hex()} under Wine")
    return None


def places_without_moments(places):
    """RANKWELL.PLC with the moments its lists were made blanked, and its check value with them;
    None unless it is whole."""
    if len(places) < 12 or places[:4] != b"RWPL" or \
            zlib.crc32(places[:-4]) != struct.unpack_from("<I", places, len(places) - 4)[0]:
        return None
    blanked = bytearray(places[:-4])
    at = 8
    for _ in range(struct.unpack_from("<H", places, 6)[0]):
        if at + 22 > len(blanked):
            return None
        blanked[at:at + 7] = bytes(7)
        at += 22 + 39 * struct.unpack_from("<H", places, at + 20)[0]
    return bytes(blanked)


def places_problem(native, windows):
    """RANKWELL.PLC: whole on both sides, and the same but for the moments of the runs, which are
    each run's own."""
    sides = [places_without_moments(side) for side in (native, windows)]
    if None in sides:
        return "kept places whole on one side only" if sides != [None, None] else \
            "kept places damaged on both sides"
    if sides[0] != sides[1]:
        return f"kept places of {len(native)} bytes native, {len(windows)} under Wine, unlike"
    return None


def differences(native, windows, expect=None):
    """What tells the Windows run from the native one, as lines of text; none when they agree."""
    problems = []
    if native.status != windows.status:
        problems.append(f"exit status {native.status} native, {windows.status} under Wine")
    if expect is not None:
        statuses = native.status if isinstance(native.status, tuple) else (native.status,)
        if any(status != expect for status in statuses):
            problems.append(f"exit status {native.status}, the case expects {expect}")
    if without_run_times(windows.output.replace(b"\r\n", b"\n")) != without_run_times(
            native.output):
        problems.append(f"console {native.output!r} native, {windows.output!r} under Wine")
    if b"\n" in windows.output.replace(b"\r\n", b""):
        problems.append(f"a line under Wine does not end in CR LF: {windows.output!r}")
    if native.error != windows.error:
        problems.append(f"standard error {native.error!r} native, {windows.error!r} under Wine")
    if native.files.keys() != windows.files.keys():
        problems.append(f"entries {sorted(native.files)} native, {sorted(windows.files)} "
                        "under Wine")
    for name in sorted(native.files.keys() & windows.files.keys()):
        if name.upper() == "RANKWELL.DAY" and native.files[name][0] == windows.files[name][0] == "file":
            problem = roll_record_problem(native.files[name][1], windows.files[name][1])
            if problem:
                problems.append(problem)
        elif name.upper() == "RANKWELL.WIT" and native.files[name][0] == windows.files[name][0] == "file":
            problem = witness_problem(native.files[name][1], windows.files[name][1])
            if problem:
                problems.append(problem)
        elif name.upper() == "RANKWELL.PLC" and native.files[name][0] == windows.files[name][0] == "file":
            problem = places_problem(native.files[name][1], windows.files[name][1])
            if problem:
                problems.append(problem)
        elif native.files[name] != windows.files[name]:
            problems.append(f"{name} differs")
    for arguments, seen, seen_on_windows in zip(VIEWS, native.views, windows.views):
        # Every line ends in CR LF under Wine, once; natively CSV's lines do too, the others' in LF.
        status, output, error = seen
        status_on_windows, output_on_windows, error_on_windows = seen_on_windows
        if (status_on_windows, without_kept_moments(output_on_windows), error_on_windows) != (
                status, without_kept_moments(windows_lines(output)), windows_lines(error)):
            problems.append(f"rankwell-view {' '.join(arguments)}: {seen!r} native, "
                            f"{seen_on_windows!r} under Wine")
    return problems


def check_the_comparison():
    """Fails unless differences() finds each kind of difference that it is there to find, so
    that a comparison that passes has compared."""
    def witness(sequence, second, forced=False):
        slot = bytearray(WITNESS_SLOT)
        slot[0:8] = b"RWWT" + struct.pack("<HH", 1, 1)
        struct.pack_into("<Q", slot, 16, sequence)
        slot[WITNESS_MOMENTS_AT:WITNESS_MOMENTS_AT + 7] = struct.pack("<H5B", 2027, 1, 3, 0, 5, second)
        slot[WITNESS_FORCED_AT] = 1 if forced else 0
        struct.pack_into("<I", slot, WITNESS_SLOT - 4, zlib.crc32(bytes(slot[:-4])))
        return ("file", bytes(slot) + bytes(WITNESS_SLOT))

    def places(second, record=4):
        kept = bytearray(b"RWPL" + struct.pack("<HH", 1, 1))
        kept += struct.pack("<H5B", 2027, 1, 3, 0, 5, second) + struct.pack("<IBQH", 7, 0, 1, 1)
        kept += struct.pack("<Q", record) + b"\x03Ann" + bytes(27)
        return ("file", bytes(kept) + struct.pack("<I", zlib.crc32(bytes(kept))))

    native = Result(0, b"Sorting data...Done!\n", b"",
                    {"WEEKLY.DAT": ("file", b"\x03Ann"), "Quizet.usr": ("file", b"\x01"),
                     "RANKWELL.WIT": witness(1, 7), "RANKWELL.PLC": places(7)},
                    [(1, b"[]\n", b"")])

    def windows(**change):
        result = Result(native.status, native.output.replace(b"\n", b"\r\n"), native.error,
                        dict(native.files), [(1, b"[]\r\n", b"")])
        for field, value in change.items():
            setattr(result, field, value)
        return result

    mistakes = {
        "exit status": windows(status=100),
        "console text": windows(output=b"Sorting data...Done\r\n"),
        "line end": windows(output=native.output),
        "standard error": windows(error=b"wine: oops\n"),
        "file bytes": windows(files=dict(native.files, **{"WEEKLY.DAT": ("file", b"\x03Anne")})),
        "a file more": windows(files=dict(native.files, **{"RANKWELL.TMP": ("file", b"")})),
        "a file less": windows(files={"WEEKLY.DAT": native.files["WEEKLY.DAT"]}),
        "a file's kind": windows(files=dict(native.files, **{"Quizet.usr": ("directory", [])})),
        "the viewer's output": windows(views=[(1, b"[{}]\r\n", b"")]),
        "the viewer's status": windows(views=[(2, b"[]\r\n", b"")]),
        "the viewer's line end": windows(views=[(1, b"[]\n", b"")]),
        "a doubled line end": windows(views=[(1, b"[]\r\r\n", b"")]),
        "the witness's roll": windows(files=dict(native.files, **{"RANKWELL.WIT": witness(2, 7)})),
        "the witness's word that FORCE made the roll":
            windows(files=dict(native.files, **{"RANKWELL.WIT": witness(1, 9, forced=True)})),
        "a kept place": windows(files=dict(native.files, **{"RANKWELL.PLC": places(7, record=5)})),
    }
    missed = [name for name, result in mistakes.items() if not differences(native, result)]
    if differences(native, windows(files=dict(native.files, **{"RANKWELL.WIT": witness(1, 9)}))):
        missed.append("agreement on a witness whose run began a moment later")
    if differences(native, windows(files=dict(native.files, **{"RANKWELL.PLC": places(9)}))):
        missed.append("agreement on kept places whose run began a moment later")
    if differences(native, windows()):
        missed.append("agreement (found a difference where there is none)")
    if differences(native, windows(), expect=0) or not differences(native, windows(), expect=5):
        missed.append("the expected exit status")
    return missed


def compare(runner, case):
    results = []
    for windows in (False, True):
        directory = os.path.join(runner.work, case.name + ("-windows" if windows else "-native"))
        make_directory(directory, case)
        status, output, error = runner.run(case, directory, windows)
        views = [runner.view(case, directory, windows, arguments) for arguments in VIEWS]
        results.append(Result(status, output, plain_words(error, directory), snapshot(directory),
                              views))
        shutil.rmtree(directory)
    return results[0].status, differences(results[0], results[1], case.expect)


def compare_published(runner, rng):
    """--output through each side's file system: the same bytes put in place, no working file."""
    case = Case("published", {"Quizet.usr": user_file(rng, 80), "Quizet.Cfg": settings_record(5, rng)})
    published = {}
    problems = []
    roll_records = {}
    for windows in (False, True):
        side = "windows" if windows else "native"
        directory = os.path.join(runner.work, f"published-{side}")
        out = os.path.join(runner.work, f"published-{side}-out")
        make_directory(directory, case)
        os.mkdir(out)
        with open(os.path.join(out, "quizet.html"), "wb") as old:
            old.write(b"the old page")
        status, _, error = runner.run(case, directory, windows)
        if status != 0:
            problems.append(f"the {side} run ended with {status}: {error!r}")
        # Each run records its own moment, in the record and the witness, from either of which the
        # page takes the last roll-over; both sides publish the native one's.
        for own in ("RANKWELL.DAY", "RANKWELL.WIT"):
            record = os.path.join(directory, own)
            if windows and own in roll_records:
                with open(record, "wb") as day:
                    day.write(roll_records[own])
            elif not windows and os.path.exists(record):
                with open(record, "rb") as day:
                    roll_records[own] = day.read()
        for form, name in (("html", "quizet.html"), ("ans", "QUIZTOP.ANS")):
            # A relative path, from the game directory the viewer is started in.
            arguments = ["list", "--format", form, "--output", f"../{os.path.basename(out)}/{name}"]
            seen = runner.view(case, directory, windows, arguments)
            if seen != (0, b"", b""):
                problems.append(f"{side} rankwell-view {' '.join(arguments)}: {seen!r}")
        published[side] = snapshot(out)
    if published["native"] != published["windows"]:
        problems.append(f"published {published['native']!r} native, {published['windows']!r} "
                        "under Wine")
    if sorted(published["native"]) != ["QUIZTOP.ANS", "quizet.html"]:
        problems.append(f"published {sorted(published['native'])}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native", required=True, help="the native rankwell binary")
    parser.add_argument("--windows", required=True, help="rankwell.exe")
    parser.add_argument("--prefix", required=True, help="Wine prefix for the runs as this user")
    parser.add_argument("--random-cases", type=int, default=250)
    parser.add_argument("--seed", type=int, default=13)
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--servers", type=int, default=4,
                        help="Wine prefixes (each with its server) for the runs as this user")
    parser.add_argument("--timeout", type=float, default=60, help="seconds for one run")
    parser.add_argument("--only", help="run only the cases whose name starts so")
    parser.add_argument("--verbose", action="store_true", help="name every case and its status")
    args = parser.parse_args()

    missed = check_the_comparison()
    if missed:
        print(f"the comparison does not see a difference in: {', '.join(missed)}", file=sys.stderr)
        return 1
    native_build = "cmake -S . -B build && cmake --build build"
    windows_build = "cmake --preset windows && cmake --build --preset windows"
    for program, build in ((args.native, native_build), (viewer_beside(args.native), native_build),
                           (args.windows, windows_build),
                           (viewer_beside(args.windows), windows_build)):
        if not os.access(program, os.X_OK):
            print(f"{program} is missing; build it first: {build}", file=sys.stderr)
            return 1

    # A path that is not ASCII, so that every name goes through the Windows side's wide calls.
    work = tempfile.mkdtemp(prefix="rankwell-compare-\u00e4\u03c0-")
    runner = Runner(args, work)
    failed = 0
    statuses = {}
    try:
        # Wine's servers and services start while the cases are made.
        boots = runner.start_servers()
        rng = random.Random(args.seed)
        cases = fixed_cases(rng) + [ordinary(rng, i) for i in range(args.random_cases)]
        if args.only:
            cases = [case for case in cases if case.name.startswith(args.only)]
        if not cases:
            print("no case to compare", file=sys.stderr)
            return 1
        if not runner.nobody_ok:
            skipped = [case.name for case in cases if case.nobody]
            print(f"not root: left out {len(skipped)} unprivileged cases", file=sys.stderr)
            cases = [case for case in cases if not case.nobody]
        started = time.monotonic()
        runner.wait_for_servers(boots)
        with concurrent.futures.ThreadPoolExecutor(args.jobs,
                                                   initializer=runner.take_server) as pool:
            for case, (status, problems) in zip(cases, pool.map(lambda c: compare(runner, c),
                                                                  cases)):
                statuses[status] = statuses.get(status, 0) + 1
                if args.verbose:
                    print(f"{'FAIL' if problems else 'ok  '} {status} {case.name}", flush=True)
                if problems:
                    failed += 1
                    print(f"FAIL {case.name}:", file=sys.stderr)
                    for problem in problems:
                        print(f"  {problem}", file=sys.stderr)
        published = compare_published(runner, rng)
        if published:
            failed += 1
            print("FAIL the published list:", file=sys.stderr)
            for problem in published:
                print(f"  {problem}", file=sys.stderr)
    finally:
        runner.stop_servers()
        shutil.rmtree(work, ignore_errors=True)
    summary = ", ".join(f"{count} x {status}" for status, count in sorted(statuses.items(), key=str))
    print(f"exit statuses: {summary}; {time.monotonic() - started:.0f} s")
    print(f"compare: {len(cases)} game directories, {len(cases) - failed} agree, {failed} differ")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
