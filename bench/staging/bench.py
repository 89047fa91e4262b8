#!/usr/bin/env python3
"""A play whose Java works, with a stopped install's leftover many folders deep in the staging.

For each depth (10,000 and 100,000 folders) builds the leftover in a fresh data folder, runs the
driver (the Java step of a play, which clears the staging folders) and prints its wall time, its
peak resident memory, how it ended and whether the leftover went. The driver's address space is
capped at 4 GiB, so that a removal whose memory runs away ends in the driver, not on the machine.

    bench/staging/bench.py [path/to/vantora-bench-staging]   (default: build/bench/vantora-bench-staging)
"""
import os
import pathlib
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
DEPTHS = (10_000, 100_000)
ADDRESS_SPACE = 4 << 30
STAGING = pathlib.Path("VantoraLauncher/runtime/.unpacking")
LEFTOVER = STAGING / "install-bench0/archive"
FOLDER = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW


def build_chain(top: pathlib.Path, depth: int):
    """`depth` folders named "d", each in the one before, below `top`, with a file at the bottom.
    Each is made relative to the one above it: no path could name the deepest ones."""
    top.mkdir(parents=True)
    fd = os.open(top, FOLDER)
    try:
        for _ in range(depth):
            os.mkdir("d", dir_fd=fd)
            below = os.open("d", FOLDER, dir_fd=fd)
            os.close(fd)
            fd = below
        with open(os.open("modules", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd), "wb") as out:
            out.write(b"cut short")
    finally:
        os.close(fd)


def remove_chain(top: pathlib.Path):
    """What the driver left of the chain: down to its end, then back up by "..", needing neither
    a path nor a recursion as deep as the chain (shutil.rmtree needs both)."""
    if not top.exists():
        return
    fd = os.open(top, FOLDER)
    depth = 0
    while True:
        try:
            below = os.open("d", FOLDER, dir_fd=fd)
        except FileNotFoundError:
            break
        os.close(fd)
        fd, depth = below, depth + 1
    for name in os.listdir(fd):
        os.unlink(name, dir_fd=fd)
    for _ in range(depth):
        above = os.open("..", FOLDER, dir_fd=fd)
        os.close(fd)
        fd = above
        os.rmdir("d", dir_fd=fd)
    os.close(fd)


def cap_memory():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))


def run(program: str, java: str, env: dict, folder: pathlib.Path) -> tuple:
    """Wall time, peak resident memory in KiB, how it ended, and its output."""
    out_path, err_path = folder / "stdout.txt", folder / "stderr.txt"
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        start = time.monotonic()
        child = subprocess.Popen([program, java], env=env, stdout=out, stderr=err, preexec_fn=cap_memory)
        _, wait_status, usage = os.wait4(child.pid, 0)
        wall = time.monotonic() - start
    status = os.waitstatus_to_exitcode(wait_status)
    ending = f"status {status}" if status >= 0 else f"killed by {signal.Signals(-status).name}"
    output = (out_path.read_text() + err_path.read_text()).strip().splitlines()
    return wall, usage.ru_maxrss, ending, output[-1] if output else ""


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else str(ROOT / "build/bench/vantora-bench-staging")
    if not os.access(program, os.X_OK):
        sys.exit(f"no driver at {program}: scripts/build.sh builds it")
    java = shutil.which("true")
    soft, _ = resource.getrlimit(resource.RLIMIT_NOFILE)
    print(f"leftover: {LEFTOVER}/d/d/…/modules; open descriptors: soft limit {soft}; "
          f"address space capped at {ADDRESS_SPACE >> 30} GiB")
    for depth in DEPTHS:
        with tempfile.TemporaryDirectory(prefix="vantora-bench-") as temp:
            folder = pathlib.Path(temp)
            data = folder / "data"
            build_chain(data / LEFTOVER, depth)
            env = dict(os.environ, XDG_DATA_HOME=str(data), HOME=str(folder / "home"))
            wall, peak, ending, said = run(program, java, env, folder)
            cleared = not os.path.lexists(data / STAGING)
            remove_chain(data / LEFTOVER)
        print(f"{depth:>7} folders deep: {wall:7.2f} s wall, peak memory {peak / 1024:7.1f} MiB, {ending}, "
              f"leftover {'cleared' if cleared else 'still there'}  [{said}]")


if __name__ == "__main__":
    main()
