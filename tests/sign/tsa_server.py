#!/usr/bin/env python3
"""An RFC 3161 time-stamp server on the loopback address for the signing tests.

Makes a throwaway TSA certificate and key in FOLDER, answers each POSTed
time-stamp query with `openssl ts -reply`, writes the port it listens on to
FOLDER/port once it is ready, and counts the answers it gave in
FOLDER/stamped (one line each). Runs until it is killed.
A second argument makes it a rogue server instead:
  not-for-time-stamping  answers with stamps of its own making, signed by a
                         certificate (FOLDER/tsa.pem) whose only extended key
                         usage is emailProtection, as a server on the path to
                         a real one could
  silent                 takes the query, notes it in FOLDER/asked, and never
                         answers
Usage: tsa_server.py FOLDER [not-for-time-stamping | silent]
"""
import datetime
import http.server
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import der  # noqa: E402 (next to this file)

folder = os.path.abspath(sys.argv[1])
mode = sys.argv[2] if len(sys.argv) > 2 else "genuine"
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
usage = "timeStamping" if mode == "genuine" else "emailProtection"
subprocess.run(
    ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "2",
     "-subj", "/CN=Loopback Time Stamps", "-config", config,
     "-addext", f"extendedKeyUsage=critical,{usage}", "-keyout", key, "-out", cert],
    check=True, capture_output=True)


def rogue_reply(query):
    """A granted TimeStampResp for the query, signed by this server's
    certificate, which is not for time stamping (openssl ts refuses it)."""
    from cryptography import x509
    from cryptography.hazmat.primitives import serialization
    fields = der.Node(query).children()
    imprint = fields[1].children()
    name = {v: k for k, v in der.OID_DIGEST.items()}.get(
        ".".join(str(n) for n in _oid(imprint[0].children()[0].content)), "sha256")
    nonce = next((int.from_bytes(f.content, "big") for f in fields[2:] if f.tag == 0x02), None)
    with open(cert, "rb") as source:
        certificate = x509.load_pem_x509_certificate(source.read())
    with open(key, "rb") as source:
        private = serialization.load_pem_private_key(source.read(), None)
    info = der.tst_info(datetime.datetime.now(datetime.timezone.utc), imprint[1].content, name, nonce=nonce)
    token = der.signed_data(der.OID_TST_INFO, info, [certificate], (certificate, private))
    return der.seq(der.seq(der.integer(0)), token)


def _oid(content):
    numbers, value = [content[0] // 40, content[0] % 40], 0
    for byte in content[1:]:
        value = (value << 7) | (byte & 0x7F)
        if not byte & 0x80:
            numbers.append(value)
            value = 0
    return numbers


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):  # noqa: N802 (the name http.server calls)
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if mode == "silent":
            with open(os.path.join(folder, "asked"), "a", encoding="ascii") as log:
                log.write("asked\n")
            time.sleep(3600)
            return
        if mode == "not-for-time-stamping":
            reply = subprocess.CompletedProcess([], 0, rogue_reply(query))
        else:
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
