#!/usr/bin/env python3
"""Saves and loads states through the real Tolvanet application's Options menu and its file
chooser, as a user does, with files a careless or hostile user may choose: a text file, a FIFO,
/dev/zero. The servers, the private HOME and the tools are app_test's."""

import os
import signal
import sys
import time

import app_test
from app_test import (BYPASS_LIGHT, check, check_bypass_light, decode_memory_block, log,
                      state_parameters, wait_until)
from startup_test import quit_by_signal, windows_named

# The rows of the Options menu's items, from its top: a 2 px border, items 22 px high (the
# default menu font's 17 px and 30 %), separators 10 px, after the first item and the third.
LOAD_ITEM_ROW = 2 + 22 + 10 + 22 + 11
SAVE_ITEM_ROW = 2 + 22 + 10 + 11
LOAD_TITLE = "Load a saved state"
SAVE_TITLE = "Save current state"
NOT_LOADED = "Tolvanet: state not loaded"
# The chooser's file name box, above its buttons, from the bottom of its 600 x 500 window.
FILE_BOX_FROM_BOTTOM = 63
# The window answers a click within this many seconds, whatever file it was given.
ANSWER_WITHIN_SECONDS = 10.0


def window_geometry(session, window):
    saved, session.window = session.window, window
    try:
        return session.window_geometry()
    finally:
        session.window = saved


def choose_menu_item(session, row):
    """Opens the window's Options menu at the button's place in the title bar and clicks the
    item at that row."""
    x, y, _, _ = session.window_geometry()
    session.click(x + 38, y + 14)  # the button is 60 px wide, 8 px from the left, 6 from the top
    menu = wait_until("the Options menu", lambda: windows_named(session, "menu"))[0]
    mx, my, width, _ = window_geometry(session, menu)
    # The menu follows the pointer on a timer and takes no click in its first quarter second, so
    # the pointer rests on the item and the button is held as a hand holds it.
    time.sleep(0.5)
    session.run(["xdotool", "mousemove", "--sync", str(mx + width // 2), str(my + row)])
    time.sleep(0.3)
    session.run(["xdotool", "mousedown", "1"])
    time.sleep(0.2)
    session.run(["xdotool", "mouseup", "1"])


def choose_file(session, title, path):
    """Types the path into the chooser's file name box: the first return goes to the path's
    folder, the second chooses the file."""
    chooser = wait_until("the chooser \"%s\"" % title, lambda: windows_named(session, title))[0]
    x, y, width, height = window_geometry(session, chooser)
    session.click(x + width // 2, y + height - FILE_BOX_FROM_BOTTOM)
    session.run(["xdotool", "type", "--delay", "20", "--", path])
    session.run(["xdotool", "key", "Return"])
    time.sleep(0.3)
    session.run(["xdotool", "key", "Return"])
    wait_until("the chooser to close", lambda: not windows_named(session, title))


def load(session, path):
    choose_menu_item(session, LOAD_ITEM_ROW)
    choose_file(session, LOAD_TITLE, path)


def dismiss_notice(session, title):
    """Waits for the warning and closes it with its button, as a user does."""
    notice = wait_until("the warning \"%s\"" % title, lambda: windows_named(session, title))[0]
    log("  the warning \"%s\" is shown" % title)
    x, y, width, height = window_geometry(session, notice)
    session.click(x + width // 2, y + height - 22)
    wait_until("the warning to close", lambda: not windows_named(session, title))


def click_bypass(session, on):
    """The window still answers: a click on the bypass toggle shows within seconds."""
    start = time.monotonic()
    ex, ey = session.editor_origin(muted=False)
    session.click(ex + BYPASS_LIGHT[0], ey + BYPASS_LIGHT[1])
    check_bypass_light(session, "bypass-%s" % ("on" if on else "off"), on=on)
    elapsed = time.monotonic() - start
    check(elapsed < ANSWER_WITHIN_SECONDS, "the bypass toggle took %.1f s to answer" % elapsed)


# ----------------------------------------------------------------------------------------------

def scenario_text_file(session, state_helper):
    """A text file chosen as a state: a warning says it was not loaded, and the knobs and the
    bypass stay as they were."""
    app_test.write_settings(session.settings_path, mute_input=False, filter_state=state_helper("thr=-9", "byp=1"))
    text = os.path.join(session.home, "notes.txt")
    with open(text, "w") as f:
        f.write("Not a state: a few lines of notes.\n" * 20)

    session.start_app()
    check_bypass_light(session, "before", on=True)
    load(session, text)
    dismiss_notice(session, NOT_LOADED)
    check_bypass_light(session, "after", on=True)

    stored = state_parameters(decode_memory_block(session.close_app()["filterState"]))
    check(stored.get("thr") == -9.0 and stored.get("byp") == 1.0,
          "after a text file was chosen the threshold is %s and bypass %s" % (stored.get("thr"), stored.get("byp")))


def scenario_special_files(session, state_helper):
    """A FIFO and /dev/zero chosen as a state are never opened: a warning each time, the window
    goes on answering, and SIGTERM still quits with the state saved."""
    app_test.write_settings(session.settings_path, mute_input=False, filter_state=state_helper())
    fifo = os.path.join(session.home, "pipe")
    os.mkfifo(fifo)

    session.start_app()
    check_bypass_light(session, "before", on=False)
    on = False
    for path in [fifo, "/dev/zero"]:
        log("%s:" % path)
        load(session, path)
        dismiss_notice(session, NOT_LOADED)
        on = not on
        click_bypass(session, on)

    stored = state_parameters(decode_memory_block(quit_by_signal(session, signal.SIGTERM)["filterState"]))
    check(stored.get("byp") == (1.0 if on else 0.0),
          "the state stored on SIGTERM has bypass %s after the last click" % stored.get("byp"))


def scenario_save_and_load(session, state_helper):
    """A state saved from the menu loads again: bypass, switched on after the save, is off once
    the saved state is loaded; and the file holds the state as the processor writes it."""
    app_test.write_settings(session.settings_path, mute_input=False, filter_state=state_helper("thr=-9"))
    path = os.path.join(session.home, "saved.state")

    session.start_app()
    check_bypass_light(session, "before", on=False)
    choose_menu_item(session, SAVE_ITEM_ROW)
    choose_file(session, SAVE_TITLE, path)
    wait_until("the saved state file", lambda: os.path.isfile(path))
    with open(path, "rb") as f:
        saved = state_parameters(f.read())
    check(saved.get("thr") == -9.0 and saved.get("byp") == 0.0,
          "the saved file has threshold %s and bypass %s" % (saved.get("thr"), saved.get("byp")))
    left = [name for name in os.listdir(session.home) if ".saving-" in name]
    check(not left, "the save left a partial file beside the state: %s" % left)

    click_bypass(session, on=True)
    load(session, path)
    check_bypass_light(session, "loaded", on=False)
    check(not windows_named(session, NOT_LOADED), "the saved state was not loaded")

    stored = state_parameters(decode_memory_block(session.close_app()["filterState"]))
    check(stored.get("byp") == 0.0, "after loading the saved state bypass is %s" % stored.get("byp"))


SCENARIOS = {
    "load-text": scenario_text_file,
    "load-special": scenario_special_files,
    "save-load": scenario_save_and_load,
}

if __name__ == "__main__":
    sys.exit(app_test.main(SCENARIOS))
