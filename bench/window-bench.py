#!/usr/bin/env python3
"""The hub's library window as a whole process under Xvfb, against a bare Qt Quick window
(library-views-bench --bare-window) measured the same way in the same run:

  - start to first frame: from starting the process to the scene graph's first rendered
    frame (Qt's render-loop timing log); median of warm runs, the two sides alternating;
  - memory after the window has been shown and idle for a while, read from
    /proc/<pid>/smaps_rollup: RSS (every page the process has in memory), PSS (shared pages
    divided among the processes that map them, so it depends on what else runs) and USS
    (the pages no other process maps); median of a few runs per side, one process at a time;
  - the threads each process has at that moment.

Both run with Qt Quick's software renderer, no network (a private network namespace), a
private HOME and runtime folder, and their own D-Bus session. Every size is printed in MiB
and in MB.

Usage: window-bench.py HUB BARE [IDLE_SECONDS] [--frame-runs N] [--memory-runs N]
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import tempfile
import time

FIRST_FRAME_GOAL_MS = 300
RSS_GOAL_BYTES = 80 * 1000 * 1000
# The Xvfb display the programs run on (set once the server has started).
display = None


def start_display():
    """An Xvfb server on the first free display number; returns it and its display name."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1200x24",
                               "-nolisten", "tcp"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        server.kill()
        raise RuntimeError("Xvfb did not start")
    return server, ":" + number


def environment(home):
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local/share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": os.path.join(home, "run"),
        "DISPLAY": display,
        "QT_QPA_PLATFORM": "xcb",
        "QT_LOGGING_RULES": "qt.scenegraph.time.renderloop=true",
        # Xvfb has no GPU: Mesa's software GL would add its own buffers to every figure.
        "QT_QUICK_BACKEND": "software",
    })
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


def start(command, home):
    """The program in its own process group, with its D-Bus session and what that starts."""
    isolated = ["unshare", "-n", "dbus-run-session", "--"] + command
    return subprocess.Popen(isolated, env=environment(home), stderr=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            text=True, errors="replace", start_new_session=True)


def stop(process):
    """Ends the whole group: killing dbus-run-session alone leaves the program, the bus and the
    services the bus started running."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def first_frame(command):
    """Seconds from start to the first rendered frame."""
    home = tempfile.mkdtemp(prefix="kelvo-bench-")
    began = time.monotonic()
    process = start(command, home)
    try:
        for line in process.stderr:
            if "frame rendered" in line or "Frame rendered" in line:
                return time.monotonic() - began
        raise RuntimeError("no frame from " + command[0])
    finally:
        stop(process)
        shutil.rmtree(home, ignore_errors=True)


def child_pids(pid):
    children = []
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/children") as f:
            children += [int(c) for c in f.read().split()]
    return children


def program_pid(process, command):
    """The measured program: the last process in the chain unshare → dbus-run-session → program."""
    name = os.path.basename(command[0])[:15]
    pending = [process.pid]
    while pending:
        pid = pending.pop()
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip() == name:
                    return pid
            pending += child_pids(pid)
        except FileNotFoundError:
            pass
    raise RuntimeError("did not find " + name)


def memory_of(pid):
    """RSS, PSS and USS in bytes, and the names of the threads."""
    fields = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3 and parts[2] == "kB":
                fields[parts[0].rstrip(":")] = int(parts[1]) * 1024
    threads = []
    for task in sorted(os.listdir(f"/proc/{pid}/task"), key=int):
        with open(f"/proc/{pid}/task/{task}/comm") as f:
            threads.append(f.read().strip())
    return {
        "RSS": fields["Rss"],
        "PSS": fields["Pss"],
        "USS": fields["Private_Clean"] + fields["Private_Dirty"],
        "threads": threads,
    }


def memory_after(command, idle):
    """The program's memory after `idle` seconds with its window shown."""
    home = tempfile.mkdtemp(prefix="kelvo-bench-")
    process = start(command, home)
    try:
        time.sleep(idle)
        return memory_of(program_pid(process, command))
    finally:
        stop(process)
        shutil.rmtree(home, ignore_errors=True)


def size(value):
    return f"{value / 2**20:.1f} MiB ({value / 1e6:.1f} MB)"


def median_memory(samples):
    return {key: statistics.median(s[key] for s in samples) for key in ("RSS", "PSS", "USS")}


def report_first_frame(hub_command, bare_command, runs):
    first_frame(hub_command)  # warms the page cache
    first_frame(bare_command)
    hub_times, bare_times = [], []
    for _ in range(runs):  # alternate, so both see the same machine
        hub_times.append(first_frame(hub_command))
        bare_times.append(first_frame(bare_command))
    hub_ms, bare_ms = statistics.median(hub_times) * 1000, statistics.median(bare_times) * 1000
    print(f"Start to first frame (median of {runs} warm runs): hub {hub_ms:.0f} ms "
          f"(runs {', '.join(f'{t * 1000:.0f}' for t in sorted(hub_times))}); "
          f"baseline: bare Qt Quick window {bare_ms:.0f} ms; hub minus bare {hub_ms - bare_ms:.0f} ms, "
          f"ratio {hub_ms / bare_ms:.2f}; goal: hub <= {FIRST_FRAME_GOAL_MS} ms")


def report_memory(hub_command, bare_command, idle, runs):
    hub_samples, bare_samples = [], []
    for _ in range(runs):
        hub_samples.append(memory_after(hub_command, idle))
        bare_samples.append(memory_after(bare_command, idle))
    hub, bare = median_memory(hub_samples), median_memory(bare_samples)
    print(f"Memory after {idle:.0f} s idle with the window shown (median of {runs} runs each):")
    for key, meaning in (("RSS", "resident"), ("PSS", "proportional"), ("USS", "unique")):
        goal = f"; goal: hub <= {size(RSS_GOAL_BYTES)}" if key == "RSS" else ""
        runs_text = ", ".join(f"{s[key] / 2**20:.1f}" for s in hub_samples)
        print(f"  {key} ({meaning}): hub {size(hub[key])} (runs {runs_text} MiB); "
              f"baseline: bare window {size(bare[key])}; hub minus bare {size(hub[key] - bare[key])}, "
              f"ratio {hub[key] / bare[key]:.2f}{goal}")
    for name, samples in (("hub", hub_samples), ("bare window", bare_samples)):
        threads = samples[-1]["threads"]
        print(f"  Threads of the {name} ({len(threads)}): {', '.join(threads)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("hub")
    parser.add_argument("bare")
    parser.add_argument("idle", nargs="?", type=float, default=60)
    parser.add_argument("--frame-runs", type=int, default=6)
    parser.add_argument("--memory-runs", type=int, default=3)
    arguments = parser.parse_args()
    global display
    xvfb, display = start_display()
    try:
        hub_command, bare_command = [arguments.hub], [arguments.bare, "--bare-window"]
        if arguments.frame_runs > 0:
            report_first_frame(hub_command, bare_command, arguments.frame_runs)
        if arguments.memory_runs > 0:
            report_memory(hub_command, bare_command, arguments.idle, arguments.memory_runs)
    finally:
        xvfb.kill()
        xvfb.wait()


if __name__ == "__main__":
    main()
