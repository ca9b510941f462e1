#!/usr/bin/env python3
"""Starts the real Tolvanet application many times in a row on a private X server while every core
is kept busy, and counts the starts it refused for want of a display. Run by hand, not by ctest:

    python3 tests/app/display_stress.py --app build/Tolvanet_artefacts/RelWithDebInfo/Standalone/Tolvanet \\
        --xclose build/tests/app/tolvanet_app_xclose [--starts 200] [--load N] [--reset]

Beside each start, the single XOpenDisplay of tolvanet_app_xclose ("intern") is tried too, so the
run also tells how often one attempt alone is refused under the same load. --reset lets the X
server reset whenever its last client leaves (a server without a session's clients does that);
the application tests' servers never reset. Exit status 0 when no start was refused."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_test import _die_with_parent  # noqa: E402

REFUSAL = "no X display answers"
WINDOW_WITHIN_SECONDS = 30.0


def window_shown(env):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tolvanet$"], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return bool(result.stdout.split())


def start_once(args, env, log):
    """One start: "window", "refused" or what else became of it."""
    app = subprocess.Popen([args.app], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, preexec_fn=_die_with_parent)
    deadline = time.monotonic() + WINDOW_WITHIN_SECONDS
    outcome = None
    while outcome is None:
        if app.poll() is not None:
            outcome = "exited with %d" % app.returncode
        elif window_shown(env):
            outcome = "window"
        elif time.monotonic() > deadline:
            outcome = "no window within %g s" % WINDOW_WITHIN_SECONDS
        else:
            time.sleep(0.02)
    if app.poll() is None:
        app.send_signal(signal.SIGTERM)
    try:
        _, stderr = app.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        app.kill()
        _, stderr = app.communicate()
        outcome += ", did not quit on SIGTERM"
    text = stderr.decode(errors="replace")
    log.write(text)
    if REFUSAL in text:
        return "refused"
    return outcome


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--xclose", required=True)
    parser.add_argument("--starts", type=int, default=200)
    parser.add_argument("--load", type=int, default=os.cpu_count())
    parser.add_argument("--reset", action="store_true")
    args = parser.parse_args()

    tmp = tempfile.mkdtemp(prefix="tolvanet-display-stress-")
    processes = []
    try:
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
                                 "1600x1200x24"] + ([] if args.reset else ["-noreset"]),
                                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        processes.append(xvfb)
        os.close(write_end)
        with os.fdopen(read_end) as reader:
            display = ":" + reader.readline().strip()
        env = dict(os.environ, DISPLAY=display, HOME=os.path.join(tmp, "home"), JACK_NO_START_SERVER="1")
        env.pop("JACK_DEFAULT_SERVER", None)
        os.makedirs(env["HOME"])

        for _ in range(args.load):
            processes.append(subprocess.Popen(["sh", "-c", "while :; do :; done"], preexec_fn=_die_with_parent))

        outcomes = {}
        single_refused = 0
        started = time.monotonic()
        with open(os.path.join(tmp, "app-stderr.log"), "w") as log:
            for n in range(1, args.starts + 1):
                single = subprocess.run([args.xclose, "intern"], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
                single_refused += single.returncode != 0
                outcome = start_once(args, env, log)
                outcomes[outcome] = outcomes.get(outcome, 0) + 1
                if outcome != "window":
                    print("start %d: %s" % (n, outcome), flush=True)
                if n % 20 == 0:
                    with open("/proc/loadavg") as f:
                        load = f.read().split()[0]
                    print("%d starts, load %s: %s" % (n, load, outcomes), flush=True)

        print("display %s, %d busy loops, %s, %.0f s" % (display, args.load,
                                                         "resetting server" if args.reset else "-noreset",
                                                         time.monotonic() - started))
        print("starts: %d, refused: %d, outcomes: %s" % (args.starts, outcomes.get("refused", 0), outcomes))
        print("single XOpenDisplay beside them: %d of %d refused" % (single_refused, args.starts))
        return 0 if outcomes.get("refused", 0) == 0 else 1
    finally:
        for process in reversed(processes):
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
