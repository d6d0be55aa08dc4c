#!/usr/bin/python3
"""A fake Corvane service (and Nominatim search) for the tests.

It is a real HTTP/1.1 server on 127.0.0.1 that answers what a test scripted
and records every request, decoded by Python's own gzip and json modules, so
that tests check what the client sends independently of the client's code.
Python standard library only.

Start
    /usr/bin/python3 tools/fake_service/fake_service.py [--port N]

    Listens on 127.0.0.1 (a free port unless --port is given) and prints
    "PORT <n>" as the first line of standard output once it accepts
    connections. It ends on SIGTERM or SIGINT, or when its standard input
    reaches end of file, so a test process that dies leaves no server behind.

Script it over HTTP (paths under /_control/ are never recorded)
    POST /_control/reset     forget the scripted answers and recorded requests
    POST /_control/answers   queue one answer (a JSON object) or several (a JSON array)
    GET  /_control/requests  the recorded requests, oldest first (a JSON array)

An answer (every member optional):
    "path":        the request path it answers, without the query; "*" or
                   absent answers any path
    "method":      only requests with this method
    "status":      status code, default 200
    "headers":     {"Name": "value", ...} added to the answer
    "body":        the body as text (UTF-8), default empty
    "json":        a JSON value sent as the body (application/json), instead of "body"
    "contentType": the Content-Type of a "body" (default text/plain; charset=utf-8)
    "times":       how many requests it answers, default 1
    "delay":       seconds to wait before answering
    "trickle":     seconds between the body's bytes: the headers go out at
                   once, then one byte per interval (a server that never
                   falls silent but never finishes in time)
    "close":       true: send the headers and half the body, then close the
                   connection (an answer cut off)
An answer for the exact path (and method) is taken before a "*" answer; each
kind is taken in the order it was queued. A request nobody scripted is
answered 500 with the text "fake service: no answer scripted for METHOD path".

A recorded request:
    method, target (path and query as sent), path, query (the raw text after
    "?", "" when none), headers ([[name, value], ...] in the order sent),
    body (the raw body as UTF-8 text, undecodable bytes replaced),
    sha256 (hex digest of the raw body), gzip (Content-Encoding is gzip),
    decoded (the gunzipped body as text, or null), ndjson (the decoded body
    split into lines, each parsed by json.loads, or null when it is not
    NDJSON), ndjsonError (why not, or null), json (a JSON body parsed, or
    null), time (time.monotonic() at arrival, seconds).

Extending: any path can be scripted as it stands (the sign-in's
"/api/auth/exchange", "/api/auth/validate", "/desktop-auth" included). An
endpoint that needs logic of its own (reading the request to decide the
answer) gets a branch in Handler.handle_any, after the request is recorded
and before handle_scripted.
"""

import argparse
import gzip
import hashlib
import json
import os
import signal
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.answers = []
        self.requests = []

    def reset(self):
        with self.lock:
            self.answers.clear()
            self.requests.clear()

    def queue(self, answers):
        with self.lock:
            for answer in answers:
                answer = dict(answer)
                answer.setdefault("times", 1)
                self.answers.append(answer)

    def take(self, method, path):
        """The answer for this request, used up by one."""
        with self.lock:
            chosen = None
            for exact in (True, False):
                for answer in self.answers:
                    want = answer.get("path", "*")
                    if (want == path) if exact else (want == "*"):
                        if answer.get("method", method) == method:
                            chosen = answer
                            break
                if chosen:
                    break
            if chosen is None:
                return None
            chosen["times"] -= 1
            if chosen["times"] <= 0:
                self.answers.remove(chosen)
            return chosen

    def record(self, entry):
        with self.lock:
            self.requests.append(entry)

    def recorded(self):
        with self.lock:
            return list(self.requests)


STATE = State()


def describe(method, target, headers, body):
    """A recorded request: the raw bytes and what Python makes of them."""
    parts = urlsplit(target)
    entry = {
        "method": method,
        "target": target,
        "path": parts.path,
        "query": parts.query,
        "headers": [[name, value] for name, value in headers.items()],
        "body": body.decode("utf-8", "replace"),
        "sha256": hashlib.sha256(body).hexdigest(),
        "gzip": (headers.get("Content-Encoding") or "").lower() == "gzip",
        "decoded": None,
        "ndjson": None,
        "ndjsonError": None,
        "json": None,
        "time": time.monotonic(),
    }
    if entry["gzip"]:
        try:
            decoded = gzip.decompress(body).decode("utf-8")
            entry["decoded"] = decoded
            if not decoded.endswith("\n"):
                raise ValueError("the last line does not end in a line feed")
            entry["ndjson"] = [json.loads(line) for line in decoded[:-1].split("\n")]
        except Exception as error:  # noqa: BLE001 - any failure is reported to the test
            entry["ndjsonError"] = f"{type(error).__name__}: {error}"
    content_type = (headers.get("Content-Type") or "").lower()
    if content_type.startswith("application/json"):
        try:
            entry["json"] = json.loads(body.decode("utf-8"))
        except ValueError:
            entry["json"] = None
    return entry


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FakeCorvane/1"

    def log_message(self, format, *args):  # noqa: A002 - quiet: tests read the records
        pass

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def send_all(self, status, headers, body, trickle=None, close=False):
        self.send_response_only(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        if close:
            self.send_header("Connection", "close")
        self.end_headers()
        try:
            if close:
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                self.close_connection = True
            elif trickle:
                for i in range(len(body)):
                    self.wfile.write(body[i : i + 1])
                    self.wfile.flush()
                    time.sleep(trickle)
            else:
                self.wfile.write(body)
        except OSError:
            self.close_connection = True

    def control(self, method, path, body):
        if method == "POST" and path == "/_control/reset":
            STATE.reset()
            return self.send_all(200, [("Content-Type", "application/json")], b"{}")
        if method == "POST" and path == "/_control/answers":
            answers = json.loads(body.decode("utf-8"))
            STATE.queue(answers if isinstance(answers, list) else [answers])
            return self.send_all(200, [("Content-Type", "application/json")], b"{}")
        if method == "GET" and path == "/_control/requests":
            text = json.dumps(STATE.recorded()).encode("utf-8")
            return self.send_all(200, [("Content-Type", "application/json")], text)
        return self.send_all(404, [("Content-Type", "text/plain")], b"unknown control path")

    def handle_any(self):
        body = self.read_body()
        path = urlsplit(self.path).path
        if path.startswith("/_control/"):
            return self.control(self.command, path, body)
        STATE.record(describe(self.command, self.path, self.headers, body))
        self.handle_scripted(path)

    def handle_scripted(self, path):
        answer = STATE.take(self.command, path)
        if answer is None:
            text = f"fake service: no answer scripted for {self.command} {path}".encode("utf-8")
            return self.send_all(500, [("Content-Type", "text/plain; charset=utf-8")], text)
        if answer.get("delay"):
            time.sleep(float(answer["delay"]))
        headers = list((answer.get("headers") or {}).items())
        if "json" in answer:
            payload = json.dumps(answer["json"], separators=(",", ":")).encode("utf-8")
            content_type = "application/json; charset=utf-8"
        else:
            payload = str(answer.get("body", "")).encode("utf-8")
            content_type = answer.get("contentType", "text/plain; charset=utf-8")
        if not any(name.lower() == "content-type" for name, _ in headers):
            headers.append(("Content-Type", content_type))
        self.send_all(int(answer.get("status", 200)), headers, payload,
                      trickle=answer.get("trickle"), close=bool(answer.get("close")))

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_any


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True

    def stop(*_):
        os._exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    def watch_stdin():
        while sys.stdin.buffer.read(4096):
            pass
        stop()

    threading.Thread(target=watch_stdin, daemon=True).start()
    print(f"PORT {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
