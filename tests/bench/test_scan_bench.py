"""scan_bench's Upload-tab options over astropy frames with stars
(tools/fixtures/gen_scan_upload.py): the group and record lines of a scan,
and an upload signed in with a token from standard input against the fake
service, twice over the same per-user folders.

Environment: SCAN_BENCH (the program), CORVANE_FIXTURE_DIR, CORVANE_SOURCE_DIR.
"""
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(os.environ["CORVANE_SOURCE_DIR"])
sys.path.insert(0, str(SOURCE / "tools" / "fake_service"))
from fake_client import FakeService  # noqa: E402

sys.path.insert(0, str(SOURCE / "tools" / "fixtures"))
from gen_scan_upload import service_lists  # noqa: E402

BENCH = os.environ["SCAN_BENCH"]
FIXTURES = pathlib.Path(os.environ["CORVANE_FIXTURE_DIR"]) / "scan_upload"
EXPECTED = json.loads((FIXTURES / "expected.json").read_text())
TOKEN = "tok-bench-7f3a9c"
BULK = "/api/v1/nina/upload/bulk"


def run(args, stdin=""):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    return subprocess.run([BENCH, *args], input=stdin.encode(), capture_output=True, env=env, timeout=120)


def split(stdout):
    """(JSON lines with a kind by kind, record lines as the bytes printed)."""
    kinds, records = {}, []
    for line in stdout.splitlines(keepends=True):
        value = json.loads(line)
        if "kind" in value:
            kinds.setdefault(value["kind"], []).append(value)
        else:
            records.append(line)
    return kinds, records


def folders(*names):
    return [str(FIXTURES / name) for name in names]


class GroupsAndRecords(unittest.TestCase):
    def test_every_row_and_the_records_its_upload_would_send(self):
        done = run(["--groups", "--records", *folders("M31", "NGC7000", "IC1396")])
        # The third frame of IC 1396 has no RA/DEC: its group gives no record.
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn(b"Could not prepare frames: FITS file has no RA/DEC", done.stderr)
        kinds, records = split(done.stdout)

        groups = {g["target"]: g for g in kinds["group"]}
        # Grouping writes Messier names as "M31"; matching a project named
        # "M 31" (signed in, below) renames the row's target to it.
        self.assertEqual(sorted(groups), ["IC 1396", "M31", "NGC 7000"])
        for target, site in [("M31", "Backyard"), ("NGC 7000", "Dark site"), ("IC 1396", "Backyard")]:
            with self.subTest(target=target):
                group = groups[target]
                self.assertEqual(group["site"], site)
                self.assertEqual(group["key"], f"{site}|{target}|{group['rig']}")
                self.assertEqual((group["frames"], group["to_send"]), (5, 5))
                # Not signed in: nothing matched, nothing ready, no list names.
                self.assertFalse(group["ready"])
                self.assertEqual(group["flag"], "no equipment assigned")
                self.assertNotIn("location", group)
        self.assertEqual(groups["M31"]["rig"], groups["IC 1396"]["rig"])
        self.assertNotEqual(groups["M31"]["rig"], groups["NGC 7000"]["rig"])

        # One line per frame, in table order, each a JSON object and one line
        # feed; checksums as hashlib gives them.
        order = [g["target"] for g in kinds["group"] if g["target"] != "IC 1396"]
        self.assertEqual(len(records), 10)
        for i, line in enumerate(records):
            record = json.loads(line)
            name = str(pathlib.Path(record["imageMetaDataRecord"]["FilePath"]).relative_to(FIXTURES))
            with self.subTest(file=name):
                self.assertTrue(line.endswith(b"}\n") and line.count(b"\n") == 1)
                self.assertEqual(record["Checksum"], EXPECTED[name]["sha256"])
                self.assertEqual(record["acquisitionMetaDataRecord"]["TargetName"], order[i // 5])


class SignedInUpload(unittest.TestCase):
    def setUp(self):
        self.fake = FakeService()
        self.addCleanup(self.fake.close)
        self.home = tempfile.TemporaryDirectory()
        self.addCleanup(self.home.cleanup)

    def signed_in_run(self):
        # The token check and the lists; the fake gives no batch id, so no
        # staging poll waits.
        self.fake.answer([{"path": "/api/auth/validate", "json": {}}, *service_lists()])
        accepted = {"success": True, "received": 5, "staged": 5, "failed": 0}
        self.fake.answer({"path": BULK, "json": accepted, "times": 2})
        return run(["--cache", self.home.name, "--server", self.fake.base_url, "--groups", "--records", "--upload",
                    *folders("M31", "NGC7000")], stdin=f"  {TOKEN}  \n")

    def test_the_ready_groups_go_up_once_with_the_token_kept_in_memory(self):
        done = self.signed_in_run()
        self.assertEqual(done.returncode, 0, done.stderr)
        kinds, records = split(done.stdout)

        groups = {g["target"]: g for g in kinds["group"]}
        self.assertEqual((groups["M 31"]["location"], groups["M 31"]["equipment"]), ("Backyard", "RedCat rig"))
        self.assertEqual((groups["NGC 7000"]["location"], groups["NGC 7000"]["equipment"]), ("Dark site", "EdgeHD rig"))
        self.assertTrue(all(g["ready"] and g["included"] for g in groups.values()))

        validate = self.fake.requests("/api/auth/validate")
        self.assertEqual(len(validate), 1)
        self.assertIn(["Authorization", f"Bearer {TOKEN}"], validate[0]["headers"])

        # Each request: the printed record lines of its group, byte for byte;
        # the sizes the upload lines give.
        uploads = self.fake.requests(BULK)
        lines = [u for u in kinds["upload"] if u["key"] is not None]
        self.assertEqual(len(uploads), 2)
        self.assertEqual([u["query"] for u in uploads], ["location=11&equipment=21", "location=12&equipment=22"])
        for g, (upload, line) in enumerate(zip(uploads, lines)):
            with self.subTest(group=line["target"]):
                sent = upload["decoded"].encode()
                self.assertEqual(sent, b"".join(records[5 * g:5 * g + 5]))
                self.assertEqual(line["ndjson_bytes"], len(sent))
                length = [v for n, v in upload["headers"] if n.lower() == "content-length"]
                self.assertEqual([str(line["gzip_bytes"])], length)
                self.assertTrue(upload["gzip"])
                self.assertEqual(line["status"], "Uploaded 5 frames.")
        total = kinds["upload"][-1]
        self.assertEqual((total["key"], total["groups"], total["sent"], total["failed"], total["frames"]),
                         (None, 2, 2, 0, 10))
        self.assertEqual(total["status"], "Uploaded 2 groups.")

        # Held in memory only: no sign-in file, the token in no file.
        home = pathlib.Path(self.home.name)
        files = [p for p in home.rglob("*") if p.is_file()]
        self.assertNotIn("sync-token.json", [p.name for p in files])
        self.assertIn("uploads.db", [p.name for p in files])
        for path in files:
            with self.subTest(file=path.name):
                self.assertNotIn(TOKEN.encode(), path.read_bytes())

        # A second run over the same folders sends nothing.
        self.fake.reset()
        again = self.signed_in_run()
        self.assertEqual(again.returncode, 0, again.stderr)
        kinds, records = split(again.stdout)
        self.assertEqual([g["to_send"] for g in kinds["group"]], [0, 0])
        self.assertEqual(records, [])
        self.assertEqual(self.fake.requests(BULK), [])
        self.assertEqual(kinds["upload"][-1]["status"], "Nothing ready to upload.")

    def test_settings_that_are_a_pipe_or_a_device_do_not_hold_the_run(self):
        # In the bench's settings folder: "sync.json" a pipe nobody writes,
        # "uploader.json" a link to an endless device. Each is set aside as a
        # damaged file and the run goes on (run's time limit ends a hang).
        folder = pathlib.Path(self.home.name) / "Corvane"
        folder.mkdir(mode=0o700)
        os.mkfifo(folder / "sync.json")
        os.symlink("/dev/zero", folder / "uploader.json")
        done = self.signed_in_run()
        self.assertEqual(done.returncode, 0, done.stderr)
        kinds, _ = split(done.stdout)
        self.assertEqual(kinds["upload"][-1]["status"], "Uploaded 2 groups.")
        self.assertTrue((folder / "sync.json.damaged").is_fifo())

    def test_the_summary_counts_a_failed_group_apart(self):
        # The first group's upload is taken, the second answered 500.
        self.fake.answer([{"path": "/api/auth/validate", "json": {}}, *service_lists()])
        accepted = {"success": True, "received": 5, "staged": 5, "failed": 0}
        self.fake.answer([{"path": BULK, "json": accepted}, {"path": BULK, "status": 500, "body": "down"}])
        done = run(["--cache", self.home.name, "--server", self.fake.base_url, "--upload",
                    *folders("M31", "NGC7000")], stdin=TOKEN + "\n")
        self.assertEqual(done.returncode, 1, done.stderr)
        kinds, _ = split(done.stdout)
        lines = [u for u in kinds["upload"] if u["key"] is not None]
        self.assertEqual([u["status"] for u in lines],
                         ["Uploaded 5 frames.", "The server returned 500 InternalServerError."])
        total = kinds["upload"][-1]
        self.assertEqual((total["groups"], total["sent"], total["failed"], total["frames"]), (2, 1, 1, 5))
        self.assertEqual(total["status"], "Uploaded 1 of 2 groups - 1 failed, see its row.")

    def test_a_refused_token_uploads_nothing(self):
        self.fake.answer({"path": "/api/auth/validate", "status": 401, "json": {"error": "bad token"}})
        done = run(["--server", self.fake.base_url, "--upload", *folders("M31")], stdin=TOKEN + "\n")
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"The server rejected the token (401", done.stderr)
        self.assertEqual(self.fake.requests(BULK), [])

    def test_no_token_on_standard_input_is_a_usage_error(self):
        done = run(["--server", self.fake.base_url, "--upload", *folders("M31")], stdin="")
        self.assertEqual(done.returncode, 2)
        self.assertEqual(self.fake.requests(), [])


class FolderArguments(unittest.TestCase):
    """Folders given by their bytes: a name in Latin-1 (not UTF-8) is
    scanned, and searched for new frames, as the folder it names."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = os.fsencode(self.tmp.name)
        self.latin = os.path.join(self.root, b"archive", b"Nuit_\xe9")
        os.makedirs(self.latin)
        self.frames = sorted(p for p in (FIXTURES / "M31").iterdir() if p.suffix == ".fits")
        for frame in self.frames:
            with open(frame, "rb") as source, open(os.path.join(self.latin, os.fsencode(frame.name)), "wb") as out:
                out.write(source.read())

    def tearDown(self):
        self.tmp.cleanup()

    def test_a_folder_named_in_latin1_is_scanned(self):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        done = subprocess.run([os.fsencode(BENCH), b"--no-cache", b"--rows", self.latin], capture_output=True,
                              env=env, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        kinds, _ = split(done.stdout)
        summary = kinds["summary"][0]
        self.assertEqual((summary["frames"], summary["failed"]), (len(self.frames), 0), summary["status"])
        self.assertEqual(len(kinds["row"]), len(self.frames))

    def test_the_new_folder_search_takes_a_root_named_in_latin1(self):
        done = subprocess.run([os.fsencode(BENCH), b"--new-folders", b"2000-01-01T00:00:00Z", self.latin],
                              capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(json.loads(done.stdout)["folders"], 1)


if __name__ == "__main__":
    unittest.main()
