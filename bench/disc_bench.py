#!/usr/bin/env python3
"""The restore of an old disc into a copy, against a plain extraction.

A tree of FILES files with Shift-JIS names (rnmap_gentree) is replaced
(`rnmap --codepage 932 replace -r`) and written to an ISO 9660 image with
Rock Ridge (genisoimage -R). Then, several times each on a fresh empty
directory, the image is restored into a copy (`rnmap restore --to DEST image`)
and extracted by `bsdtar -x` (libarchive's own tool, the floor: the same
library reading the same image, nothing else done), and the restore dialog
does the same (rnmap_gui_bench, offscreen: "Copy to" filled in, Start
clicked; its wall time includes the toolkit's start). One more dialog run
with probes gives the longest pass of its work loop between two file-system
calls: how long a click can wait while the dialog copies. The table gives the
median wall time, the ratio to bsdtar with its goal (1.5 x), and the peak
resident memory of each. The copy is checked: it must hold exactly the
names the tree was generated with.

Then the other direction, a disc made from a tree that is left alone: a
fresh tree of the same size is written by `rnmap replace -r --to disc.iso`
against `xorriso -as mkisofs` writing the same tree (goal 1.0 x: rnmap need
not translate names, they do), and by `rnmap replace -r --to DIR` against
`cp -a` (goal 1.1 x), each with its peak memory. Every run must exit 0 and
leave the source as it was.

    disc_bench.py --build build [--files 100000] [--dirs 1000] [--runs 3] [--dir /tmp]
                  [--make-only]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

GOAL = 1.5
MAKE_GOALS = {"rnmap replace --to disc.iso": ("xorriso -as mkisofs", 1.0),
              "rnmap replace --to DIR": ("cp -a", 1.1)}


def measure(tool, argv):
    """Runs argv through rnmap_measure: (seconds, peak RSS bytes, status)."""
    with tempfile.NamedTemporaryFile("r") as figures:
        subprocess.run([tool, figures.name, *argv], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        ns, _cpu, rss_kb, status = figures.read().split()
    return int(ns) / 1e9, int(rss_kb) * 1024, int(status)


def names(root):
    out = set()
    for dirpath, dirnames, filenames in os.walk(os.fsencode(root)):
        rel = os.path.relpath(dirpath, os.fsencode(root))
        for n in dirnames + filenames:
            out.add(os.path.normpath(os.path.join(rel, n)))
    return out


def make_disc(a, work, gentree, measure_tool, rnmap):
    """The disc made from a tree left alone, against xorriso and cp -a."""
    src = os.path.join(work, "src")
    subprocess.run([gentree, "-f", str(a.files), "-d", str(a.dirs), "-c", "sjis", src], check=True)
    want = names(src)
    rows = {name: [] for name in ("rnmap replace --to disc.iso", "xorriso -as mkisofs",
                                  "rnmap replace --to DIR", "cp -a")}
    ok = True
    for i in range(a.runs):
        out = os.path.join(work, f"out{i}")
        # Numbers per directory: one count over 101,000 names would pass
        # 99,999, and a nine-digit name is no Level 1 name.
        runs = [("rnmap replace --to disc.iso",
                 [rnmap, "--codepage", "932", "-q", "replace", "-r", "--reset-counter", "--to",
                  out + ".iso", src]),
                ("xorriso -as mkisofs", ["xorriso", "-as", "mkisofs", "-quiet", "-o", out + ".x.iso",
                                         src]),
                ("rnmap replace --to DIR",
                 [rnmap, "--codepage", "932", "-q", "replace", "-r", "--reset-counter", "--to", out,
                  src]),
                ("cp -a", ["cp", "-a", src, out + ".cp"])]
        for name, argv in runs:
            rows[name].append(measure(measure_tool, argv))
            if rows[name][-1][2] != 0:
                print(f"check failed: {name}, run {i}: status {rows[name][-1][2]}")
                ok = False
        if names(out) and len(names(out)) != len(want) + 1:  # the record besides
            print(f"check failed: the copy holds {len(names(out))} names of {len(want)} + 1")
            ok = False
        for leftover in (out + ".iso", out + ".x.iso"):
            if os.path.exists(leftover):
                os.remove(leftover)
        for leftover in (out, out + ".cp"):
            shutil.rmtree(leftover, ignore_errors=True)
    if names(src) != want:
        print("check failed: the source changed")
        ok = False
    print(f"\nA disc made from a tree of {a.files:,} files in {a.dirs:,} directories left "
          f"alone, median of {a.runs} runs\n")
    print("| run | wall s | us/file | ratio (goal) | peak RSS MB |")
    print("|---|---|---|---|---|")
    for name, runs in rows.items():
        wall = statistics.median(r[0] for r in runs)
        rss = max(r[1] for r in runs) / 2**20
        ratio = "1.00"
        if name in MAKE_GOALS:
            floor_name, goal = MAKE_GOALS[name]
            floor = statistics.median(r[0] for r in rows[floor_name])
            r = wall / floor if floor > 0 else float("nan")
            ratio = f"{r:.2f} (<= {goal})" + ("" if r <= goal else " MISSED")
        print(f"| {name} | {wall:.3f} | {wall * 1e6 / a.files:.1f} | {ratio} | {rss:.1f} |")
    return ok


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default="build")
    p.add_argument("--files", type=int, default=100000)
    p.add_argument("--dirs", type=int, default=1000)
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--dir", default=tempfile.gettempdir(), help="where the trees are made")
    p.add_argument("--make-only", action="store_true", help="only the rows of the disc made")
    a = p.parse_args()
    gentree = os.path.join(a.build, "bench", "rnmap_gentree")
    measure_tool = os.path.join(a.build, "bench", "rnmap_measure")
    rnmap = os.path.join(a.build, "cli", "rnmap")
    gui = os.path.join(a.build, "bench", "rnmap_gui_bench")
    for tool in (gentree, measure_tool, rnmap) + (() if a.make_only else (gui,)):
        if not os.access(tool, os.X_OK):
            sys.exit(f"disc_bench: {tool} is missing; build first")
    for tool in ("genisoimage", "bsdtar", "xorriso"):
        if shutil.which(tool) is None:
            sys.exit(f"disc_bench: {tool} is not installed (make deps)")

    work = tempfile.mkdtemp(prefix="rnmap-disc-", dir=a.dir)
    if a.make_only:
        try:
            return 0 if make_disc(a, work, gentree, measure_tool, rnmap) else 1
        finally:
            shutil.rmtree(work, ignore_errors=True)
    try:
        tree = os.path.join(work, "tree")
        subprocess.run([gentree, "-f", str(a.files), "-d", str(a.dirs), "-c", "sjis", tree],
                       check=True)
        want = names(tree)
        subprocess.run([rnmap, "--codepage", "932", "replace", "-r", tree], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        image = os.path.join(work, "disc.iso")
        subprocess.run(["genisoimage", "-quiet", "-R", "-o", image, tree], check=True,
                       stderr=subprocess.DEVNULL)
        shutil.rmtree(tree)

        rows = {"rnmap restore --to": [], "restore dialog, Copy to": [], "bsdtar -x": []}
        runs = [("rnmap restore --to", lambda d: [rnmap, "--codepage", "932", "restore", "--to", d,
                                                 image]),
                ("restore dialog, Copy to", lambda d: [gui, "restore", "--codepage", "932", "--to",
                                                      d, image])]
        failed = False
        for i in range(a.runs):
            for name, argv in runs:
                dest = os.path.join(work, f"copy{i}")
                rows[name].append(measure(measure_tool, argv(dest)))
                got = names(dest)
                if got != want or rows[name][-1][2] != 0:
                    print(f"check failed: {name}, run {i}: status {rows[name][-1][2]}, "
                          f"{len(want - got)} names missing, {len(got - want)} unexpected")
                    failed = True
                shutil.rmtree(dest)
            plain = os.path.join(work, f"plain{i}")
            os.mkdir(plain)
            rows["bsdtar -x"].append(measure(measure_tool, ["bsdtar", "-x", "-f", image, "-C", plain]))
            shutil.rmtree(plain)

        dest = os.path.join(work, "probed")
        probe = subprocess.run([gui, "restore", "--codepage", "932", "--probe", "--to", dest, image],
                               capture_output=True, text=True)
        shutil.rmtree(dest, ignore_errors=True)
        figures = probe.stdout.split()
        step = figures[figures.index("max-step-ms") + 1] if "max-step-ms" in figures else "?"

        floor = statistics.median(r[0] for r in rows["bsdtar -x"])
        print(f"\nAn image of {a.files:,} files in {a.dirs:,} directories "
              f"({os.path.getsize(image) / 2**20:.1f} MB), median of {a.runs} runs\n")
        print("| run | wall s | us/file | ratio (goal) | peak RSS MB |")
        print("|---|---|---|---|---|")
        for name, runs in rows.items():
            wall = statistics.median(r[0] for r in runs)
            rss = max(r[1] for r in runs) / 2**20
            ratio = wall / floor if floor > 0 else float("nan")
            goal = f"{ratio:.2f} (<= {GOAL})" + ("" if ratio <= GOAL or name != "rnmap restore --to"
                                                  else " MISSED")
            print(f"| {name} | {wall:.3f} | {wall * 1e6 / a.files:.1f} | "
                  f"{'1.00' if name == 'bsdtar -x' else goal if name.startswith('rnmap') else f'{ratio:.2f}'}"
                  f" | {rss:.1f} |")
        print(f"\nThe dialog's longest pass of its work loop while it copied and restored: "
              f"{step} ms (probed run)")
        if not make_disc(a, work, gentree, measure_tool, rnmap):
            failed = True
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
