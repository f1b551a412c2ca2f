#!/usr/bin/env python3
"""The benchmark harness behind `make bench`.

It measures rnmap against the floor (rnmap_floor, the same system calls and
nothing else) side by side, on a fresh generated tree for every measured
replacement, and prints one table per file system and tree size: the median
wall time of several runs, microseconds per entry, the ratio to the floor (or,
for the dialogs, to the CLI) with the goal it is held to, and the peak
resident memory (from wait4's rusage). Every replacement is followed by its
restore on the same tree, and both are checked: after the replacement no
generated name is left and the record holds one line per entry; after the
restore the tree holds exactly the names it was generated with. A check that
fails is reported and makes the harness exit with status 1; a missed goal is
only marked in the table.

The dialogs are measured through rnmap_gui_bench (built in bench/ once the
GUI libraries exist), which drives the replace and restore dialogs through
their work loop on Qt's offscreen platform:
    rnmap_gui_bench replace|restore [--codepage CP] [--probe] [--search-only]
                    [--abort-at N] DIR
and prints "run-ms W run-cpu-ms U base-rss-kb Z" (the time and the CPU time
of the run itself, without the toolkit's start; the memory of the toolkit and
the dialog before the run).
The timed runs go without probes; one more round trip per configuration runs
with --probe, which adds "max-step-ms X max-step-cpu-ms C max-event-ms Y
pass-us P dispatches D marks M" (the longest pass of the work loop in wall and
in CPU time; the longest wait of an event posted during a step; an empty pass;
how often the toolkit was asked for events, for how many file-system calls).
Before it, the same tree is searched once more and the abort button clicked
half-way (--search-only --abort-at), which adds "abort-ms A
steps-after-abort S": from the click being there to be handled to the end of
the run. A search of --list-lines files (1,000,000 by default) on tmpfs gives
the longest pass with that many lines in the dialog's list, and the abort of
that search half-way.

The ext4 runs use --disk-dir when it is ext4 (/var/tmp by default); when it
is not, an ext4 image is made and mounted through a loop device for the run
(root only), and removed afterwards.

To add a measurement: record its runs under a row name of its own in
measure_config (or a method like measure_list), and add the row to table()
or to the summary (summary_rows).
"""

import argparse
import contextlib
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

INFO = b"___RNMAP.INF"
MB = 1024 * 1024
# The goals of the dialogs: the run against the CLI's, the longest pass of the
# work loop (CPU time, ms), an abort click to the end of the run (ms).
GUI_GOAL = 1.15
PASS_GOAL_MS = 16
ABORT_GOAL_MS = 20


class Tools:
    def __init__(self, build):
        self.gentree = os.path.join(build, "bench", "rnmap_gentree")
        self.floor = os.path.join(build, "bench", "rnmap_floor")
        self.rnmap = os.path.join(build, "cli", "rnmap")
        self.gui = os.path.join(build, "bench", "rnmap_gui_bench")
        Run.measure = os.path.join(build, "bench", "rnmap_measure")
        for path in (self.gentree, self.floor, self.rnmap, Run.measure):
            if not os.access(path, os.X_OK):
                sys.exit(f"run_bench: {path} is missing; build first (make build)")
        if not os.access(self.gui, os.X_OK):
            self.gui = None


class Run:
    """One measured process, through rnmap_measure: wall time, CPU time (user
    + system), peak resident memory, status. Its stdout goes to /dev/null, to `stdout` (a file), or
    with capture=True to a file that is read back afterwards (stdout_text)."""

    measure = None  # the path of rnmap_measure

    def __init__(self, argv, stdout=subprocess.DEVNULL, capture=False):
        with tempfile.TemporaryFile() as err, tempfile.TemporaryFile() as out, \
                tempfile.NamedTemporaryFile("r") as figures:
            subprocess.run([Run.measure, figures.name, *argv],
                           stdout=out if capture else stdout, stderr=err)
            ns, cpu_ns, rss_kb, status = figures.read().split()
            err.seek(0)
            self.stderr = err.read().decode("utf-8", "replace")
            out.seek(0)
            self.stdout_text = out.read().decode("utf-8", "replace") if capture else ""
        self.seconds = int(ns) / 1e9
        self.cpu = int(cpu_ns) / 1e9
        self.rss = int(rss_kb) * 1024  # bytes
        self.status = int(status)
        self.argv = argv


def listing(root):
    """Relative paths (bytes) below root, directories with a trailing '/',
    the record files left out."""
    out = []
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        prefix = b"" if rel == b"." else rel + b"/"
        out.extend(prefix + d + b"/" for d in dirnames)
        out.extend(prefix + f for f in filenames if f != INFO)
    out.sort()
    return out


def plan_path_bytes(root, names):
    """The bytes of the paths a replacement plan holds for this tree: the old
    and the new full path of every entry, directories twice (they are entered
    and left), new names counted as rnmap makes them."""
    total = 0
    base = len(os.path.abspath(root)) + 1
    for n, rel in enumerate(names, 1):
        is_dir = rel.endswith(b"/")
        rel = rel.rstrip(b"/")
        parent = rel.rsplit(b"/", 1)[0] if b"/" in rel else b""
        new = 3 + max(5, len(str(n))) + (0 if is_dir else 4)
        pair = base + len(rel) + base + len(parent) + (1 if parent else 0) + new
        total += pair * (2 if is_dir else 1)
    return total


class Bench:
    def __init__(self, args, tools):
        self.args = args
        self.tools = tools
        self.failures = []
        self.results = {}  # (fs, size) -> {row: [Run]}
        self.extra = {}  # (fs, size) -> {row: [str]}
        cp = {"ascii": [], "sjis": ["--codepage", "932"], "utf8": ["--codepage", "utf-8"]}
        self.codepage = cp[args.charset]
        self.floor_restore = ["-r", "-j"] if args.charset == "sjis" else ["-r"]

    def fail(self, what, run=None):
        msg = what
        if run is not None:
            msg += f" (status {run.status}): {' '.join(map(str, run.argv))}"
            if run.stderr:
                msg += "\n    " + "\n    ".join(run.stderr.splitlines()[:5])
        self.failures.append(msg)
        print("FAILED:", msg, file=sys.stderr)

    def generate(self, where, files, dirs, tag):
        tree = os.path.join(where, tag)
        if os.path.exists(tree):
            shutil.rmtree(tree)
        subprocess.run([self.tools.gentree, "-f", str(files), "-d", str(dirs),
                        "-c", self.args.charset, tree], check=True)
        # The kernel frees the inodes of the tree removed before this one, and
        # writes back what the generator wrote, after the calls return; the
        # measured program should not pay for either.
        os.sync()
        time.sleep(0.5)
        return tree.encode()

    def record(self, key, row, run):
        self.results.setdefault(key, {}).setdefault(row, []).append(run)
        if run.status != 0:
            self.fail(row + " exited with an error", run)

    def check_replaced(self, tree, entries, label):
        names = listing(tree)
        left = [n for n in names if b" " in n]
        if left:
            self.fail(f"{label}: {len(left)} names not replaced, e.g. {left[0]!r}")
        try:
            with open(os.path.join(tree, INFO), "rb") as f:
                lines = f.read().count(b"\r\n")
        except OSError as e:
            lines = -1
            self.fail(f"{label}: no record: {e}")
        if lines != entries and lines != -1:
            self.fail(f"{label}: the record holds {lines} lines for {entries} entries")

    def check_restored(self, tree, expected, label):
        got = listing(tree)
        if got != expected:
            missing = sorted(set(expected) - set(got))[:3]
            extra = sorted(set(got) - set(expected))[:3]
            self.fail(f"{label}: round trip differs; missing {missing}, unexpected {extra}")
        else:
            self.verified += 1

    def measure_config(self, fs_name, where, files, dirs, runs):
        key = (fs_name, files, dirs)
        entries = files + dirs
        work = tempfile.mkdtemp(prefix="rnmap-bench-", dir=where)
        on_disk = fs_name != "tmpfs"
        expected = None
        self.verified = 0
        t = self.tools
        try:
            for i in range(runs):
                # A tree is made just before its turn and removed after it:
                # three trees of a million entries would not fit in the
                # inodes of a tmpfs.
                names = ("floor", "rnmap") + (("gui",) if t.gui else ())
                trees = {name: os.path.join(work, name).encode() for name in names}
                self.generate(work, files, dirs, "floor")
                if expected is None:
                    expected = listing(trees["floor"])
                    if len(expected) != entries:
                        self.fail(f"generator made {len(expected)} entries, not {entries}")
                    self.extra.setdefault(key, {})["plan"] = plan_path_bytes(
                        trees["floor"], expected)
                    # The preview is measured into /dev/null; count its lines once.
                    with tempfile.TemporaryFile() as out:
                        run = Run([t.rnmap, "replace", "-n", "-r", "--mode", "long",
                                   *self.codepage, trees["floor"]], stdout=out)
                        out.seek(0)
                        lines = out.read().count(b"\n")
                    if run.status != 0 or lines != entries:
                        self.fail(f"search preview: {lines} lines for {entries} entries", run)
                if on_disk:
                    os.sync()
                # Alternate which tool goes first, so neither always meets
                # the caches as the other left them.
                pairs = [("walk", [t.floor, "walk", trees["floor"]]),
                         ("search", [t.rnmap, "replace", "-n", "-r", "--mode", "long",
                                     *self.codepage, trees["floor"]])]
                for row, argv in (pairs if i % 2 == 0 else pairs[::-1]):
                    self.record(key, row, Run(argv))
                seq = [
                    ("floor", [t.floor, "replace", trees["floor"]],
                     [t.floor, "restore", *self.floor_restore, trees["floor"]]),
                    ("rnmap", [t.rnmap, "replace", "-r", "--mode", "long", *self.codepage,
                               trees["rnmap"]],
                     [t.rnmap, "restore", "-r", *self.codepage, trees["rnmap"]]),
                ]
                if t.gui:
                    seq.append(("gui", [t.gui, "replace", *self.codepage, trees["gui"]],
                                [t.gui, "restore", *self.codepage, trees["gui"]]))
                for tool, rep, res in (seq if i % 2 == 0 else seq[::-1]):
                    if tool != "floor":
                        self.generate(work, files, dirs, tool)
                    for op, argv in (("replace", rep), ("restore", res)):
                        run = Run(argv, capture=(tool == "gui"))
                        self.record(key, f"{op} {tool}", run)
                        if op == "replace":
                            self.check_replaced(trees[tool], entries, f"{tool} replace")
                    self.check_restored(trees[tool], expected, f"{tool} round trip")
                    shutil.rmtree(trees[tool])
            if t.gui:
                # The passes are measured apart: their clocks would slow the
                # timed runs.
                tree = self.generate(work, files, dirs, "probe")
                # The search alone renames nothing: the tree stays for the
                # round trip.
                self.record(key, "abort gui probe",
                            Run([t.gui, "replace", *self.codepage, "--search-only",
                                 "--abort-at", str(entries // 2), tree], capture=True))
                for op in ("replace", "restore"):
                    run = Run([t.gui, op, *self.codepage, "--probe", tree], capture=True)
                    self.record(key, f"{op} gui probe", run)
                    if op == "replace":
                        self.check_replaced(tree, entries, "gui probe replace")
                self.check_restored(tree, expected, "gui probe round trip")
                shutil.rmtree(tree)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        self.extra.setdefault(key, {})["verified"] = self.verified

    def measure_list(self, where, lines):
        """The replace dialog's search of `lines` files: the longest pass with
        that many lines in its list, and an abort click half-way."""
        key = ("list", lines)
        work = tempfile.mkdtemp(prefix="rnmap-bench-", dir=where)
        t = self.tools
        try:
            tree = self.generate(work, lines, max(1, lines // 100), "list")
            entries = lines + max(1, lines // 100)
            self.record(key, "search gui probe",
                        Run([t.gui, "replace", *self.codepage, "--probe", "--search-only", tree],
                            capture=True))
            self.record(key, "abort gui probe",
                        Run([t.gui, "replace", *self.codepage, "--search-only", "--abort-at",
                             str(entries // 2), tree], capture=True))
        finally:
            shutil.rmtree(work, ignore_errors=True)

    # --- Report ---------------------------------------------------------------

    def median(self, key, row):
        """Median wall time, median CPU time and the highest peak memory. A row
        ending in " run" takes the dialogs' own time and CPU time for the run,
        without the start of the toolkit."""
        secs, cpus, rss = self.figures(key, row)
        if secs is None:
            return None, None, None
        return (statistics.median(secs), statistics.median(cpus) if cpus else None, rss)

    def best_cpu(self, key, row):
        """The least CPU time of the row's runs: this machine's times swing
        20-50% from run to run even when idle, and what another process takes
        from a run shows in its wall time and its CPU time's spread, least in
        its best. The goals are judged on it."""
        _, cpus, _ = self.figures(key, row)
        return min(cpus) if cpus else None

    def figures(self, key, row):
        """Every run's wall time and CPU time (empty where missing), and the
        highest peak memory."""
        inner = row.endswith(" run")
        runs = self.results.get(key, {}).get(row[:-4] if inner else row)
        if not runs:
            return None, None, None
        if inner:
            times = [gui_run_seconds(r) for r in runs]
            if None in times:
                return None, None, None
            cpus = [gui_run_seconds(r, "run-cpu-ms") for r in runs]
            return times, (cpus if None not in cpus else []), max(r.rss for r in runs)
        return ([r.seconds for r in runs], [r.cpu for r in runs], max(r.rss for r in runs))

    def table(self, key, runs):
        fs_name, files, dirs = key
        entries = files + dirs
        lines = [f"### {fs_name}, {files:,} files / {dirs:,} directories "
                 f"({entries:,} entries), median of {runs}", "",
                 "| operation | program | median s | µs/entry | ratio | median CPU s | best CPU s "
                 "| best CPU ratio | goal (best CPU) | peak RSS MB |",
                 "|---|---|---:|---:|---:|---:|---:|---:|---|---:|"]
        rows = [
            ("replace -r", "replace floor", "rnmap_floor replace", None, None),
            ("replace -r", "replace rnmap", "rnmap replace -r --mode long", "replace floor", 1.2),
            ("restore -r", "restore floor", "rnmap_floor restore -r", None, None),
            ("restore -r", "restore rnmap", "rnmap restore -r", "restore floor", 1.2),
            ("search", "walk", "rnmap_floor walk (bare walk)", None, None),
            ("search", "search", "rnmap replace -n -r (preview to /dev/null)", "walk", 3.0),
            ("replace -r", "replace gui", "replace dialog, offscreen: whole program",
             "replace rnmap", None),
            ("replace -r", "replace gui run", "replace dialog, offscreen: the run", "replace rnmap",
             GUI_GOAL),
            ("restore -r", "restore gui", "restore dialog, offscreen: whole program",
             "restore rnmap", None),
            ("restore -r", "restore gui run", "restore dialog, offscreen: the run", "restore rnmap",
             GUI_GOAL),
        ]
        for op, row, label, base, goal in rows:
            secs, cpu, rss = self.median(key, row)
            if secs is None:
                continue
            best = self.best_cpu(key, row)
            ratio = goal_text = cpu_ratio = ""
            if base:
                bsecs, _, _ = self.median(key, base)
                bbest = self.best_cpu(key, base)
                if bsecs:
                    ratio = f"{secs / bsecs:.2f}"
                if bbest and best is not None:
                    r = best / bbest
                    cpu_ratio = f"{r:.2f}"
                    if goal:
                        goal_text = f"≤ {goal} " + ("ok" if r <= goal else "MISSED")
            cpu_text = f"{cpu:.3f}" if cpu is not None else ""
            best_text = f"{best:.3f}" if best is not None else ""
            lines.append(f"| {op} | {label} | {secs:.3f} | {secs * 1e6 / entries:.2f} | "
                         f"{ratio} | {cpu_text} | {best_text} | {cpu_ratio} | {goal_text} | "
                         f"{rss / MB:.1f} |")
        for row, cli in (("replace gui", "replace rnmap"), ("restore gui", "restore rnmap")):
            figures = gui_figures(self.results.get(key, {}).get(row + " probe", []),
                                  self.results.get(key, {}).get(row, []))
            if not figures:
                continue
            step, step_cpu, event, pass_us, dispatches, marks, base = figures
            lines.append("")
            lines.append(f"{row}: longest pass {step:.2f} ms wall, {step_cpu:.2f} ms CPU; longest "
                         f"event wait {event:.2f} ms (goal ≤ {PASS_GOAL_MS} ms, in CPU time: "
                         + ("ok" if step_cpu <= PASS_GOAL_MS else "MISSED") + ")")
            lines.append(f"{row}: the toolkit asked for events {dispatches:,} times for "
                         f"{marks:,} file-system calls; an empty pass of the work loop costs "
                         f"{pass_us:.3f} µs")
            _, _, rss = self.median(key, row)
            _, _, cli_rss = self.median(key, cli)
            if rss and cli_rss:
                budget = 2 * cli_rss + base
                lines.append(f"{row}: peak {rss / MB:.1f} MB; budget 2 × the CLI's "
                             f"{cli_rss / MB:.1f} MB + the toolkit's base {base / MB:.1f} MB = "
                             f"{budget / MB:.1f} MB: " + ("ok" if rss <= budget else "MISSED"))
        abort = abort_figures(self.results.get(key, {}).get("abort gui probe", []))
        if abort:
            ms, after = abort
            lines.append("")
            lines.append(f"abort: the replace dialog's search stopped {ms:.2f} ms after the "
                         f"click, {after:,} file-system calls later (goal ≤ {ABORT_GOAL_MS} ms: "
                         + ("ok" if ms <= ABORT_GOAL_MS else "MISSED") + ")")
        extra = self.extra.get(key, {})
        plan = extra.get("plan")
        _, _, rss = self.median(key, "replace rnmap")
        if plan and rss:
            budget = 2 * plan + 10 * MB
            lines.append("")
            lines.append(f"Memory: rnmap replace peak {rss / MB:.1f} MB; its plan holds "
                         f"{plan / MB:.1f} MB of paths, budget 2 × that + 10 MB = "
                         f"{budget / MB:.1f} MB: " + ("ok" if rss <= budget else "MISSED"))
        lines.append("")
        lines.append(f"Round trips verified: {extra.get('verified', 0)}.")
        return "\n".join(lines)

    def summary_rows(self, configs, lists):
        """The dialogs' goals over every configuration: one line per tree and
        per list size."""
        lines = ["### The dialogs against their goals", "",
                 f"| where | size | replace dialog / CLI, best CPU (wall) | "
                 f"restore dialog / CLI, best CPU (wall) | "
                 f"longest pass, ms CPU (wall) | abort, ms |",
                 "|---|---|---|---|---|---|"]

        def verdict(value, goal, fmt):
            if value is None:
                return ""
            return fmt.format(value) + (" ok" if value <= goal else " MISSED")

        for label, _, files, dirs, _ in configs:
            key = (label, files, dirs)
            ratios = []
            for gui, cli in (("replace gui run", "replace rnmap"),
                             ("restore gui run", "restore rnmap")):
                g, _, _ = self.median(key, gui)
                c, _, _ = self.median(key, cli)
                g_cpu, c_cpu = self.best_cpu(key, gui), self.best_cpu(key, cli)
                text = verdict(g_cpu / c_cpu if g_cpu and c_cpu else None, GUI_GOAL, "{:.2f}")
                if text and g and c:
                    text += f" (wall {g / c:.2f})"
                ratios.append(text)
            worst_cpu = worst_wall = None
            for row in ("replace gui", "restore gui"):
                fig = gui_figures(self.results.get(key, {}).get(row + " probe", []),
                                  self.results.get(key, {}).get(row, []))
                if fig:
                    worst_wall = max(worst_wall or 0, fig[0])
                    worst_cpu = max(worst_cpu or 0, fig[1])
            passes = (verdict(worst_cpu, PASS_GOAL_MS, "{:.2f}") + f" ({worst_wall:.2f})"
                      if worst_cpu is not None else "")
            abort = abort_figures(self.results.get(key, {}).get("abort gui probe", []))
            lines.append(f"| {label} | {files:,} files | {ratios[0]} | {ratios[1]} | {passes} | "
                         + (verdict(abort[0], ABORT_GOAL_MS, "{:.2f}") if abort else "") + " |")
        for label, n in lists:
            key = ("list", n)
            fig = gui_figures(self.results.get(key, {}).get("search gui probe", []), [])
            abort = abort_figures(self.results.get(key, {}).get("abort gui probe", []))
            passes = (verdict(fig[1], PASS_GOAL_MS, "{:.2f}") + f" ({fig[0]:.2f})" if fig else "")
            lines.append(f"| {label} | {n:,} preview lines (search) |  |  | {passes} | "
                         + (verdict(abort[0], ABORT_GOAL_MS, "{:.2f}") if abort else "") + " |")
        return "\n".join(lines)

    def linearity(self, small, big):
        lines = []
        for row, label in (("replace rnmap", "rnmap replace -r"),
                           ("restore rnmap", "rnmap restore -r"),
                           ("replace floor", "rnmap_floor replace"),
                           ("restore floor", "rnmap_floor restore -r")):
            s, _, _ = self.median(small, row)
            b, _, _ = self.median(big, row)
            if s is None or b is None:
                continue
            us_s = s * 1e6 / (small[1] + small[2])
            us_b = b * 1e6 / (big[1] + big[2])
            r = us_b / us_s
            goal = (" (goal ≤ 1.2 " + ("ok" if r <= 1.2 else "MISSED") + ")"
                    if row.endswith("rnmap") else "")
            lines.append(f"| {label} | {us_s:.2f} | {us_b:.2f} | {r:.2f}{goal} |")
        if not lines:
            return ""
        head = [f"### Linearity ({small[0]}): µs per entry at {big[1]:,} files vs "
                f"{small[1]:,} files", "",
                f"| program | µs/entry at {small[1]:,} | µs/entry at {big[1]:,} | ratio |",
                "|---|---:|---:|---:|"]
        return "\n".join(head + lines)


def gui_run_seconds(run, what="run-ms"):
    """The dialogs' time (or with "run-cpu-ms" CPU time) for the run itself,
    from rnmap_gui_bench's output."""
    parts = run.stdout_text.split()
    try:
        return float(parts[parts.index(what) + 1]) / 1000
    except (ValueError, IndexError):
        return None


def gui_figures(probes, timed):
    """The longest pass in wall and in CPU time, the longest event wait (ms),
    the time of an empty pass (µs), the dispatches and the file-system calls
    over the probe runs, and the toolkit's base memory (bytes) over the timed
    runs (0 without them), from rnmap_gui_bench's output."""
    worst = None
    for r in probes:
        parts = r.stdout_text.split()
        try:
            fig = (float(parts[parts.index("max-step-ms") + 1]),
                   float(parts[parts.index("max-step-cpu-ms") + 1]),
                   float(parts[parts.index("max-event-ms") + 1]),
                   float(parts[parts.index("pass-us") + 1]),
                   int(parts[parts.index("dispatches") + 1]),
                   int(parts[parts.index("marks") + 1]))
        except (ValueError, IndexError):
            continue
        worst = fig if worst is None else tuple(max(a, b) for a, b in zip(worst, fig))
    base = None
    for r in timed:
        parts = r.stdout_text.split()
        try:
            kb = int(parts[parts.index("base-rss-kb") + 1])
        except (ValueError, IndexError):
            continue
        base = kb * 1024 if base is None else max(base, kb * 1024)
    if worst is None or (timed and base is None):
        return None
    return worst + (base or 0,)


def abort_figures(runs):
    """The longest time from an abort click to the end of the run (ms) and
    the file-system calls made meanwhile, from rnmap_gui_bench's output."""
    worst = None
    for r in runs:
        parts = r.stdout_text.split()
        try:
            fig = (float(parts[parts.index("abort-ms") + 1]),
                   int(parts[parts.index("steps-after-abort") + 1]))
        except (ValueError, IndexError):
            continue
        worst = fig if worst is None else tuple(max(a, b) for a, b in zip(worst, fig))
    return worst


def machine():
    cpu = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return (f"{os.cpu_count()} CPUs ({cpu}), Linux {platform.release()}, "
            f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


def fs_type(path):
    best, kind = "", "unknown"
    try:
        with open("/proc/mounts") as f:
            for line in f:
                parts = line.split()
                mnt = parts[1]
                if (path == mnt or path.startswith(mnt.rstrip("/") + "/")) and len(mnt) >= len(best):
                    best, kind = mnt, parts[2]
    except OSError:
        pass
    return kind


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default="build", help="the build directory")
    ap.add_argument("--runs", type=int, default=5, help="runs per measurement")
    ap.add_argument("--sizes", default="10000/100,100000/1000",
                    help="FILES/DIRS,... (default 10000/100,100000/1000)")
    ap.add_argument("--big", action="store_true",
                    help="add a 1,000,000-file run on tmpfs for linearity")
    ap.add_argument("--fs", default="shm,disk", help="where: shm, disk or both")
    ap.add_argument("--shm-dir", default="/dev/shm")
    ap.add_argument("--disk-dir", default="/var/tmp",
                    help="the ext4 place; when it is not ext4, an ext4 image is mounted "
                         "for the run")
    ap.add_argument("--list-lines", type=int, default=1000000,
                    help="files of the dialog's list probe on tmpfs (0: none)")
    ap.add_argument("--charset", choices=("ascii", "sjis", "utf8"), default="ascii")
    ap.add_argument("--smoke", action="store_true",
                    help="a quick check: 200 files, one run (what CI runs)")
    ap.add_argument("--out", help="also write the report (markdown) to this file")
    args = ap.parse_args()

    sizes = [tuple(int(x) for x in s.split("/")) for s in args.sizes.split(",")]
    if args.smoke:
        sizes, args.runs, args.list_lines = [(200, 10)], 1, 2000
    places = {"shm": args.shm_dir, "disk": args.disk_dir}
    chosen = [p for p in args.fs.split(",") if p]
    for p in chosen:
        if p not in places:
            sys.exit(f"run_bench: unknown --fs {p}")
    tools = Tools(args.build)
    bench = Bench(args, tools)
    shown = dict(places)
    with contextlib.ExitStack() as stack:
        if "disk" in chosen and fs_type(os.path.realpath(args.disk_dir)) != "ext4":
            try:
                places["disk"] = stack.enter_context(ext4_image())
                shown["disk"] = "an image mounted through a loop device"
            except (OSError, subprocess.CalledProcessError) as e:
                # Not root, no mkfs.ext4 or no loop device: measured where
                # --disk-dir is, under its own file system's name.
                print(f"run_bench: no ext4 image ({e}); measuring in {args.disk_dir}",
                      file=sys.stderr)
        return run_all(args, tools, bench, places, shown, chosen, sizes)


@contextlib.contextmanager
def ext4_image():
    """An ext4 file system in an image file, mounted through a loop device:
    sparse, with inodes for two trees of a million entries."""
    base = tempfile.mkdtemp(prefix="rnmap-ext4-", dir="/var/tmp")
    image = os.path.join(base, "ext4.img")
    mnt = os.path.join(base, "mnt")
    os.mkdir(mnt)
    mounted = False
    try:
        with open(image, "wb") as f:
            f.truncate(8 << 30)
        subprocess.run(["mkfs.ext4", "-q", "-F", "-N", "2200000", image], check=True)
        subprocess.run(["mount", "-o", "loop", image, mnt], check=True)
        mounted = True
        yield mnt
    finally:
        if mounted:
            subprocess.run(["umount", mnt], check=False)
        shutil.rmtree(base, ignore_errors=True)


def run_all(args, tools, bench, places, shown, chosen, sizes):
    report = ["## Benchmark", "", f"Machine: {machine()}.", ""]
    if not tools.gui:
        report += ["The dialogs were not measured: rnmap_gui_bench is not built.", ""]
    configs = []
    for p in chosen:
        where = places[p]
        label = f"{fs_type(os.path.realpath(where))} ({shown[p]})"
        for files, dirs in sizes:
            configs.append((label, where, files, dirs, args.runs))
    if args.big:
        label = f"{fs_type(os.path.realpath(args.shm_dir))} ({args.shm_dir})"
        configs.append((label, args.shm_dir, 1000000, 10000, max(1, min(args.runs, 3))))
    for label, where, files, dirs, runs in configs:
        print(f"measuring {label}, {files} files / {dirs} directories, {runs} runs...",
              file=sys.stderr, flush=True)
        bench.measure_config(label, where, files, dirs, runs)
        report += [bench.table((label, files, dirs), runs), ""]
    lists = []
    if tools.gui and args.list_lines > 0:
        label = f"{fs_type(os.path.realpath(args.shm_dir))} ({args.shm_dir})"
        print(f"measuring the dialog's list at {args.list_lines} lines...", file=sys.stderr,
              flush=True)
        bench.measure_list(args.shm_dir, args.list_lines)
        lists.append((label, args.list_lines))
    if tools.gui:
        report += [bench.summary_rows(configs, lists), ""]
    if args.big:
        small = [c for c in configs if c[1] == args.shm_dir and c[2] == min(s[0] for s in sizes)]
        if small:
            s = small[0]
            report += [bench.linearity((s[0], s[2], s[3]), (s[0], 1000000, 10000)), ""]
    report.append(f"Load average at the end: "
                  f"{' '.join(f'{x:.2f}' for x in os.getloadavg())}.")
    if bench.failures:
        report += ["", "FAILED checks:"] + [f"- {f}" for f in bench.failures]
    text = "\n".join(report)
    print(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text + "\n")
    return 1 if bench.failures else 0


if __name__ == "__main__":
    sys.exit(main())
