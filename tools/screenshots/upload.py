#!/usr/bin/python3
"""Screenshots of the Upload surface of the real window under Xvfb, against the
fake service (tools/fake_service): signed out, signed in with rows (one target
the service's lists match, one that needs "Create…"), and while uploading (the
fake holds its upload answer back). The sign-in goes through the token box
with an API token the fake issued. 100 % and 150 %.

  upload.py [--program build/bin/corvane-uploader] [--out docs/screenshots]

Needs Xvfb, openbox (tools/xvfb-session.sh's window manager), xdotool,
ImageMagick's import and the system Python with astropy.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

LOCATIONS = [{"id": 7, "name": "Hill observatory", "latitude": 47.2613, "longitude": 11.3936, "altitude": 612}]
EQUIPMENTS = [{"id": 9, "name": "RedCat on the 2600", "telescope": "RedCat 51", "camera": "ZWO ASI2600MM Pro",
               "focalLength": 250, "pixelSize": 3.76}]
PROJECTS = [{"id": 3, "name": "M 31", "targetName": "M 31"},
            {"id": 4, "name": "Cygnus wall", "collaboration": True}]


class Fake:
    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools/fake_service/fake_service.py")],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline().split()[1])
        self.base = f"http://127.0.0.1:{self.port}"

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request) as answer:
            return answer.read().decode()

    def answer(self, answers):
        self.call("POST", "/_control/answers", answers)

    def api_token(self):
        page = self.call("GET", "/desktop-auth?state=screenshots")
        once = re.search(r"token=([A-Za-z0-9_-]+)", page).group(1)
        return json.loads(self.call("POST", "/api/auth/exchange", {"token": once}))["apiToken"]

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


def run(*args):
    # xdotool now and then fails to reach a display that is busy drawing; a
    # second try a moment later goes through.
    for attempt in range(3):
        if subprocess.run(args).returncode == 0:
            return
        time.sleep(0.5)
    subprocess.run(args, check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default=os.path.join(ROOT, "build/bin/corvane-uploader"))
    parser.add_argument("--out", default=os.path.join(ROOT, "docs/screenshots"))
    parser.add_argument("--log", action="store_true", help="keep the program's output beside the screenshots")
    parser.add_argument("--display", default=os.environ.get("SCREENSHOT_DISPLAY", "94"))
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp()
    fake = Fake()
    xvfb = subprocess.Popen(["Xvfb", f":{args.display}", "-screen", "0", "1440x900x24"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app = None
    try:
        frames = os.path.join(work, "frames")
        run("/usr/bin/python3", os.path.join(ROOT, "tools/screenshots/make_frames.py"), frames, "--count", "24",
            "--uploadable")
        home = os.path.join(work, "home")
        os.makedirs(os.path.join(home, ".config/Corvane"))
        os.chmod(home, 0o700)
        with open(os.path.join(home, ".config/Corvane/uploader.json"), "w") as settings:
            json.dump({"ShowWelcome": False}, settings)
        env = dict(os.environ, DISPLAY=f":{args.display}", HOME=home, XDG_CONFIG_HOME=home + "/.config",
                   XDG_DATA_HOME=home + "/.local/share", XDG_RUNTIME_DIR=home, CORVANE_SOFTWARE_RENDERING="1",
                   CORVANE_BASE_URL=fake.base)
        os.environ["DISPLAY"] = env["DISPLAY"]
        time.sleep(1)
        log = open(os.path.join(args.out, "upload-screenshots.log") if args.log else os.devnull, "w")
        app = subprocess.Popen([args.program], env=env, stdout=log, stderr=log)
        time.sleep(3)

        def shot(name):
            # The pointer goes where it raises no tooltip.
            run("xdotool", "mousemove", "1430", "890")
            time.sleep(0.8)
            run("import", "-window", "root", os.path.join(args.out, name))
            print(os.path.join(args.out, name))

        def click(x, y):
            run("xdotool", "mousemove", str(x), str(y), "click", "1")
            time.sleep(0.4)

        # The window opens 1280 x 800 at (80, 50): positions below are on the screen.
        click(380, 74)
        run("xdotool", "type", "--delay", "5", frames)
        run("xdotool", "key", "ctrl+Return")
        time.sleep(6)
        click(POS["upload"][0], POS["upload"][1])
        shot("upload-signed-out-100.png")

        # Signed in through the token box.
        token = fake.api_token()
        fake.answer([dict(path="/api/v1/list/locations", json={"success": True, "locations": LOCATIONS}, times=20),
                     dict(path="/api/v1/list/equipments", json={"success": True, "equipments": EQUIPMENTS}, times=20),
                     dict(path="/api/v1/list/projects", json={"success": True, "projects": PROJECTS}, times=20)])
        click(*POS["trouble"])
        shot("upload-manual-sign-in-100.png")
        click(*POS["token"])
        run("xdotool", "type", "--delay", "5", token)
        click(*POS["use_token"])
        time.sleep(2)
        # The guide folded into its pill: the table takes the whole width.
        click(*POS["fold_guide"])
        shot("upload-signed-in-100.png")

        # Uploading: the fake answers the upload after a while.
        fake.answer([dict(path="/api/v1/nina/upload/bulk", delay=6,
                          json={"success": True, "received": 12, "staged": 12, "failed": 0})])
        click(*POS["upload_button"])
        time.sleep(0.6)
        shot("upload-uploading-100.png")
        time.sleep(7)

        # 150 %.
        click(*POS["scale"])
        click(*POS["scale_150"])
        time.sleep(1)
        shot("upload-signed-in-150.png")
        if app.poll() is not None:
            raise SystemExit(f"the program ended early with {app.returncode}")
    finally:
        if app:
            app.terminate()
            app.wait(timeout=10)
        xvfb.terminate()
        fake.close()
        shutil.rmtree(work, ignore_errors=True)


# Screen positions of the controls clicked, for the window at 100 %.
POS = {
    "upload": (1241, 75),
    "trouble": (154, 256),
    "token": (487, 355),
    "use_token": (931, 355),
    "fold_guide": (1294, 185),
    "upload_button": (228, 784),
    "scale": (1304, 829),
    "scale_150": (1290, 750),
}

if __name__ == "__main__":
    main()
