"""Helpers of the program's process tests: a private home per test, the fake
service on loopback, the program started as a real process, and the lock as
the kernel reports it (/proc/locks), so waiting for it never touches it."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.environ.get("CORVANE_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))
PROGRAM = os.environ.get("CORVANE_PROGRAM", os.path.join(SOURCE_DIR, "build", "bin", "corvane-uploader"))
FAKE_SERVICE = os.path.join(SOURCE_DIR, "tools", "fake_service", "fake_service.py")

ALREADY_RUNNING = "Corvane is already running.\n"


class FakeService:
    """tools/fake_service on a free loopback port, for the whole test class."""

    def __init__(self):
        self.process = subprocess.Popen([sys.executable, FAKE_SERVICE], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline().split()
        assert line[0] == "PORT", line
        self.base_url = "http://127.0.0.1:%s" % line[1]

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


class Home:
    """A private home with XDG folders; the program's two folders inside it."""

    def __init__(self, base_url):
        self.root = tempfile.mkdtemp(prefix="corvane-shell-")
        self.config = os.path.join(self.root, ".config", "Corvane")
        self.data = os.path.join(self.root, ".local", "share", "Corvane")
        self.env = dict(os.environ)
        for name in ("QT_QPA_PLATFORM", "CORVANE_SOFTWARE_RENDERING", "QT_LOGGING_RULES"):
            self.env.pop(name, None)
        self.env.update(HOME=self.root, XDG_CONFIG_HOME=os.path.join(self.root, ".config"),
                        XDG_DATA_HOME=os.path.join(self.root, ".local", "share"),
                        XDG_RUNTIME_DIR=self.root, CORVANE_BASE_URL=base_url)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)

    @property
    def lock_path(self):
        return os.path.join(self.data, "uploader.lock")

    def write_settings(self, **values):
        os.makedirs(self.config, exist_ok=True)
        with open(os.path.join(self.config, "uploader.json"), "w") as f:
            json.dump(values, f)

    def settings(self):
        with open(os.path.join(self.config, "uploader.json")) as f:
            return json.load(f)

    def crash_reports(self):
        folder = os.path.join(self.data, "crash-reports")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def start(self, *args, env=None):
        return subprocess.Popen([PROGRAM, *args], env=dict(self.env, **(env or {})), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)

    def run(self, *args, env=None, timeout=20):
        return subprocess.run([PROGRAM, *args], env=dict(self.env, **(env or {})), capture_output=True,
                              text=True, timeout=timeout)


def lock_holders(path):
    """The ids of the processes holding a flock on `path`."""
    try:
        inode = os.stat(path).st_ino
    except FileNotFoundError:
        return set()
    holders = set()
    with open("/proc/locks") as f:
        for line in f:
            parts = line.split()
            # "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"
            if "->" in parts or len(parts) < 6 or parts[1] != "FLOCK":
                continue
            if int(parts[5].split(":")[2]) == inode:
                holders.add(int(parts[4]))
    return holders


def wait_for(condition, timeout=15, what="condition"):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def wait_for_lock(home, process, timeout=15):
    return wait_for(lambda: process.pid in lock_holders(home.lock_path) or process.poll() is not None,
                    timeout, "the program to hold its lock") and process.poll() is None
