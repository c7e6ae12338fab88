#!/usr/bin/env python3
"""A loopback RFC 3161 time-stamp authority for the signing test.

  tsa_server.py --dir DIR

Answers each POSTed time-stamp request with `openssl ts -reply`, signed by DIR/tsa.pem and
DIR/tsa.key (chain DIR/ca.pem), on a free port of 127.0.0.1 that it writes to DIR/tsa.port.
Runs until killed.
"""
import argparse
import http.server
import os
import subprocess
import tempfile
import threading

CONFIG = """
[ tsa ]
default_tsa = throwaway
[ throwaway ]
serial = {dir}/tsa.serial
crypto_device = builtin
signer_cert = {dir}/tsa.pem
certs = {dir}/ca.pem
signer_key = {dir}/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    args = parser.parse_args()
    folder = os.path.abspath(args.dir)
    config = os.path.join(folder, "tsa.cnf")
    with open(config, "w") as f:
        f.write(CONFIG.format(dir=folder))
    with open(os.path.join(folder, "tsa.serial"), "w") as f:
        f.write("01\n")
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *a):
            pass

        def do_POST(self):
            query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            with lock, tempfile.TemporaryDirectory() as tmp:
                request = os.path.join(tmp, "request.tsq")
                reply = os.path.join(tmp, "reply.tsr")
                with open(request, "wb") as f:
                    f.write(query)
                done = subprocess.run(["openssl", "ts", "-reply", "-config", config,
                                       "-queryfile", request, "-out", reply],
                                      capture_output=True)
                body = open(reply, "rb").read() if done.returncode == 0 else b""
            if not body:
                self.send_error(500, done.stderr.decode(errors="replace")[:200])
                return
            self.send_response(200)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    port_file = os.path.join(folder, "tsa.port")
    with open(port_file + ".new", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".new", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
