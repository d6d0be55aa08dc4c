#!/usr/bin/python3
"""End-to-end test of the whole program: the real corvane-uploader window,
driven with real X input (xdotool, xclip) against the fake Corvane service,
read through the accessibility tree (AT-SPI) and checked against what lies
outside the window (the fake's recorded requests, scans.db, uploads.db,
uploader.json, signin.log).

  e2e.py --program build/bin/corvane-uploader --out build/e2e

Runs inside tools/with-keyring.sh (a private session bus, which also carries
the accessibility bus, and a Secret Service for the saved sign-in) and
tools/xvfb-session.sh (a virtual display with openbox). Both starts of the
program share that keyring session and one fake service on one port.

Every step leaves a screenshot in OUT/shots; a failure names its step and
keeps them, with the accessible tree at that moment (OUT/failed-tree.txt).
Every wait polls a state with a bound. With --docs DIR a passing run copies a
few screenshots into DIR as e2e-*.png (never from test.sh):

  tools/with-keyring.sh tools/xvfb-session.sh /usr/bin/python3 tests/e2e/e2e.py --docs docs/screenshots
"""
import argparse
import datetime
import fcntl
import hashlib
import json
import os
import pathlib
import re
import shutil
import sqlite3
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools/fixtures"))
sys.path.insert(0, str(ROOT / "tools/fake_service"))
import gen_scan_upload as frames_gen  # noqa: E402
from fake_client import FakeService  # noqa: E402

CHECKSUM_BYTES = 51200
TITLE = "Corvane Uploader"
WAIT = 30.0  # seconds any one state may take to show


# The screenshots --docs copies.
DOC_SHOTS = ("folder-dialog", "what-gets-sent", "frames-uploaded", "upload-already-on-corvane")


class StepFailed(Exception):
    pass


# --- The fake service -------------------------------------------------------------------

class Fake(FakeService):
    def api_token(self):
        """An API token the fake issued, as its sign-in page and exchange give one."""
        page = self._control("GET", "/desktop-auth?state=e2e").decode()
        once = re.search(r"token=([A-Za-z0-9_-]+)", page).group(1)
        return json.loads(self._control("POST", "/api/auth/exchange", {"token": once}))["apiToken"]


BULK = "/api/v1/nina/upload/bulk"
STAGING = "/api/v1/nina/staging/progress"


# --- The frames ---------------------------------------------------------------------------

def write_frames(folder):
    """Two targets of five light frames each (their own site and rig, both
    matched by the fake's lists), one frame of a third target, a dark, and a
    file no reader can read. Returns the light frames' paths."""
    import numpy as np
    folder.mkdir(parents=True)
    rng = np.random.default_rng(2512)
    lights = []
    for night, (target, site, rig) in enumerate([(frames_gen.TARGETS[0], frames_gen.SITES[0], frames_gen.RIGS[0]),
                                                 (frames_gen.TARGETS[1], frames_gen.SITES[1], frames_gen.RIGS[1])],
                                                start=1):
        for i in range(5):
            path = folder / f"Light_{target[0]}_{i + 1:04d}.fits"
            frames_gen._write(path, rng, frames_gen._header(target, site, rig, frames_gen._date(night, 10 * i)))
            lights.append(path)
    target = frames_gen.TARGETS[2]
    single = folder / f"Light_{target[0]}_0001.fits"
    frames_gen._write(single, rng, frames_gen._header(target, frames_gen.SITES[0], frames_gen.RIGS[0],
                                                      frames_gen._date(4, 0)))
    lights.append(single)
    dark = frames_gen._header(frames_gen.TARGETS[0], frames_gen.SITES[0], frames_gen.RIGS[0], frames_gen._date(3, 0))
    dark["IMAGETYP"] = "Dark Frame"
    frames_gen._write(folder / "Dark_0001.fits", rng, dark)
    (folder / "Light_M31_damaged.fits").write_bytes(b"SIMPLE  = this is no FITS header" + b"\0" * 4000)
    return lights


# --- The window through AT-SPI -----------------------------------------------------------

class Node:
    def __init__(self, acc, role, name, box, parent):
        self.acc, self.role, self.name, self.box, self.parent = acc, role, name, box, parent

    @property
    def centre(self):
        x, y, w, h = self.box
        return x + w // 2, y + h // 2


class Window:
    """The program's accessible tree, walked afresh at every look."""

    def __init__(self, pid):
        import pyatspi
        self.pyatspi = pyatspi
        self.pid = pid
        self.read = []  # every text read from the window, for the token check

    def app(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == self.pid:
                    return app
            except Exception:
                continue
        return None

    def nodes(self):
        """Every showing node: (role, name, screen box)."""
        app = self.app()
        found = []
        if app is None:
            return found
        showing = self.pyatspi.STATE_SHOWING

        def walk(acc, parent):
            try:
                role = acc.getRoleName()
                name = acc.name or ""
                if role not in ("application",) and not acc.getState().contains(showing):
                    return
                box = None
                try:
                    e = acc.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
                    box = (e.x, e.y, e.width, e.height)
                except NotImplementedError:
                    pass
                node = Node(acc, role, name, box, parent)
                found.append(node)
                if name:
                    self.read.append(name)
                for i in range(acc.childCount):
                    child = acc.getChildAtIndex(i)
                    if child is not None:
                        walk(child, node)
            except Exception:
                # A node that went away while it was read: the next look sees the new tree.
                return

        walk(app, None)
        return found

    def texts(self):
        return [n.name for n in self.nodes() if n.role in ("label", "static", "table cell") and n.name]

    def find(self, role, name=None, match=None):
        for n in self.nodes():
            if n.role == role and (name is None or n.name == name) and (match is None or match(n)):
                return n
        return None


# --- The test ----------------------------------------------------------------------------

class Run:
    def __init__(self, args):
        self.out = pathlib.Path(args.out).resolve()
        self.program = args.program
        shutil.rmtree(self.out, ignore_errors=True)
        (self.out / "shots").mkdir(parents=True)
        self.work = self.out / "run"
        self.home = self.work / "home"
        self.frames = self.work / "frames"
        self.step_name = "setup"
        self.shot_no = 0
        self.clip = None
        self.app = None
        self.window = None
        self.fake = Fake()
        self.server = self.fake.base_url
        self.env = dict(os.environ, HOME=str(self.home), XDG_CONFIG_HOME=str(self.home / ".config"),
                        XDG_DATA_HOME=str(self.home / ".local/share"), XDG_CACHE_HOME=str(self.home / ".cache"),
                        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", CORVANE_SOFTWARE_RENDERING="1", LC_ALL="C.UTF-8",
                        LANG="C.UTF-8")
        self.env.pop("CORVANE_BASE_URL", None)
        self.data = self.home / ".local/share/Corvane"
        self.settings = self.home / ".config/Corvane"

    # Steps, waits and screenshots.

    def step(self, name):
        self.step_name = name
        print(f"step: {name}", flush=True)

    def fail(self, message):
        raise StepFailed(f"step '{self.step_name}': {message}")

    def check(self, condition, message):
        if not condition:
            self.fail(message)

    def wait(self, what, probe, bound=WAIT):
        """Polls probe() until it gives a true value; fails naming `what` after `bound` seconds."""
        end = time.monotonic() + bound
        last = None
        while time.monotonic() < end:
            last = probe()
            if last:
                return last
            if self.app is not None and self.app.poll() is not None:
                self.fail(f"the program ended ({self.app.returncode}) while waiting for {what}")
            time.sleep(0.2)
        self.fail(f"no {what} within {bound:.0f} s")

    def shot(self, name):
        self.shot_no += 1
        # The pointer goes where it raises no tooltip.
        self.x("mousemove", "1435", "895")
        path = self.out / "shots" / f"{self.shot_no:02d}-{name}.png"
        subprocess.run(["import", "-window", "root", str(path)], check=True)

    def x(self, *args):
        # xdotool now and then fails to reach a display that is busy drawing; another try goes through.
        for _ in range(3):
            if subprocess.run(["xdotool", *args]).returncode == 0:
                return
            time.sleep(0.3)
        self.fail(f"xdotool {' '.join(args)} failed")

    def click(self, node):
        x, y = node.centre
        self.x("mousemove", str(x), str(y), "click", "1")

    def button(self, name, match=None, role="push button"):
        return self.wait(f"'{name}' {role}", lambda: self.window.find(role, name, match))

    def press(self, name, match=None, role="push button"):
        self.click(self.button(name, match, role))

    def gone(self, role, name):
        self.wait(f"'{name}' to close", lambda: self.window.find(role, name) is None)

    def text_like(self, what, pattern):
        regex = re.compile(pattern)
        return self.wait(what, lambda: next((t for t in self.window.texts() if regex.search(t)), None))

    def status(self):
        """The status line: the first text of the status bar, at the window's bottom."""
        frame = self.window.find("frame", TITLE)
        bottom = [n for n in self.window.nodes() if n.role in ("label", "static") and n.box
                  and n.box[1] > frame.box[1] + frame.box[3] - 40]
        bottom.sort(key=lambda n: n.box[0])
        return bottom[0].name if bottom else ""

    # The program.

    def start(self, *extra):
        log = open(self.out / f"program-{self.shot_no:02d}.log", "w")
        self.app = subprocess.Popen([self.program, "--server", self.server, *extra], env=self.env,
                                    stdout=log, stderr=log)
        self.window = Window(self.app.pid)
        self.wait("window in the accessibility tree", lambda: self.window.find("frame", TITLE))

    def close(self):
        frame = self.window.find("frame", TITLE)
        self.click_empty(frame)
        self.x("key", "alt+F4")
        end = time.monotonic() + WAIT
        while self.app.poll() is None and time.monotonic() < end:
            time.sleep(0.2)
        self.check(self.app.poll() is not None, "the program did not end after Alt+F4")
        self.check(self.app.returncode == 0, f"exit status {self.app.returncode}")
        with open(self.data / "uploader.lock", "a") as lock:
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError:
                self.fail("uploader.lock is still held after the program ended")
            fcntl.flock(lock, fcntl.LOCK_UN)
        self.app = None

    def click_empty(self, frame):
        # The window takes the focus by a click on the status bar's empty middle.
        x, y, w, h = frame.box
        self.x("mousemove", str(x + w // 2), str(y + h - 14), "click", "1")

    def windows(self):
        listing = subprocess.run(["wmctrl", "-l"], capture_output=True, text=True).stdout
        return [line for line in listing.splitlines() if line.endswith(TITLE)]

    # Pieces of the road.

    def dismiss_welcome(self):
        self.press("Get started")
        self.gone("push button", "Get started")

    def focused(self):
        """The control a reader reports focused."""
        at = self.window.pyatspi
        return self.wait("the focused control", lambda: next(
            (n for n in self.window.nodes() if n.role in self.PRESSABLE + ("text",)
             and n.acc.getState().contains(at.STATE_FOCUSED)), None))

    def welcome_by_keys(self):
        """Tab and Shift+Tab stay on the welcome's check box and button; Enter on
        "Get started" dismisses it and leaves the focus on the guide it opened."""
        subprocess.run(["wmctrl", "-a", TITLE])
        time.sleep(0.5)
        seen = []
        for key in ["Tab"] * 3 + ["shift+Tab"] * 3:
            self.x("key", key)
            time.sleep(0.3)
            seen.append(self.focused().name)
        self.check(set(seen) == {"Show on startup", "Get started"},
                   f"Tab over the welcome reached {seen}")
        if self.focused().name != "Get started":
            self.x("key", "Tab")
        self.check(self.focused().name == "Get started", "Tab did not come back to \"Get started\"")
        self.x("key", "Return")
        self.gone("push button", "Get started")
        self.wait("the focus on the guide's first button", lambda: self.focused().name == "Minimise the guide")

    def folder_box(self):
        """The toolbar's folder text box, the window's only text box at its top."""
        return self.wait("folder box", lambda: self.window.find(
            "text", match=lambda n: n.box and n.parent and n.parent.role == "frame"
            and n.box[1] < n.parent.box[1] + 40))

    def folder_buttons(self):
        box = self.folder_box()
        buttons = [n for n in self.window.nodes() if n.role == "push button" and n.parent
                   and n.parent.box == box.box]
        buttons.sort(key=lambda n: n.box[0])
        self.check(len(buttons) == 3, f"the folder box holds {len(buttons)} buttons, not 3")
        return buttons  # browse, recent, add multiple

    def folder_text(self):
        return self.folder_box().acc.queryText().getText(0, -1)

    def scan(self):
        """Presses the toolbar's Scan button and waits for the closing status."""
        self.press("Scan")
        return self.wait("closing status of the scan", lambda: (lambda s: s if "could not be read" in s else None)(
            self.status()), bound=90)

    # What a reader offers to be pressed.
    PRESSABLE = ("push button", "toggle button", "check box", "radio button", "combo box")

    def check_named(self, where):
        """No shown control a user can press is without a name."""
        unnamed = [(n.role, n.box) for n in self.window.nodes() if n.role in self.PRESSABLE and not n.name.strip()]
        self.check(not unnamed, f"{len(unnamed)} controls without a name {where}: {unnamed}")

    def upload_ticks(self, count):
        """The Upload table's ticks: check boxes named after their rows."""
        return self.wait(f"{count} Upload ticks read as check boxes", lambda: (lambda t: t if len(t) == count else None)(
            [n for n in self.window.nodes() if n.role == "check box" and n.name.startswith("Upload ")]))

    def tab(self, name):
        self.press(name, role="check box")

    def every_frame(self, on):
        box = self.button("Every frame", role="check box")
        if box.acc.getState().contains(self.window.pyatspi.STATE_CHECKED) != on:
            self.click(box)

    def frame_statuses(self, expected_rows):
        self.every_frame(True)

        def statuses():
            texts = self.window.texts()
            names = [t for t in texts if t.endswith(".fits")]
            return texts if len(names) >= expected_rows else None

        return self.wait(f"{expected_rows} rows in the every-frame table", statuses)

    def frames_table_by_keys(self, rows):
        """The every-frame table reads as a table (headers, rows, cells out of view too), and the
        arrows take its current cell to the HFR column, which the reader then reads as focused."""
        pyatspi = self.window.pyatspi

        def frames_table():
            for n in self.window.nodes():
                if n.role == "table":
                    table = n.acc.queryTable()
                    heads = [table.getColumnDescription(i) for i in range(table.nColumns)]
                    if "Frame" in heads and "HFR" in heads:
                        return n, table, heads
            return None

        node, table, heads = self.wait("the every-frame table read as a table", frames_table)
        self.check(table.nRows == rows, f"the every-frame table reads {table.nRows} rows, not {rows}")
        for title in ("HFR", "FWHM", "Eccentricity", "Stars", "Altitude", "Camera", "Folder"):
            self.check(title in heads, f"no {title!r} column among {heads}")
        hfr = heads.index("HFR")
        self.check(table.getColumnHeader(hfr).name == "HFR", "the HFR cells' header is not read as 'HFR'")
        names = [table.getAccessibleAt(r, 0).name for r in range(rows)]
        self.check(sum(name.endswith(".fits") for name in names) >= rows - 1, f"frame names read: {names}")
        # The last column lies beyond the window's edge, and is read all the same.
        folder = table.getAccessibleAt(0, heads.index("Folder"))
        self.check(folder.name != "", "the first row's Folder cell reads nothing")
        self.check(table.getAccessibleAt(0, 0).getRole() == pyatspi.ROLE_TABLE_CELL, "cells read as table cells")

        # By keys: a click on the first row's name, then Right until the HFR column.
        first = table.getAccessibleAt(0, 0).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        self.x("mousemove", str(first.x + 20), str(first.y + first.height // 2), "click", "1")
        for _ in range(hfr):
            self.x("key", "Right")

        def hfr_focused():
            state = table.getAccessibleAt(0, hfr).getState()
            return state.contains(pyatspi.STATE_FOCUSED) and state.contains(pyatspi.STATE_SHOWING)

        self.wait("the first row's HFR cell focused and shown after the arrows", hfr_focused)
        cell = table.getAccessibleAt(0, hfr)
        self.check(cell.getState().contains(pyatspi.STATE_SELECTED), "the current cell's row is not selected")
        self.shot("every-frame-hfr-by-keys")

    # The road, first start.

    def first_start(self):
        self.step("script the fake service")
        self.fake.answer([{**a, "times": 1000} for a in frames_gen.service_lists()])
        lights = write_frames(self.frames)

        self.step("first start: the welcome")
        self.start()
        self.button("Get started")
        self.shot("welcome")
        self.welcome_by_keys()
        self.shot("empty-window")

        self.step("choose the folder through the folder button's dialog")
        browse = self.folder_buttons()[0]
        self.click(browse)
        dialog = self.wait("folder dialog", lambda: self.window.find(
            "dialog", "Choose one or more folders of FITS or XISF frames"))
        self.shot("folder-dialog")
        name_box = self.wait("the dialog's folder name box", lambda: self.window.find(
            "text", match=lambda n: self.inside(n, dialog) and "Directory" in self.label_of(n)))
        self.click(name_box)
        self.x("key", "ctrl+a")
        self.x("type", "--delay", "5", str(self.frames) + "/")
        self.wait("the path in the dialog's folder name box",
                  lambda: name_box.acc.queryText().getText(0, -1) == str(self.frames) + "/")
        self.press("Choose", match=lambda n: self.inside(n, dialog))
        self.wait("dialog to close", lambda: self.window.find("dialog") is None)
        self.wait("folder in the folder box", lambda: self.folder_text() == str(self.frames))

        self.step("scan")
        status = self.scan()
        self.shot("sessions")
        for part in ("Measured 11 light frames", "1 could not be read"):
            self.check(part in status, f"closing status {status!r} lacks {part!r}")
        sessions = self.wait("the three sessions in the sessions table", lambda: (
            lambda t: t if all(name in t for name in ("M 31", "NGC 7000", "IC 1396")) else None)(self.window.texts()))
        self.frame_statuses(12)
        self.shot("every-frame")
        self.frames_table_by_keys(12)
        self.every_frame(False)
        self.check_named("after a scan")

        self.step("the Upload tab, signed out")
        self.tab("Upload")
        self.text_like("signed-out account line", r"^Not signed in")
        self.shot("upload-signed-out")

        self.step("sign in with a pasted API token")
        self.token = self.fake.api_token()
        self.press("Trouble signing in?")
        token_box = self.button("Or paste an API token", role="password text")
        self.shot("token-box")
        self.clip = subprocess.Popen(["xclip", "-selection", "clipboard", "-quiet"], stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.clip.stdin.write(self.token.encode())
        self.clip.stdin.close()
        self.wait("token on the clipboard", lambda: subprocess.run(
            ["xclip", "-selection", "clipboard", "-o"], capture_output=True, text=True).stdout == self.token)
        self.click(token_box)
        self.token_box_focused()
        self.x("key", "ctrl+v")
        # What a screen reader gets of the box (checked with the other texts read).
        self.window.read.append(token_box.acc.queryText().getText(0, -1))
        self.shot("token-pasted")
        # X delivers the click after the paste; the sign-in below proves the paste.
        self.press("Use token")
        account = self.text_like("lists loaded", r"^Signed in as .+\. 2 locations, 2 equipment sets\.$")
        self.clip.kill()
        self.clip.wait()
        self.clip = None
        self.shot("signed-in")

        self.step("what a reader hears on the Upload tab")
        self.check_named("on the Upload tab")
        checked = self.window.pyatspi.STATE_CHECKED
        # The groups of five frames start ticked, the one of a single frame does not.
        ticks = self.upload_ticks(3)
        self.check(sorted(n.name for n in ticks) == sorted(f"Upload {t}" for t in ("M 31", "NGC 7000", "IC 1396")),
                   f"the ticks are named {[n.name for n in ticks]}")
        ticked = [n.name for n in ticks if n.acc.getState().contains(checked)]
        self.check(len(ticked) == 2, f"the ticks read {ticked} as ticked, not two of three")

        self.new_location_error()

        self.step("tick all and look at what gets sent")
        self.button("Upload 2 groups")
        self.press("Tick all")
        self.wait("every tick read as ticked", lambda: all(
            n.acc.getState().contains(checked) for n in self.upload_ticks(3)))
        upload = self.wait("Upload 3 groups enabled", lambda: self.window.find(
            "push button", "Upload 3 groups",
            match=lambda n: n.acc.getState().contains(self.window.pyatspi.STATE_ENABLED)))
        self.press("What gets sent…")
        preview = self.wait("the upload preview's record", self.preview_record)
        self.shot("what-gets-sent")
        self.x("key", "Escape")
        self.wait("the preview to close", lambda: self.window.find("push button", "Upload 3 groups"))

        self.step("upload; staging completes")
        self.fake.answer([{"path": BULK, "json": {"success": True, "batchId": f"b-{n}", "failed": 0}}
                          for n in (1, 2, 3)] +
                         [{"path": STAGING, "json": {"success": True, "total": 5, "counts": {"completed": 5}},
                           "times": 1000}])
        self.click(upload)
        self.text_like("the upload run's end", r"^Uploaded 3 groups and filed on Corvane\.$")
        self.upload_statuses_in_view()
        self.wait("every row filed", lambda: (lambda t: t.count("Uploaded 5 and filed on Corvane.") == 2 and t.count(
            "Uploaded 1 and filed on Corvane.") == 1)(self.window.texts()))
        self.shot("uploaded")

        self.step("frames read uploaded, sessions on Corvane")
        self.tab("Sessions")
        self.frame_statuses(12)
        self.wait("11 frames reading 'uploaded'", lambda: self.window.texts().count("uploaded") == 11)
        self.shot("frames-uploaded")
        self.every_frame(False)
        self.wait("every session on Corvane", lambda: self.window.texts().count("on Corvane") == 3)
        self.shot("sessions-on-corvane")

        self.step("close with Alt+F4")
        self.close()

        self.step("outside evidence after the upload")
        self.check_upload_records(lights, preview)
        self.check_ledger(lights)
        scans = self.stored_scans()
        self.check(str(self.frames / "Light_M31_damaged.fits") not in scans, "the unreadable file was stored")
        for path in lights:
            self.check(str(path) in scans, f"{path.name} is not among the stored scans")
        self.check_no_token(sessions + [account])
        return len(scans)

    # The road, second start.

    def second_start(self, stored):
        self.step("second start: the saved sign-in")
        validated = len(self.validations())
        self.start()
        if self.window.find("push button", "Get started"):
            self.dismiss_welcome()
        self.shot("second-start")
        self.tab("Upload")
        self.text_like("saved sign-in with its lists", r"^Signed in as .+\. 2 locations, 2 equipment sets\.$")
        # The token came back from the keyring: the new start showed it to the service.
        self.check(len(self.validations()) > validated, "the second start did not validate the saved token")
        self.tab("Sessions")

        self.step("a second start while the first runs")
        before = self.windows()
        self.check(len(before) == 1, f"{len(before)} windows before the second start")
        second = subprocess.Popen([self.program, "--server", self.server], env=self.env, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
        end = time.monotonic() + WAIT
        while second.poll() is None and time.monotonic() < end:
            self.check(len(self.windows()) == 1, "a second window appeared")
            time.sleep(0.05)
        if second.poll() is None:
            second.kill()
            self.fail("the second start did not end")
        out, err = second.communicate()
        self.check(second.returncode == 0, f"the second start exited with {second.returncode}")
        self.check(err == "Corvane is already running.\n", f"the second start printed {err!r} on stderr")
        self.check(out == "", f"the second start printed {out!r} on stdout")
        self.check(len(self.windows()) == 1, "a second window appeared")

        self.step("open the folder from the recent folders")
        self.click(self.folder_buttons()[1])
        entry = self.wait("the one entry of the recent folders", self.recent_entry)
        self.shot("recent-folders")
        self.click(entry)
        self.wait("folder in the folder box", lambda: self.folder_text() == str(self.frames))

        self.step("scan again: stored scans")
        status = self.scan()
        self.shot("sessions-again")
        # Every readable file comes from the stored scans; the unreadable one,
        # never stored, is read again: the one new file.
        for part in (f"1 new, {stored} known from earlier scans", "1 could not be read"):
            self.check(part in status, f"closing status {status!r} lacks {part!r}")
        self.frame_statuses(12)
        self.wait("11 frames reading 'uploaded'", lambda: self.window.texts().count("uploaded") == 11)
        self.shot("frames-still-uploaded")
        self.every_frame(False)

        self.step("the Upload rows know the earlier upload")
        self.tab("Upload")
        today = datetime.date.today()
        note = f"Already on Corvane - uploaded on {today.day} {today.strftime('%b')} {today.year}."
        self.upload_statuses_in_view()
        self.wait("every row already on Corvane", lambda: self.window.texts().count(note) == 3)
        self.shot("upload-already-on-corvane")

        self.step("close again")
        self.close()
        self.check(len(self.stored_scans()) == stored, "the stored scans changed")
        self.check(len(self.fake.requests(BULK)) == 3, "the second start uploaded again")
        self.check_no_token([])

    # The road, third start: keys under an overlay, what a reader hears, and the folder dialog.

    # The settings card's check boxes and the members of uploader.json they write.
    CARD_CHECKS = {"Measure the stars in every frame": "MeasureStars",
                   "Ask for NINA session files after a scan": "AskForSessionFiles",
                   "Keep measured frames on this computer": "KeepScans"}
    CARD_BUTTONS = ("Delete stored scans…", "Close")

    def third_start(self):
        self.crash_card_at_start()
        self.step("third start: greyed buttons read as disabled, toggles as checked")
        if self.window.find("push button", "Get started"):
            self.dismiss_welcome()
        at = self.window.pyatspi
        self.tab("Upload")
        upload = self.button("Upload 0 groups")
        state = upload.acc.getState()
        self.check(not state.contains(at.STATE_ENABLED) and not state.contains(at.STATE_SENSITIVE),
                   "the greyed 'Upload 0 groups' reads as enabled")
        switch = self.button("Upload", role="check box")
        self.check(switch.acc.getState().contains(at.STATE_CHECKED), "the shown Upload switch does not read as checked")
        self.check(switch.acc.getState().contains(at.STATE_ENABLED), "the Upload switch does not read as enabled")
        self.tab("Sessions")

        self.step("keys under the settings card stay in the card")
        frame = self.window.find("frame", TITLE)

        def in_toolbar(n):
            return n.parent is not None and n.parent.role == "frame" and n.box and n.box[1] < frame.box[1] + 40

        def subfolders_on():
            toggle = self.wait("the Subfolders toggle", lambda: self.window.find(
                "check box", "Subfolders", match=in_toolbar))
            return toggle.acc.getState().contains(at.STATE_CHECKED)

        stored = self.settings / "uploader.json"
        before, subfolders = stored.read_bytes(), subfolders_on()
        self.press("Settings", match=in_toolbar)
        self.button("Measure the stars in every frame", role="check box")
        self.shot("settings-by-click")
        # Only the card's controls are offered to a reader; nothing beneath it.
        card = set(self.CARD_CHECKS) | set(self.CARD_BUTTONS)
        shown = [(n.role, n.name) for n in self.window.nodes() if n.role in self.PRESSABLE + ("text", "scroll bar")]
        self.check(shown and all(name in card for _, name in shown),
                   f"with the settings card open a reader is offered {[s for s in shown if s[1] not in card]}")
        self.check(self.window.find("check box", "Subfolders") is None,
                   "the Subfolders toggle beneath the settings card is shown to a reader")
        for _ in range(6):
            self.x("key", "shift+Tab")
        focused = self.wait("the focused control", lambda: next(
            (n for n in self.window.nodes() if n.role in ("push button", "check box")
             and n.acc.getState().contains(at.STATE_FOCUSED)), None))
        self.check(focused.name in self.CARD_CHECKS or focused.name in self.CARD_BUTTONS,
                   f"six Shift+Tab left the settings card for {focused.role} {focused.name!r}")
        self.shot("settings-shift-tab")
        self.x("key", "space")
        time.sleep(1)
        self.check(subfolders_on() == subfolders, "a key under the settings card switched the Subfolders toggle")
        after = stored.read_bytes()
        if focused.name in self.CARD_CHECKS:
            # Space ticked the card's own focused check box: that member alone changed.
            key = self.CARD_CHECKS[focused.name]
            old, new = json.loads(before), json.loads(after)
            self.check({k: v for k, v in old.items() if k != key} == {k: v for k, v in new.items() if k != key},
                       f"uploader.json changed beyond {key}")
        else:
            self.check(after == before, "uploader.json changed under the settings card")
        self.x("key", "Escape")
        self.x("key", "Escape")
        self.gone("check box", "Measure the stars in every frame")

        self.cards_read_whole()

        self.step("close the window while the folder dialog is open: the program ends")
        self.click(self.folder_buttons()[0])
        self.wait("folder dialog", lambda: self.window.find(
            "dialog", "Choose one or more folders of FITS or XISF frames"))
        self.shot("folder-dialog-over-window")
        # The window manager's close of the main window (not of the dialog).
        self.check(subprocess.run(["wmctrl", "-F", "-c", TITLE]).returncode == 0, "wmctrl could not close the window")
        end = time.monotonic() + 5
        while self.app.poll() is None and time.monotonic() < end:
            time.sleep(0.1)
        self.check(self.app.poll() is not None, "the program still runs 5 s after its window closed over the dialog")
        self.check(self.app.returncode == 0, f"exit status {self.app.returncode}")
        self.app = None
        self.step("a new start is not refused")
        self.start()
        self.close()

    # The road, last start: one account's records never go out under another's pasted token.

    def paste_token(self, token):
        """Signs in by pasting `token` into the manual sign-in panel, as a user does."""
        self.press("Trouble signing in?")
        token_box = self.button("Or paste an API token", role="password text")
        clip = subprocess.Popen(["xclip", "-selection", "clipboard", "-quiet"], stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            clip.stdin.write(token.encode())
            clip.stdin.close()
            self.wait("token on the clipboard", lambda: subprocess.run(
                ["xclip", "-selection", "clipboard", "-o"], capture_output=True, text=True).stdout == token)
            self.click(token_box)
            self.x("key", "ctrl+v")
            self.window.read.append(token_box.acc.queryText().getText(0, -1))
            self.press("Use token")
            self.wait("the token taken", lambda: self.window.find("password text") is None)
        finally:
            clip.kill()
            clip.wait()

    def pasted_token_switch(self):
        self.step("account switch by a pasted token: the first account's lists and choices")
        # Nothing uploaded yet, and a service that knows none of the earlier tokens: the saved
        # sign-in is refused at the start.
        for name in ("uploads.db", "uploads.db-wal", "uploads.db-shm"):
            (self.data / name).unlink(missing_ok=True)
        self.fake.reset()
        self.fake.answer(frames_gen.service_lists())  # once: the first account's one load
        first = self.fake.api_token()
        self.start()
        if self.window.find("push button", "Get started"):
            self.dismiss_welcome()
        self.tab("Upload")
        self.text_like("the refused saved sign-in", r"^Not signed in")
        self.paste_token(first)
        self.text_like("the first account's lists", r"^Signed in as .+\. 2 locations, 2 equipment sets\.$")
        self.tab("Sessions")
        self.click(self.folder_buttons()[1])
        self.click(self.wait("the one entry of the recent folders", self.recent_entry))
        self.wait("folder in the folder box", lambda: self.folder_text() == str(self.frames))
        self.scan()
        self.tab("Upload")
        enabled = self.window.pyatspi.STATE_ENABLED
        self.wait("Upload 2 groups enabled", lambda: self.window.find(
            "push button", "Upload 2 groups", match=lambda n: n.acc.getState().contains(enabled)))
        self.shot("first-account-ready")

        self.step("sign out, paste another account's token, Upload while its lists load")
        self.press("Sign out")
        self.text_like("signed out", r"^Signed out")
        # The second account's lists come slowly, and hold other records.
        lists = frames_gen.service_lists()
        lists[0]["json"]["locations"] = [{"id": 91, "name": "Elsewhere"}]
        lists[0]["delay"] = 12
        lists[1]["json"]["equipments"] = [{"id": 92, "name": "Other rig"}]
        self.fake.answer(lists)
        second = self.fake.api_token()
        self.paste_token(second)
        self.wait("the second account's lists requested", lambda: len(self.fake.requests("/api/v1/list/locations")) == 2)
        # While the second account's lists load, the rows hold none of the first account's records:
        # nothing is ready, and nothing goes out.
        self.wait("nothing ready while the second account's lists load", lambda: self.window.find(
            "push button", "Assign location & equipment to upload"))
        self.check(self.window.find("push button", "Upload 2 groups") is None,
                   "the rows kept the first account's records under the second sign-in")
        self.check(not self.window.find("label", match=lambda n: n.name.endswith("1 locations, 1 equipment sets.")),
                   "the second account's lists were not loading while the rows were read")
        run = self.status()
        self.shot("pasted-token-lists-loading")
        self.text_like("the second account's lists", r"^Signed in as .+\. 1 locations, 1 equipment sets\.$")
        self.check(self.window.find("push button", "Upload 2 groups") is None,
                   "the first account's records came back on rows under the second account's lists")
        self.check(self.fake.requests(BULK) == [], "something was uploaded under the second token")
        self.close()
        for token in (first, second):
            self.check(token not in (self.data / "signin.log").read_text(errors="replace"),
                       "a pasted token is in signin.log")
            self.check(token not in "\n".join(self.window.read + [run]), "a pasted token was read from the window")

    # What a reader meets in the cards and boxes.

    READ = ("label", "static", "heading")

    def all_focused(self):
        """Every node a reader reports focused."""
        at = self.window.pyatspi
        return [n for n in self.window.nodes() if n.acc.getState().contains(at.STATE_FOCUSED)]

    def token_box_focused(self):
        """In the token box the reader is told the box is focused, not the panel around it."""
        focused = self.wait("the focused token box", lambda: (lambda f: f if any(
            n.role == "password text" and n.name == "Or paste an API token" for n in f) else None)(self.all_focused()))
        others = [(n.role, n.name) for n in focused if n.role != "password text"]
        self.check(not others, f"with the token box focused, also focused: {others}")

    def beneath(self, dialog):
        """What a reader is offered outside `dialog`: texts, boxes and controls."""
        return [(n.role, n.name) for n in self.window.nodes()
                if n.role in self.READ + self.PRESSABLE + ("text", "password text", "scroll bar")
                and not self.inside(n, dialog)]

    def open_card(self, title):
        """The card titled `title`, once it shows: a dialog of that name holding its heading and the focus."""
        dialog = self.wait(f"the '{title}' card", lambda: self.window.find("dialog", title))
        self.check(self.window.find("heading", title, match=lambda n: self.inside(n, dialog)) is not None,
                   f"the '{title}' card does not read its title")
        self.wait(f"the focus on the '{title}' card", lambda: dialog.acc.getState().contains(
            self.window.pyatspi.STATE_FOCUSED))
        self.check(not self.beneath(dialog), f"beneath the '{title}' card a reader is offered {self.beneath(dialog)}")
        return dialog

    def crash_card_at_start(self):
        self.step("third start: a pending report's card, and nothing beneath it in the tree")
        folder = self.data / "crash-reports"
        folder.mkdir(parents=True, exist_ok=True)
        report = folder / "crash-20250914-231500-000.txt"
        report.write_text("Corvane Uploader 1.0\nOutcome: The app closed\n")
        (folder / "pending").write_text(str(report))
        self.start()
        title = "The app closed unexpectedly last time"
        card = self.open_card(title)
        said = [n.name for n in self.window.nodes() if self.inside(n, card) and n.name]
        self.check(str(report) in said, f"the crash card does not read its report's path: {said}")
        self.check(len([n for n in said if n not in (title, str(report), "Close", "Open folder", "Copy report")]) >= 2,
                   f"the crash card reads only {said}")
        self.shot("crash-card-at-start")
        self.x("key", "Escape")
        self.gone("dialog", title)

    def cards_read_whole(self):
        self.step("a reader reads the cards whole and nothing beneath them")
        frame = self.window.find("frame", TITLE)
        self.press("Settings", match=lambda n: n.parent is not None and n.parent.role == "frame" and n.box
                   and n.box[1] < frame.box[1] + 40)
        settings = self.open_card("Settings")
        notes = [n.name for n in self.window.nodes() if n.role in self.READ and self.inside(n, settings)]
        self.check(len(notes) > 3, f"the settings card reads only {notes}")
        self.press("Delete stored scans…")
        confirm = self.open_card("Delete the stored scans?")
        said = [n.name for n in self.window.nodes() if n.role in ("label", "static") and self.inside(n, confirm)]
        self.check(said, "the confirmation reads no message")
        self.shot("confirm-read")
        self.press("Cancel", match=lambda n: self.inside(n, confirm))
        self.gone("dialog", "Delete the stored scans?")
        self.x("key", "Escape")
        self.gone("dialog", "Settings")
        self.check(self.folder_box() is not None, "the folder box did not come back")

    def new_location_error(self):
        self.step("the new-location error is read once Create shows it")
        # The bulk card's "New…" (the rows' own "Create…" may lie out of view).
        self.press("New…")
        card = self.open_card("New location")
        boxes = sorted(n.name for n in self.window.nodes() if n.role == "text" and self.inside(n, card))
        self.check(boxes == sorted(["Name", "Latitude", "Longitude", "Elevation"]),
                   f"the new-location boxes read {boxes}")
        name = self.window.find("text", "Name", match=lambda n: self.inside(n, card))
        self.click(name)
        self.x("key", "ctrl+a", "BackSpace")
        self.wait("the empty name box", lambda: name.acc.queryText().getText(0, -1) == "")
        self.press("Create", match=lambda n: self.inside(n, card))
        self.wait("'Give the location a name.' read", lambda: self.window.find(
            "label", "Give the location a name.", match=lambda n: self.inside(n, card)))
        self.shot("new-location-error-read")
        self.press("Cancel", match=lambda n: self.inside(n, card))
        self.gone("dialog", "New location")

    def upload_statuses_in_view(self):
        """Scrolls the Upload table to its right end, where the rows' statuses are."""
        bar = self.wait("the Upload table's horizontal scroll bar", lambda: self.window.find(
            "scroll bar", match=lambda n: n.box and n.box[2] > 300 and n.box[3] < 20 and n.box[1] > 600))
        x, y, w, h = bar.box
        self.x("mousemove", str(x + 40), str(y + h // 2), "mousedown", "1")
        self.x("mousemove", str(x + w // 2), str(y + h // 2))
        self.x("mousemove", str(x + w + 200), str(y + h // 2), "mouseup", "1")

    def preview_record(self):
        """The record the upload preview shows, parsed, once it is there."""
        for n in self.window.nodes():
            if n.role in ("label", "static") and n.name.startswith("{"):
                try:
                    return json.loads(n.name)
                except ValueError:
                    return None
        return None

    def validations(self):
        """The fake's validations of the API token it issued."""
        return [r for r in self.fake.requests("/api/auth/validate")
                if ["Authorization", f"Bearer {self.token}"] in r["headers"]]

    def recent_entry(self):
        # The flyout opens below the folder box; its entry is a wide button
        # (its texts are drawn inside it), beside a small remove button.
        box = self.folder_box().box
        entries = [n for n in self.window.nodes() if n.role == "push button" and n.box and n.box[2] > 300
                   and box[1] + box[3] < n.box[1] < box[1] + 200]
        return entries[0] if len(entries) == 1 else None

    # Outside evidence.

    def check_upload_records(self, lights, preview):
        uploads = self.fake.requests(BULK)
        self.check(len(uploads) == 3, f"{len(uploads)} upload requests, not 3")
        sent = {}
        for upload in uploads:
            self.check(upload["gzip"], "an upload was not gzip-compressed")
            self.check(upload["ndjsonError"] is None, f"an upload is no NDJSON: {upload['ndjsonError']}")
            for record in upload["ndjson"]:
                path = record["imageMetaDataRecord"]["FilePath"]
                self.check(path not in sent, f"{path} was sent twice")
                sent[path] = record
        self.check(sorted(sent) == sorted(str(p) for p in lights), f"the records sent are for {sorted(sent)}")
        for path, record in sent.items():
            with open(path, "rb") as f:
                expected = hashlib.sha256(f.read(CHECKSUM_BYTES)).hexdigest()
            self.check(record["Checksum"] == expected, f"{path}: Checksum {record['Checksum']} is not {expected}")
        staged = {r["query"] for r in self.fake.requests(STAGING)}
        self.check(staged == {"batchId=b-1", "batchId=b-2", "batchId=b-3"}, f"staging polls for {staged}")
        shown = preview["imageMetaDataRecord"]["FilePath"]
        self.check(shown in sent, f"the preview showed {shown}, which was not sent")
        self.check(preview == sent[shown], f"the preview showed {json.dumps(preview)}, "
                                           f"the upload sent {json.dumps(sent[shown])}")

    def check_ledger(self, lights):
        db = sqlite3.connect(f"file:{self.data / 'uploads.db'}?mode=ro", uri=True)
        rows = db.execute("SELECT server, account, frame, target, uploaded FROM uploaded").fetchall()
        db.close()
        self.check(len(rows) == len(lights), f"the ledger holds {len(rows)} frames, not {len(lights)}")
        names = sorted(r[2].split("|")[0] for r in rows)
        self.check(names == sorted(p.name for p in lights), f"the ledger holds {names}")
        today = datetime.datetime.now(datetime.timezone.utc)
        for server, _, frame, target, ticks in rows:
            self.check(server.rstrip("/") == self.server, f"ledger row for server {server!r}")
            self.check(target in ("M 31", "NGC 7000", "IC 1396"), f"ledger row {frame} for target {target!r}")
            when = datetime.datetime(1, 1, 1, tzinfo=datetime.timezone.utc) + datetime.timedelta(
                microseconds=ticks // 10)
            self.check(abs((today - when).total_seconds()) < 3600, f"ledger row {frame} uploaded at {when}")

    def stored_scans(self):
        db = sqlite3.connect(f"file:{self.data / 'scans.db'}?mode=ro", uri=True)
        paths = {r[0] for r in db.execute("SELECT path FROM frames")}
        db.close()
        return paths

    def check_no_token(self, extra):
        settings = json.loads((self.settings / "uploader.json").read_text())
        recent = json.dumps(settings.get("RecentFolders", []))
        self.check(str(self.frames) in recent, f"uploader.json's recent folders lack the folder: {recent}")
        log = (self.data / "signin.log").read_text(errors="replace")
        self.check(self.token not in log, "the API token is in signin.log")
        for path in self.settings.rglob("*"):
            if path.is_file():
                self.check(self.token not in path.read_text(errors="replace"), f"the API token is in {path.name}")
        read = "\n".join(self.window.read + extra)
        self.check(self.token not in read, "the API token was read from the window")

    @staticmethod
    def inside(node, ancestor):
        while node is not None:
            if node.parent is not None and node.parent.acc == ancestor.acc:
                return True
            node = node.parent
        return False

    @staticmethod
    def label_of(node):
        try:
            for relation in node.acc.getRelationSet():
                for i in range(relation.getNTargets()):
                    target = relation.getTarget(i)
                    if target is not None and target.name:
                        return target.name
        except Exception:
            pass
        return node.name

    def cleanup(self):
        if self.clip is not None:
            self.clip.kill()
        if self.app is not None and self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        self.fake.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default=str(ROOT / "build/bin/corvane-uploader"))
    parser.add_argument("--out", default=str(ROOT / "build/e2e"))
    parser.add_argument("--docs", metavar="DIR",
                        help="after a pass, copy a few screenshots into DIR (a deliberate refresh of docs/screenshots)")
    args = parser.parse_args()
    run = Run(args)
    try:
        stored = run.first_start()
        run.second_start(stored)
        run.third_start()
        run.pasted_token_switch()
    except Exception as failure:
        if not isinstance(failure, StepFailed):
            failure = f"step '{run.step_name}': {type(failure).__name__}: {failure}"
        try:
            run.shot("failed")
            if run.window is not None:
                with open(run.out / "failed-tree.txt", "w") as tree:
                    for n in run.window.nodes():
                        tree.write(f"{n.role}\t{n.name!r}\t{n.box}\n")
        except Exception:
            pass
        print(f"FAILED {failure}\nscreenshots: {run.out / 'shots'}", file=sys.stderr)
        return 1
    finally:
        run.cleanup()
    print(f"passed; screenshots in {run.out / 'shots'}")
    if args.docs:
        for shot in sorted((run.out / "shots").glob("*.png")):
            name = shot.name.split("-", 1)[1]
            if name[:-4] in DOC_SHOTS:
                shutil.copyfile(shot, pathlib.Path(args.docs) / f"e2e-{name}")
                print(pathlib.Path(args.docs) / f"e2e-{name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
