#!/usr/bin/env python3
"""Makes the Windows zip of a build directory with cpack, into a scratch directory, and checks
what it holds: exactly both programs, the README with its pages and picture, and the manual pages
as text in one folder; the programs need no DLL beside them and start under Wine with the version
built; the README and the pages it links to are the source's, and the manual pages plain text of
that version, all with CR LF line ends; the picture is the source's as it is.

  check_zip.py BUILD_DIR VERSION SOURCE_DIR OBJDUMP WINE_COMMAND...
"""

import os
import subprocess
import sys
import tempfile
import zipfile

# The pages that the README links to, in the folder's docs.
DOCS = ("docs/operators.md", "docs/reliability.md", "docs/performance.md",
        "docs/developers.md", "docs/windows.md")
# The README's pictures, byte for byte the source's.
PICTURES = ("docs/weekly-page.png",)

# The DLLs that every Windows has; any other would have to ship beside the programs.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "shell32.dll", "user32.dll", "advapi32.dll",
               "ws2_32.dll", "ntdll.dll", "ucrtbase.dll", "bcrypt.dll"}


def main():
    build, version, source, objdump = sys.argv[1:5]
    wine = sys.argv[5:]  # the command that starts Wine, as the suites start it
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        made = subprocess.run([os.environ.get("CPACK", "cpack"), "-G", "ZIP", "--config",
                               os.path.join(build, "CPackConfig.cmake"), "-B", scratch],
                              capture_output=True, text=True)
        folder = f"rankwell-{version}-win64"
        path = os.path.join(scratch, folder + ".zip")
        if made.returncode != 0 or not os.path.exists(path):
            print(f"cpack made no {folder}.zip:\n{made.stdout}{made.stderr}")
            return 1
        with zipfile.ZipFile(path) as archive:
            names = sorted(info.filename for info in archive.infolist() if not info.is_dir())
            expected = sorted(f"{folder}/{name}" for name in
                              ("rankwell.exe", "rankwell-view.exe", "README.md", "rankwell.txt",
                               "rankwell-view.txt") + DOCS + PICTURES)
            if names != expected:
                problems.append(f"the zip holds {names}, expected {expected}")
            archive.extractall(scratch)
        unpacked = os.path.join(scratch, folder)

        def read(name):
            try:
                with open(os.path.join(unpacked, name), "rb") as data:
                    return data.read()
            except OSError:
                return None

        for program in ("rankwell.exe", "rankwell-view.exe"):
            if not (read(program) or b"").startswith(b"MZ"):
                problems.append(f"{program} is not a Windows program")
                continue
            listing = subprocess.run([objdump, "-p", os.path.join(unpacked, program)],
                                     capture_output=True, text=True).stdout
            dlls = {line.split(":", 1)[1].strip().lower() for line in listing.splitlines()
                    if "DLL Name:" in line}
            if not dlls or dlls - SYSTEM_DLLS:
                problems.append(f"{program} needs {sorted(dlls - SYSTEM_DLLS) or 'no DLL at all?'}")
        env = dict(os.environ, WINEDEBUG="-all")
        shown = subprocess.run(wine + [os.path.join(unpacked, "rankwell.exe"), "--version"],
                               capture_output=True, env=env, stdin=subprocess.DEVNULL)
        if shown.stdout != f"rankwell {version}\r\n".encode():
            problems.append(f"rankwell.exe --version under Wine said {shown.stdout!r}")
        helped = subprocess.run(wine + [os.path.join(unpacked, "rankwell-view.exe"), "--help"],
                                capture_output=True, env=env, stdin=subprocess.DEVNULL)
        if helped.returncode != 0 or b"rankwell-view" not in helped.stdout:
            problems.append(f"rankwell-view.exe --help under Wine: {helped.returncode}, "
                            f"{helped.stdout[:200]!r}")

        for page in ("README.md",) + DOCS:
            with open(os.path.join(source, page), "rb") as data:
                original = data.read()
            if read(page) != original.replace(b"\n", b"\r\n"):
                problems.append(f"{page} is not the source's with CR LF line ends")
        for picture in PICTURES:
            with open(os.path.join(source, picture), "rb") as data:
                if read(picture) != data.read():
                    problems.append(f"{picture} is not the source's")
        for page in ("rankwell", "rankwell-view"):
            text = read(page + ".txt") or b""
            if not text or b"\n" in text.replace(b"\r\n", b""):
                problems.append(f"{page}.txt is missing, or not every line ends in CR LF")
            if b"\x08" in text or b"\x1b" in text:
                problems.append(f"{page}.txt holds overstriking or terminal escapes")
            try:
                text.decode("utf-8")
            except UnicodeDecodeError:
                problems.append(f"{page}.txt is not UTF-8")
            if b"NAME\r\n" not in text or f"rankwell {version}".encode() not in text:
                problems.append(f"{page}.txt is not the page of {page} {version}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
