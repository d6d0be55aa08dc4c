"""The real window under a virtual X display with openbox: first-run size and
centring, the placement stored at closing, the maximised state, the stored
interface scale, the renderer. Each test runs the program in a private home."""

import os
import subprocess
import tempfile
import unittest

from shell_support import FakeService, Home, wait_for
from xvfb_support import Display


class WindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = FakeService()
        cls.display = Display("1440x900")

    @classmethod
    def tearDownClass(cls):
        cls.display.stop()
        cls.service.stop()

    def setUp(self):
        self.home = Home(self.service.base_url)
        self.home.env.update(DISPLAY=self.display.name)
        self.process = None

    def tearDown(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.communicate()
        self.home.remove()

    def start(self, *args, env=None):
        self.process = self.home.start(*args, env=env)
        self.display.wait_for_window()
        return self.process

    def wait_geometry(self, expected):
        try:
            wait_for(lambda: self.display.geometry() == expected, 10, "geometry %s" % (expected,))
        except AssertionError:
            self.assertEqual(self.display.geometry(), expected)

    def close(self):
        self.display.close()
        _, err = self.process.communicate(timeout=20)
        self.assertEqual(self.process.returncode, 0, err)

    def test_first_run_opens_centred_and_closing_stores_the_placement(self):
        self.start()
        # 1280 x 800 on a 1440 x 900 working area: 80 from the left, 50 from the top.
        self.wait_geometry((80, 50, 1280, 800))
        self.close()
        s = self.home.settings()
        self.assertEqual((s["X"], s["Y"], s["Width"], s["Height"], s["Maximized"]), (80, 50, 1280, 800, False))

    def test_a_stored_placement_is_restored(self):
        self.home.write_settings(X=100, Y=60, Width=1000, Height=600)
        self.start()
        self.wait_geometry((100, 60, 1000, 600))
        self.close()

    def test_a_stored_size_below_the_minimum_is_raised(self):
        self.home.write_settings(X=10, Y=10, Width=300, Height=200)
        self.start()
        self.wait_geometry((10, 10, 900, 560))
        self.close()

    def test_a_maximised_close_keeps_the_normal_bounds_and_reopens_maximised(self):
        self.home.write_settings(X=100, Y=60, Width=1000, Height=600)
        self.start()
        self.wait_geometry((100, 60, 1000, 600))
        self.display.set_maximized(True)
        wait_for(self.display.is_maximized, 10, "maximised")
        wait_for(lambda: self.display.geometry()[2] > 1000, 10, "the maximised size")
        self.close()
        s = self.home.settings()
        self.assertEqual((s["X"], s["Y"], s["Width"], s["Height"], s["Maximized"]), (100, 60, 1000, 600, True))

        self.start()
        wait_for(self.display.is_maximized, 10, "maximised at start")
        self.display.set_maximized(False)
        self.wait_geometry((100, 60, 1000, 600))
        self.close()
        self.assertFalse(self.home.settings()["Maximized"])

    def status_text_size(self, scale):
        """The width and height of the status line's text at the window's bottom left."""
        # Without the welcome, whose backdrop would cover the status line.
        self.home.write_settings(X=0, Y=0, Width=1000, Height=600, UiScale=scale, ShowWelcome=False)
        self.start()
        self.wait_geometry((0, 0, 1000, 600))
        with tempfile.TemporaryDirectory() as folder:
            shot = os.path.join(folder, "window.png")

            def measure():
                self.display.screenshot(shot)
                if not os.path.exists(shot):
                    return None
                # The bottom 60 rows, left 600 columns hold the whole idle status
                # text at 100 % and 150 %, and nothing else light: the account
                # line starts further right, the guide panel ends higher up. The
                # bar's border and background, the view's background and the
                # guide's dark panel all differ at the two scales, so the text is
                # told from them by its lightness rather than by trimming a
                # corner colour.
                out = subprocess.run(["convert", shot, "-crop", "600x60+0+540", "+repage", "-colorspace", "Gray",
                                      "-threshold", "40%", "-trim", "-format", "%w %h", "info:"],
                                     capture_output=True, text=True)
                width, height = (int(n) for n in (out.stdout or "0 0").split())
                # Until the first frame is drawn, nothing is light (1 pixel).
                return (width, height) if height > 4 else None

            size = wait_for(measure, 10, "the status line drawn")
        self.close()
        return size

    def test_a_stored_interface_scale_scales_the_view(self):
        normal = self.status_text_size(1.0)
        scaled = self.status_text_size(1.5)
        # The width spans hundreds of pixels, so it pins the factor closely; the
        # height (a dozen pixels at 100 %) confirms it is scaled both ways.
        self.assertAlmostEqual(scaled[0] / normal[0], 1.5, delta=0.1)
        self.assertAlmostEqual(scaled[1] / normal[1], 1.5, delta=0.2)
        # A stored scale other than 1.0 counts as picked: no first-run placement
        # happened, and the stored scale was kept.
        self.assertEqual(self.home.settings()["UiScale"], 1.5)

    def test_the_renderer_is_the_software_one_only_when_asked(self):
        rules = {"QT_LOGGING_RULES": "qt.scenegraph.time.renderloop=true"}
        for name, args, expected in [("default", [], "[render thread"),
                                     ("switch", ["--software-rendering"], "'software' renderloop")]:
            with self.subTest(name):
                self.start(*args, env=rules)
                line = self.process.stderr.readline()
                while line and "frame rendered" not in line.lower():
                    line = self.process.stderr.readline()
                self.close()
                self.assertIn(expected, line)


if __name__ == "__main__":
    unittest.main()
