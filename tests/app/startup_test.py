#!/usr/bin/env python3
"""Starts the real Tolvanet application where a user's start may go wrong: a display that no
server answers, a damaged or hostile settings file, and a quit by signal instead of by the
window's close button. The servers, the private HOME and the tools are app_test's."""

import os
import re
import signal
import stat
import subprocess
import sys
import time

import app_test
from app_test import (CheckFailed, JUCE_BASE64, check, check_bypass_light, decode_memory_block, log,
                      state_parameters, wait_until, write_settings)

# The window must be there within this many seconds of the start, however the file was damaged.
WINDOW_WITHIN_SECONDS = 15.0
# Idle: the application with its audio running uses far less than this share of one core; a
# reader caught in a loop uses all of it.
IDLE_CORE_SHARE = 0.5
NOTICE_TITLE = "Tolvanet: damaged settings file"


def encode_memory_block(data):
    """MemoryBlock::toBase64Encoding: "<size>.<6-bit groups, least significant first>"."""
    value = int.from_bytes(data, "little")
    chars = "".join(JUCE_BASE64[(value >> (6 * i)) & 63] for i in range((len(data) * 8 + 5) // 6))
    return "%d.%s" % (len(data), chars)


def state_block(text):
    """A state's text in the binary envelope the processor reads."""
    body = text.encode("utf-8")
    return b"VC2!" + len(body).to_bytes(4, "little") + body + b"\0"


def unused_display():
    """An X display number with neither a socket nor a lock file: no server answers there."""
    for number in range(97, 200):
        if not any(os.path.exists(p) for p in ("/tmp/.X11-unix/X%d" % number, "/tmp/.X%d-lock" % number)):
            return ":%d" % number
    raise CheckFailed("no unused display number")


def cpu_seconds(pid):
    """User and system time the process has used so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def check_idle(session, seconds=3.0):
    before, start = cpu_seconds(session.app.pid), time.monotonic()
    time.sleep(seconds)
    session.app_alive()
    share = (cpu_seconds(session.app.pid) - before) / (time.monotonic() - start)
    log("  the application uses %.0f %% of a core" % (100 * share))
    check(share < IDLE_CORE_SHARE, "the application is busy: %.0f %% of a core" % (100 * share))


def windows_named(session, title):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title)],
                            env=session.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return result.stdout.decode().split()


def quit_by_signal(session, number):
    """Sends the signal and expects the application to quit as closing its window does."""
    session.app.send_signal(number)
    try:
        code = session.app.wait(app_test.POLL_TIMEOUT)
    except subprocess.TimeoutExpired:
        raise CheckFailed("the application did not quit after %s" % signal.Signals(number).name)
    session.processes = [(label, p) for label, p in session.processes if p is not session.app]
    session.app = None
    check(code == 0, "after %s the application quit with exit code %d" % (signal.Signals(number).name, code))
    check(os.path.isfile(session.settings_path), "the application wrote no settings file")
    return app_test.read_settings(session.settings_path)


def app_log_lines(session):
    with open(os.path.join(session.artefacts, "app.log"), errors="replace") as f:
        return f.read().splitlines()


# ----------------------------------------------------------------------------------------------

def scenario_no_display(session):
    """A display that no server answers: one line that names it, exit status 1, no crash."""
    display = unused_display()
    env = dict(session.env, DISPLAY=display)
    try:
        result = subprocess.run([session.args.app], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=60, preexec_fn=app_test._die_with_parent)
    except subprocess.TimeoutExpired:
        raise CheckFailed("the application did not exit without a display")
    lines = result.stderr.decode(errors="replace").splitlines()
    log("  exit code %d, stderr: %s" % (result.returncode, lines))
    check(result.returncode == 1, "without a display the application exited with %d, not 1" % result.returncode)
    check(len(lines) == 1 and '"%s"' % display in lines[0],
          "the application did not say in one line that no display answers at %s" % display)
    check(not os.path.exists(session.settings_path), "without a display the application wrote settings")


# What may take the settings file's place besides a damaged file: neither is ever opened.
FIFO = "a FIFO"
DIRECTORY = "a directory"


def damaged_settings():
    """What the framework's reader cannot be given at the settings path, as (label, bytes, FIFO or
    DIRECTORY). Some of these files the framework reads without a complaint: as a hostile state
    the stored state's decoder is given and fails on, or as no settings at all."""
    good = '<VALUE name="shouldMuteInput" val="1"/>'
    carried = good + '<VALUE name="lastStateFile" val="/home/u/a.state"/>'
    return [
        ("processing-instruction", b'<PROPERTIES><?pi?>x<VALUE name="a" val="b"/></PROPERTIES>'),
        ("negative-length", ('<PROPERTIES>%s<VALUE name="filterState" val="-1.ABCD"/></PROPERTIES>' % good).encode()),
        ("huge-length", ('<PROPERTIES>%s<VALUE name="filterState" val="2000000000.ABCD"/></PROPERTIES>'
                         % good).encode()),
        ("lower-case-negative-length", b'<PROPERTIES><value name="filterState" val="-1.ABCD"/></PROPERTIES>'),
        ("capitalised-huge-length", b'<PROPERTIES><Value name="filterState" val="2000000000.ABCD"/></PROPERTIES>'),
        ("long-comment-before-the-root", ("<!--%s--><PROPERTIES>%s</PROPERTIES>" % ("c" * 9000, carried)).encode()),
        ("attribute-name-beyond-ascii", ('<PROPERTIES><VALUE name="w" val="1" \u00e9t\u00e9="1"/>%s</PROPERTIES>'
                                         % carried).encode()),
        ("text-before-an-element-in-the-device-set-up",
         b'<PROPERTIES><VALUE name="audioSetup"><DEVICESETUP>t<A><B/></A></DEVICESETUP></VALUE></PROPERTIES>'),
        ("truncated", ('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  %s\n  <VALUE name="win' % good).encode()),
        ("junk", bytes(range(256)) * 4),
        ("empty", b""),
        ("fifo", FIFO),
        ("directory", DIRECTORY),
    ]


def put_at(path, data):
    """Puts the damaged thing in place of the settings the last run saved."""
    if os.path.lexists(path) and not isinstance(data, bytes):
        os.remove(path)
    if data is FIFO:
        os.mkfifo(path)
    elif data is DIRECTORY:
        os.mkdir(path)
        with open(os.path.join(path, "inside"), "wb") as f:
            f.write(b"kept")
    else:
        with open(path, "wb") as f:
            f.write(data)


def holds(path, data):
    """Whether what is at the path is what was put there, byte for byte."""
    if data is FIFO:
        return stat.S_ISFIFO(os.lstat(path).st_mode)
    if data is DIRECTORY:
        with open(os.path.join(path, "inside"), "rb") as f:
            return os.path.isdir(path) and f.read() == b"kept"
    with open(path, "rb") as f:
        return f.read() == data


def scenario_damaged_settings(session, state_helper):
    """Each damaged file, and a FIFO or a directory in its place, is moved aside as it was, never
    over an earlier one, the user is told once where it went, and the application starts with
    defaults: a window within seconds and an idle program. A hostile state in a well-formed file is
    left to the processor, which ignores it."""
    kept = {}
    os.makedirs(os.path.dirname(session.settings_path), exist_ok=True)
    for n, (label, data) in enumerate(damaged_settings(), start=1):
        log("%s:" % label)
        put_at(session.settings_path, data)
        session.app_starts += 1
        session.app = session.start("app", [session.args.app])
        session.window = wait_until("the application's window", session.find_window, timeout=WINDOW_WITHIN_SECONDS)
        log("  window after %.1f s" % (time.monotonic() - session.app.started_at))
        wait_until("the notice of the damaged file", lambda: windows_named(session, NOTICE_TITLE))

        aside = "%s.damaged-%d" % (session.settings_path, n)
        notices = [line for line in app_log_lines(session) if line.startswith("Tolvanet: The settings file")]
        check(len(notices) == n, "%d notices on stderr after %d damaged files" % (len(notices), n))
        log("  " + notices[-1])
        check("It was moved to %s," % aside in notices[-1], "the notice does not name %s" % aside)
        check(not os.path.exists(session.settings_path), "the damaged file is still where the framework reads it")
        kept[aside] = data
        check_idle(session)

        settings = quit_by_signal(session, signal.SIGTERM)
        check("filterState" in settings, "quitting after a damaged file stored no state")
        for path, original in kept.items():
            check(holds(path, original), "%s does not hold what was at the settings path as it was" % path)

    log("hostile state:")
    hostile = state_block('<?xml version="1.0" encoding="UTF-8"?>\n<FullState><?pi?>x<Params/></FullState>')
    write_settings(session.settings_path, mute_input=False, filter_state=encode_memory_block(hostile))
    session.start_app()
    check_bypass_light(session, "hostile-state", on=False)
    check_idle(session)
    stored = state_parameters(decode_memory_block(session.close_app()["filterState"]))
    check(stored.get("byp") == 0.0, "after a hostile state the stored state has bypass %s" % stored.get("byp"))
    check(not os.path.exists("%s.damaged-%d" % (session.settings_path, len(kept) + 1)),
          "a well-formed file with a hostile state was moved aside")


def scenario_quit_by_signal(session, state_helper):
    """SIGTERM and SIGINT quit as closing the window does: a parameter changed before is back at
    the next start."""
    write_settings(session.settings_path, mute_input=False, filter_state=state_helper())
    session.start_app()
    check_bypass_light(session, "before-click", on=False)
    ex, ey = session.editor_origin(muted=False)
    session.click(ex + app_test.BYPASS_LIGHT[0], ey + app_test.BYPASS_LIGHT[1])
    check_bypass_light(session, "after-click", on=True)

    stored = state_parameters(decode_memory_block(quit_by_signal(session, signal.SIGTERM)["filterState"]))
    check(stored.get("byp") == 1.0, "the state stored on SIGTERM has bypass %s" % stored.get("byp"))

    session.start_app()
    check_bypass_light(session, "restarted", on=True)
    settings = quit_by_signal(session, signal.SIGINT)
    check(settings.get("shouldMuteInput") == "0", "SIGINT lost the host's own settings")
    stored = state_parameters(decode_memory_block(settings["filterState"]))
    check(stored.get("byp") == 1.0, "the state stored on SIGINT has bypass %s" % stored.get("byp"))


SCENARIOS = {
    "no-display": lambda s, h: scenario_no_display(s),
    "damaged-settings": scenario_damaged_settings,
    "quit-by-signal": scenario_quit_by_signal,
}

if __name__ == "__main__":
    sys.exit(app_test.main(SCENARIOS))
