#!/usr/bin/env python3
"""Runs generated game directories through the native rankwell and through rankwell.exe under
Wine, and fails unless both agree on the exit status, the console lines (line ends aside) and
every byte of every file left in the directory. The Windows console must end every line in
CR LF.

Each case is made twice, once per program, from the same description. Cases cover ordinary
directories drawn at random (with a fixed seed), missing, empty and short files, read-only files
and directories (run as an unprivileged user, with a Wine prefix of that user's own), a
directory where a file belongs, several spellings of one name, the game's lock held while the
run starts, AGAIN in its spellings, and more qualifying users than the list holds.

Needs root for the unprivileged cases (setpriv); without root they are left out.
"""

import argparse
import concurrent.futures
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time

NOBODY = 65534
USER_SIZE = 485
SETTINGS_SIZE = 236
CATEGORY_SIZE = 910
DIRECTORY = object()  # stands for a directory in a description of files


# --- records, written out from the game's layouts --------------------------------------------

def settings_record(min_questions, rng):
    record = bytearray(rng.randrange(256) for _ in range(SETTINGS_SIZE))
    struct.pack_into("<H", record, 36, min_questions)
    return bytes(record)


def user_record(name, asked, answered, rng):
    record = bytearray(rng.randrange(256) for _ in range(USER_SIZE))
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
    return bytes(rng.randrange(256) for _ in range(CATEGORY_SIZE))


# --- the cases --------------------------------------------------------------------------------

class Case:
    def __init__(self, name, files, arguments=(), modes=None, nobody=False, held_lock=False,
                 expect=None):
        self.name = name
        self.files = files            # name -> bytes or DIRECTORY
        self.arguments = list(arguments)
        self.modes = modes or {}      # name (or "." for the directory) -> permission bits
        self.nobody = nobody          # run as the unprivileged user
        self.held_lock = held_lock    # Main.Tmp exists until the run has started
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
        files["WEEKLY.DAT"] = bytes(rng.randrange(256) for _ in range(239 * rng.randrange(0, 4)))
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
    for name in ("Quizet.usr", "Quizet.Cfg", "Quizet.DAT", "WEEKLY.DAT", "Main.Tmp",
                 "RANKWELL.TMP"):
        files = base()
        if name == "Main.Tmp":
            del files["Quizet.DAT"]  # so that the run needs the game's lock
        files[name] = DIRECTORY
        cases.append(Case(f"directory-as-{name}", files))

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

    # Read-only files and directories, as a user whom the permission bits bind.
    for name, expect in (("Quizet.usr", 5), ("WEEKLY.DAT", 5), ("Quizet.DAT", None),
                         ("Quizet.Cfg", None), (".", 5)):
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

    # The game's lock held when the run starts, and given up once it waits.
    for arguments in ([], ["AGAIN"]):
        files = base()
        del files["Quizet.DAT"]
        cases.append(Case(f"held-lock-{len(arguments)}", files, arguments, held_lock=True,
                          expect=0))

    # AGAIN in its spellings, and the arguments that do not keep the windows.
    for arguments in (["AGAIN"], ["agAIN"], ["AGAIN", "x"], ["AGAIN2"], ["-AGAIN"], ["x", "AGAIN"],
                      [""]):
        cases.append(Case("arguments-" + "_".join(arguments), base(), arguments, expect=0))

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
    for name, content in case.files.items():
        target = os.path.join(path, name)
        if content is DIRECTORY:
            os.mkdir(target)
        else:
            with open(target, "wb") as out:
                out.write(content)
    if case.held_lock:
        open(os.path.join(path, "Main.Tmp"), "wb").close()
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
        for program in (self.native, self.windows):
            os.chmod(program, 0o755)
        self.wine = shutil.which("wine") or shutil.which("wine64")
        base_env = {k: v for k, v in os.environ.items() if not k.startswith("WINE")}
        base_env.update(WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        self.root_env = dict(base_env, WINEPREFIX=os.path.abspath(args.prefix))
        home = os.path.join(work, "nobody-home")
        os.mkdir(home)
        os.chown(home, NOBODY, NOBODY) if self.nobody_ok else None
        self.nobody_env = dict(base_env, HOME=home, WINEPREFIX=os.path.join(home, "wine-prefix"),
                               USER="nobody", LOGNAME="nobody")

    def as_nobody(self, command):
        return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"] + command

    def start_servers(self):
        """Keeps a wineserver and Wine's services running for each prefix, so that no run pays
        for their start-up. They are started here with no output of ours: Wine's services stay
        behind a run that starts them, and would hold its output pipe open."""
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
        users = [(lambda command: command, self.root_env)]
        if self.nobody_ok:
            users.append((self.as_nobody, self.nobody_env))
        for wrap, env in users:
            # The server needs its prefix to exist, and Wine one that its user owns.
            os.makedirs(env["WINEPREFIX"], exist_ok=True)
            if env is self.nobody_env:
                os.chown(env["WINEPREFIX"], NOBODY, NOBODY)
            subprocess.run(wrap([shutil.which("wineserver"), "-p"]), env=env, check=True, **quiet)
        boots = [subprocess.Popen(wrap([shutil.which("wineboot"), "-i"]), env=env, **quiet)
                 for wrap, env in users]
        for boot in boots:
            boot.wait()

    def stop_servers(self):
        subprocess.run([shutil.which("wineserver"), "-k"], env=self.root_env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.nobody_ok:
            subprocess.run(self.as_nobody([shutil.which("wineserver"), "-k"]),
                           env=self.nobody_env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)

    def run(self, case, directory, windows):
        command = [self.wine, self.windows] if windows else [self.native]
        command += case.arguments
        env = self.nobody_env if case.nobody else self.root_env
        if case.nobody:
            command = self.as_nobody(command)
        process = subprocess.Popen(command, cwd=directory, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if case.held_lock:
            # Given up only once the run is past its banner, so that it meets the lock.
            output = b""
            deadline = time.monotonic() + 60
            os.set_blocking(process.stdout.fileno(), False)
            while b"questions" not in output and time.monotonic() < deadline:
                chunk = process.stdout.read()
                if chunk:
                    output += chunk
                elif process.poll() is not None:
                    break
                else:
                    time.sleep(0.02)
            time.sleep(0.2)
            os.remove(os.path.join(directory, "Main.Tmp"))
            os.set_blocking(process.stdout.fileno(), True)
            rest, error = process.communicate(timeout=self.args.timeout)
            return process.returncode, output + rest, error
        try:
            output, error = process.communicate(timeout=self.args.timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            output, error = process.communicate()
            return "timed out", output, error
        return process.returncode, output, error


def compare(runner, case):
    results = []
    for windows in (False, True):
        directory = os.path.join(runner.work, case.name + ("-windows" if windows else "-native"))
        make_directory(directory, case)
        status, output, error = runner.run(case, directory, windows)
        results.append((status, output, error, snapshot(directory)))
        shutil.rmtree(directory)
    (n_status, n_out, n_err, n_files), (w_status, w_out, w_err, w_files) = results
    problems = []
    if n_status != w_status:
        problems.append(f"exit status {n_status} native, {w_status} under Wine")
    if case.expect is not None and n_status != case.expect:
        problems.append(f"exit status {n_status}, the case expects {case.expect}")
    if w_out.replace(b"\r\n", b"\n") != n_out:
        problems.append(f"console {n_out!r} native, {w_out!r} under Wine")
    if b"\n" in w_out.replace(b"\r\n", b""):
        problems.append(f"a line under Wine does not end in CR LF: {w_out!r}")
    if n_err or w_err:
        problems.append(f"standard error {n_err!r} native, {w_err!r} under Wine")
    if n_files.keys() != w_files.keys():
        problems.append(f"entries {sorted(n_files)} native, {sorted(w_files)} under Wine")
    for name in sorted(n_files.keys() & w_files.keys()):
        if n_files[name] != w_files[name]:
            problems.append(f"{name} differs")
    return n_status, problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native", required=True, help="the native rankwell binary")
    parser.add_argument("--windows", required=True, help="rankwell.exe")
    parser.add_argument("--prefix", required=True, help="Wine prefix for the runs as this user")
    parser.add_argument("--random-cases", type=int, default=250)
    parser.add_argument("--seed", type=int, default=13)
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--timeout", type=float, default=60, help="seconds for one run")
    parser.add_argument("--only", help="run only the cases whose name starts so")
    args = parser.parse_args()

    rng = random.Random(args.seed)
    cases = fixed_cases(rng) + [ordinary(rng, i) for i in range(args.random_cases)]
    if args.only:
        cases = [case for case in cases if case.name.startswith(args.only)]
    work = tempfile.mkdtemp(prefix="rankwell-compare-")
    runner = Runner(args, work)
    if not runner.nobody_ok:
        skipped = [case.name for case in cases if case.nobody]
        print(f"not root: left out {len(skipped)} unprivileged cases", file=sys.stderr)
        cases = [case for case in cases if not case.nobody]
    started = time.monotonic()
    failed = 0
    statuses = {}
    try:
        runner.start_servers()
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for case, (status, problems) in zip(cases, pool.map(lambda c: compare(runner, c),
                                                                  cases)):
                statuses[status] = statuses.get(status, 0) + 1
                if problems:
                    failed += 1
                    print(f"FAIL {case.name}:", file=sys.stderr)
                    for problem in problems:
                        print(f"  {problem}", file=sys.stderr)
    finally:
        runner.stop_servers()
        shutil.rmtree(work, ignore_errors=True)
    summary = ", ".join(f"{count} x {status}" for status, count in sorted(statuses.items(), key=str))
    print(f"exit statuses: {summary}; {time.monotonic() - started:.0f} s")
    print(f"compare: {len(cases) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
