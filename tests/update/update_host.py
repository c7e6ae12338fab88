#!/usr/bin/env python3
"""A loopback update host for the update tests.

  update_host.py --port P --work DIR --marker FILE --key KEY -- COMMAND...

Publishes one release per scenario with tools/release.py (the marker program as the new
program, signed with the test key), serves them on 127.0.0.1:P, runs COMMAND and exits with
its exit code. The link page is the selected scenario's; a test selects one with
GET /__select/NAME. Further control routes: /__release/NAME lets a held download go on,
/__immutable/on?PATH and /__immutable/off?PATH make a folder immutable or not (chattr),
/__log/NAME lists the requests for a scenario's files other than its version text
("path range"), /__checks/NAME counts the requests for its version text since it was
selected, and /fetch/... serves the documents of the fetch tests.
"""
import argparse
import http.server
import os
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
RELEASE = os.path.join(HERE, "..", "..", "tools", "release.py")
LINK_PATH = "/%E7%89%88%E6%9C%AC.txt"
CHUNK = 16384

# name: version, file name field, how the program file is delivered, and what is changed in
# the published documents. The file name field is written as it stands. A scenario is
# published as a release of `published` (default V1.3) named `published_name` (default
# New.exe) whose program is the marker (or `program`), then its fields are edited.
SCENARIOS = {
    "update": dict(version="V1.3", file_name="New.exe"),
    "update-backslash": dict(version="V1.3", file_name="\\New.exe"),
    "hold": dict(version="V1.3", file_name="New.exe", delivery="hold"),
    "cut": dict(version="V1.3", file_name="New.exe", delivery="cut"),
    "current": dict(version="V1.2", file_name="New.exe"),
    "current-space": dict(version="V1.2 ", file_name="New.exe"),
    "current-case": dict(version="v1.2", file_name="New.exe"),
    "no-version": dict(version="V1.3", file_name="New.exe", edit=("最新版本END", "")),
    "unreachable": dict(version="V1.3", file_name="New.exe", drop_link=True),
    "bad-signature": dict(version="V1.3", file_name="New.exe", signature="flip"),
    "no-signature": dict(version="V1.3", file_name="New.exe", signature="drop"),
    "other-key": dict(version="V1.3", file_name="New.exe", signature="other-key"),
    "name-parent": dict(version="V1.3", file_name="..\\New.exe"),
    "name-absolute": dict(version="V1.3", file_name="C:\\New.exe"),
    "name-slash": dict(version="V1.3", file_name="sub/New.exe"),
    "name-empty": dict(version="V1.3", file_name=""),
    "name-dots": dict(version="V1.3", file_name=".."),
    "name-staged": dict(version="V1.3", file_name="New.exe.plinth-new"),
    "address-file": dict(version="V1.3", file_name="New.exe", download="file:///C:/New.exe"),
    # The attacks on the record: a forged name (an existing file of the folder) with a bad
    # and with a genuine signature, an older genuine release announced as the newest, and
    # the older release as it was published.
    "forged-name-bad": dict(version="V1.3", file_name="Quernhall.exe", signature="flip"),
    "forged-name-good": dict(version="V1.3", file_name="Quernhall.exe"),
    "replayed-old": dict(version="V1.3", file_name="New.exe", published="V1.1"),
    "older": dict(version="V1.1", file_name="New.exe", published="V1.1"),
    "later-minor": dict(version="V1.10", file_name="New.exe", published="V1.10"),
    # A genuine release under the trainer's own name (the test build's): it replaces the
    # running program.
    "own-name": dict(version="V1.3", file_name="PlinthwoodX5-test.exe",
                     published_name="PlinthwoodX5-test.exe"),
    # A genuine release whose file is no program.
    "not-program": dict(version="V1.3", file_name="New.exe", program="text"),
    # The download page links a file the host does not have: 404 before the first byte.
    "missing": dict(version="V1.3", file_name="New.exe", download_file="Absent.exe"),
    # The version text drips one byte a second, or never ends.
    # The signed length and digest: a forged length or digest beside a genuine signature, a
    # version text without them, a served file longer than signed, and one of the signed
    # length with other bytes.
    "forged-length": dict(version="V1.3", file_name="New.exe", edit=("下一版本长度=", "下一版本长度=9")),
    "forged-digest": dict(version="V1.3", file_name="New.exe", digest="flip"),
    "no-length": dict(version="V1.3", file_name="New.exe", drop="下一版本长度"),
    "overlong": dict(version="V1.3", file_name="New.exe", served="longer"),
    "swapped": dict(version="V1.3", file_name="New.exe", served="changed"),
    "drip": dict(version="V1.3", file_name="New.exe", version_delivery="drip"),
    "endless": dict(version="V1.3", file_name="New.exe", version_delivery="endless"),
}


def publish(work, port, marker, key, other_key):
    for name, s in SCENARIOS.items():
        folder = os.path.join(work, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        program = os.path.join(folder, "New.exe")
        if s.get("program") == "text":
            with open(program, "wb") as f:
                f.write(b"This is a text file, signed as a release, and no program.\r\n" * 64)
        else:
            shutil.copyfile(marker, program)
        site = f"http://127.0.0.1:{port}/{name}/"
        signing_key = other_key if s.get("signature") == "other-key" else key
        published = s.get("published", "V1.3")
        published_name = s.get("published_name", "New.exe")
        # The program file is always served as New.exe (or download_file).
        address = site + s.get("download_file", "New.exe")
        # The tool refuses unsafe names and addresses, so those are edited in afterwards.
        subprocess.run([sys.executable, RELEASE, "publish", "--program", program, "--version",
                        published, "--site", site, "--file-name", published_name, "--key",
                        signing_key, "--download-address", address, "--out", folder],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        path = os.path.join(folder, "version.txt")
        text = open(path, "rb").read().decode("gbk")
        text = text.replace("最新版本=" + published, "最新版本=" + s["version"])
        text = text.replace("下一版本名字=" + published_name, "下一版本名字=" + s["file_name"])
        if s.get("signature") == "flip":
            start = text.index("下一版本签名=") + len("下一版本签名=")
            text = text[:start + 5] + ("0" if text[start + 5] != "0" else "1") + text[start + 6:]
        if s.get("signature") == "drop":
            text = "".join(line for line in text.splitlines(True) if "下一版本签名" not in line)
        if "drop" in s:
            text = "".join(line for line in text.splitlines(True) if s["drop"] not in line)
        if s.get("digest") == "flip":
            start = text.index("下一版本摘要=") + len("下一版本摘要=")
            text = text[:start + 7] + ("0" if text[start + 7] != "0" else "1") + text[start + 8:]
        if "edit" in s:
            text = text.replace(*s["edit"])
        open(path, "wb").write(text.encode("gbk"))
        if s.get("served") == "longer":
            with open(program, "ab") as f:
                f.write(b"\0" * 100000)
        if s.get("served") == "changed":
            data = bytearray(open(program, "rb").read())
            data[len(data) // 2] ^= 1
            open(program, "wb").write(bytes(data))
        if "download" in s:
            page = os.path.join(folder, "download.html")
            html = open(page, "rb").read().decode("gbk").replace(address, s["download"])
            open(page, "wb").write(html.encode("gbk"))


class Host:
    def __init__(self, work):
        self.work = work
        self.selected = "update"
        self.lock = threading.Lock()
        self.log = {}
        self.released = {name: threading.Event() for name in SCENARIOS}
        self.cut_done = set()
        self.version_requests = {}


def make_handler(host):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *args):
            pass

        def reply(self, body, status=200, headers=()):
            self.send_response(status)
            for k, v in headers:
                self.send_header(k, v)
            if body is not None:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if body is not None:
                self.wfile.write(body)

        def do_GET(self):
            path = self.path
            parts = path.split("/")
            if path.startswith("/__select/"):
                with host.lock:
                    host.selected = parts[2]
                    host.released[parts[2]].clear()
                    host.log[parts[2]] = []
                    host.cut_done.discard(parts[2])
                    host.version_requests[parts[2]] = 0
                return self.reply(b"ok")
            if path.startswith("/__release/"):
                host.released[parts[2]].set()
                return self.reply(b"ok")
            if path.startswith("/__log/"):
                with host.lock:
                    lines = host.log.get(parts[2], [])
                return self.reply("".join(l + "\n" for l in lines).encode())
            if path.startswith("/__checks/"):
                with host.lock:
                    count = host.version_requests.get(parts[2], 0)
                return self.reply(str(count).encode())
            if path.startswith("/__immutable/"):
                # chattr on a folder (given as a Unix path): under Wine as root, file modes do
                # not stop Wine's server, an immutable folder does.
                flag = "+i" if parts[2].startswith("on") else "-i"
                folder = urllib.parse.unquote(path.split("?", 1)[1])
                done = subprocess.run(["chattr", flag, folder], capture_output=True)
                return self.reply(b"ok" if done.returncode == 0 else done.stderr)
            if path.startswith("/fetch/"):
                return self.fetch_document(parts[2])
            if path == LINK_PATH:
                with host.lock:
                    name = host.selected
                if SCENARIOS[name].get("drop_link"):
                    return self.reset()
                return self.file(name, "版本.txt")
            if len(parts) == 3 and parts[1] in SCENARIOS:
                if parts[2] == "version.txt":
                    with host.lock:
                        host.version_requests[parts[1]] = host.version_requests.get(parts[1], 0) + 1
                    delivery = SCENARIOS[parts[1]].get("version_delivery")
                    if delivery:
                        return self.endless(delivery, parts[1])
                else:
                    with host.lock:
                        host.log.setdefault(parts[1], []).append(
                            f"/{parts[2]} {self.headers.get('Range', '-')}")
                return self.file(parts[1], urllib.parse.unquote(parts[2]))
            self.reply(b"not here", 404)

        def reset(self):
            # Closing with a zero linger time sends a reset: the client's read fails.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True

        def file(self, name, file_name):
            path = os.path.join(host.work, name, file_name)
            if not os.path.isfile(path):
                return self.reply(b"not here", 404)
            data = open(path, "rb").read()
            if file_name != "New.exe":
                return self.reply(data)
            offset = 0
            rng = self.headers.get("Range", "")
            if rng.startswith("bytes=") and rng.endswith("-") and rng[6:-1].isdigit():
                offset = min(int(rng[6:-1]), len(data))
            rest = data[offset:]
            self.send_response(206 if offset else 200)
            if offset:
                self.send_header("Content-Range", f"bytes {offset}-{len(data) - 1}/{len(data)}")
            self.send_header("Content-Length", str(len(rest)))
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            delivery = SCENARIOS[name].get("delivery")
            half = held_bytes(len(data))
            if delivery == "hold" and offset == 0:
                self.wfile.write(rest[:half])
                self.wfile.flush()
                host.released[name].wait(120)
                self.wfile.write(rest[half:])
            elif delivery == "cut" and name not in host.cut_done:
                host.cut_done.add(name)
                # The body ends early with the connection's orderly end. A reset could overtake
                # the answer's head in the client's socket and fail the download's start instead.
                self.wfile.write(rest[:half - offset])
                self.wfile.flush()
                self.close_connection = True
            else:
                self.wfile.write(rest)

        def endless(self, delivery, name=None):
            """A document that drips one byte a second, or never ends; until the client goes."""
            self.send_response(200)
            if delivery == "drip":
                text = open(os.path.join(host.work, name, "version.txt"), "rb").read() if name \
                    else b"x" * 1000
                self.send_header("Content-Length", str(len(text)))
            self.end_headers()
            try:
                if delivery == "drip":
                    for i in range(len(text)):
                        self.wfile.write(text[i:i + 1])
                        self.wfile.flush()
                        time.sleep(1)
                else:
                    block = b"0123456789abcdef" * 4096
                    while True:
                        self.wfile.write(block)
            except OSError:
                pass
            self.close_connection = True

        def fetch_document(self, what):
            if what == "echo":
                seen = self.requestline + "\r\n" + str(self.headers)
                return self.reply(seen.encode("latin-1"))
            if what == "zero":
                return self.reply(b"before\0after")
            if what == "missing":
                return self.reply("最新版本=V9最新版本END".encode("gbk"), 404)
            if what == "big":
                return self.reply(bytes(b"0123456789abcdef"[i % 16] for i in range(250000)))
            if what == "nolength":
                self.send_response(200)
                self.end_headers()
                self.wfile.write(b"x" * 30000)
                return
            if what in ("exact", "over", "over-nolength"):
                size = 1024 * 1024 + (0 if what == "exact" else 1)
                body = bytes(b"0123456789abcdef"[i % 16] for i in range(size))
                if what == "over-nolength":
                    self.send_response(200)
                    self.end_headers()
                    self.wfile.write(body)
                    self.close_connection = True
                    return
                return self.reply(body)
            if what == "announced":
                self.send_response(200)
                self.send_header("Content-Length", "5000000")
                self.end_headers()
                self.wfile.write(b"z" * 1000)
                self.wfile.flush()
                self.close_connection = True
                return
            if what in ("drip", "endless"):
                return self.endless(what)
            if what == "cut":
                self.send_response(200)
                self.send_header("Content-Length", "100000")
                self.end_headers()
                self.wfile.write(b"y" * 40000)
                self.wfile.flush()
                # The client reads what came before the reset reaches it: a reset that
                # arrives first makes the socket drop the bytes it has not yet handed on.
                time.sleep(0.5)
                return self.reset()
            self.reply(b"", 404)

    return Handler


def held_bytes(size):
    """Where a held or cut delivery stops: a whole number of reads near the middle."""
    return max(CHUNK, (size // 2) // CHUNK * CHUNK)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--marker", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    # A second key pair, made afresh: a release signed with a key the program does not trust.
    other = os.path.join(args.work, "untrusted-key")
    shutil.rmtree(other, ignore_errors=True)
    subprocess.run([sys.executable, RELEASE, "keygen", other], check=True, stdout=subprocess.DEVNULL)
    publish(args.work, args.port, args.marker, args.key, os.path.join(other, "release.key.pem"))
    http.server.ThreadingHTTPServer.allow_reuse_address = True
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), make_handler(Host(args.work)))
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        code = subprocess.run(command).returncode
    finally:
        server.shutdown()
    sys.exit(code)


if __name__ == "__main__":
    main()
