#!/usr/bin/python3
"""`kj8host --serve --port N`: the engine relayed over one connection on a
port of its own, so that a demo runs while another program holds the
engine's port 42000. Usage: serve_port_test.py KJ8HOST."""

import errno
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_test import Client, check, graphics_up, report, wrapped_in_order  # noqa: E402

KJ8HOST = sys.argv[1]
BANNER = re.compile(r"kj8host: serving on 127\.0\.0\.1:(\d+) \(data in (.*)\); close stdin to stop$")


def hold_engine_port():
    """A listening socket on 127.0.0.1:42000, or None when another program
    holds the port already (the test then runs against that one)."""
    holder = socket.socket()
    # Connections of an earlier server in TIME_WAIT do not count as held.
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        holder.bind(("127.0.0.1", 42000))
    except OSError as error:
        holder.close()
        if error.errno != errno.EADDRINUSE:
            raise
        print("port 42000 is held by another program; the served port is checked against it")
        return None
    holder.listen()
    return holder


def start(port, data):
    env = dict(os.environ, EGL_PLATFORM="surfaceless")
    return subprocess.Popen([KJ8HOST, "--serve", "--port", str(port), "--output", data], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)


def served_on_a_picked_port(data):
    host = start(0, data)
    banner = BANNER.match(host.stdout.readline().decode().rstrip("\n"))
    if banner is None:
        host.kill()
        host.wait()
        check("kj8host --serve --port 0 serves", host.stderr.read().decode().strip(), "")
        return
    port = int(banner.group(1))
    check("banner data folder", banner.group(2), data)
    check("a port other than the engine's", port != 42000 and port != 0, True)
    one = Client(port)
    check("unknown path", one.ask("1,Nothing.Op"), "1,S,kErrUnknownOID")
    check("versions", one.ask("5,Environment.GetFilesVersions x"), '5,S,kErrNone {all_files: ["3.4","3.4"]}')
    # Two requests in one write are two requests.
    one.send("2,Nothing.Op", "3,Op")
    check("one write", [one.line(), one.line()], ["2,S,kErrUnknownOID", "3,S,kErrUnknownOperation"])
    # A request that comes in two pieces is one request.
    one.sock.sendall(b"6,Environment.GetFiles")
    time.sleep(0.05)
    one.sock.sendall(b"Versions x\n")
    check("split request", one.line(), '6,S,kErrNone {all_files: ["3.4","3.4"]}')
    # Graphics come up on the frame thread, which hands the requests on.
    graphics_up(one)
    check("create map", one.ask("31,CreateMap Map,[0,0,256,256]"), "31,S,kErrNone")
    wrapped_in_order(one)
    check("destroy map", one.ask("40,DestroyMap Map"), "40,S,kErrNone")
    # A line over the length cap ends the connection.
    try:
        one.sock.sendall(b"41,A" + b"x" * (1 << 20) + b"\n")
        while True:
            one.line()
    except (EOFError, ConnectionResetError, BrokenPipeError):
        pass
    except socket.timeout:
        check("a line over the cap closes the connection", "still open", "closed")
    one.sock.close()
    host.stdin.close()
    check("exit", host.wait(timeout=60), 0)
    check("last line", host.stdout.read().decode(), "kj8host: stopped\n")


def refused_on_a_held_port(data):
    taken = socket.socket()
    taken.bind(("127.0.0.1", 0))
    taken.listen()
    port = taken.getsockname()[1]
    host = start(port, data)
    out, err = host.communicate(timeout=60)
    taken.close()
    check("held port: exit", host.returncode, 1)
    check("held port: output", out.decode(), "")
    check("held port: message", err.decode(), f"kj8host: cannot listen on 127.0.0.1:{port}: Address already in use\n")


def main():
    holder = hold_engine_port()
    data = tempfile.mkdtemp(prefix="kj8host_serve_port_")
    try:
        served_on_a_picked_port(data)
        refused_on_a_held_port(data)
    finally:
        if holder is not None:
            holder.close()
    return report("kj8host --serve --port")


if __name__ == "__main__":
    sys.exit(main())
