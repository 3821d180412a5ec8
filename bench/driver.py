#!/usr/bin/env python3
"""Runs every subject against the bench page, alternating run by run, and prints one table.

Each run of a subject, on one fresh profile (HOME and XDG folders in a new temporary folder):
  1. start the subject with the bench page's address (its command line and profile made before
     the clock starts); time the first frame of its window (from tavimor-bench-frame-watch), its
     first request for the page and the page's first load report reaching the server;
  2. 10 s after that load (--settle): PSS and anonymous PSS of the subject's whole process tree
     (the "after load" figures, also the growth baseline: after the first navigation); then CPU of
     the whole tree over the next 5 s (idle);
  3. the server tells the page to go to /held and holds that answer for 5 s: the subject's own
     process CPU over those 5 s (its progress indicator running); then it releases the page;
  4. in the last round only, for every subject (--growth-subjects): the first load and the held
     page were the first two of the 200 navigations (--navigations); once the held page has
     loaded, the server tells the page to reload itself for the other 198 (location.replace, each
     load reported), and 10 s after the last the tree's PSS again, against the "after load"
     figure. With --warm-reloads N the first N of those reloads are followed by a 10 s pause and a
     second baseline, for a growth figure that leaves the first load's settling heap out;
  5. stop the subject and everything it started.
Times are CLOCK_MONOTONIC throughout: the server and the watcher stamp their events on it too.
"""

import argparse
import json
import os
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

CLK_TCK = os.sysconf("SC_CLK_TCK")
PAGE_SIZE_KB = os.sysconf("SC_PAGE_SIZE") // 1024


class Events:
    """Lines from the server and the frame watcher, each as (source, microseconds, kind, words)."""

    def __init__(self):
        self.items = []
        self.cond = threading.Condition()

    def follow(self, source, stream, log):
        for raw in stream:
            line = raw.decode(errors="replace").rstrip("\n")
            if log:
                log.write(f"{source}: {line}\n")
                log.flush()
            parts = line.split()
            if len(parts) < 2 or not parts[0].isdigit():
                continue
            with self.cond:
                self.items.append((source, int(parts[0]), parts[1], parts[2:]))
                self.cond.notify_all()
        with self.cond:
            self.items.append((source, now_us(), "eof", []))
            self.cond.notify_all()

    def mark(self):
        with self.cond:
            return len(self.items)

    def wait(self, since, predicate, timeout, what):
        """The first event after index `since` that satisfies `predicate`; raises on timeout."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for event in self.items[since:]:
                    if predicate(event):
                        return event
                    if event[2] == "eof" and event[0] == "server":
                        raise RuntimeError("the bench server stopped")
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no {what} within {timeout:.0f} s")
                self.cond.wait(left)


def now_us():
    return int(time.monotonic() * 1e6)


def sleep_until(t):
    left = t - time.monotonic()
    if left > 0:
        time.sleep(left)


def query_fields(words):
    fields = {}
    if words:
        for pair in words[0].split("&"):
            name, _, value = pair.partition("=")
            fields[name] = value.replace("%2F", "/")
    return fields


# --- /proc: the process tree, its memory and its CPU ---------------------------------------------

def read_stat(pid):
    with open(f"/proc/{pid}/stat") as f:
        data = f.read()
    # The command name may hold spaces and parentheses: split after the last ')'.
    name = data[data.index("(") + 1:data.rindex(")")]
    fields = data[data.rindex(")") + 2:].split()
    return name, fields


def processes():
    """Every live process: pid -> (name, parent, session). Zombies hold no memory and run nothing."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            name, fields = read_stat(int(entry))
        except (FileNotFoundError, ProcessLookupError, ValueError):
            continue
        if fields[0] != "Z":
            table[int(entry)] = (name, int(fields[1]), int(fields[3]))
    return table


def has_home(pid, home):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            return home in f.read().split(b"\0")
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        return False


def tree(root, profile=None):
    """The root and every process it started: its descendants, whatever still runs in the session
    it was started in, and whatever runs with its fresh HOME (Chromium's crash handler detaches
    itself from both)."""
    table = processes()
    home = f"HOME={profile}".encode() if profile else None
    members = {pid for pid, (_, _, sid) in table.items()
               if pid == root or sid == root or (home and has_home(pid, home))}
    grew = True
    while grew:
        grew = False
        for pid, (_, parent, _) in table.items():
            if parent in members and pid not in members:
                members.add(pid)
                grew = True
    return {pid: table[pid][0] for pid in members}


def reap_orphans(known):
    """The driver is a child subreaper, so helpers that outlive their parents end up here; reap
    them rather than leave zombies behind."""
    me = os.getpid()
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in known:
            continue
        try:
            _, fields = read_stat(int(entry))
            if int(fields[1]) == me and fields[0] == "Z":
                os.waitpid(int(entry), os.WNOHANG)
        except (FileNotFoundError, ProcessLookupError, ChildProcessError, ValueError):
            pass


def become_subreaper():
    import ctypes
    PR_SET_CHILD_SUBREAPER = 36
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def pss_kb(pid):
    """(PSS, anonymous PSS) in KiB. The anonymous part is the process's own memory; the rest is
    file-backed (libraries, fonts, caches) and shrinks or grows with what else maps those files."""
    total = anonymous = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    total = int(line.split()[1])
                elif line.startswith("Pss_Anon:"):
                    anonymous = int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        pass
    return total, anonymous


def tree_pss(root, profile):
    """The tree's PSS, its anonymous PSS, and both for each process."""
    members = tree(root, profile)
    per_process = []
    for pid, name in sorted(members.items()):
        total, anonymous = pss_kb(pid)
        per_process.append({"pid": pid, "name": name, "pss_kb": total, "pss_anon_kb": anonymous})
    return (sum(p["pss_kb"] for p in per_process), sum(p["pss_anon_kb"] for p in per_process), per_process)


def cpu_ticks(pid, with_children=True):
    """utime + stime, plus the reaped children's, in clock ticks."""
    try:
        _, fields = read_stat(pid)
    except (FileNotFoundError, ProcessLookupError):
        return None
    ticks = int(fields[11]) + int(fields[12])
    if with_children:
        ticks += int(fields[13]) + int(fields[14])
    return ticks


def tree_cpu(root, profile):
    return {pid: cpu_ticks(pid) for pid in tree(root, profile)}


def cpu_delta_percent(before, after, seconds):
    """CPU over an interval as % of one core. A process that appeared meanwhile counts in full; one
    that left counts up to its last sample (its parent's reaped-children time covers the rest)."""
    ticks = 0
    for pid, t in after.items():
        if t is not None:
            ticks += t - (before.get(pid) or 0)
    return 100.0 * ticks / CLK_TCK / seconds


# --- Subjects -----------------------------------------------------------------------------------

class Subject:
    def __init__(self, key, label, command, extra_env=None):
        self.key = key
        self.label = label
        self.command = command  # function(profile_dir) -> argv
        self.extra_env = extra_env or {}


def program_renderer_env():
    """The GTK renderer the program picks for itself: cairo where there is no GPU render node,
    unless GSK_RENDERER is set already (then every subject has it). Only the renderer: what else the
    program turns off without a GPU is its own."""
    if "GSK_RENDERER" in os.environ:
        return {}
    try:
        if any(name.startswith("renderD") for name in os.listdir("/dev/dri")):
            return {}
    except OSError:
        pass
    return {"GSK_RENDERER": "cairo"}


def make_subjects(args, url, host):
    width, height = args.window_size
    subjects = []
    if "program" in args.subjects:
        subjects.append(Subject("program", "tavimor-doctor", lambda profile: [args.program]))
    if "baseline" in args.subjects:
        # Another build of the program (--baseline-program), to set a change against in one run.
        subjects.append(Subject("baseline", "tavimor-doctor, baseline build", lambda profile: [args.baseline_program]))
    if "floor" in args.subjects:
        # The bare engine, drawn by the renderer the program picks (without a GPU GTK's GL runs in
        # software and would make the floor a straw man); GTK and the engine otherwise as they are.
        subjects.append(Subject("floor", "floor (GTK 4 + WebKitGTK)", lambda profile: [
            args.floor, url, host, args.cert, str(width), str(height)], extra_env=program_renderer_env()))
    if "floor-as-program" in args.subjects:
        # The floor with the program's engine settings and its choice of GTK renderer: what the
        # engine alone costs for what the program needs.
        subjects.append(Subject("floor-as-program", "floor, program's settings", lambda profile: [
            args.floor, url, host, args.cert, str(width), str(height), "--as-program"],
            extra_env=program_renderer_env()))
    if "minibrowser" in args.subjects:
        # MiniBrowser has no way to trust one certificate for one host: inside this benchmark only,
        # it ignores TLS errors for this loopback page.
        subjects.append(Subject("minibrowser", "MiniBrowser", lambda profile: [
            args.minibrowser, "--ignore-tls-errors", url]))
    if "chromium" in args.subjects:
        def chromium(profile):
            argv = [args.chromium, f"--app={url}", f"--user-data-dir={profile}/chromium",
                    f"--ignore-certificate-errors-spki-list={args.spki}",
                    "--no-first-run", "--disable-background-networking", "--disable-component-update",
                    "--disable-sync", "--disable-gpu", f"--window-size={width},{height}"]
            if os.geteuid() == 0:
                argv.append("--no-sandbox")  # Chromium refuses to start as root with its sandbox
            return argv
        subjects.append(Subject("chromium", "Chromium --app", chromium))
    return subjects


class Session:
    """The display, bus, frame watcher and bench server shared by all runs."""

    def __init__(self, args, workdir):
        self.args = args
        self.workdir = workdir
        self.log = open(os.path.join(workdir, "bench.log"), "w")
        self.processes = []
        self.events = Events()
        self.env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "DBUS_", "WAYLAND_"))}
        self.runtime = os.path.join(workdir, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.env["XDG_RUNTIME_DIR"] = self.runtime
        self.env["GDK_BACKEND"] = "x11"
        self.env.pop("DISPLAY", None)

    def start(self):
        self._start_display()
        self._start_bus()
        self._start_follower("watch", [self.args.frame_watch], "ready")
        self._start_follower("server", [self.args.server, self.args.page_dir, self.args.cert, self.args.key,
                                        str(self.args.port)], "listening")

    def _start_display(self):
        # A display of our own: no window manager or compositor in the way, the same for every subject.
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24",
                                 "-nolisten", "tcp", "-noreset"],
                                pass_fds=[write_end], stdout=self.log, stderr=self.log)
        os.close(write_end)
        self.processes.append(xvfb)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.env["DISPLAY"] = ":" + number.decode().strip()

    def _start_bus(self):
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                               stdout=subprocess.PIPE, stderr=self.log, env=self.env)
        self.processes.append(bus)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _start_follower(self, source, argv, ready_kind):
        mark = self.events.mark()
        process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log, env=self.env)
        self.processes.append(process)
        threading.Thread(target=self.events.follow, args=(source, process.stdout, self.log), daemon=True).start()
        self.events.wait(mark, lambda e: e[0] == source and e[2] in (ready_kind, "eof"), 20, f"{source} start")
        if process.poll() is not None:
            raise RuntimeError(f"{argv[0]} failed; see {self.log.name}")
        if source == "server":
            self.server = process

    def known_pids(self):
        return {p.pid for p in self.processes}

    def tell(self, line):
        self.log.write(f"driver: {line}\n")
        self.server.stdin.write((line + "\n").encode())
        self.server.stdin.flush()

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def stop_tree(root, process, profile, known):
    """Ends the subject and everything it started, and waits until they are all gone."""
    members = tree(root, profile)
    try:
        os.killpg(root, signal.SIGTERM)
    except ProcessLookupError:
        pass
    for pid in members:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        process.poll()
        reap_orphans(known)
        if not tree(root, profile):
            return
        time.sleep(0.05)
    for pid in tree(root, profile):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    process.wait()
    while tree(root, profile):
        reap_orphans(known)
        time.sleep(0.05)


def run_once(session, subject, args, phases):
    """One run of one subject. phases: "start" (start-up and the first load only: the warm-up),
    "full" (also memory, idle and the held page) or "growth" (full, with the 200 reloads)."""
    events = session.events
    profile = tempfile.mkdtemp(prefix=f"{subject.key}-", dir=session.workdir)
    env = dict(session.env)
    env.update({"HOME": profile, "XDG_DATA_HOME": f"{profile}/data", "XDG_CACHE_HOME": f"{profile}/cache",
                "XDG_CONFIG_HOME": f"{profile}/config", "XDG_STATE_HOME": f"{profile}/state"})
    env.update(subject.extra_env)
    output = open(os.path.join(session.workdir, f"{os.path.basename(profile)}.log"), "w")
    # Everything a start needs is ready before its clock starts: the clock times the subject alone.
    argv = subject.command(profile)
    mark = events.mark()
    start_us = now_us()
    process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                               stdout=output, stderr=output, start_new_session=True)
    pid = process.pid
    result = {"subject": subject.key}
    started = time.monotonic()

    def report(e, **fields):
        if e[0] != "server" or e[2] != "report":
            return False
        sent = query_fields(e[3])
        return all(sent.get(k) == v for k, v in fields.items())

    try:
        def own_window(e):
            return e[0] == "watch" and e[2] == "frame" and (e[3][1] == str(pid) or int(e[3][1]) in tree(pid, profile))

        load = events.wait(mark, lambda e: report(e, path="/", left="-1"), 90, "load report")
        frame = events.wait(mark, own_window, 10, "first frame")
        mapped = events.wait(mark, lambda e: e[0] == "watch" and e[2] == "map" and e[3][0] == frame[3][0], 1, "map")
        requested = events.wait(mark, lambda e: e[0] == "server" and e[2] == "page", 1, "page request")
        load_s = load[1] / 1e6
        result["requested_ms"] = (requested[1] - start_us) / 1000
        result["first_frame_ms"] = (frame[1] - start_us) / 1000
        result["loaded_ms"] = (load[1] - start_us) / 1000
        result["window_size"] = mapped[3][2]
        result["page_elements"] = int(query_fields(load[3]).get("elements", 0))
        if phases == "start":
            return result

        # One sample is both the "after load" figure and the growth baseline.
        sleep_until(load_s + args.settle)
        result["pss_kb"], result["pss_anon_kb"], result["pss_processes"] = tree_pss(pid, profile)
        cpu0, own0, t0 = tree_cpu(pid, profile), cpu_ticks(pid), time.monotonic()
        sleep_until(t0 + args.idle)
        cpu1, own1, t1 = tree_cpu(pid, profile), cpu_ticks(pid), time.monotonic()
        result["idle_cpu_pct"] = cpu_delta_percent(cpu0, cpu1, t1 - t0)
        names = tree(pid, profile)
        result["idle_processes"] = [{"pid": p, "name": names.get(p, "?"), "ticks": t - (cpu0.get(p) or 0)}
                                    for p, t in sorted(cpu1.items()) if t is not None and t != (cpu0.get(p) or 0)]
        result["idle_own_cpu_pct"] = 100.0 * (own1 - own0) / CLK_TCK / (t1 - t0)

        # The held page: the server makes the page navigate to /held and answers only after 5 s.
        mark = events.mark()
        session.tell("next /held")
        held = events.wait(mark, lambda e: e[0] == "server" and e[2] == "held", 10, "held request")
        own0, t0 = cpu_ticks(pid, with_children=False), time.monotonic()
        sleep_until(held[1] / 1e6 + args.hold)
        own1, t1 = cpu_ticks(pid, with_children=False), time.monotonic()
        result["held_own_cpu_pct"] = 100.0 * (own1 - own0) / CLK_TCK / (t1 - t0)
        mark = events.mark()
        session.tell("release")
        if phases != "growth":
            # Nothing is measured after this: the subject stops with the page still arriving.
            return result
        events.wait(mark, lambda e: report(e, path="/held"), 10, "load of the held page")

        def reload(times):
            mark = events.mark()
            session.tell(f"next /?left={times - 1}")
            last = events.wait(mark, lambda e: report(e, left="0"), 30 + times, "last reload")
            return last, [e for e in events.items[mark:] if report(e)]

        # The first load and the held page are the first two of the navigations; the page reloads
        # itself for the rest. The baseline is the "after load" sample: the tree after the first.
        reloads = max(1, args.navigations - 2)
        count = 2
        warm = min(args.warm_reloads, reloads - 1) if args.warm_reloads > 0 else 0
        if warm:
            # A second baseline once the engine's caches hold the page: the first load's heap is
            # still settling, which alone moves the first figure by tens of MiB.
            last, reports = reload(warm)
            count += len(reports)
            sleep_until(last[1] / 1e6 + args.settle)
            result["pss_warm_kb"], _, result["pss_warm_processes"] = tree_pss(pid, profile)
        last, reports = reload(reloads - warm)
        count += len(reports)
        result["navigations"] = count
        result["navigation_ms"] = (last[1] - reports[0][1]) / 1000 / max(1, len(reports) - 1)
        # As long after the last navigation as the baseline was after the first.
        sleep_until(last[1] / 1e6 + args.settle)
        result["pss_after_reloads_kb"], _, result["pss_after_reloads_processes"] = tree_pss(pid, profile)
        result["pss_growth_pct"] = 100.0 * (result["pss_after_reloads_kb"] / result["pss_kb"] - 1)
        # The same in MiB: subjects of different sizes that grow alike differ in % alone.
        result["pss_growth_kb"] = result["pss_after_reloads_kb"] - result["pss_kb"]
        # The subject's own process apart from the engine's helpers (for the program: what is ours).
        def own(processes):
            return next((p["pss_kb"] for p in processes if p["pid"] == pid), 0)
        result["own_pss_growth_kb"] = own(result["pss_after_reloads_processes"]) - own(result["pss_processes"])
        if warm:
            result["pss_growth_warm_pct"] = 100.0 * (result["pss_after_reloads_kb"] / result["pss_warm_kb"] - 1)
        return result
    finally:
        stop_tree(pid, process, profile, session.known_pids())
        # The run's whole length, start and stop included: what the duration of a bench is made of.
        result["run_s"] = round(time.monotonic() - started, 1)
        output.close()
        shutil.rmtree(profile, ignore_errors=True)


# --- Figures ------------------------------------------------------------------------------------

FIGURES = [
    # key, heading, unit, format
    ("first_frame_ms", "first frame", "ms", "{:.0f}"),
    ("requested_ms", "first request", "ms", "{:.0f}"),
    ("loaded_ms", "page loaded", "ms", "{:.0f}"),
    ("pss_kb", "PSS after load", "MiB", "{:.1f}"),
    ("pss_anon_kb", "of it, anonymous", "MiB", "{:.1f}"),
    ("idle_cpu_pct", "idle CPU (tree)", "% core", "{:.2f}"),
    ("held_own_cpu_pct", "CPU while held (own)", "% core", "{:.2f}"),
    ("pss_growth_pct", "PSS growth 200 nav, from the first load", "%", "{:+.1f}"),
    ("pss_growth_kb", "the same", "MiB", "{:+.1f}"),
    ("own_pss_growth_kb", "of it, own process", "MiB", "{:+.1f}"),
]
# Only when the run took the second baseline (--warm-reloads).
WARM_FIGURE = ("pss_growth_warm_pct", "PSS growth, from after the warm reloads", "%", "{:+.1f}")


def summarise(values):
    values = sorted(values)
    return {"median": statistics.median(values), "min": values[0], "max": values[-1], "n": len(values)}


def scaled(key, value):
    return value / 1024 if key.endswith("_kb") else value


def shown_figures(summary):
    if any(WARM_FIGURE[0] in figures for figures in summary.values()):
        return FIGURES + [WARM_FIGURE]
    return FIGURES


def print_table(summary, subjects, out):
    """The table as bench/README.md has it (Markdown)."""
    figures_shown = shown_figures(summary)
    headings = ["subject"] + [f"{h} ({u})" for _, h, u, _ in figures_shown]
    rows = []
    for subject in subjects:
        figures = summary.get(subject.key)
        if not figures:
            continue
        row = [subject.label]
        for key, _, _, fmt in figures_shown:
            if key not in figures:
                row.append("-")
                continue
            s = figures[key]
            cell = fmt.format(scaled(key, s["median"]))
            if s["n"] > 1:
                cell += " [" + fmt.format(scaled(key, s["min"])) + ".." + fmt.format(scaled(key, s["max"])) + "]"
            ratio = figures.get("ratio_to_floor", {}).get(key)
            if ratio is not None and subject.key != "floor" and key in RATIO_FIGURES:
                cell += f" ×{ratio:.2f}"
            row.append(cell)
        rows.append(row)
    print("| " + " | ".join(headings) + " |", file=out)
    print("|" + "---|" * len(headings), file=out)
    for row in rows:
        print("| " + " | ".join(row) + " |", file=out)


RATIO_FIGURES = ("first_frame_ms", "requested_ms", "loaded_ms", "pss_kb", "pss_anon_kb")


def targets(summary, navigations, growth_limit_mib):
    """The program's targets, each as (text, met or None when not measured)."""
    program, floor, baseline = summary.get("program"), summary.get("floor"), summary.get("baseline")
    checks = []
    def median(s, key):
        return s[key]["median"] if s and key in s else None
    def mib(kb, factor=1.0):
        return None if kb is None else factor * kb / 1024
    def check(text, value, limit, compare=lambda v, l: v <= l):
        met = None if value is None or limit is None else compare(value, limit)
        checks.append({"target": text, "value": value, "limit": limit, "met": met})
    if program and floor:
        check("first request <= 0.85 x floor (ms)", median(program, "requested_ms"), 0.85 * median(floor, "requested_ms"))
        check("anonymous PSS after load <= 0.65 x floor (MiB)", mib(median(program, "pss_anon_kb")),
              mib(median(floor, "pss_anon_kb"), 0.65))
    if program:
        check("idle CPU <= 0.5 % of one core", median(program, "idle_cpu_pct"), 0.5)
        check("CPU while a page is held <= 5 % of one core", median(program, "held_own_cpu_pct"), 5.0)
        # One sample a subject, and samples of one build spread over ±8 MiB: a limit, not a verdict.
        if baseline and "pss_growth_kb" in baseline:
            check(f"PSS growth over {navigations} navigations <= the baseline build's (MiB)",
                  mib(median(program, "pss_growth_kb")), mib(median(baseline, "pss_growth_kb")))
        check(f"PSS growth over {navigations} navigations <= {growth_limit_mib:.1f} MiB",
              mib(median(program, "pss_growth_kb")), growth_limit_mib)
    return checks


def versions(args):
    def run(argv):
        try:
            return subprocess.run(argv, capture_output=True, text=True, timeout=30).stdout.strip()
        except (OSError, subprocess.TimeoutExpired):
            return None
    return {
        "webkitgtk": run(["pkg-config", "--modversion", "webkitgtk-6.0"]),
        "gtk4": run(["pkg-config", "--modversion", "gtk4"]),
        "chromium": run([args.chromium, "--version"]) if "chromium" in args.subjects else None,
        "kernel": platform.release(),
        "cpus": os.cpu_count(),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--frame-watch", required=True)
    parser.add_argument("--page-dir", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--spki", required=True, help="base64 SHA-256 of the certificate's public key")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--minibrowser", default="/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser")
    parser.add_argument("--chromium", default="chromium")
    parser.add_argument("--baseline-program", help="another build of the program: the subject `baseline`")
    parser.add_argument("--subjects", default="program,floor,chromium",
                        help="program, floor, chromium, and for looking into a figure floor-as-program, "
                             "minibrowser, baseline (with --baseline-program; added by itself when that is given)")
    parser.add_argument("--growth-limit-mib", type=float, default=23.0,
                        help="the program's PSS growth over the navigations that counts as no worse than "
                             "before (MiB; the last full run's at main 4d089a5)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--warmup", type=int, default=0, help="unmeasured start-ups of each subject first")
    parser.add_argument("--navigations", type=int, default=200)
    parser.add_argument("--growth-rounds", type=int, default=1, help="how many of the last rounds do the reloads")
    parser.add_argument("--warm-reloads", type=int, default=0,
                        help="reloads (of the 200) before a second growth baseline; 0: none")
    parser.add_argument("--growth-subjects", default="all",
                        help="the subjects that do the reloads: all, or a list of keys")
    parser.add_argument("--settle", type=float, default=10.0, help="s from the load to the PSS sample and the idle time")
    parser.add_argument("--idle", type=float, default=5.0)
    parser.add_argument("--hold", type=float, default=5.0)
    parser.add_argument("--window-size", default="1280x720")
    parser.add_argument("--json", required=True)
    args = parser.parse_args()
    args.subjects = args.subjects.split(",")
    if args.baseline_program and "baseline" not in args.subjects:
        args.subjects.insert(1, "baseline")
    if "baseline" in args.subjects and not args.baseline_program:
        parser.error("the subject baseline needs --baseline-program")
    args.growth_subjects = args.subjects if args.growth_subjects == "all" else args.growth_subjects.split(",")
    args.window_size = tuple(int(v) for v in args.window_size.split("x"))

    host = "localhost"
    url = f"https://{host}:{args.port}/"
    subjects = make_subjects(args, url, host)
    workdir = tempfile.mkdtemp(prefix="tavimor-bench-")
    session = Session(args, workdir)
    started = time.monotonic()
    load_at_start = os.getloadavg()[0]
    runs = []
    failures = []
    become_subreaper()
    try:
        session.start()
        for _ in range(args.warmup):
            for subject in subjects:
                try:
                    run_once(session, subject, args, "start")
                except (TimeoutError, RuntimeError) as error:
                    print(f"warm-up of {subject.label} failed: {error}", file=sys.stderr)
        for n in range(args.runs):
            # The 200 reloads take long: only the last rounds do them.
            last_rounds = n >= args.runs - args.growth_rounds
            for subject in subjects:
                phases = "growth" if last_rounds and subject.key in args.growth_subjects else "full"
                try:
                    result = run_once(session, subject, args, phases)
                    result["run"] = n + 1
                    runs.append(result)
                    growth = (f", growth {result['pss_growth_pct']:+.1f} % ({result['pss_growth_kb'] / 1024:+.1f} MiB, "
                              f"{result['navigation_ms']:.0f} ms a reload)" if "pss_growth_pct" in result else "")
                    if "pss_growth_warm_pct" in result:
                        growth += f", {result['pss_growth_warm_pct']:+.1f} % from after {args.warm_reloads} reloads"
                    print(f"run {n + 1} {subject.label}: frame {result['first_frame_ms']:.0f} ms, "
                          f"requested {result['requested_ms']:.0f} ms, loaded {result['loaded_ms']:.0f} ms, PSS {result['pss_kb'] / 1024:.1f} MiB "
                          f"(anonymous {result['pss_anon_kb'] / 1024:.1f}), "
                          f"idle {result['idle_cpu_pct']:.2f} %, held {result['held_own_cpu_pct']:.2f} %"
                          + growth + f" ({result['run_s']:.1f} s)", file=sys.stderr, flush=True)
                except (TimeoutError, RuntimeError) as error:
                    failures.append({"subject": subject.key, "run": n + 1, "error": str(error)})
                    print(f"run {n + 1} {subject.label} failed: {error}", file=sys.stderr, flush=True)
    finally:
        session.stop()

    summary = {}
    for subject in subjects:
        mine = [r for r in runs if r["subject"] == subject.key]
        if mine:
            summary[subject.key] = {key: summarise([r[key] for r in mine if key in r]) for key, *_ in FIGURES + [
                WARM_FIGURE, ("navigation_ms",), ("idle_own_cpu_pct",), ("pss_warm_kb",), ("pss_after_reloads_kb",)]
                if any(key in r for r in mine)}
    if "floor" in summary:
        for key, figures in summary.items():
            figures["ratio_to_floor"] = {k: figures[k]["median"] / summary["floor"][k]["median"]
                                         for k in RATIO_FIGURES if summary["floor"][k]["median"]}
    report = {
        "versions": versions(args),
        "settings": {"runs": args.runs, "navigations": args.navigations, "growth_rounds": args.growth_rounds, "warm_reloads": args.warm_reloads,
                     "growth_subjects": args.growth_subjects, "settle_s": args.settle,
                     "idle_s": args.idle, "hold_s": args.hold, "window": args.window_size, "url": url,
                     "subjects": {s.key: s.command("<profile>") for s in subjects}},
        "duration_s": round(time.monotonic() - started, 1),
        "load_at_start": load_at_start,
        "summary": summary,
        "targets": targets(summary, args.navigations, args.growth_limit_mib),
        "failures": failures,
        "runs": runs,
    }
    os.makedirs(os.path.dirname(os.path.abspath(args.json)), exist_ok=True)
    with open(args.json, "w") as f:
        json.dump(report, f, indent=2)

    v = report["versions"]
    print(f"\nWebKitGTK {v['webkitgtk']}, GTK {v['gtk4']}, {v['chromium'] or 'Chromium not run'}; "
          f"{args.runs} runs each, alternating; medians [min..max]; ×N = ratio to the floor; "
          f"load average {os.getloadavg()[0]:.1f} at the end, {report['load_at_start']:.1f} at the start\n")
    print_table(summary, subjects, sys.stdout)
    print()
    for t in report["targets"]:
        state = "n/a" if t["met"] is None else ("met" if t["met"] else "MISSED")
        print(f"  {state:6} {t['target']}: {t['value']:.2f} (limit {t['limit']:.2f})" if t["met"] is not None
              else f"  {state:6} {t['target']}")
    for f in failures:
        print(f"  failed: {f['subject']} run {f['run']}: {f['error']}")
    print(f"\n{report['duration_s']:.0f} s; JSON: {args.json}; logs: {workdir}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
