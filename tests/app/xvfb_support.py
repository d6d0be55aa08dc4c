"""A virtual X display with the openbox window manager for the window tests,
and the window as X sees it (xwininfo, xprop, wmctrl)."""

import os
import re
import subprocess
import time

from shell_support import wait_for

TITLE = "Corvane Uploader"


class Display:
    def __init__(self, size="1440x900"):
        number = 90
        while os.path.exists("/tmp/.X11-unix/X%d" % number) or os.path.exists("/tmp/.X%d-lock" % number):
            number += 1
        self.name = ":%d" % number
        self.xvfb = subprocess.Popen(["Xvfb", self.name, "-screen", "0", size + "x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env = dict(os.environ, DISPLAY=self.name)
        wait_for(lambda: subprocess.run(["xdpyinfo"], env=self.env, capture_output=True).returncode == 0,
                 timeout=30, what="Xvfb")
        self.openbox = None

        # A window manager that ended early (a loaded machine) is started
        # again until it has claimed the screen.
        def window_manager_up():
            if subprocess.run(["wmctrl", "-m"], env=self.env, capture_output=True).returncode == 0:
                return True
            if self.openbox is None or self.openbox.poll() is not None:
                self.openbox = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return False
        wait_for(window_manager_up, timeout=30, what="openbox")

    def stop(self):
        for p in (self.openbox, self.xvfb):
            if p is None:
                continue
            p.terminate()
            p.wait(10)

    def tool(self, *args):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True)

    def window_id(self):
        for line in self.tool("wmctrl", "-l").stdout.splitlines():
            if line.endswith(TITLE):
                return line.split()[0]
        return None

    def wait_for_window(self, timeout=20):
        return wait_for(self.window_id, timeout, "the window")

    def geometry(self):
        """(x, y, width, height) of the window's client area on the screen."""
        info = self.tool("xwininfo", "-id", self.window_id()).stdout
        value = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))
        return (value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"))

    def states(self):
        return self.tool("xprop", "-id", self.window_id(), "_NET_WM_STATE").stdout

    def is_maximized(self):
        s = self.states()
        return "_NET_WM_STATE_MAXIMIZED_VERT" in s and "_NET_WM_STATE_MAXIMIZED_HORZ" in s

    def set_maximized(self, on):
        self.tool("wmctrl", "-i", "-r", self.window_id(), "-b",
                  ("add" if on else "remove") + ",maximized_vert,maximized_horz")

    def close(self):
        self.tool("wmctrl", "-i", "-c", self.window_id())

    def screenshot(self, path):
        self.tool("import", "-window", self.window_id(), path)
