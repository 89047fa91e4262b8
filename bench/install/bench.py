#!/usr/bin/env python3
"""First installation and a second run with everything present, from a local HTTPS mirror.

Serves a version with 4,000 asset objects and 40 libraries (shapes taken from the real 26.1.2
record) and a mod pack of 50 mods, runs `vantora-launcher --selftest` twice in a fresh data folder,
and prints wall time, peak memory and the number of requests and of connections the mirror
accepted for both runs.

    bench/install/bench.py [path/to/vantora-launcher]   (default: build/launcher/vantora-launcher)
"""
import hashlib
import http.server
import json
import os
import pathlib
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
REAL = ROOT / "launcher/tests/provision/real-metadata"
ASSETS, LIBRARIES, MODS = 4000, 40, 50
ENDPOINT_KEYS = ["web", "mojang_meta", "mojang_resources", "fabric_meta", "fabric_maven", "adoptium",
                 "microsoft_login", "xbox_user_auth", "xsts", "minecraft_services"]


def payload(seed: str, size: int) -> bytes:
    block = hashlib.sha256(seed.encode()).digest()
    return (block * (size // len(block) + 1))[:size]


def build_mirror(base: str) -> dict:
    """Every served path mapped to its bytes."""
    files = {}

    def serve(path: str, body: bytes) -> str:
        files[path] = body
        return base + path

    record = json.loads((REAL / "26.1.2.json").read_text())
    libraries = [lib for lib in record["libraries"]
                 if not lib.get("rules") or lib["rules"][0].get("os", {}).get("name") == "linux"][:LIBRARIES]
    for lib in libraries:
        artifact = lib["downloads"]["artifact"]
        artifact["url"] = serve("/libraries/" + artifact["path"], payload(artifact["path"], 64 * 1024))
    record["libraries"] = libraries
    record["downloads"]["client"]["url"] = serve("/client.jar", payload("client", 8 * 1024 * 1024))

    objects = {}
    for i in range(ASSETS):
        body = payload(f"asset {i}", 2048 + (i * 37) % 8192)
        digest = hashlib.sha1(body).hexdigest()
        objects[f"minecraft/generated/{i:05}.ogg"] = {"hash": digest, "size": len(body)}
        serve(f"/{digest[:2]}/{digest}", body)
    record["assetIndex"]["url"] = serve("/indexes/30.json", json.dumps({"objects": objects}).encode())

    manifest = json.loads((REAL / "version_manifest_v2.json").read_text())
    for version in manifest["versions"]:
        version["url"] = base + "/versions/" + version["id"] + ".json"
    serve("/versions/26.1.2.json", json.dumps(record).encode())
    serve("/mc/game/version_manifest_v2.json", json.dumps(manifest).encode())

    profile = json.loads((REAL / "fabric-loader-0.16.10-1.21.4.profile.json").read_text())
    for lib in profile["libraries"]:
        group, artifact, version = lib["name"].split(":")[:3]
        path = f"{group.replace('.', '/')}/{artifact}/{version}/{artifact}-{version}.jar"
        lib["url"] = base + "/maven/"
        serve("/maven/" + path, payload(path, 128 * 1024))
    serve("/v2/versions/loader/26.1.2/0.19.3/profile/json", json.dumps(profile).encode())

    mods = []
    for i in range(MODS):
        body = payload(f"mod {i}", 256 * 1024)
        url = serve(f"/pack/mod-{i:02}.jar", body)
        mods.append({"path": f"mods/mod-{i:02}.jar", "sha1": hashlib.sha1(body).hexdigest(), "url": url,
                     "size": len(body)})
    serve("/mods/vantora-pack.json", json.dumps({"name": "Bench", "version": "1", "mods": mods}).encode())
    return files


def make_certificates(folder: pathlib.Path) -> tuple:
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)
    ca_key, ca, key, csr, cert = (folder / n for n in ("ca.key", "ca.pem", "server.key", "server.csr", "server.pem"))
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca, "-days", "1",
            "-subj", "/CN=bench mirror CA")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    ext = folder / "ext.cnf"
    ext.write_text("subjectAltName=IP:127.0.0.1\n")
    openssl("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
            "-days", "1", "-extfile", ext)
    return ca, cert, key


class Mirror(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, cert, key):
        super().__init__(("127.0.0.1", 0), Handler)
        self.files, self.requests, self.connections, self.lock = {}, 0, 0, threading.Lock()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.socket = context.wrap_socket(self.socket, server_side=True)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        # One handler per accepted connection, serving every request sent on it.
        with self.server.lock:
            self.server.connections += 1
        # Headers and body go out in two writes; without this each reply waits on a delayed ACK.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        super().setup()

    def do_GET(self):
        with self.server.lock:
            self.server.requests += 1
        body = self.server.files.get(self.path.split("?")[0])
        self.send_response(200 if body is not None else 404)
        body = body if body is not None else b"not found"
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def run(program: str, env: dict, folder: pathlib.Path) -> tuple:
    """Wall time, peak resident memory in KiB and standard output of one self-test run."""
    out_path, err_path = folder / "stdout.txt", folder / "stderr.txt"
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        start = time.monotonic()
        child = subprocess.Popen([program, "--selftest"], env=env, stdout=out, stderr=err)
        _, wait_status, usage = os.wait4(child.pid, 0)
        wall = time.monotonic() - start
    status = os.waitstatus_to_exitcode(wait_status)
    if status != 0:
        sys.exit(f"self-test failed ({status}):\n{err_path.read_text()}")
    return wall, usage.ru_maxrss, out_path.read_text()


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else str(ROOT / "build/launcher/vantora-launcher")
    with tempfile.TemporaryDirectory(prefix="vantora-bench-") as temp:
        folder = pathlib.Path(temp)
        ca, cert, key = make_certificates(folder)
        mirror = Mirror(cert, key)
        base = f"https://127.0.0.1:{mirror.server_address[1]}"
        mirror.files = build_mirror(base)
        threading.Thread(target=mirror.serve_forever, daemon=True).start()
        endpoints = folder / "endpoints.json"
        endpoints.write_text(json.dumps({key: base for key in ENDPOINT_KEYS}))
        env = dict(os.environ, VANTORA_ENDPOINTS=str(endpoints), SSL_CERT_FILE=str(ca),
                   XDG_DATA_HOME=str(folder / "data"), HOME=str(folder / "home"))

        figures = []
        for name in ("first run", "second run"):
            requests_before, connections_before = mirror.requests, mirror.connections
            wall, peak, out = run(program, env, folder)
            figures.append((name, wall, peak, mirror.requests - requests_before,
                            mirror.connections - connections_before, out.splitlines()[-2]))
        mirror.shutdown()

    print(f"mirror: {ASSETS} asset objects, {LIBRARIES} libraries + 8 Fabric libraries, {MODS} mods")
    for name, wall, peak, requests, connections, summary in figures:
        plural = "" if connections == 1 else "s"
        print(f"{name:>10}: {wall:7.2f} s wall, peak memory {peak / 1024:6.1f} MiB, "
              f"{requests:5d} requests over {connections:3d} connection{plural}  [{summary}]")


if __name__ == "__main__":
    main()
