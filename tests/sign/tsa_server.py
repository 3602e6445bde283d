#!/usr/bin/env python3
"""An RFC 3161 time-stamp server on the loopback address for the signing tests.

Makes a throwaway TSA certificate and key in FOLDER, answers each POSTed
time-stamp query with `openssl ts -reply`, writes the port it listens on to
FOLDER/port once it is ready, and counts the answers it gave in
FOLDER/stamped (one line each). Runs until it is killed.
Usage: tsa_server.py FOLDER
"""
import http.server
import os
import subprocess
import sys
import tempfile

folder = os.path.abspath(sys.argv[1])
os.makedirs(folder, exist_ok=True)
key, cert = os.path.join(folder, "tsa-key.pem"), os.path.join(folder, "tsa.pem")
config = os.path.join(folder, "tsa.cnf")
with open(config, "w", encoding="ascii") as out:
    out.write(f"""[req]
distinguished_name = dn
[dn]
[tsa]
default_tsa = loopback
[loopback]
dir = {folder}
serial = {folder}/serial
signer_cert = {cert}
signer_key = {key}
certs = {cert}
signer_digest = sha256
default_policy = 1.3.6.1.4.1.55555.1
digests = sha256, sha384, sha512, sha1
accuracy = secs:1
ess_cert_id_alg = sha256
""")
with open(os.path.join(folder, "serial"), "w", encoding="ascii") as out:
    out.write("01\n")
subprocess.run(
    ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "2",
     "-subj", "/CN=Loopback Time Stamps", "-config", config,
     "-addext", "extendedKeyUsage=critical,timeStamping", "-keyout", key, "-out", cert],
    check=True, capture_output=True)


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):  # noqa: N802 (the name http.server calls)
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with tempfile.NamedTemporaryFile(dir=folder, suffix=".tsq") as request:
            request.write(query)
            request.flush()
            reply = subprocess.run(
                ["openssl", "ts", "-reply", "-config", config, "-queryfile", request.name],
                capture_output=True)
        if reply.returncode != 0 or not reply.stdout:
            self.send_error(500, "openssl ts failed")
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply.stdout)))
        self.end_headers()
        self.wfile.write(reply.stdout)
        with open(os.path.join(folder, "stamped"), "a", encoding="ascii") as log:
            log.write("stamp\n")

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
with open(os.path.join(folder, "port.new"), "w", encoding="ascii") as out:
    out.write(f"{server.server_address[1]}\n")
os.replace(os.path.join(folder, "port.new"), os.path.join(folder, "port"))
server.serve_forever()
