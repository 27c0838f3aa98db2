#!/usr/bin/env python3
"""A scripted client of `kj8host --serve` on the Andorra road map.

It serves on a port the system picks (named in the server's first line),
so another program on the engine's port 42000 does not get in the way. It
calculates a route from Andorra la Vella to Encamp (progress lines, then
the totals), lists its roadbook, then lets a navigation monitor follow the
route and demonstrate the drive at four times the speed while an observer
reports the guidance, and ends the stream.

Usage: guidance_demo.py KJ8HOST MAP DATA_DIR [SECONDS]
"""
import os
import re
import socket
import subprocess
import sys
import time

FROM = (1.5218, 42.5075)  # Andorra la Vella (lon, lat)
TO = (1.5803, 42.5347)    # Encamp


class Client:
    def __init__(self, port):
        self.sock = None
        self.pending = b""
        self.lines = []
        for _ in range(100):
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=1)
                break
            except OSError:
                time.sleep(0.1)
        if self.sock is None:
            sys.exit("guidance_demo: no engine on 127.0.0.1:%d" % port)

    def send(self, line):
        print("  -> " + line)
        self.sock.sendall((line + "\n").encode())

    def read(self, seconds):
        """Collects the lines that come within `seconds`."""
        end = time.time() + seconds
        got = []
        while time.time() < end:
            self.sock.settimeout(max(0.01, end - time.time()))
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                break
            if not data:
                break
            self.pending += data
            while b"\n" in self.pending:
                line, self.pending = self.pending.split(b"\n", 1)
                got.append(line.decode(errors="replace"))
        self.lines += got
        return got

    def until_status(self, number, seconds=60):
        """Lines until the status line of request `number` (included)."""
        prefix = "%d,S," % number
        got = []
        end = time.time() + seconds
        while time.time() < end:
            for line in self.read(0.2):
                got.append(line)
                if line.startswith(prefix):
                    return got
        return got

    def ask(self, number, request, seconds=10):
        self.send("%d,%s" % (number, request))
        lines = [l for l in self.until_status(number, seconds) if l.startswith("%d," % number)]
        for line in lines:
            print("  <- " + line)
        return lines


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    host, map_path, data_dir = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 20.0
    os.makedirs(data_dir, exist_ok=True)
    errors = os.path.join(data_dir, "kj8host.stderr")
    with open(errors, "w") as err:
        server = subprocess.Popen([host, "--serve", "--port", "0", "--output", data_dir], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=err, text=True)
    banner = server.stdout.readline().rstrip()
    serving = re.match(r"kj8host: serving on 127\.0\.0\.1:(\d+) ", banner)
    if serving is None:
        server.stdin.close()
        server.wait(timeout=30)
        with open(errors) as err:
            sys.stderr.write(err.read())
        sys.exit("guidance_demo: kj8host --serve did not start")
    print(banner)
    ok = True
    try:
        c = Client(int(serving.group(1)))
        print("Map data (c) OpenStreetMap contributors, ODbL")
        c.ask(1, 'ProductRegistry.AddProducts [["andorra","%s"]]' % map_path)
        c.ask(10, "Routing.CreateItinerary it1")
        c.ask(11, "Routing.it1.CreateWaypoint wp1,[C,%.5f,%.5f]" % FROM)
        c.ask(12, "Routing.it1.CreateWaypoint wp2,[C,%.5f,%.5f]" % TO)
        c.ask(13, "Routing.CreateProfile car")
        c.ask(14, "Routing.it1.CreateRoute r1")
        print("the route, with its progress:")
        lines = c.ask(20, "Routing.it1.r1.Calculate {from:wp1,to:wp2,profile:Routing.car}", 60)
        ok = ok and any(l.startswith("20,S,kErrNone") for l in lines)
        print("its roadbook (a count, then one line per instruction):")
        c.ask(21, "Routing.it1.r1.CreateRoadbook rb")
        c.send("22,Routing.it1.r1.rb.Start")
        for line in c.read(3):
            if line.startswith("22,"):
                print("  <- " + line)
        print("a navigation monitor follows it; an observer reports two instructions ahead:")
        c.ask(30, "Navigation.CreateNavigationMonitor m1")
        c.ask(31, "Navigation.m1.CreateObserver o1 {instruction_visibility_count:2}")
        c.ask(32, "Navigation.m1.FollowRoute Routing.it1.r1")
        c.send("40,Navigation.m1.o1.Start")
        for line in c.read(1):
            if line.startswith("40,"):
                print("  <- " + line)
        print("the drive demonstrated at 4x for %.0f seconds (observer lines under 40):" % seconds)
        c.ask(33, "Navigation.m1.DemonstrateRoute {speed_multiplier:4}")
        for line in c.read(seconds):
            if line.startswith("40,"):
                print("  <- " + line)
        c.ask(34, "Navigation.m1.StopRouteDemonstration")
        c.send("41,Navigation.m1.o1.Stop")
        stop = [l for l in c.until_status(41) if l.startswith("40,S") or l.startswith("41,")]
        for line in stop:
            print("  <- " + line)
        ok = ok and "40,S,kErrNone" in " ".join(l for l in c.lines if l.startswith("40,S"))
        ok = ok and any(l.startswith("41,S,kErrNone") for l in stop)
        observed = [l for l in c.lines if l.startswith("40,D,") and "route_instruction_id" in l]
        ok = ok and len(observed) > 0
    finally:
        server.stdin.close()
        server.wait(timeout=30)
    print("guidance demo: %s" % ("ok" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
