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

The sign-in (built in; a scripted answer for the path is taken first)
    GET  /desktop-auth?state=S&callback=C
                         the service's sign-in page: issues a one-time token
                         for state S and sends the browser on (302) to C with
                         "token" and "state" added to its query. C must be an
                         http address on 127.0.0.1 or localhost (400
                         otherwise). Without C: a page showing the link
                         corvane://auth?token=...&state=... to copy.
    POST /api/auth/exchange  {"token": one-time token, ...}: a token issued
                         and not yet used gives 200 {"apiToken", "userId",
                         "username", "email", "expiresAt"} (a new API token);
                         any other 401 {"error": ...}
    GET  /api/auth/validate  200 for "Authorization: Bearer <an issued API
                         token>", otherwise 401
    GET  /_control/auth  {"issued": [{"token", "state", "used"}, ...],
                         "apiTokens": [...], "username": ...}
    POST /_control/auth  {"username": name} sets the name the exchange gives
                         (default "ann"); reset restores it

Extending: any path can be scripted as it stands. An endpoint that needs
logic of its own (reading the request to decide the answer) gets a branch in
Handler.handle_builtin, taken when no scripted answer matches.
"""

import argparse
import gzip
import hashlib
import json
import os
import secrets
import signal
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, quote, urlsplit

DEFAULT_USERNAME = "ann"


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.answers = []
        self.requests = []
        self.issued = []  # one-time tokens: {"token", "state", "used"}
        self.api_tokens = []
        self.username = DEFAULT_USERNAME

    def reset(self):
        with self.lock:
            self.answers.clear()
            self.requests.clear()
            self.issued.clear()
            self.api_tokens.clear()
            self.username = DEFAULT_USERNAME

    def issue(self, state):
        with self.lock:
            token = "ott-" + secrets.token_hex(16)
            self.issued.append({"token": token, "state": state, "used": False})
            return token

    def exchange(self, token):
        """A new API token and the user name for an unused one-time token, else None."""
        with self.lock:
            for entry in self.issued:
                if entry["token"] == token and not entry["used"]:
                    entry["used"] = True
                    api_token = "cvn_" + secrets.token_hex(20)
                    self.api_tokens.append(api_token)
                    return api_token, self.username
            return None

    def is_api_token(self, token):
        with self.lock:
            return token in self.api_tokens

    def auth(self):
        with self.lock:
            return {"issued": [dict(e) for e in self.issued], "apiTokens": list(self.api_tokens),
                    "username": self.username}

    def set_username(self, name):
        with self.lock:
            self.username = name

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
        if method == "GET" and path == "/_control/auth":
            return self.send_json(200, STATE.auth())
        if method == "POST" and path == "/_control/auth":
            STATE.set_username(json.loads(body.decode("utf-8"))["username"])
            return self.send_all(200, [("Content-Type", "application/json")], b"{}")
        return self.send_all(404, [("Content-Type", "text/plain")], b"unknown control path")

    def handle_any(self):
        body = self.read_body()
        path = urlsplit(self.path).path
        if path.startswith("/_control/"):
            return self.control(self.command, path, body)
        STATE.record(describe(self.command, self.path, self.headers, body))
        answer = STATE.take(self.command, path)
        if answer is None and self.handle_builtin(path, body):
            return
        self.handle_scripted(path, answer)

    def send_json(self, status, value, headers=()):
        payload = json.dumps(value, separators=(",", ":")).encode("utf-8")
        self.send_all(status, [("Content-Type", "application/json; charset=utf-8"), *headers], payload)

    def handle_builtin(self, path, body):
        """The sign-in endpoints; False when the path has no logic of its own."""
        if self.command == "GET" and path == "/desktop-auth":
            return self.desktop_auth()
        if self.command == "POST" and path == "/api/auth/exchange":
            try:
                token = json.loads(body.decode("utf-8")).get("token")
            except (ValueError, AttributeError):
                token = None
            granted = STATE.exchange(token) if isinstance(token, str) else None
            if granted is None:
                self.send_json(401, {"error": "invalid or used one-time token"})
            else:
                api_token, username = granted
                self.send_json(200, {"apiToken": api_token, "userId": 42, "username": username,
                                     "email": username + "@example.test", "expiresAt": None})
            return True
        if self.command == "GET" and path == "/api/auth/validate":
            authorization = self.headers.get("Authorization") or ""
            valid = authorization.startswith("Bearer ") and STATE.is_api_token(authorization[7:])
            self.send_json(200 if valid else 401, {"valid": valid})
            return True
        return False

    def desktop_auth(self):
        query = parse_qs(urlsplit(self.path).query)
        state = (query.get("state") or [""])[0]
        callback = (query.get("callback") or [None])[0]
        html = [("Content-Type", "text/html; charset=utf-8")]
        if not state:
            self.send_all(400, html, b"<h1>No state</h1>")
            return True
        if callback is not None:
            parts = urlsplit(callback)
            # Tokens go back only to the desktop program on this computer.
            if parts.scheme != "http" or parts.hostname not in ("127.0.0.1", "localhost"):
                self.send_all(400, html, b"<h1>The callback must be a loopback address</h1>")
                return True
        token = STATE.issue(state)
        added = "token=" + quote(token, safe="") + "&state=" + quote(state, safe="")
        if callback is None:
            link = "corvane://auth?" + added
            page = f"<h1>Copy this link into the app</h1><p><code>{link}</code></p>"
            self.send_all(200, html, page.encode("utf-8"))
            return True
        location = callback + ("&" if "?" in callback else "?") + added
        self.send_all(302, [*html, ("Location", location)], b"<h1>Back to the app</h1>")
        return True

    def handle_scripted(self, path, answer):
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
