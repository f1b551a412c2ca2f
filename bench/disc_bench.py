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

    disc_bench.py --build build [--files 100000] [--dirs 1000] [--runs 3] [--dir /tmp]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

GOAL = 1.5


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


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default="build")
    p.add_argument("--files", type=int, default=100000)
    p.add_argument("--dirs", type=int, default=1000)
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--dir", default=tempfile.gettempdir(), help="where the trees are made")
    a = p.parse_args()
    gentree = os.path.join(a.build, "bench", "rnmap_gentree")
    measure_tool = os.path.join(a.build, "bench", "rnmap_measure")
    rnmap = os.path.join(a.build, "cli", "rnmap")
    gui = os.path.join(a.build, "bench", "rnmap_gui_bench")
    for tool in (gentree, measure_tool, rnmap, gui):
        if not os.access(tool, os.X_OK):
            sys.exit(f"disc_bench: {tool} is missing; build first")
    for tool in ("genisoimage", "bsdtar"):
        if shutil.which(tool) is None:
            sys.exit(f"disc_bench: {tool} is not installed (make deps)")

    work = tempfile.mkdtemp(prefix="rnmap-disc-", dir=a.dir)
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
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
