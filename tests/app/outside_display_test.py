#!/usr/bin/env python3
"""Runs unit tests that build editors while an X server they did not start comes and goes.

The unit tests paint into images only; they must never attach to a display that happens to be
there (a desktop session, another suite's server), or they die with it when it goes away. Here
a private Xvfb is named in DISPLAY, as a desktop would be, and killed while the tests run.
"""

import os
import subprocess
import sys
import time


def main():
    tests, gtest_filter = sys.argv[1], sys.argv[2]

    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp"],
                            pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        with os.fdopen(read_end) as reader:
            display = reader.readline().strip()
        if not display.isdigit():
            print("Xvfb did not report its display")
            return 1

        env = dict(os.environ, DISPLAY=":" + display)
        run = subprocess.Popen([tests, "--gtest_filter=" + gtest_filter], env=env,
                               stdin=subprocess.DEVNULL)
        time.sleep(1.0)
        xvfb.kill()
        xvfb.wait()
        print("the X server named in DISPLAY was killed while the tests ran", flush=True)
        return 0 if run.wait(timeout=240) == 0 else 1
    finally:
        if xvfb.poll() is None:
            xvfb.kill()
            xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
