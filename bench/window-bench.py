#!/usr/bin/env python3
"""The hub's library window as a whole process under Xvfb, against a bare Qt Quick window
(library-views-bench --bare-window) measured the same way in the same run:

  - start to first frame: from starting the process to the scene graph's first rendered
    frame (Qt's render-loop timing log); median of warm runs;
  - resident memory after the window has been shown and idle for a while (VmRSS).

Both run with Qt Quick's software renderer, no network (a private network namespace), a private HOME and runtime folder,
and their own D-Bus session. Usage: window-bench.py HUB BARE [IDLE_SECONDS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 6
DISPLAY = ":93"


def environment(home):
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local/share"),
        "XDG_RUNTIME_DIR": os.path.join(home, "run"),
        "DISPLAY": DISPLAY,
        "QT_QPA_PLATFORM": "xcb",
        "QT_LOGGING_RULES": "qt.scenegraph.time.renderloop=true",
        # Xvfb has no GPU: Mesa's software GL would add its own buffers to every figure.
        "QT_QUICK_BACKEND": "software",
    })
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


def start(command, home):
    isolated = ["unshare", "-n", "dbus-run-session", "--"] + command
    return subprocess.Popen(isolated, env=environment(home), stderr=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            text=True, errors="replace")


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
        process.kill()
        process.wait()
        shutil.rmtree(home, ignore_errors=True)


def child_pids(pid):
    children = []
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/children") as f:
            children += [int(c) for c in f.read().split()]
    return children


def resident_after(command, idle):
    """Resident kilobytes of the measured program after `idle` seconds (the program is the
    last process in the chain unshare → dbus-run-session → program)."""
    home = tempfile.mkdtemp(prefix="kelvo-bench-")
    process = start(command, home)
    try:
        time.sleep(idle)
        name = os.path.basename(command[0])[:15]
        pending = [process.pid]
        while pending:
            pid = pending.pop()
            try:
                with open(f"/proc/{pid}/comm") as f:
                    if f.read().strip() == name:
                        with open(f"/proc/{pid}/status") as status:
                            for line in status:
                                if line.startswith("VmRSS:"):
                                    return int(line.split()[1])
                pending += child_pids(pid)
            except FileNotFoundError:
                pass
        raise RuntimeError("did not find " + name)
    finally:
        process.kill()
        process.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    hub, bare = sys.argv[1], sys.argv[2]
    idle = float(sys.argv[3]) if len(sys.argv) > 3 else 60
    xvfb = subprocess.Popen(["Xvfb", DISPLAY, "-screen", "0", "1600x1200x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    try:
        hub_command, bare_command = [hub], [bare, "--bare-window"]
        first_frame(hub_command)  # warms the page cache
        first_frame(bare_command)
        hub_times, bare_times = [], []
        for _ in range(RUNS):  # alternate, so both see the same machine
            hub_times.append(first_frame(hub_command))
            bare_times.append(first_frame(bare_command))
        hub_ms, bare_ms = statistics.median(hub_times) * 1000, statistics.median(bare_times) * 1000
        print(f"Start to first frame (median of {RUNS} warm runs): hub {hub_ms:.0f} ms, "
              f"bare Qt Quick window {bare_ms:.0f} ms, ratio {hub_ms / bare_ms:.2f} (goal: hub <= 500 ms)")
        hub_kb, bare_kb = resident_after(hub_command, idle), resident_after(bare_command, idle)
        print(f"Resident memory after {idle:.0f} s idle: hub {hub_kb / 1024:.1f} MiB, "
              f"bare window {bare_kb / 1024:.1f} MiB, ratio {hub_kb / bare_kb:.2f} (goal: hub <= 80 MB)")
    finally:
        xvfb.kill()


if __name__ == "__main__":
    main()
