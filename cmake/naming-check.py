#!/usr/bin/env python3
"""The naming check: clang-tidy with the repo's .clang-tidy (readability-identifier-naming, the
rule of docs/developers.md) over every backend's sources and every program's entry, as each
machine compiles them: the host build's compile database and each machine's
(build/machines/NAME/compile_commands.json). A name against the rule fails the check.

A machine's compiler is a g++ (g++ -m16, the mingw-w64 g++, the aarch64 g++) that clang-tidy does
not run: each of its commands is given to clang-tidy as clang's, with the machine's target (the
compiler's own, as it names it) and the compiler's own header folders in its order, and without
the flags that only g++ knows.

  naming-check.py CLANG-TIDY SOURCE-DIR BUILD-DIR
"""
import concurrent.futures
import json
import os
import pathlib
import shlex
import subprocess
import sys
import tempfile

# What clang does not take of g++'s flags (a flag, or a flag's start before '=').
GCC_ONLY = {"-mpreferred-stack-boundary", "-fno-ident", "-fno-threadsafe-statics", "-flto",
            "-fno-lto", "-ffat-lto-objects", "-MD", "-MF", "-MT"}
# The folders whose sources are a backend's or a program's entry.
CHECKED = ("platform/", "programs/")


def arguments(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


def header_folders(compiler, flags):
    """The compiler's own header folders for C++, in its search order, as `-v` lists them."""
    run = subprocess.run([compiler, *flags, "-E", "-x", "c++", "-", "-v"], input="",
                         capture_output=True, text=True, check=True)
    folders, inside = [], False
    for line in run.stderr.splitlines():
        if line.startswith("#include <...> search starts here:"):
            inside = True
        elif line.startswith("End of search list."):
            break
        elif inside:
            folders.append(os.path.normpath(line.strip()))
    return folders


def clang_headers():
    run = subprocess.run(["clang++", "-print-resource-dir"], capture_output=True, text=True,
                         check=True)
    return os.path.join(run.stdout.strip(), "include")


def target_of(compiler, flags):
    run = subprocess.run([compiler, *flags, "-dumpmachine"], capture_output=True, text=True,
                         check=True)
    return run.stdout.strip()


def as_clang(args, known):
    """The command of a g++ as clang's: its target and header folders, g++'s flags left out."""
    compiler, rest = args[0], args[1:]
    machine_flags = [a for a in rest if a.startswith("-m") and a != "-MD"]
    key = (compiler, tuple(machine_flags))
    if key not in known:
        known[key] = (target_of(compiler, machine_flags), header_folders(compiler, machine_flags))
    target, folders = known[key]
    kept, skip = [], False
    for a in rest:
        if skip:
            skip = False
            continue
        if a in ("-MF", "-MT"):
            skip = True
            continue
        if a.split("=")[0] in GCC_ONLY:
            continue
        kept.append(a)
    # g++'s own headers (its intrinsics, its fixed C headers) are for g++: clang's take their place.
    folders = [f for f in folders if "/gcc" not in f or "/c++" in f]
    folders = [clang_headers()] + folders
    headers = ["-nostdinc"] + [x for f in folders for x in ("-isystem", f)]
    return ["clang++", "--target=" + target, *headers, *kept]


def databases(build):
    yield build / "compile_commands.json", False
    machines = build / "machines"
    if machines.is_dir():
        for database in sorted(machines.glob("*/compile_commands.json")):
            yield database, True


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    tidy, source, build = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    jobs, known = [], {}
    with tempfile.TemporaryDirectory() as work:
        for index, (database, cross) in enumerate(databases(build)):
            if not database.is_file():
                sys.exit(f"naming check: no compile database {database}")
            entries, seen = [], set()
            for entry in json.loads(database.read_text()):
                file = pathlib.Path(entry["directory"], entry["file"]).resolve()
                relative = file.relative_to(source.resolve()).as_posix() \
                    if file.is_relative_to(source.resolve()) else ""
                # A source that a build compiles twice (the DOS backend for the stack probe too)
                # is checked once.
                if not relative.startswith(CHECKED) or file.suffix != ".cpp" or file in seen:
                    continue
                seen.add(file)
                args = arguments(entry)
                # A machine that clang compiles (musl) is given as it is.
                gcc = cross and "clang" not in pathlib.Path(args[0]).name
                entries.append({"directory": entry["directory"], "file": str(file),
                                "arguments": as_clang(args, known) if gcc else args})
            folder = pathlib.Path(work, str(index))
            folder.mkdir()
            (folder / "compile_commands.json").write_text(json.dumps(entries))
            name = database.parent.name if cross else "host"
            jobs += [(name, folder, e["file"]) for e in entries]
        if not jobs:
            sys.exit("naming check: no backend source in any compile database")

        def check(job):
            name, folder, file = job
            run = subprocess.run([tidy, "-p", str(folder), "--quiet", "--warnings-as-errors=*",
                                  file], capture_output=True, text=True)
            return name, file, run.returncode, run.stdout + run.stderr

        failed = 0
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
            for name, file, code, output in pool.map(check, jobs):
                if code != 0:
                    failed += 1
                    print(f"--- {name}: {file}\n{output}")
        machines = sorted({name for name, _, _ in jobs})
        print(f"naming check: {len(jobs)} sources of {', '.join(machines)}, {failed} failed")
        sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
