#!/usr/bin/env python3
"""Starts the real Tolvanet application and uses it as a user would.

Every scenario runs on its own X server (Xvfb picks a free display), its own JACK server (a dummy
driver, named after this process) and a private HOME, so runs neither collide with each other nor
touch the user's settings. Every process started here is ended by its own PID on the way out,
also when a check fails; the children also get SIGTERM from the kernel should this driver die.
"""

import argparse
import ctypes
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
import xml.etree.ElementTree as ET

SAMPLE_RATE = 48000
BLOCK_SIZE = 512
REPORTED_LATENCY = 4096  # the default FFT size
MAX_REDUCTION_DB = 12.0  # the default

EDITOR_WIDTH, EDITOR_HEIGHT = 1180, 780
MUTE_BAR_HEIGHT = 30
MUTE_TEXT = "Audio input is muted to avoid feedback loop"
CANVAS = (16, 50, 1148, 498)  # in the editor
BYPASS_LIGHT = (1020 + 28, 726 + 11)  # centre of the bypass toggle's light, in the editor

CANVAS_BACKGROUND = 0x0D0F12
GRID = 0x23262D
WINDOW_BACKGROUND = 0x323E44  # the framework's default window colour, seen where the editor draws nothing
LIGHT_ON, LIGHT_OFF = 0x2FD98D, 0x4A5260
MUTE_BAR, MUTE_BAR_EDGE = 0xFAFAD2, 0xB8860B  # light goldenrod yellow over a dark goldenrod line

# In the canvas: the plot area (its level axis runs from 0 dBFS on its top edge to -72 dBFS on its
# bottom edge), its level lines (0 dB down to -60 dB; -72 dB is the bottom edge, where the curves of
# silence lie) and the x of each frequency line, nearest(24 + 1100 * log10(f / 20) / 3).
PLOT = (24, 18, 1100, 442)
LEVEL_ROWS = [18, 92, 165, 239, 313, 386]
FREQUENCY_COLUMNS = [170, 280, 391, 537, 647, 757, 903, 1014, 1124]

# The probe's steady tone in the resonance signal: amplitude 0.3 at 1 kHz.
TONE_HZ = 1000.0
TONE_DBFS = 20.0 * math.log10(0.3)

POLL_TIMEOUT = 30.0


class CheckFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


def log(message):
    print(message, flush=True)


def wait_until(description, condition, timeout=POLL_TIMEOUT, interval=0.1):
    """Polls condition until it returns something true, within a bound."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise CheckFailed("timed out waiting for " + description)
        time.sleep(interval)


def _die_with_parent():
    # PR_SET_PDEATHSIG: should the driver be killed outright, the kernel ends the children.
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)


# ----------------------------------------------------------------------------------------------
# The standalone host's own formats.

JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def decode_memory_block(text):
    """MemoryBlock::fromBase64Encoding: "<size>.<6-bit groups, least significant first>"."""
    size_text, _, digits = text.partition(".")
    size = int(size_text)
    value = 0
    for i, c in enumerate(digits):
        value |= JUCE_BASE64.index(c) << (6 * i)
    return (value & ((1 << (8 * size)) - 1)).to_bytes(size, "little")


def state_parameters(block):
    """The parameter values in a state block: the binary XML envelope around "FullState"."""
    check(len(block) > 9 and block[:4] == b"VC2!", "the stored state is not a binary XML envelope")
    length = int.from_bytes(block[4:8], "little")
    check(len(block) == length + 9, "the stored state's length word does not match its size")
    root = ET.fromstring(block[8:8 + length].decode("utf-8"))
    check(root.tag == "FullState", "the stored state's root is " + root.tag)
    params = root.find("Params")
    check(params is not None, "the stored state holds no parameters")
    return {p.get("id"): float(p.get("value")) for p in params.findall("PARAM")}


def write_settings(path, mute_input=None, filter_state=None):
    """The standalone host's settings file, selecting the JACK server's two-in two-out device."""
    root = ET.Element("PROPERTIES")
    setup = ET.SubElement(ET.SubElement(root, "VALUE", name="audioSetup"), "DEVICESETUP")
    setup.set("deviceType", "JACK")
    setup.set("audioOutputDeviceName", "system")
    setup.set("audioInputDeviceName", "system")
    setup.set("audioDeviceRate", str(float(SAMPLE_RATE)))
    setup.set("audioDeviceBufferSize", str(BLOCK_SIZE))
    setup.set("audioDeviceInChans", "11")
    setup.set("audioDeviceOutChans", "11")
    if mute_input is not None:
        ET.SubElement(root, "VALUE", name="shouldMuteInput", val="1" if mute_input else "0")
    if filter_state is not None:
        ET.SubElement(root, "VALUE", name="filterState", val=filter_state)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    ET.ElementTree(root).write(path, encoding="UTF-8", xml_declaration=True)


def read_settings(path):
    values = {}
    for value in ET.parse(path).getroot().findall("VALUE"):
        values[value.get("name")] = value.get("val") if value.get("val") is not None else value
    return values


# ----------------------------------------------------------------------------------------------
# Pixels.

class Screenshot:
    def __init__(self, path):
        ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                             stdout=subprocess.PIPE).stdout
        # P6 header: magic, width, height and maximum, separated by white space and comments, and
        # one white-space byte before the pixels.
        header = re.match(rb"P6(?:\s+|#[^\n]*\n)+(\d+)(?:\s+|#[^\n]*\n)+(\d+)(?:\s+|#[^\n]*\n)+255\s", ppm)
        check(header is not None, "the screenshot could not be read")
        self.width, self.height = int(header.group(1)), int(header.group(2))
        self.pixels = ppm[header.end():]
        check(len(self.pixels) == 3 * self.width * self.height, "the screenshot is cut short")

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        p = self.pixels
        return (p[i] << 16) | (p[i + 1] << 8) | p[i + 2]

    def share(self, colour, xs, ys):
        """Fraction of the pixels at the given columns and rows that have exactly this colour."""
        total = hits = 0
        for y in ys:
            for x in xs:
                total += 1
                hits += self.at(x, y) == colour
        return hits / total if total else 0.0


def hex_colour(c):
    return "0x%06x" % c


# ----------------------------------------------------------------------------------------------

class Session:
    """One X server, one JACK server, a private HOME and whatever runs on them."""

    def __init__(self, args, name):
        self.args = args
        self.name = name
        self.artefacts = os.path.join(args.artefacts, name)
        shutil.rmtree(self.artefacts, ignore_errors=True)
        os.makedirs(self.artefacts)
        self.tmp = tempfile.mkdtemp(prefix="tolvanet-app-")
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.home)
        self.settings_path = os.path.join(self.home, ".config", "Tolvanet.settings")
        self.processes = []
        self.app_starts = 0
        self.env = dict(os.environ)
        for key in ("JACK_PROMISCUOUS_SERVER", "XDG_CONFIG_HOME", "WAYLAND_DISPLAY"):
            self.env.pop(key, None)
        self.env["HOME"] = self.home
        self.env["JACK_DEFAULT_SERVER"] = "tolvanet-app-%d" % os.getpid()
        self.env["JACK_NO_AUDIO_RESERVATION"] = "1"
        self.app = None

    # -- processes -----------------------------------------------------------------------------

    def start(self, label, argv, before_exec=None, **kwargs):
        """Starts a process that logs into the artefacts; before_exec runs in the child, as the
        process's own limits and dispositions are set up."""
        def preexec():
            _die_with_parent()
            if before_exec is not None:
                before_exec()

        log_file = open(os.path.join(self.artefacts, label + ".log"), "ab")
        process = subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=kwargs.pop("stdout", log_file), stderr=kwargs.pop("stderr", log_file),
                                   preexec_fn=preexec, **kwargs)
        log_file.close()
        process.started_at = time.monotonic()
        self.processes.append((label, process))
        return process

    def stop(self, process, timeout=10.0):
        """Ends one process by its own PID: SIGTERM, then SIGKILL if it does not go."""
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(timeout)
        self.processes = [(label, p) for label, p in self.processes if p is not process]

    def close(self):
        for _, process in reversed(list(self.processes)):
            self.stop(process)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def diagnose(self):
        """What a failure leaves to be looked at: the state of every process started here, of the
        JACK graph, of the X screen and of the settings, into the artefacts and the test output."""
        def capture(argv, timeout=30):
            try:
                result = subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, timeout=timeout)
                return result.stdout.decode(errors="replace") + ("" if result.returncode == 0
                                                                 else "(exit code %d)\n" % result.returncode)
            except (OSError, subprocess.TimeoutExpired) as error:
                return "(%s)\n" % error

        def file_text(path, last_lines=None):
            try:
                with open(path, errors="replace") as f:
                    lines = f.read().splitlines()
            except OSError as error:
                return "(%s)\n" % error
            if last_lines is not None and len(lines) > last_lines:
                lines = ["(... %d lines before)" % (len(lines) - last_lines)] + lines[-last_lines:]
            return "".join(line + "\n" for line in lines) if lines else "(empty)\n"

        now = time.monotonic()
        sections = [("machine load", file_text("/proc/loadavg"))]
        processes = ["%-8s pid %d, %s, started %.1f s ago\n"
                     % (label, p.pid, "running" if p.poll() is None else "exited with %s" % p.returncode,
                        now - p.started_at) for label, p in self.processes]
        sections.append(("processes started", "".join(processes) or "(none)\n"))
        running = [str(p.pid) for _, p in self.processes if p.poll() is None]
        if running:
            sections.append(("ps", capture(["ps", "-L", "-o", "pid,lwp,stat,etime,time,pcpu,rtprio,wchan:24,comm,args",
                                            "-p", ",".join(running)])))
        if self.app is not None and self.app.poll() is None:
            pid = str(self.app.pid)
            try:
                fds = sorted(os.listdir("/proc/%s/fd" % pid), key=int)
                links = "".join("%s -> %s\n" % (fd, os.readlink("/proc/%s/fd/%s" % (pid, fd))) for fd in fds)
            except OSError as error:
                links = "(%s)\n" % error
            sections.append(("the application's open files", links))
        if shutil.which("gdb"):
            for label, p in self.processes:
                if p.poll() is None and label != "xvfb":
                    sections.append(("threads of %s (pid %d)" % (label, p.pid),
                                     capture(["gdb", "-p", str(p.pid), "-batch", "-nx", "-ex", "set pagination off",
                                              "-ex", "thread apply all bt 30"], timeout=90)))
        sections.append(("jack_lsp -c", capture(["jack_lsp", "-c"], timeout=15)))
        if "DISPLAY" in self.env:
            sections.append(("windows", capture(["xwininfo", "-root", "-tree"], timeout=15)))
        for name in sorted(os.listdir(self.artefacts)):
            if name.startswith("settings-"):
                sections.append((name, file_text(os.path.join(self.artefacts, name))))
        # Closed as a user closes it, a running application writes the audio device it really
        # opened (the host falls back to another device type when the one asked for fails).
        window = None
        if self.app is not None and self.app.poll() is None and "DISPLAY" in self.env:
            try:
                window = self.find_window()
            except CheckFailed:
                pass
        if window is not None:
            sections.append(("closing the application's window", capture([self.args.xclose, "close", window])))
            try:
                self.app.wait(15)
                sections.append(("the application quit", "exit code %s\n" % self.app.returncode))
            except subprocess.TimeoutExpired:
                sections.append(("the application quit", "(it did not within 15 s)\n"))
        sections.append(("settings file now (%s)" % self.settings_path, file_text(self.settings_path)))
        for name in sorted(os.listdir(self.artefacts)):
            if name.endswith(".log"):
                sections.append((name, file_text(os.path.join(self.artefacts, name), last_lines=60)))

        text = "".join("---- %s\n%s" % (title, body) for title, body in sections)
        with open(os.path.join(self.artefacts, "diagnostics.txt"), "w") as f:
            f.write(text)
        log(text)

    def run(self, argv, **kwargs):
        return subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL, check=True,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs).stdout.decode()

    # -- servers -------------------------------------------------------------------------------

    def start_servers(self):
        read_end, write_end = os.pipe()
        self.start("xvfb", ["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp",
                            "-screen", "0", "1600x1200x24"], pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as reader:
            display = reader.readline().strip()
        check(display.isdigit(), "Xvfb did not report its display")
        self.env["DISPLAY"] = ":" + display
        # Without a window manager nothing else interns the atoms of a close request.
        self.run([self.args.xclose, "intern"])

        self.start("jackd", ["jackd", "-n", self.env["JACK_DEFAULT_SERVER"], "-S",
                             "-d", "dummy", "-r", str(SAMPLE_RATE), "-p", str(BLOCK_SIZE)])
        wait_until("the JACK server's ports", lambda: "system:playback_2" in self.jack_ports())

    def jack_ports(self):
        try:
            result = subprocess.run(["jack_lsp"], env=self.env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=10)
        except subprocess.TimeoutExpired:
            log("  jack_lsp did not answer within 10 s")
            return []
        if result.returncode != 0:
            return []
        # A verbose server has its clients, jack_lsp too, log on standard output among the ports.
        return [line for line in result.stdout.decode().splitlines() if line and not line.startswith("Jack: ")]

    # -- the application -----------------------------------------------------------------------

    def start_app(self):
        check(self.app is None, "the application is already running")
        self.app_starts += 1
        # The server may still be taking down the client of an instance that has just quit; a new
        # client of the same name that arrives meanwhile can be refused.
        wait_until("the JACK ports of an earlier instance to be gone",
                   lambda: not any(p.startswith("Tolvanet:") for p in self.jack_ports()))
        if os.path.isfile(self.settings_path):
            shutil.copyfile(self.settings_path,
                            os.path.join(self.artefacts, "settings-given-%d.xml" % self.app_starts))
        self.app = self.start("app", [self.args.app])
        ports = ["Tolvanet:in_1", "Tolvanet:in_2", "Tolvanet:out_1", "Tolvanet:out_2"]
        wait_until("the application's JACK ports",
                   lambda: self.app_alive() and all(p in self.jack_ports() for p in ports))
        log("application's JACK ports there after %.1f s" % (time.monotonic() - self.app.started_at))
        self.window = wait_until("the application's window to be mapped", self.find_window)
        check(self.run(["xdotool", "getwindowname", self.window]).strip() == "Tolvanet",
              "the window's title is not \"Tolvanet\"")
        log("application running, window %s" % self.window)

    def app_alive(self):
        check(self.app.poll() is None, "the application exited with %s" % self.app.returncode)
        return True

    def find_window(self):
        self.app_alive()
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tolvanet$"],
                                env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        windows = result.stdout.decode().split()
        return windows[0] if len(windows) == 1 else None

    def window_geometry(self):
        info = self.run(["xwininfo", "-id", self.window])

        def field(name):
            return int(re.search(name + r":\s+(-?\d+)", info).group(1))

        return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"))

    def editor_origin(self, muted):
        """Where the editor lies on the screen, from the window's size alone: the host's window
        puts an equal border left, right and below its content, a title bar above it, and the
        muting bar, when shown, between the title bar and the editor."""
        x, y, width, height = self.window_geometry()
        border = (width - EDITOR_WIDTH) // 2
        check(border >= 0 and width == EDITOR_WIDTH + 2 * border,
              "the window is %d px wide, not the editor's %d plus equal borders" % (width, EDITOR_WIDTH))
        editor_y = height - border - EDITOR_HEIGHT
        title_bar = editor_y - border - (MUTE_BAR_HEIGHT if muted else 0)
        check(15 <= title_bar <= 40,
              "the window's height %d leaves %d px for a title bar" % (height, title_bar))
        return x + border, y + editor_y

    def close_app(self):
        """Closes the window as a user does; the host saves the state on the way out."""
        self.app_alive()
        self.run([self.args.xclose, "close", self.window])
        try:
            code = self.app.wait(POLL_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise CheckFailed("the application did not quit after its window was closed")
        self.processes = [(label, p) for label, p in self.processes if p is not self.app]
        self.app = None
        check(code == 0, "the application quit with exit code %d" % code)
        check(os.path.isfile(self.settings_path), "the application wrote no settings file")
        shutil.copyfile(self.settings_path, os.path.join(self.artefacts, "settings-left-%d.xml" % self.app_starts))
        return read_settings(self.settings_path)

    def screenshot(self, label):
        """The whole screen; the latest picture of each label stays as an artefact."""
        path = os.path.join(self.artefacts, label + ".png")
        xwd = subprocess.run(["xwd", "-root", "-silent"], env=self.env, check=True, stdout=subprocess.PIPE).stdout
        subprocess.run(["convert", "xwd:-", path], input=xwd, check=True)
        return Screenshot(path)

    def click(self, x, y):
        self.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"])

    # -- audio ---------------------------------------------------------------------------------

    def measure(self, target, signal_kind, seconds, label, on_playing=None):
        """Plays the probe's signal into target and records its outputs. The server runs in
        synchronous mode, so a late timer (an xrun of the dummy driver) delays a cycle but every
        client still runs in it, in graph order; only a recording with missing cycles says
        nothing about the target, and is repeated."""
        for attempt in range(3):
            probe = self.start("probe-" + label, [self.args.probe, "measure", target, signal_kind, str(seconds),
                                                  os.path.join(self.artefacts, label)],
                               stdout=subprocess.PIPE)
            if on_playing is not None:
                line = probe.stdout.readline().decode().strip()
                check(line == "playing", "the probe did not start playing")
                on_playing()
            try:
                out, _ = probe.communicate(timeout=seconds + 60)
            except subprocess.TimeoutExpired:
                raise CheckFailed("the %s measurement did not finish" % label)
            self.processes = [(l, p) for l, p in self.processes if p is not probe]
            check(probe.returncode == 0, "the probe failed (see %s)" % os.path.join(self.artefacts,
                                                                                  "probe-" + label + ".log"))
            values = {}
            for line in out.decode().split():
                if "=" in line:
                    key, value = line.split("=", 1)
                    values[key] = float(value)
            if values["xruns"]:
                log("  %s: the server's timer was late %d times" % (label, values["xruns"]))
            if values["missing"] == 0:
                check(values["sample_rate"] == SAMPLE_RATE, "the server runs at %g Hz" % values["sample_rate"])
                return values
            log("  %s: %d samples missing; measuring again" % (label, values["missing"]))
        raise CheckFailed("the JACK server could not keep time for the " + label + " measurement")

    def server_buffering(self):
        """What a round trip through a plain pass-through client takes, with nothing of its own."""
        through = self.start("through", [self.args.probe, "through", "tolvanet_thru"], stdout=subprocess.PIPE)
        ready = through.stdout.readline().decode().split()
        check(len(ready) == 2 and ready[0] == "ready", "the pass-through client did not start")
        name = ready[1]
        values = self.measure(name, "noise", 1.0, "through")
        self.stop(through)
        for side in "lr":
            check(values["maxdiff_" + side] == 0.0, "the pass-through client changed the signal")
        check(values["delay_l"] == values["delay_r"], "the pass-through delays its channels differently")
        return int(values["delay_l"])


# ----------------------------------------------------------------------------------------------
# What a user sees.

def until_seen(session, label, look, timeout=10.0):
    """Takes screenshots until look passes its checks on one of them. The window is drawn and
    redrawn asynchronously, so a single picture may come before what it is meant to show; a look
    that still fails when the time is up fails the scenario with its own message."""
    deadline = time.monotonic() + timeout
    while True:
        shot = session.screenshot(label)
        try:
            return look(shot)
        except CheckFailed:
            if time.monotonic() > deadline:
                raise
        time.sleep(0.2)


def check_editor_layout(shot, ex, ey):
    """The editor where its layout puts it: the canvas, its background and its grid. Meant for a
    silent input, whose curves lie along the plot's bottom edge."""
    cx, cy, cw, ch = CANVAS
    x0, y0 = ex + cx, ey + cy
    for x, y in [(x0, y0), (x0 + cw - 1, y0), (x0, y0 + ch - 1), (x0 + cw - 1, y0 + ch - 1)]:
        check(shot.at(x, y) == CANVAS_BACKGROUND,
              "canvas corner (%d, %d) is %s" % (x - ex, y - ey, hex_colour(shot.at(x, y))))
    for x, y in [(x0 - 1, y0), (x0, y0 - 1), (x0 + cw, y0 + ch - 1), (x0 + cw - 1, y0 + ch)]:
        check(shot.at(x, y) == WINDOW_BACKGROUND,
              "just outside the canvas, (%d, %d) is %s" % (x - ex, y - ey, hex_colour(shot.at(x, y))))

    # Clear of the level labels at the left.
    columns = range(x0 + 72, x0 + 1121)
    for row in LEVEL_ROWS:
        share = shot.share(GRID, columns, [y0 + row])
        check(share > 0.99, "the level line at canvas row %d is %.1f %% grid colour" % (row, 100 * share))
    grid_x = {x0 + c for c in FREQUENCY_COLUMNS}
    between_rows = [y0 + (a + b) // 2 for a, b in zip(LEVEL_ROWS, LEVEL_ROWS[1:])]
    background = shot.share(CANVAS_BACKGROUND, [x for x in columns if x not in grid_x], between_rows)
    check(background > 0.99, "between the level lines the canvas is %.1f %% background" % (100 * background))
    lines = shot.share(GRID, sorted(grid_x), between_rows)
    check(lines == 1.0, "the frequency lines are %.1f %% grid colour" % (100 * lines))


def level_row(level_db):
    """The canvas row of a level in dBFS, on the display's level axis."""
    _, top, _, height = PLOT
    return top + height - height * min(max((level_db + 72.0) / 72.0, 0.0), 1.0)


def row_level(row):
    _, top, _, height = PLOT
    return 72.0 * (top + height - row) / height - 72.0


def frequency_x(freq_hz):
    left, _, width, _ = PLOT
    return left + width * math.log10(freq_hz / 20.0) / 3.0


def check_spectrum_shown(shot, ex, ey):
    """While broadband sound plays, the filled spectrum covers the plot from the left edge up to
    its last point, bin 511 (5988 Hz at x 932 of the canvas), and nothing lies beyond it. Looked at
    just above the bottom edge (-71 dBFS), some 18 dB below the noise's level per bin."""
    x0, y0 = ex + CANVAS[0], ey + CANVAS[1]
    grid_x = {x0 + c for c in FREQUENCY_COLUMNS}
    row = [y0 + int(level_row(-71.0))]
    filled = 1.0 - shot.share(CANVAS_BACKGROUND, [x for x in range(x0 + 30, x0 + 925) if x not in grid_x], row)
    beyond = shot.share(CANVAS_BACKGROUND, [x for x in range(x0 + 940, x0 + 1121) if x not in grid_x], row)
    check(filled > 0.95 and beyond > 0.95,
          "the spectrum fills %.0f %% of the plot below 5988 Hz and leaves %.0f %% empty above it"
          % (100 * filled, 100 * beyond))


def tone_peak_level(shot, ex, ey):
    """The level in dBFS at which the display shows the tone's peak. The topmost thing drawn
    within 12 px of the tone's column is the apex of a resonance diamond (8 px above its centre,
    which lies at the marked bin's level), of a harmonic triangle (7 px above), or else the curve.
    Faint pixels (the translucent fill, the grid, anti-aliased edges) are passed over."""
    x0, y0 = ex + CANVAS[0], ey + CANVAS[1]
    _, top, _, height = PLOT
    column = round(frequency_x(TONE_HZ))
    for row in range(top + 1, top + height):
        for x in range(column - 12, column + 13):
            c = shot.at(x0 + x, y0 + row)
            r, g, b = c >> 16, (c >> 8) & 0xFF, c & 0xFF
            if max(r, g, b) < 0x60:
                continue
            if r > g > b:
                centre = row + 8  # orange
            elif b >= r > g:
                centre = row + 7  # magenta
            else:
                centre = row
            return row_level(centre + 0.5)
    raise CheckFailed("nothing is drawn around the tone's frequency")


def check_mute_bar(shot, ex, ey, text_box):
    """The host's muting bar above the editor, its text where the framework lays it out, and its
    button at the right."""
    bar_top = ey - MUTE_BAR_HEIGHT
    check(shot.share(MUTE_BAR, range(ex, ex + 8), range(bar_top, ey - 1)) == 1.0, "no muting bar above the editor")
    check(shot.share(MUTE_BAR_EDGE, range(ex, ex + EDITOR_WIDTH), [ey - 1]) == 1.0,
          "the muting bar has no edge along its bottom")

    # The label fills the bar less 5 px all round and the button's 70 px at the right.
    lx, ly, lw, lh = ex + 5, bar_top + 5, EDITOR_WIDTH - 10 - 70, MUTE_BAR_HEIGHT - 10
    dark = [x for x in range(lx, lx + lw)
            if any(max((shot.at(x, y) >> s) & 0xFF for s in (0, 8, 16)) < 0x80 for y in range(ly, ly + lh))]
    check(dark, "the muting bar shows no text")
    left, right = dark[0] - lx, dark[-1] + 1 - lx
    check(abs(left - text_box[0]) <= 2 and abs(right - text_box[2]) <= 2,
          "the muting bar's text spans %d..%d px, not the %.0f..%.0f of \"%s\""
          % (left, right, text_box[0], text_box[2], MUTE_TEXT))
    button = range(ex + EDITOR_WIDTH - 5 - 70 + 2, ex + EDITOR_WIDTH - 5 - 2)
    check(shot.share(MUTE_BAR, button, range(bar_top + 7, bar_top + 23)) < 0.2, "no button in the muting bar")
    return left, right


def bypass_light(shot, ex, ey):
    """The colour of the bypass toggle's inner dot, or None while it is not one colour."""
    x, y = ex + BYPASS_LIGHT[0], ey + BYPASS_LIGHT[1]
    colours = {shot.at(x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)}
    return colours.pop() if len(colours) == 1 else None


def check_bypass_light(session, label, on, muted=False):
    def look(shot):
        ex, ey = session.editor_origin(muted=muted)
        colour = bypass_light(shot, ex, ey)
        check(colour == (LIGHT_ON if on else LIGHT_OFF), "the bypass toggle shows %s, not %s"
              % (hex_colour(colour) if colour is not None else "several colours", "on" if on else "off"))

    until_seen(session, label, look)


# ----------------------------------------------------------------------------------------------
# Scenarios.

def scenario_muted(session):
    """With the host's default input muting the bar is shown above the editor and nothing of the
    input is heard."""
    write_settings(session.settings_path)
    session.start_app()

    # Laid out as the label lays out its text inside its 5 px side borders and 1 px top and bottom.
    text_box = [float(v) for v in session.run([session.args.helper, "text-box", "5", "1", str(EDITOR_WIDTH - 80 - 10),
                                               str(MUTE_BAR_HEIGHT - 10 - 2), "15", MUTE_TEXT]).split()]

    def look(shot):
        ex, ey = session.editor_origin(muted=True)
        span = check_mute_bar(shot, ex, ey, text_box)
        check_editor_layout(shot, ex, ey)
        return span

    left, right = until_seen(session, "muted", look)
    log("  muting bar text spans %d..%d px, laid out at %.1f..%.1f" % (left, right, text_box[0], text_box[2]))

    values = session.measure("Tolvanet", "noise", 1.0, "muted")
    log("  input rms %.3f, output rms %g" % (values["rms_in_l"], values["rms_out_l"]))
    # Silence in gives silence out; anything above -120 dBFS would be the input leaking through.
    check(values["rms_out_l"] < 1e-6 and values["rms_out_r"] < 1e-6, "the muted input was heard")

    settings = session.close_app()
    check(settings.get("shouldMuteInput") == "1", "the host did not keep input muting on")
    check("filterState" in settings, "closing the window stored no state")


def scenario_bypass(session, state_helper):
    """With bypass on, what a user hears is the input, untouched, as late as the reported latency
    plus whatever the server itself adds."""
    buffering = session.server_buffering()
    log("  server buffering: %d samples" % buffering)

    write_settings(session.settings_path, mute_input=False, filter_state=state_helper("byp=1"))
    session.start_app()

    def look(shot):
        ex, ey = session.editor_origin(muted=False)
        check(shot.share(MUTE_BAR, range(ex, ex + EDITOR_WIDTH), range(ey - MUTE_BAR_HEIGHT, ey)) == 0.0,
              "the muting bar is shown while muting is off")
        check_editor_layout(shot, ex, ey)
        check(bypass_light(shot, ex, ey) == LIGHT_ON, "the bypass toggle does not show the stored bypass")

    until_seen(session, "bypass", look)

    values = session.measure("Tolvanet", "noise", 2.0, "bypass")
    for side in "lr":
        delay = int(values["delay_" + side])
        log("  %s: delay %d samples (%d through the application), largest difference %g"
            % (side.upper(), delay, delay - buffering, values["maxdiff_" + side]))
        check(delay - buffering == REPORTED_LATENCY,
              "in bypass the %s output is %d samples late, not the latency %d plus the server's %d"
              % (side.upper(), delay, REPORTED_LATENCY, buffering))
        check(values["maxdiff_" + side] == 0.0, "in bypass the %s output differs from its input by up to %g"
              % (side.upper(), values["maxdiff_" + side]))
    session.close_app()


def scenario_resonance(session, state_helper):
    """With the threshold at 0 dB a loud steady tone over broadband noise comes out cut far more
    than the noise around it, and the display follows the sound, the tone's peak at its level."""
    write_settings(session.settings_path, mute_input=False, filter_state=state_helper("thr=0"))
    session.start_app()
    seen = []
    peaks = []

    def look_while_playing():
        def look(shot):
            ex, ey = session.editor_origin(muted=False)
            check_spectrum_shown(shot, ex, ey)
            # The display's level axis is in dBFS of a sine: the tone's peak stands at its level,
            # less at most the window's scalloping (0.6 dB at 1 kHz with FFT 4096).
            peak = tone_peak_level(shot, ex, ey)
            check(abs(peak - TONE_DBFS) <= 2.0,
                  "the tone of %.1f dBFS is shown at %.1f dB (canvas row %.0f, not %.0f)"
                  % (TONE_DBFS, peak, level_row(peak), level_row(TONE_DBFS)))
            return peak

        try:
            peaks.append(until_seen(session, "resonance", look, timeout=3.0))
        except CheckFailed as failure:
            seen.append(str(failure))
        else:
            seen.append(None)

    values = session.measure("Tolvanet", "resonance", 4.0, "resonance", on_playing=look_while_playing)
    for side in "lr":
        tone = values["tone_out_%s_db" % side] - values["tone_in_%s_db" % side]
        rest = values["rest_out_%s_db" % side] - values["rest_in_%s_db" % side]
        log("  %s: tone %.1f dB -> %.1f dB (%+.1f dB), the rest %.1f dB -> %.1f dB (%+.1f dB)"
            % (side.upper(), values["tone_in_%s_db" % side], values["tone_out_%s_db" % side], tone,
               values["rest_in_%s_db" % side], values["rest_out_%s_db" % side], rest))
        # The tone stands some 43 dB above the band medians: amount times that is far beyond the
        # maximum reduction, so its bins are cut by exactly that. Noise bins stand a few dB above
        # or below their medians, and the cuts they get, widened by the focus bells and held by
        # the slow release, stay a few dB.
        check(abs(tone + MAX_REDUCTION_DB) < 1.0, "the %s tone is cut by %.1f dB, not by the maximum reduction %g dB"
              % (side.upper(), -tone, MAX_REDUCTION_DB))
        check(rest > -6.0, "the %s broadband rest is cut by %.1f dB" % (side.upper(), -rest))
        check(tone < rest - 6.0, "the %s tone is not cut far more than the rest" % side.upper())
    check(seen == [None], "while the sound played: " + str(seen[0] if seen else "the display was not looked at"))
    log("  the tone's peak is shown at %.1f dB, canvas row %.0f" % (peaks[0], level_row(peaks[0])))
    check(abs(values["tone_in_l_db"] - TONE_DBFS) < 0.1,
          "the tone was played at %.2f dBFS, not at %.2f" % (values["tone_in_l_db"], TONE_DBFS))
    session.close_app()


def scenario_restore(session, state_helper):
    """A parameter that the user changes in the editor is stored when the window closes and is
    back when the application starts again."""
    write_settings(session.settings_path, mute_input=False, filter_state=state_helper())
    session.start_app()
    check_bypass_light(session, "before-click", on=False)

    ex, ey = session.editor_origin(muted=False)
    session.click(ex + BYPASS_LIGHT[0], ey + BYPASS_LIGHT[1])
    check_bypass_light(session, "after-click", on=True)
    stored = state_parameters(decode_memory_block(session.close_app()["filterState"]))
    check(stored.get("byp") == 1.0, "the state stored on closing has bypass %s" % stored.get("byp"))

    session.start_app()
    check_bypass_light(session, "restarted", on=True)
    stored = state_parameters(decode_memory_block(session.close_app()["filterState"]))
    check(stored.get("byp") == 1.0, "after a restart the stored state has bypass %s" % stored.get("byp"))


# Centres of two knobs' value boxes in the editor: each box is 64 x 15 px, centred along the
# bottom of its knob (the threshold knob at (16, 552), the output knob at (528, 674), 128 x 84).
THRESHOLD_BOX = (16 + 64, 552 + 84 - 8)
OUTPUT_BOX = (528 + 64, 674 + 84 - 8)


def type_into_box(session, ex, ey, box, text):
    """Clicks a knob's value box, which opens it for editing with its text selected, types over
    it and presses return, as a user does. The same box is clicked more than once: a pointer
    move that waits for the pointer to move would wait in vain, so this one does not wait."""
    session.run(["xdotool", "mousemove", str(ex + box[0]), str(ey + box[1]), "click", "1"])
    session.run(["xdotool", "type", "--delay", "20", "--", text])
    session.run(["xdotool", "key", "Return"])


def scenario_typed_nan(session, state_helper):
    """Text without a finite number typed into a knob's box leaves the value as it was, and the
    window goes on answering: a click on the bypass toggle still shows, a number typed into
    another box is still taken, and the close button still quits and saves."""
    write_settings(session.settings_path, mute_input=False, filter_state=state_helper("thr=-12"))
    session.start_app()
    ex, ey = session.editor_origin(muted=False)

    # A number first, so the box is known to take what is typed into it.
    for text in ["-9", "nan", "NaN dB", "inf"]:
        type_into_box(session, ex, ey, THRESHOLD_BOX, text)
    session.click(ex + BYPASS_LIGHT[0], ey + BYPASS_LIGHT[1])
    check_bypass_light(session, "after-typed-nan", on=True)
    type_into_box(session, ex, ey, OUTPUT_BOX, "-6")

    stored = state_parameters(decode_memory_block(session.close_app()["filterState"]))
    log("  stored: threshold %s dB, output %s dB, bypass %s" % (stored.get("thr"), stored.get("gain"),
                                                              stored.get("byp")))
    check(stored.get("thr") == -9.0, "after typing text without a number the threshold is %s" % stored.get("thr"))
    check(stored.get("gain") == -6.0, "the number typed into the output box was not taken: %s" % stored.get("gain"))
    check(stored.get("byp") == 1.0, "the click on the bypass toggle was not stored")


SCENARIOS = {
    "muted": lambda s, h: scenario_muted(s),
    "bypass": scenario_bypass,
    "resonance": scenario_resonance,
    "restore": scenario_restore,
    "typed-nan": scenario_typed_nan,
}


def main(scenarios=None):
    """Runs one scenario of the given table (this file's own by default) and reports it."""
    scenarios = scenarios or SCENARIOS
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--xclose", required=True)
    parser.add_argument("--artefacts", required=True)
    parser.add_argument("scenario", choices=sorted(scenarios))
    args = parser.parse_args()

    # A terminated driver still ends what it started.
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda number, frame: sys.exit(128 + number))

    session = Session(args, args.scenario)

    def state_helper(*assignments):
        return session.run([args.helper, "state"] + list(assignments)).strip()

    try:
        session.start_servers()
        scenarios[args.scenario](session, state_helper)
    except CheckFailed as failure:
        session.diagnose()
        log("FAILED: %s (artefacts in %s)" % (failure, session.artefacts))
        return 1
    except Exception:
        traceback.print_exc()
        session.diagnose()
        log("FAILED: the driver itself failed (artefacts in %s)" % session.artefacts)
        return 1
    finally:
        session.close()
    # The recordings matter only when something is wrong with them.
    for name in os.listdir(session.artefacts):
        if name.endswith(".f32"):
            os.remove(os.path.join(session.artefacts, name))
    log("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
