#!/usr/bin/env python3
"""GETs that change host: how many connections the client uses for them.

Starts two loopback HTTPS servers (127.0.0.1 and 127.0.0.2) with a throwaway CA and runs the
driver against them: 200 GETs alternating between the two hosts, then 200 GETs to the first host,
each redirected (302) to the second. For each run it prints the wall time, the requests and
connections each server received (a connection counts in each run that used it), and whether the
run kept to at most 4 connections.

    bench/hosts/bench.py [path/to/vantora-bench-hosts]   (default: build/bench/vantora-bench-hosts)
"""
import os
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))
import loopback_https  # noqa: E402

ADDRESSES = ("127.0.0.1", "127.0.0.2")
RUNS = ("alternate", "redirect")
GOAL_CONNECTIONS = 4


class Handler(loopback_https.Handler):
    """Counts each request under its run, the path's first segment. A request of the redirect
    run that has not landed yet goes to the other server."""

    def do_GET(self):
        run = self.path.lstrip("/").split("/")[0]
        self.count(run)
        if run == "redirect" and not self.path.endswith("/landed"):
            self.reply(302, headers={"Location": self.server.peer + self.path + "/landed"})
        else:
            self.reply(200, b"ok")


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else str(ROOT / "build/bench/vantora-bench-hosts")
    if not os.access(program, os.X_OK):
        sys.exit(f"no driver at {program}: scripts/build.sh builds it")
    with tempfile.TemporaryDirectory(prefix="vantora-bench-") as temp:
        ca, cert, key = loopback_https.make_certificates(pathlib.Path(temp), ADDRESSES)
        servers = [loopback_https.Server(address, Handler, cert, key) for address in ADDRESSES]
        servers[0].peer, servers[1].peer = servers[1].base, servers[0].base
        for server in servers:
            server.start()
        done = subprocess.run([program, *(server.base for server in servers)], capture_output=True, text=True,
                              env=dict(os.environ, SSL_CERT_FILE=str(ca)))
        for server in servers:
            server.shutdown()
    if done.returncode != 0:
        sys.exit(f"driver failed ({done.returncode}):\n{done.stderr}")
    walls = dict(re.findall(r"^(\w+): \d+ GETs in ([\d.]+) s$", done.stdout, re.MULTILINE))

    print(f"hosts: {', '.join(server.base for server in servers)}; goal: at most {GOAL_CONNECTIONS} connections a run")
    for run in RUNS:
        connections = sum(server.connections[run] for server in servers)
        verdict = "holds" if connections <= GOAL_CONNECTIONS else "missed"
        print(f"{run:>9}: {float(walls[run]):6.2f} s wall, {connections:3d} connections in all, goal {verdict}")
        for server in servers:
            print(f"{'':>11}{server.server_address[0]}: {server.requests[run]:3d} requests over "
                  f"{server.connections[run]:3d} connections")


if __name__ == "__main__":
    main()
