"""The fake service (fake_service.py) as a child process for Python scripts
and tests, driven over its control paths. Standard library only.

    with FakeService() as fake:
        fake.answer([{"path": "/api/auth/validate", "json": {}}])
        ... fake.base_url ...
        fake.requests()
"""
import json
import pathlib
import subprocess
import sys
import urllib.request

SERVER = pathlib.Path(__file__).resolve().parent / "fake_service.py"


class FakeService:
    def __init__(self):
        # The server ends when its standard input closes, so it never
        # outlives this process.
        self.process = subprocess.Popen([sys.executable, str(SERVER)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        first = self.process.stdout.readline().split()
        if len(first) != 2 or first[0] != "PORT":
            self.close()
            raise RuntimeError("the fake service did not start")
        self.base_url = f"http://127.0.0.1:{int(first[1])}"

    def _control(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base_url + path, data=data, method=method)
        with urllib.request.urlopen(request, timeout=60) as answer:
            return answer.read()

    def reset(self):
        self._control("POST", "/_control/reset", {})

    def answer(self, answers):
        self._control("POST", "/_control/answers", answers)

    def requests(self, path=None):
        found = json.loads(self._control("GET", "/_control/requests"))
        return [r for r in found if path is None or r["path"] == path]

    def close(self):
        if self.process.stdin:
            self.process.stdin.close()
        self.process.wait(timeout=10)
        self.process.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()
