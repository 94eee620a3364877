#!/usr/bin/env python3
"""The Windows program's start asks Windows each answer that cannot change within a run once:
one run of VARNHOLT.EXE beside its package under Wine's relay trace, in the build's prefix, must
call GetLogicalDrives at most once, GetCurrentDirectoryW at most twice, and open each file it
reads (itself and the package's program files) once with CreateFileW and ask it once with
GetFileInformationByHandle; and it must verify the package.

  check_start_calls.py WINE_LOADER PREFIX PROGRAM_DIR SIBLING...
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile


def main(argv):
    loader, prefix, program_dir, siblings = argv[1], argv[2], pathlib.Path(argv[3]), argv[4:]
    failures = []
    with tempfile.TemporaryDirectory(prefix="varnholt-start-calls-") as work:
        for name in ["VARNHOLT.EXE", *siblings]:
            shutil.copy2(program_dir / name, work)
        env = {**os.environ, "WINEPREFIX": prefix, "WINEDEBUG": "+relay",
               "WINEDLLOVERRIDES": "mscoree,mshtml=;winedbg.exe,winemenubuilder.exe=d"}
        env.pop("DISPLAY", None)
        run = subprocess.run([loader, "VARNHOLT.EXE"], cwd=work, env=env, capture_output=True,
                             timeout=240)
    out = run.stdout.decode("utf-8", "replace")
    trace = run.stderr.decode("utf-8", "replace").splitlines()
    if out.count("File integrity verified.") != len(siblings):
        failures.append(f"the run did not verify the package:\n{out}")
    # The program's own thread: the one that opens the program's file; Wine's other processes
    # (its services) are traced too.
    calls = [line for line in trace if re.search(r"^[0-9a-f]+:Call KERNEL32\.\w+\(", line)]
    own = [line for line in calls if "KERNEL32.CreateFileW(" in line
           and '\\\\VARNHOLT.EXE"' in line]
    thread = own[0].split(":", 1)[0] + ":" if own else None
    calls = [line for line in calls if thread is not None and line.startswith(thread)]

    def count(function, argument=None):
        return sum(1 for line in calls if f"KERNEL32.{function}(" in line
                   and (argument is None or argument.lower() in line.lower()))

    for function, most in (("GetLogicalDrives", 1), ("GetCurrentDirectoryW", 2)):
        if count(function) > most:
            failures.append(f"{function} called {count(function)} times, at most {most}")
    files = ["VARNHOLT.EXE", *siblings]
    for name in files:
        opened = count("CreateFileW", f'\\\\{name}"')
        if opened != 1:
            failures.append(f"{name} opened {opened} times with CreateFileW, once expected")
    asked = count("GetFileInformationByHandle")
    if asked != len(files):
        failures.append(f"GetFileInformationByHandle called {asked} times, once for each of "
                        f"the {len(files)} files expected")
    if not calls:
        failures.append("the relay trace shows no call")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
