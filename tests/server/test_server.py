#!/usr/bin/env python3
"""The HTTP server that the Windows tests talk to, on 127.0.0.1.

    test_server.py --port-file FILE [--root DIR]

Binds a free port, writes its number to FILE once it listens, and serves until killed.

Routes are handlers registered by path prefix (the longest prefix wins). Add routes
with the @route decorator in a module named routes_*.py next to this file: every such
module is imported at start-up.

Built-in routes:
  /data/<n>[/name]    n bytes of the test pattern (see pattern_bytes), with Content-Length
                      and Range support. Query parameters inject faults:
                        status=N    answer N with a short body instead
                        nolen=1     no Content-Length; the body ends when the connection closes
                        norange=1   answer 200 with the whole body even to a range request
                        badrange=s  answer a range request with 206 for the bytes from s
                        cut=k       close the connection after k bytes of the body
                        drip=ms     send the body in 4096-byte pieces, ms apart
                        hold=k      after k bytes of the body wait for /_release (at most 30 s)
                        stall=k     after k bytes of the body (dripped with drip) send nothing
                                    more, keeping the connection open until the client
                                    closes it
                        total=N     pretend the file is N bytes long (Content-Length and
                                    Content-Range say so); the real bytes follow, and the
                                    connection closes where they end
                        length=N    send Content-Length N whatever the body is, and at most N
                                    bytes of the body; the connection closes after it
                        gzip=asked  gzip the body when the request's Accept-Encoding names
                                    gzip (Content-Encoding: gzip, whole body, no range)
                        gzip=always gzip the body whatever the request asked for
                        id=X        a tag that /_log selects on
  /changing/<name>    a file that changes on the server: the bytes that /_change last set
                      for name (404 before), with its validators, and If-Range: a range
                      request whose If-Range does not match the current file gets the
                      whole file (200). Takes the fault parameters of /data/.
  /_change?name=N&size=S&seed=K[&etag=strong|weak|none][&lastmod=0][&ifrange=ignore]
                      sets /changing/N to S bytes of the test pattern from byte 1000*K,
                      with ETag "K-S" (W/"K-S" when weak) and a Last-Modified date that
                      K chooses; ifrange=ignore answers ranges as if If-Range were absent
  /files/<name>       a file of --root, with Content-Length and Range
  /_log?id=X          the requests received with that tag: the request line, then the
                      header lines as received, then an empty line
  /_release           lets every held body go on
"""

import argparse
import email.utils
import gzip
import importlib.util
import os
import select
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

PATTERN_PERIOD = 65521  # prime, so the pattern never lines up with read sizes


def _pattern_block():
    return bytes(((j * 2654435761) & 0xFFFFFFFF) >> 13 & 0xFF for j in range(PATTERN_PERIOD))


PATTERN = _pattern_block()


def pattern_bytes(count):
    """The first count bytes of the test pattern: byte i is PATTERN[i % PATTERN_PERIOD]."""
    whole = PATTERN * (count // PATTERN_PERIOD + 1)
    return whole[:count]


ROUTES = {}


def route(prefix):
    """Registers fn(handler, path, query) for request paths that start with prefix."""

    def register(fn):
        ROUTES[prefix] = fn
        return fn

    return register


_log_lock = threading.Lock()
_log = []  # (tag, text)
_release = threading.Condition()
_release_generation = 0


def record(handler, query):
    text = handler.requestline + "\n" + "".join(f"{k}: {v}\n" for k, v in handler.headers.items())
    with _log_lock:
        _log.append((query.get("id", [""])[0], text + "\n"))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "PlinthTestServer"

    def log_message(self, format, *args):  # keep the test output quiet
        pass

    def do_GET(self):
        self._dispatch()

    def do_POST(self):
        self._dispatch()

    def do_HEAD(self):
        self._dispatch()

    def _dispatch(self):
        parts = urlsplit(self.path)
        query = parse_qs(parts.query)
        if not parts.path.startswith("/_"):
            record(self, query)
        best = max((p for p in ROUTES if parts.path.startswith(p)), key=len, default=None)
        if best is None:
            self.send_plain(404, b"not found")
            return
        ROUTES[best](self, parts.path, query)

    def send_plain(self, status, body, headers=()):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def client_closed(self, wait_seconds):
        """True once the client has closed the connection, waiting at most wait_seconds.
        Whatever else the client sends meanwhile is dropped."""
        end = time.monotonic() + wait_seconds
        while True:
            step = max(0.0, min(0.05, end - time.monotonic()))
            readable, _, _ = select.select([self.connection], [], [], step)
            if readable:
                try:
                    if not self.connection.recv(4096):
                        return True
                except OSError:
                    return True
            if time.monotonic() >= end:
                return False

    def send_body(self, body, query):
        """Sends a full or partial body as the query's faults ask; headers already begun."""
        cut = int(query["cut"][0]) if "cut" in query else None
        hold = int(query["hold"][0]) if "hold" in query else None
        stall = int(query["stall"][0]) if "stall" in query else None
        drip = int(query["drip"][0]) / 1000.0 if "drip" in query else None
        if self.command == "HEAD":
            return
        if cut is not None:
            body = body[:cut]
        if stall is not None:
            body = body[:stall]
        if hold is not None:
            self.wfile.write(body[:hold])
            self.wfile.flush()
            with _release:
                generation = _release_generation
                _release.wait_for(lambda: _release_generation != generation, timeout=30)
            body = body[hold:]
        if drip is None:
            self.wfile.write(body)
        else:
            for at in range(0, len(body), 4096):
                self.wfile.write(body[at : at + 4096])
                self.wfile.flush()
                time.sleep(drip)
        if stall is not None:
            self.wfile.flush()
            self.client_closed(600)
            self.close_connection = True
            return
        if cut is not None:
            self.wfile.flush()
            self.close_connection = True

    def send_content(self, content, query, validators=()):
        """Answers with content, honouring Range and the fault parameters. validators are
        the content's (name, value) headers ETag and Last-Modified; with them an If-Range
        that names neither gets the whole content."""
        if "status" in query:
            self.send_plain(int(query["status"][0]), b"error answer")
            return
        encoding = query.get("gzip", [""])[0]
        asked = "gzip" in self.headers.get("Accept-Encoding", "")
        if encoding == "always" or (encoding == "asked" and asked):
            packed = gzip.compress(content, mtime=0)
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(len(packed)))
            self.end_headers()
            self.send_body(packed, query)
            return
        size = len(content)
        first = 0
        status = 200
        wanted = self.headers.get("Range")
        condition = self.headers.get("If-Range")
        if condition is not None and validators:
            current = [value for _, value in validators]
            # A weak tag never matches; a date matches only the Last-Modified date exactly.
            if condition.strip() not in current or condition.strip().startswith("W/"):
                wanted = None
        if wanted and "norange" not in query:
            spec = wanted.strip()
            if spec.startswith("bytes="):
                start_text = spec[6:].split("-", 1)[0].strip()
                if start_text.isdigit():
                    first = int(start_text)
                    status = 206
            if "badrange" in query:
                first = int(query["badrange"][0])
            if status == 206 and first >= size:
                self.send_plain(416, b"", [("Content-Range", f"bytes */{size}")])
                return
        body = content[first:]
        told = int(query["total"][0]) if "total" in query else size
        length = told - first
        if "length" in query:
            length = int(query["length"][0])
            body = body[:length]
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        for name, value in validators:
            self.send_header(name, value)
        if status == 206:
            self.send_header("Content-Range", f"bytes {first}-{told - 1}/{told}")
        if "nolen" in query:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(length))
            if length != len(body):
                self.close_connection = True
        self.end_headers()
        self.send_body(body, query)


_pattern_cache = {}


@route("/data/")
def data_route(handler, path, query):
    size_text = path[len("/data/") :].split("/", 1)[0]
    if not size_text.isdigit():
        handler.send_plain(404, b"no such size")
        return
    size = int(size_text)
    if size not in _pattern_cache:
        _pattern_cache[size] = pattern_bytes(size)
    handler.send_content(_pattern_cache[size], query)


_changing_lock = threading.Lock()
_changing = {}  # name: (content, validators, honour If-Range)


@route("/_change")
def change_route(handler, path, query):
    name = query["name"][0]
    size = int(query["size"][0])
    seed = int(query.get("seed", ["0"])[0])
    shift = 1000 * seed
    content = pattern_bytes(size + shift)[shift:]
    validators = []
    etag = query.get("etag", ["strong"])[0]
    if etag != "none":
        validators.append(("ETag", ("W/" if etag == "weak" else "") + f'"{seed}-{size}"'))
    if query.get("lastmod", ["1"])[0] != "0":
        date = email.utils.formatdate(1_700_000_000 + 3600 * seed, usegmt=True)
        validators.append(("Last-Modified", date))
    honour = query.get("ifrange", [""])[0] != "ignore"
    with _changing_lock:
        _changing[name] = (content, validators, honour)
    handler.send_plain(200, b"changed")


@route("/changing/")
def changing_route(handler, path, query):
    with _changing_lock:
        entry = _changing.get(path[len("/changing/") :])
    if entry is None:
        handler.send_plain(404, b"no such file")
        return
    content, validators, honour = entry
    if not honour:
        del handler.headers["If-Range"]
    handler.send_content(content, query, validators)


@route("/files/")
def files_route(handler, path, query):
    root = handler.server.root
    name = path[len("/files/") :]
    full = os.path.realpath(os.path.join(root, name))
    if not root or not full.startswith(os.path.realpath(root) + os.sep) or not os.path.isfile(full):
        handler.send_plain(404, b"no such file")
        return
    with open(full, "rb") as f:
        handler.send_content(f.read(), query)


@route("/_log")
def log_route(handler, path, query):
    tag = query.get("id", [""])[0]
    with _log_lock:
        text = "".join(t for k, t in _log if k == tag)
    handler.send_plain(200, text.encode("latin-1", "replace"))


@route("/_release")
def release_route(handler, path, query):
    global _release_generation
    with _release:
        _release_generation += 1
        _release.notify_all()
    handler.send_plain(200, b"released")


def load_route_modules():
    here = os.path.dirname(os.path.abspath(__file__))
    sys.modules.setdefault("test_server", sys.modules[__name__])
    for name in sorted(os.listdir(here)):
        if name.startswith("routes_") and name.endswith(".py"):
            spec = importlib.util.spec_from_file_location(name[:-3], os.path.join(here, name))
            module = importlib.util.module_from_spec(spec)
            spec.loader.exec_module(module)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--root", default="")
    args = parser.parse_args()
    load_route_modules()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = args.root
    temp = args.port_file + ".part"
    with open(temp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(temp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
