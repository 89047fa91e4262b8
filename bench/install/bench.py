#!/usr/bin/env python3
"""First installation and a second run with everything present, from a local HTTPS mirror.

Serves a version with 4,000 asset objects and 40 libraries (shapes taken from the real 26.1.2
record) and a mod pack of 50 mods, runs `vantora-launcher --selftest` twice in a fresh data folder,
and prints wall time, peak memory and the number of requests and of connections the mirror
accepted for both runs.

    bench/install/bench.py [path/to/vantora-launcher]   (default: build/launcher/vantora-launcher)
"""
import hashlib
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))
import loopback_https  # noqa: E402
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


class Handler(loopback_https.Handler):
    def do_GET(self):
        self.count()
        body = self.server.files.get(self.path.split("?")[0])
        if body is None:
            self.reply(404, b"not found")
        else:
            self.reply(200, body)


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
        ca, cert, key = loopback_https.make_certificates(folder)
        mirror = loopback_https.Server("127.0.0.1", Handler, cert, key)
        base = mirror.base
        mirror.files = build_mirror(base)
        mirror.start()
        endpoints = folder / "endpoints.json"
        endpoints.write_text(json.dumps({key: base for key in ENDPOINT_KEYS}))
        env = dict(os.environ, VANTORA_ENDPOINTS=str(endpoints), SSL_CERT_FILE=str(ca),
                   XDG_DATA_HOME=str(folder / "data"), HOME=str(folder / "home"))

        figures = []
        for name in ("first run", "second run"):
            requests_before, connections_before = mirror.requests.total(), mirror.connections.total()
            wall, peak, out = run(program, env, folder)
            figures.append((name, wall, peak, mirror.requests.total() - requests_before,
                            mirror.connections.total() - connections_before, out.splitlines()[-2]))
        mirror.shutdown()

    print(f"mirror: {ASSETS} asset objects, {LIBRARIES} libraries + 8 Fabric libraries, {MODS} mods")
    for name, wall, peak, requests, connections, summary in figures:
        plural = "" if connections == 1 else "s"
        print(f"{name:>10}: {wall:7.2f} s wall, peak memory {peak / 1024:6.1f} MiB, "
              f"{requests:5d} requests over {connections:3d} connection{plural}  [{summary}]")


if __name__ == "__main__":
    main()
