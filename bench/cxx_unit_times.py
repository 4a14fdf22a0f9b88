#!/usr/bin/env python3
"""Compile times of the C++ core, one compile at a time, with the exact
command lines that build.rs used (the .cmd files it keeps beside each object
in OUT_DIR/obj: the command as one line, arguments separated by spaces).

    python3 bench/cxx_unit_times.py OUT_DIR [ROOT]

Prints two tables, slowest first: the translation units as build.rs compiles
them (with their member sources), and every source compiled alone with its
unit's command line, with its own part: the whole file minus a file that holds
only its #include lines (what the source adds to a unit that already parsed the
headers). The second table ends with those figures in the form of the cost
table in build_units.rs. CPU seconds (user + sys), best of two.
"""
import glob
import os
import re
import resource
import subprocess
import sys
import tempfile

out = os.path.abspath(sys.argv[1])
root = sys.argv[2] if len(sys.argv) > 2 else None
tmp = tempfile.mkdtemp()


def cpu(argv):
    best = None
    for _ in range(2):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        t = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        best = t if best is None else min(best, t)
    return best


def with_source(argv, src):
    """The command line with `src` compiled in place of the original, to a
    scratch object, and no dependency file (the build's own stays as it is)."""
    a = list(argv)
    if "-MMD" in a:
        i = a.index("-MMD")
        del a[i:i + 3]
    a[a.index("-c") + 1] = src
    a[a.index("-o") + 1] = os.path.join(tmp, "x.o")
    return a


units = []
for stamp in sorted(glob.glob(os.path.join(out, "obj", "*.cmd"))):
    argv = open(stamp).read().split()
    src = argv[argv.index("-c") + 1]
    if not os.path.exists(src):
        continue  # a unit of an earlier plan
    text = open(src).read()
    members = re.findall(r'#include "([^"]+\.cpp)"', text) if src.startswith(out) else []
    opt = next((a for a in argv if re.fullmatch(r"-O.", a)), "?")
    units.append((cpu(with_source(argv, src)), src, opt, members, argv))
units.sort(key=lambda u: -u[0])

print(f"{'CPU s':>7}  {'opt':<4} unit")
for t, src, opt, members, _ in units:
    name = os.path.relpath(src, out) if src.startswith(out) else src
    print(f"{t:7.2f}  {opt:<4} {name}" + (f" ({len(members)} sources)" if members else ""))
    for m in members:
        print(f"{'':14}{m}")
print(f"{sum(u[0] for u in units):7.2f}  total of {len(units)} units")

files = []
for _, src, opt, members, argv in units:
    paths = []
    if members:
        inc = argv[argv.index("-I") + 1] if "-I" in argv else (root or ".")
        paths = [(m, os.path.join(inc, m)) for m in members]
    else:
        rel = os.path.relpath(src, root) if root else src
        paths = [(rel, src)]
    for rel, path in paths:
        whole = cpu(with_source(argv, path))
        # Headers only: .inc and .def tables are the source's own part.
        includes = "".join(l for l in open(path) if re.match(r'#include (<|"[^"]*\.(hpp|h)")', l))
        # Quoted includes resolve through the include path, as from the source.
        hdr = os.path.join(tmp, "includes.cpp")
        with open(hdr, "w") as f:
            f.write(includes)
        own = max(0.0, whole - cpu(with_source(argv, hdr)))
        files.append((own, whole, rel, opt))
files.sort(key=lambda f: -f[0])

print()
print(f"{'own s':>7} {'alone s':>8}  {'opt':<4} source")
for own, whole, rel, opt in files:
    print(f"{own:7.2f} {whole:8.2f}  {opt:<4} {rel}")
print(f"{sum(f[0] for f in files):7.2f} {sum(f[1] for f in files):8.2f}  total of {len(files)} sources")
print()
print("As build_units.rs costs (ms, own part):")
for own, _, rel, opt in sorted(files, key=lambda f: f[2]):
    level = {"-O2": "O2", "-O1": "O1", "-Og": "Og"}.get(opt, "O2")
    print(f'    ("{rel}", {round(own * 1000)}, Opt::{level}),')
