"""Start-up as a user meets it: one instance per user, the --server option's
warning, the renderer switch. The program runs as a real process on Qt's
offscreen platform, in a private home, its service address at the fake
service."""

import os
import signal
import subprocess
import unittest

from shell_support import ALREADY_RUNNING, FakeService, Home, wait_for, wait_for_lock


class StartupTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = FakeService()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def setUp(self):
        self.home = Home(self.service.base_url)
        self.home.env["QT_QPA_PLATFORM"] = "offscreen"
        self.processes = []

    def tearDown(self):
        for p in self.processes:
            if p.poll() is None:
                p.kill()
            p.communicate()
        self.home.remove()

    def start(self, *args, env=None):
        p = self.home.start(*args, env=env)
        self.processes.append(p)
        self.assertTrue(wait_for_lock(self.home, p), "the first instance did not start")
        return p

    def assertRefused(self):
        second = self.home.run()
        self.assertEqual(second.stderr, ALREADY_RUNNING)
        self.assertEqual(second.returncode, 0)

    def test_second_instance_is_refused_and_the_first_goes_on(self):
        first = self.start()
        self.assertRefused()
        self.assertIsNone(first.poll())
        self.assertEqual(self.home.crash_reports(), [])

    def test_a_lock_held_by_flock_refuses_the_start(self):
        os.makedirs(self.home.data, mode=0o700)
        # flock(1) holds the lock while its command (sleep) runs; both end
        # together with their process group.
        holder = subprocess.Popen(["flock", "--exclusive", self.home.lock_path, "sleep", "30"],
                                  start_new_session=True)
        try:
            wait_for_lock(self.home, holder)
            self.assertRefused()
        finally:
            os.killpg(holder.pid, signal.SIGKILL)
            holder.wait()

    def test_a_killed_instance_never_blocks_the_next(self):
        first = self.start()
        first.send_signal(signal.SIGKILL)
        first.wait()
        self.assertTrue(os.path.exists(self.home.lock_path))
        second = self.start()
        self.assertIsNone(second.poll())

    def test_the_lock_file_is_private(self):
        self.start()
        self.assertEqual(os.stat(self.home.lock_path).st_mode & 0o777, 0o600)
        self.assertEqual(os.stat(self.home.data).st_mode & 0o777, 0o700)

    def test_an_unreadable_data_folder_is_reported_as_a_crash(self):
        if os.geteuid() == 0:
            self.skipTest("root reads every folder")
        os.makedirs(self.home.data, mode=0o700)
        open(self.home.lock_path, "w").close()
        os.chmod(self.home.lock_path, 0)
        result = self.home.run()
        self.assertNotEqual(result.returncode, 0)
        self.assertNotIn(ALREADY_RUNNING, result.stderr)

    def test_settings_that_are_a_pipe_or_a_device_are_set_aside_and_the_program_starts(self):
        for uploader, sync in (("pipe", "device"), ("device", "pipe")):
            with self.subTest(uploader=uploader, sync=sync):
                self.tearDown()
                self.setUp()
                os.makedirs(self.home.config, mode=0o700)
                for name, kind in (("uploader.json", uploader), ("sync.json", sync)):
                    path = os.path.join(self.home.config, name)
                    if kind == "pipe":
                        os.mkfifo(path)
                    else:
                        os.symlink("/dev/zero", path)
                p = self.start()
                # Both files are read at start: each is set aside once read.
                aside = [os.path.join(self.home.config, n + ".damaged") for n in ("uploader.json", "sync.json")]
                self.assertTrue(wait_for(lambda: all(os.path.lexists(a) for a in aside) or p.poll() is not None,
                                         20, "the settings to be set aside"))
                self.assertIsNone(p.poll(), "the program ended")

    def test_a_rejected_server_prints_its_line_and_starts(self):
        p = self.start("--server", "ftp://x")
        p.kill()
        _, err = p.communicate()
        self.assertEqual(err.splitlines()[0], "--server: not an http(s) address, ignored: ftp://x")

    def test_a_rejected_server_masks_user_information(self):
        p = self.start("--server=ftp://ann:secret@x")
        p.kill()
        _, err = p.communicate()
        self.assertEqual(err.splitlines()[0],
                         "--server: not an http(s) address, ignored: ftp://<3 chars>:<6 chars>@x")

    def test_the_switch_selects_the_software_renderer(self):
        rules = {"QT_LOGGING_RULES": "qt.scenegraph.time.renderloop=true"}
        for name, args, env in [("switch", ["--software-rendering"], {}),
                                ("environment", [], {"CORVANE_SOFTWARE_RENDERING": "1"})]:
            with self.subTest(name):
                p = self.start(*args, env=dict(rules, **env))
                # A frame drawn by the software render loop is the proof.
                line = p.stderr.readline()
                while line and "Frame rendered" not in line:
                    line = p.stderr.readline()
                p.kill()
                p.communicate()
                self.assertIn("'software' renderloop", line)


if __name__ == "__main__":
    unittest.main()
