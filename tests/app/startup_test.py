#!/usr/bin/env python3
"""Starts the real Tolvanet application where a user's start or quit may go wrong: a display that
no server answers, a damaged or hostile settings file, a quit by signal instead of by the window's
close button, a quit with a dialog open, a signal before the window exists, and settings that
cannot be saved. The servers, the private HOME and the tools are app_test's."""

import os
import re
import resource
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
AUDIO_SETTINGS_TITLE = "Audio/MIDI Settings"
# A signal before the window exists ends the application within this bound.
EARLY_SIGNAL_EXIT_SECONDS = 2.0
UNSAVED_NOTICE = "Tolvanet: the settings could not be saved to %s; this session's changes are lost."

# In the window: the centre of the Options button at the title bar's left and of the close button
# at its right (from the right edge); in the menu that Options opens, a point on its first item,
# "Audio/MIDI Settings...".
OPTIONS_BUTTON = (38, 14)
CLOSE_BUTTON_FROM_RIGHT = (16, 14)
FIRST_MENU_ITEM = (60, 12)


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


def quit_and_wait(session, how):
    """Quits as named (a signal's name, or "window-manager" for the close request a window manager
    sends) and returns the exit code."""
    if how == "window-manager":
        session.run([session.args.xclose, "close", session.window])
    else:
        session.app.send_signal(signal.Signals[how])
    try:
        code = session.app.wait(app_test.POLL_TIMEOUT)
    except subprocess.TimeoutExpired:
        raise CheckFailed("the application did not quit after %s" % how)
    session.processes = [(label, p) for label, p in session.processes if p is not session.app]
    session.app = None
    return code


def window_geometry(session, window):
    info = session.run(["xwininfo", "-id", window])
    return [int(re.search(name + r":\s+(-?\d+)", info).group(1))
            for name in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]


def open_options_menu(session):
    """Opens the menu of the window's Options button and returns the menu's window."""
    x, y, _, _ = session.window_geometry()
    session.click(x + OPTIONS_BUTTON[0], y + OPTIONS_BUTTON[1])
    return wait_until("the Options menu", lambda: windows_named(session, "menu"))[0]


def open_dialog(session, route):
    """Opens what a quit must close first, as a user does: the Options button's menu alone, or the
    Audio/MIDI Settings dialog from that menu or with the "Settings..." button of the muting bar."""
    if route == "mute-bar":
        ex, ey = session.editor_origin(muted=True)
        session.click(ex + app_test.EDITOR_WIDTH - 5 - 35, ey - app_test.MUTE_BAR_HEIGHT + 15)
    else:
        menu = open_options_menu(session)
        if route == "menu":
            return
        mx, my, _, _ = window_geometry(session, menu)
        # A menu takes no click in its first moments, so that the press that opened it does not
        # also choose an item.
        time.sleep(0.5)
        session.click(mx + FIRST_MENU_ITEM[0], my + FIRST_MENU_ITEM[1])
    wait_until("the Audio/MIDI Settings dialog", lambda: windows_named(session, AUDIO_SETTINGS_TITLE))


def held_signals(pid):
    """The signals the process's main thread holds back, as a set of numbers."""
    with open("/proc/%d/status" % pid) as f:
        mask = int(re.search(r"^SigBlk:\s+([0-9a-f]+)$", f.read(), re.M).group(1), 16)
    return {n for n in range(1, 65) if mask & (1 << (n - 1))}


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


def scenario_quit_with_dialog(session, state_helper):
    """With the Audio/MIDI Settings dialog open, from either of its buttons, or the Options menu
    open, every way of quitting closes it first and quits as closing the window does: exit status
    0, nothing freed twice, and the bypass clicked before it is back at the next start. The
    window's own close button stays held back by the dialog, as the framework holds it."""
    cases = [("SIGTERM", "options"), ("SIGTERM", "mute-bar"), ("SIGHUP", "options"), ("SIGHUP", "mute-bar"),
             ("SIGINT", "options"), ("SIGTERM", "menu"), ("window-manager", "mute-bar")]
    write_settings(session.settings_path, mute_input=True, filter_state=state_helper())
    bypass = False
    for how, route in cases:
        log("%s with %s open:" % (how, "the menu" if route == "menu" else "the dialog from " + route))
        session.start_app()
        check_bypass_light(session, "%s-%s-start" % (how, route), on=bypass, muted=True)
        ex, ey = session.editor_origin(muted=True)
        session.click(ex + app_test.BYPASS_LIGHT[0], ey + app_test.BYPASS_LIGHT[1])
        bypass = not bypass
        check_bypass_light(session, "%s-%s-clicked" % (how, route), on=bypass, muted=True)
        open_dialog(session, route)

        if how == "window-manager":
            x, y, width, _ = session.window_geometry()
            session.click(x + width - CLOSE_BUTTON_FROM_RIGHT[0], y + CLOSE_BUTTON_FROM_RIGHT[1])
            time.sleep(1.0)
            session.app_alive()
            check(windows_named(session, AUDIO_SETTINGS_TITLE), "the close button closed the dialog")

        code = quit_and_wait(session, how)
        check(code == 0, "after %s with the dialog open the application quit with exit code %d" % (how, code))
        settings = app_test.read_settings(session.settings_path)
        check(settings.get("shouldMuteInput") == "1", "%s lost the host's own settings" % how)
        stored = state_parameters(decode_memory_block(settings["filterState"]))
        check(stored.get("byp") == (1.0 if bypass else 0.0),
              "the state stored on %s has bypass %s" % (how, stored.get("byp")))

    session.start_app()
    check_bypass_light(session, "last-start", on=bypass, muted=True)


def scenario_early_signal(session, state_helper):
    """A signal before the window exists ends the application at once with status 0 and writes
    nothing: from the moment the process holds the signals back, and 20 and 50 ms after its start.
    Before the program's first instruction (the dynamic loader's work, a few ms on an idle machine,
    far more on a busy one) the kernel's default action ends it; a signal is sent only once the
    process holds them, so every case meets the program itself."""
    cases = [("SIGTERM", 0.0), ("SIGINT", 0.0), ("SIGHUP", 0.0), ("SIGTERM", 0.02), ("SIGHUP", 0.02),
             ("SIGINT", 0.05), ("SIGTERM", 0.05)]
    os.makedirs(os.path.dirname(session.settings_path), exist_ok=True)
    quits = set(signal.Signals[name] for name, _ in cases)
    for name, delay in cases:
        app = session.start("app", [session.args.app])
        wait_until("the signals held back", lambda: quits <= held_signals(app.pid), timeout=5.0, interval=0.0005)
        held = time.monotonic()
        time.sleep(max(0.0, app.started_at + delay - held))
        sent = time.monotonic()
        app.send_signal(signal.Signals[name])
        try:
            code = app.wait(EARLY_SIGNAL_EXIT_SECONDS)
        except subprocess.TimeoutExpired:
            raise CheckFailed("%s at %.0f ms: the application did not end within %g s"
                              % (name, 1000 * (sent - app.started_at), EARLY_SIGNAL_EXIT_SECONDS))
        session.processes = [(label, p) for label, p in session.processes if p is not app]
        log("  signals held at %.1f ms, %s sent at %.1f ms: exit code %d after %.0f ms"
            % (1000 * (held - app.started_at), name, 1000 * (sent - app.started_at), code,
               1000 * (time.monotonic() - sent)))
        check(code == 0, "%s before the window ended the application with exit code %d" % (name, code))
        left = os.listdir(os.path.dirname(session.settings_path))
        check(left == [], "%s before the window left %s" % (name, left))


def scenario_unsaved_settings(session, state_helper):
    """Settings that cannot be saved at quit are named in one line on stderr, the application
    still quits with status 0, and what was in the way is left as it was: a file where the
    settings' folder should be, and an earlier settings file when no byte more may be written."""
    config = os.path.dirname(session.settings_path)

    def limit_file_size():
        # A full disk, as far as the application is concerned: any write past 512 bytes fails
        # (the signal that the limit would raise is ignored, so the write returns an error).
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (512, 512))

    for label, before_exec in [("config-is-a-file", None), ("no-space-left", limit_file_size)]:
        log("%s:" % label)
        if before_exec is None:
            with open(config, "wb") as f:
                f.write(b"not a folder\n")
            kept = config
        else:
            os.remove(config)
            write_settings(session.settings_path, mute_input=False, filter_state=state_helper())
            kept = session.settings_path
        with open(kept, "rb") as f:
            original = f.read()

        # Standard error comes through a pipe, which no limit on the size of files stops.
        session.app = session.start("app", [session.args.app], before_exec=before_exec, stderr=subprocess.PIPE)
        session.window = wait_until("the application's window", session.find_window, timeout=WINDOW_WITHIN_SECONDS)
        # Something to save: the state changes with the bypass.
        session.click(*[o + b for o, b in zip(session.editor_origin(muted=before_exec is None),
                                              app_test.BYPASS_LIGHT)])
        time.sleep(0.5)
        log("  the settings file now: %s" % (os.stat(kept).st_size if os.path.exists(kept) else "none"))
        session.app.send_signal(signal.SIGTERM)
        try:
            _, stderr = session.app.communicate(timeout=app_test.POLL_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise CheckFailed("the application did not quit after SIGTERM")
        session.processes = [(l, p) for l, p in session.processes if p is not session.app]
        code, session.app = session.app.returncode, None
        with open(os.path.join(session.artefacts, "app-%s.log" % label), "wb") as f:
            f.write(stderr)
        check(code == 0, "settings that cannot be saved made the application quit with exit code %d" % code)
        told = [line for line in stderr.decode(errors="replace").splitlines()
                if line.startswith("Tolvanet: the settings could not")]
        log("  " + (told[0] if told else "(nothing said)"))
        check(told == [UNSAVED_NOTICE % session.settings_path],
              "the failed save was not told in one line naming %s" % session.settings_path)
        with open(kept, "rb") as f:
            check(f.read() == original, "%s was changed by the failed save" % kept)
        leftovers = [n for n in os.listdir(os.path.dirname(kept)) if n != os.path.basename(kept)] \
            if os.path.isdir(os.path.dirname(kept)) else []
        check(not [n for n in leftovers if "temp" in n], "the failed save left %s" % leftovers)


SCENARIOS = {
    "no-display": lambda s, h: scenario_no_display(s),
    "damaged-settings": scenario_damaged_settings,
    "quit-by-signal": scenario_quit_by_signal,
    "quit-with-dialog": scenario_quit_with_dialog,
    "early-signal": scenario_early_signal,
    "unsaved-settings": scenario_unsaved_settings,
}

if __name__ == "__main__":
    sys.exit(app_test.main(SCENARIOS))
