#!/usr/bin/python3
"""`kj8host --serve` end to end: python clients on 127.0.0.1:42000 check the
engine's replies byte for byte. Usage: serve_test.py KJ8HOST."""

import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

KJ8HOST = sys.argv[1]
FAILURES = []
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import search_lines  # noqa: E402


def check(what, got, want):
    if got != want:
        FAILURES.append(f"{what}: got {got!r}, want {want!r}")


def report(what):
    """Prints every failure and the verdict line ctest looks for; the exit
    status."""
    for failure in FAILURES:
        print("FAILED:", failure)
    print(f"{'FAILED' if FAILURES else 'passed'}: {what}")
    return 1 if FAILURES else 0


def port_taken_note(port):
    """"" when nothing listens on `port`; else who does (the server's port is
    fixed, so a start that cannot bind it names the process that holds it)."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            # sl local rem st tx:rx tr:when retrnsmt uid timeout inode; 0A: LISTEN
            if len(fields) >= 10 and fields[3] == "0A" and int(fields[1].rsplit(":", 1)[1], 16) == port:
                inodes.add(fields[9])
    if not inodes:
        return ""
    holders = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            links = [os.readlink(f"/proc/{pid}/fd/{fd}") for fd in os.listdir(f"/proc/{pid}/fd")]
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        if any(link[8:-1] in inodes for link in links if link.startswith("socket:[")):
            holders.append(f"another process, pid {pid} ({name})")
    return f"port {port} is taken: " + ("; ".join(holders) or "a process this one cannot see") + "."


class Client:
    def __init__(self, port=42000):
        deadline = time.time() + 30
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.1)
        self.pending = b""

    def send(self, *lines):
        """Sends the lines in one write, so the server reads them together."""
        self.sock.sendall(b"".join(line.encode() + b"\n" for line in lines))

    def line(self):
        while b"\n" not in self.pending:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("connection closed")
            self.pending += chunk
        line, _, self.pending = self.pending.partition(b"\n")
        return line.decode(errors="replace")

    def ask(self, line):
        self.send(line)
        return self.line()


def graphics_up(client):
    """Waits for the frame loop: graphics are initialised on the GL thread."""
    deadline = time.time() + 30
    while True:
        reply = client.ask("10,GetTextureFormat")
        if reply != "10,S,kErrInvalidContext" or time.time() > deadline:
            break
        time.sleep(0.1)
    check("texture format", reply, "10,S,kErrNone pvrtc8888")


def wrapped_in_order(client):
    """The map view "Map" answers its wrapped operations with the next frame,
    in the order sent (36 is never answered)."""
    client.send("34,Map.SmokeLayer.SetSmokeColor #FF000080")
    client.send("35,Map.SmokeLayer.Set {visible:yes}")
    client.send("36,Map.SetLocatorWidth 3")
    client.send("37,Map.SetDpi 0")
    check("in order", [client.line(), client.line(), client.line()],
          ["34,S,kErrNone", "35,S,kErrNone", "37,S,kErrUnderflow"])


def connect_all(count):
    """`count` clients the engine has accepted: each one's own request is
    answered (the slots of clients closed before may take a moment to free)."""
    clients = []
    deadline = time.time() + 30
    while len(clients) < count:
        client = Client()
        try:
            client.send("1,Nothing.Op")
            while client.line() != "1,S,kErrUnknownOID":
                pass
            clients.append(client)
        except (EOFError, OSError):
            client.sock.close()
            if time.time() > deadline:
                raise
            time.sleep(0.1)
    return clients


def sixteen_clients():
    """16 clients send 100 requests each at once: every client gets all 1,600
    replies, its own in the order sent; a 17th connection is shut."""
    per_client = 100
    clients = connect_all(16)
    extra = socket.create_connection(("127.0.0.1", 42000), timeout=30)
    try:
        shut = extra.recv(1) == b""
    except OSError:
        shut = True
    check("17th client shut", shut, True)
    extra.close()
    expected = '{all_files: ["3.4","3.4"]}'

    def talk(index):
        first = 1000 * (index + 1)
        batch = "".join(f"{first + i},Environment.GetFilesVersions\n" for i in range(per_client))
        clients[index].sock.sendall(batch.encode())

    threads = [threading.Thread(target=talk, args=(i,)) for i in range(len(clients))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    wanted = {1000 * (c + 1) + i for c in range(len(clients)) for i in range(per_client)}
    for index, client in enumerate(clients):
        seen = []
        while len(seen) < len(wanted):
            number, _, rest = client.line().partition(",")
            if number.isdigit() and int(number) in wanted:
                seen.append(int(number))
                check(f"client {index} reply {number}", rest, "S,kErrNone " + expected)
        check(f"client {index} got every reply once", sorted(seen), sorted(wanted))
        own = [n for n in seen if n // 1000 == index + 1]
        check(f"client {index} own replies in order", own, sorted(own))
    for client in clients:
        client.sock.close()
    print(f"{len(clients)} clients x {per_client} requests: {len(wanted)} replies checked on each")


def andorra(roadmapgen, pbf, data):
    """A road map made from the Andorra extract, registered, queried and
    removed over TCP."""
    product = os.path.join(data, "andorra.kj8")
    made = subprocess.run([roadmapgen, "--country", "AND", pbf, product], stdout=subprocess.DEVNULL)
    check("roadmapgen andorra", made.returncode, 0)
    client = connect_all(1)[0]
    check("add andorra", client.ask(f'50,ProductRegistry.AddProducts [["andorra","{product}"]]'),
          "50,S,kErrNone [kErrNone]")
    check("add andorra again", client.ask(f'51,ProductRegistry.AddProducts [["andorra","{product}"]]'),
          "51,S,kErrNone [kErrAlreadyExists]")
    check("versions with andorra", client.ask("54,Environment.GetFilesVersions"),
          '54,S,kErrNone {all_files: ["3.4","3.4"]}')
    check("remove andorra", client.ask('52,ProductRegistry.RemoveProducts ["andorra","nope"]'),
          "52,S,kErrNone  [kErrNone,kErrNotFound]")
    check("add andorra anew", client.ask(f'53,ProductRegistry.AddProducts [["andorra","{product}"]]'),
          "53,S,kErrNone [kErrNone]")
    andorra_route(client, product)
    andorra_search(client, product)
    client.sock.close()
    random_sequences(product)
    print(f"andorra road map: {os.path.getsize(product)} bytes, added and removed over TCP")


def next_of(client, number, backlog):
    """The next line of request `number`; lines of other requests read on
    the way wait in `backlog` (a list) for their own turn."""
    for i, line in enumerate(backlog):
        if line.startswith(f"{number},"):
            return backlog.pop(i)
    while True:
        line = client.line()
        if line.startswith(f"{number},"):
            return line
        backlog.append(line)


def lines_until_status(client, number, backlog):
    """Every line of request `number` up to and including its status line."""
    got = []
    while not got or not got[-1].startswith(f"{number},S,"):
        got.append(next_of(client, number, backlog))
    return got


def field(text, key):
    """The value of `key` in a reply dictionary, up to ',' or '}' outside
    quotes."""
    at = text.find(key + ":")
    if at < 0:
        return None
    out, quoted = "", False
    for c in text[at + len(key) + 1:]:
        if c == '"':
            quoted = not quoted
        if not quoted and c in ",}":
            break
        out += c
    return out


def andorra_route(client, product):
    """A route across Andorra calculated over TCP: rising progress, then the
    totals and the name that `kj8host --route` prints for the same points;
    its roadbook lists the same instructions."""
    start, end = (42.5075, 1.5218), (42.5440, 1.5140)
    for line, want in [
            ("60,Routing.CreateItinerary it1", "60,S,kErrNone"),
            (f"61,Routing.it1.CreateWaypoint wp1,[C,{start[1]},{start[0]}]", "61,S,kErrNone"),
            (f"62,Routing.it1.CreateWaypoint wp2,[C,{end[1]},{end[0]}]", "62,S,kErrNone"),
            ("63,Routing.CreateProfile car", "63,S,kErrNone"),
            ("64,Routing.it1.CreateRoute r1", "64,S,kErrNone"),
            ("65,Routing.it1.r1.CreateRoadbook rb", "65,S,kErrNone")]:
        check(line, client.ask(line), want)
    backlog = []
    client.send("66,Routing.it1.r1.rb.Start")
    client.send("67,Routing.it1.r1.Calculate {from:wp1,to:wp2,profile:Routing.car}")
    lines = lines_until_status(client, 67, backlog)
    last = 0
    for line in lines[:-1]:
        percent = int(line.rsplit(":", 1)[1].rstrip("}"))
        check("progress rises", percent > last, True)
        last = percent
    final = lines[-1]
    check("route answer", final.startswith("67,S,kErrNone {total_distance:"), True)
    check("route alternatives", field(final, "num_alternatives"), "1")
    host = subprocess.run([KJ8HOST, "--route", product, str(start[0]), str(start[1]), str(end[0]), str(end[1]),
                           "--instructions"], stdout=subprocess.PIPE, text=True)
    check("kj8host --route", host.returncode, 0)
    out = host.stdout.splitlines()
    totals = [line[len("totals: "):] for line in out if line.startswith("totals: ")]
    check("totals as kj8host --route", [f"{field(final, 'total_distance')},{field(final, 'total_time')}"], totals)
    name_at = next((i for i, line in enumerate(out) if line.startswith("restriction repairs:")), len(out)) + 1
    instructions = [line.split("\t") for line in out[name_at + 1:] if "\t" in line]
    check("route name as kj8host --route", field(final, "route_name"), f'"{out[name_at]}"' if name_at < len(out) else None)
    # The roadbook: the count, then one line per instruction.
    book = [next_of(client, 66, backlog)[len("66,D,"):] for _ in range(1 + len(instructions))]
    check("roadbook count", book[0], str(len(instructions)))
    for entry, row in zip(book[1:], instructions):
        # The host prints the distance to 0.1 m; the identifier holds it in cm.
        at = int(field(entry, "route_instruction_id")[1:]) / 100.0
        check(f"roadbook id {entry} at {row[0]}", abs(at - float(row[0])) <= 0.06, True)
        check("roadbook name", field(entry, "route_instruction"), f'"{row[1]}"')
        check("roadbook street", field(entry, "destination_street_name"), f'"{row[2]}"')
    check("stop roadbook", client.ask("68,Routing.it1.r1.rb.Stop"), "68,S,kErrNone")
    client.send("69,Routing.it1.r1.Calculate {from:wp1,to:wp2}")
    check("no profile", lines_until_status(client, 69, backlog), ["69,S,kErrRoutingMissingProfile"])
    check("profile in use", client.ask("70,Routing.car.Destroy"), "70,S,kErrObjectInUse")
    # A clear sent right behind a calculation races it: the search may end
    # before the clear is read, and then the calculation answers with its
    # route. The pair goes out in one write, so the server reads the clear
    # as soon as it has started the search; either answer is still right,
    # so the pair is sent again until one calculation is cancelled, and a
    # route that ends must be the one above.
    cancelled = False
    for attempt in range(20):
        calculate, clear = (71, 72) if attempt == 0 else (7100 + 2 * attempt, 7101 + 2 * attempt)
        client.send(f"{calculate},Routing.it1.r1.Calculate {{from:wp1,to:wp2,profile:Routing.car}}",
                    f"{clear},Routing.it1.r1.Clear")
        check("clear while calculating", lines_until_status(client, clear, backlog)[-1], f"{clear},S,kErrNone")
        answer = lines_until_status(client, calculate, backlog)[-1]
        if answer == f"{calculate},S,kErrRoutingCancelled":
            cancelled = True
            break
        check("calculation that beat the clear", answer, f"{calculate}," + final.split(",", 1)[1])
    check("a calculation cancelled by a clear", cancelled, True)
    check("destroy itinerary", client.ask("73,Routing.it1.Destroy"), "73,S,kErrNone")
    print(f"andorra route: {field(final, 'total_distance')} m, {len(instructions)} instructions over TCP")


def parsed(lines, formats):
    """Every line parsed by the search grammar; a line off it is a failure."""
    out = []
    for line in lines:
        try:
            out.append(search_lines.parse(line, formats))
        except ValueError as error:
            FAILURES.append(f"off the grammar: {error}")
    return out


def window_transcript(what, lines, formats, window, names):
    """A search's lines: every added street is one of `names`, no more than
    `window` results are live at once (a full window withdraws before the
    newcomer), removals name live results, and one Done ends it. Answers the
    live identifiers with their names."""
    live = {}
    entries = parsed(lines, formats)
    for entry in entries[:-1]:
        if entry["kind"] != "D":
            FAILURES.append(f"{what}: status before the end: {entry}")
        elif entry["marker"] == "+":
            name = search_lines.unquote(entry["values"]["primary_name"])
            check(f"{what}: {name} is an OSM street of the prefix", name in names, True)
            check(f"{what}: window has room for {name}", len(live) < window, True)
            live[entry["identifier"]] = name
        elif entry["marker"] == "-":
            for identifier in entry["identifiers"]:
                check(f"{what}: withdrawn {identifier} was live", identifier in live, True)
                live.pop(identifier, None)
    check(f"{what}: ends with Done", entries[-1:] and (entries[-1]["status"], entries[-1]["text"]),
          ("kErrNone", "Done"))
    return live


def host_search(product, text):
    """`kj8host --search` of the same product: street name -> (lon, lat)."""
    host = subprocess.run([KJ8HOST, "--search", product, text], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True)
    check(f"kj8host --search {text}", host.returncode, 0)
    streets = {}
    for line in host.stdout.splitlines():
        parts = [part.strip() for part in line.split("|")]
        if len(parts) == 5 and parts[0] == "R":
            lon, lat = parts[3].split()
            streets.setdefault(parts[1], (float(lon), float(lat)))
    return streets


def andorra_search(client, product):
    """The search object over TCP on the Andorra road map: output formats,
    a prefix search with its window, an update, more results, lists,
    reverse geocoding, geocoding and the refusals, each line by the search
    grammar."""
    backlog = []
    for line, want in [
            ("80,Search.SetOutputFormat {}", "80,S,kErrNone"),
            ("81,Search.SetOutputFormat {R}", "81,S,kErrNone"),
            ("82,Search.SetOutputFormat {Rx:[primary_name]}", "82,S,kErrNone"),
            ("83,Search.SetOutputFormat {Street:[primary_name]}", "83,S,kErrNone"),
            ("84,Search.SetOutputFormat {R:[]}", "84,S,kErrEmpty"),
            ("85,Search.SetOutputFormat {R:[primary_name,nonsense]}", "85,S,kErrArgument"),
            ("86,Search.SetOutputFormat {T:[primary_name]}", "86,S,kErrArgument"),
            ("87,Search.SetOutputFormat {U:[rank]}", "87,S,kErrArgument"),
            ("88,Search.SetOutputFormat {E:[rank]}", "88,S,kErrArgument"),
            ("89,Search.SetOutputFormat {Z:[postal_code,primary_name]}", "89,S,kErrNone"),
            ("90,Search.SetOutputFormat {R:[rank],R:[primary_name]}", "90,S,kErrNone"),
            ("92,Search.Update \"x\"", "92,S,kErrSearchNotStarted"),
            ("93,Search.Stop", "93,S,kErrSearchNotRunning"),
            ("94,Search.ListStates 5,R1I2", "94,S,kErrArgument"),
            ("95,Search.SetLocale \"xx\"", "95,S,kErrArgument"),
            ("96,Search.SetAddressFormatLanguageCodeQuery \"usesystemlanguage\"", "96,S,kErrArgument"),
            ("97,Search.UseSystemLanguageCodeForPoiName true", "97,S,kErrEmpty"),
            ("98,Search.UpdatePosition [L,R3I99]", "98,S,kErrNone"),
            ("99,Search.GetPoiCategoryResources 32,SPECIFIC_MAP,ALL,T5", "99,S,kErrArgument"),
            ('100,Search.PickIdAround [C,1.53,42.5],{record_type:"R"},"a",', "100,S,kErrEmpty"),
            ('101,Search.Geocoding {x:"1"}', "101,S,kErrArgument"),
            ("4026531850,Search.GetCountryFlag C276,1,2", "4026531850,S,kErrNotFound")]:
        check(line, client.ask(line), want)
    # Unanswered requests: the follow-up's reply comes first.
    client.send("102,Search.SetOutputFormat {L:[primary_name]")
    client.send('103,Search.More "R"')
    client.send("104,Search.GetPoiDetails R1I2,32")
    check("unanswered search requests", client.ask("105,Nothing.Op"), "105,S,kErrUnknownOID")

    formats = {"R": ["primary_name", "rank", "road_type"]}
    check("street format", client.ask("106,Search.SetOutputFormat {R:[primary_name,rank,road_type]}"),
          "106,S,kErrNone")
    check("centre", client.ask("107,Search.UpdatePosition [C,1.5218,42.5075]"), "107,S,kErrNone")
    streets = host_search(product, "Avinguda")
    client.send('108,Search.Start "Avinguda",{record_type:[["R",5]]}')
    live = window_transcript("start", lines_until_status(client, 108, backlog), formats, 5, streets)
    check("start fills its window", len(live), 5)
    client.send('109,Search.Update "Avinguda M"')
    update = lines_until_status(client, 109, backlog)
    for entry in parsed(update[:-1], formats):
        if entry["marker"] == "-":
            for identifier in entry["identifiers"]:
                live.pop(identifier, None)
        elif entry["marker"] == "+":
            live[entry["identifier"]] = search_lines.unquote(entry["values"]["primary_name"])
    check("update ends with Done", update[-1], "109,S,kErrNone Done")
    longer = host_search(product, "Avinguda M")
    check("update keeps what the longer prefix finds", sorted(n for n in live.values() if n not in longer), [])
    check("update finds Meritxell", "Avinguda Meritxell" in live.values(), True)

    # More: the window of exactly the mask grows.
    client.send('110,Search.Start "Avinguda",{record_type:[["RL",2]]}')
    window_transcript("start RL", lines_until_status(client, 110, backlog), formats, 2, streets)
    check("more R", client.ask('111,Search.More "R",2'), "111,S,kErrNotFound")
    client.send('112,Search.More "LR",2')
    more = lines_until_status(client, 112, backlog)
    check("more LR adds", [e["marker"] for e in parsed(more[:-1], formats)], ["+", "+"])
    check("more LR ends", more[-1], "112,S,kErrNone Done")

    # Lists, reverse geocoding and geocoding.
    client.send("113,Search.ListCountries 5")
    countries = lines_until_status(client, 113, backlog)
    check("country list", [e.get("letter") for e in parsed(countries[:-1], formats)], ["C"])
    check("country list ends", countries[-1], "113,S,kErrNone Done")
    lon, lat = streets["Avinguda Meritxell"]
    reverse = client.ask(f'114,Search.ReverseGeocoding [C,{lon},{lat}],{{record_type:"RC"}}')
    entry = parsed([reverse], formats)[0]
    check("reverse geocoding status", (entry["status"], entry["text"][:1]), ("kErrNone", "["))
    elements = [search_lines.split_top(e[1:-1]) for e in search_lines.split_top(entry["text"][1:-1])]
    check("reverse geocoding street", [e[2] for e in elements if e[0] == "R"], ['"Avinguda Meritxell"'])
    check("reverse geocoding: no Done", client.ask("115,Nothing.Op"), "115,S,kErrUnknownOID")
    point = client.ask('116,Search.Geocoding {street_name:"Avinguda Meritxell",country_name:"AND"}')
    check("geocoding form", point.startswith("116,S,kErrNone [C,") and point.endswith("]"), True)
    if point.startswith("116,S,kErrNone [C,"):
        glon, glat = (float(v) for v in point[len("116,S,kErrNone [C,"):-1].split(","))
        check("geocoded on the street", abs(glon - lon) <= 1e-5 and abs(glat - lat) <= 1e-5, True)

    # Lookups: Get by the lookup format, picking by the reverse-geocoding one.
    meritxell = next((i for i, n in live.items() if n == "Avinguda Meritxell"), None)
    check("lookup format", client.ask("120,Search.GetSetOutputFormat {R:[primary_name,point]}"), "120,S,kErrNone")
    client.send(f"121,Search.Get [{meritxell}]")
    got = lines_until_status(client, 121, backlog)
    entries = parsed(got, {"R": ["primary_name", "point"]})
    check("get: one line then Done", [(e["kind"], e.get("identifier"), e.get("text")) for e in entries],
          [("D", meritxell, None), ("S", None, "Done")])
    if entries and entries[0]["kind"] == "D":
        check("get name", entries[0]["values"]["primary_name"], '"Avinguda Meritxell"')
    check("get of an absent map", client.ask("122,Search.Get [R9I1]"), "122,S,kErrNotFound")
    picked = client.ask(f'123,Search.PickIdAround [C,{lon},{lat}],{{record_type:"R"}},"",20')
    check("pick", picked, f'123,S,kErrNone [[R,{meritxell},"Avinguda Meritxell"]]')
    check("pick: no Done", client.ask("124,Nothing.Op"), "124,S,kErrUnknownOID")

    # A stop during a search: one final line each.
    client.send('117,Search.StartFullSearch "Avinguda",{record_type:[["R",50]]}')
    client.send("118,Search.Stop")
    stopped = lines_until_status(client, 117, backlog)
    check("stopped search ends once", stopped[-1] in ("117,S,kErrNone Cancelled", "117,S,kErrNone Done"), True)
    # A search that ended before the stop arrived leaves nothing to stop (on
    # a loaded machine the engine can finish first); one it cancelled must
    # have taken the stop.
    answers = ["118,S,kErrNone"] if stopped[-1].endswith("Cancelled") else ["118,S,kErrNone", "118,S,kErrSearchNotRunning"]
    stop_answer = lines_until_status(client, 118, backlog)
    check("stop answered", stop_answer,
          stop_answer if len(stop_answer) == 1 and stop_answer[0] in answers else answers[:1])
    check("nothing after the ends", client.ask("119,Nothing.Op"), "119,S,kErrUnknownOID")
    check("no stray lines", [line for line in backlog if line.startswith(("117,", "118,"))], [])
    print(f"andorra search: {len(streets)} streets of the prefix, {len(live)} live after the update")


def random_sequences(product, total=1000, seed=54):
    """Three clients send `total` random search requests (Start, Update,
    More, Stop) and product additions and removals at once: every request
    ends with exactly one status line, and no line of a request comes after
    its end (each client reads every line; the first one's are checked)."""
    import random
    rng = random.Random(seed)
    clients = connect_all(3)
    prefixes = ["Avinguda", "Carrer", "Av", "Ca", "Plaça", "Avinguda M", "C"]
    requests = []
    for i in range(total):
        number = 20000 + i
        kind = rng.choice(["start", "start", "update", "more", "stop", "add", "remove"])
        if kind == "start":
            line = f'{number},Search.Start "{rng.choice(prefixes)}",{{record_type:[["R",{rng.randint(1, 6)}]]}}'
        elif kind == "update":
            line = f'{number},Search.Update "{rng.choice(prefixes)}"'
        elif kind == "more":
            line = f'{number},Search.More "R",{rng.randint(1, 3)}'
        elif kind == "stop":
            line = f"{number},Search.Stop"
        elif kind == "add":
            line = f'{number},ProductRegistry.AddProducts [["andorra","{product}"]]'
        else:
            line = f'{number},ProductRegistry.RemoveProducts ["andorra"]'
        requests.append((rng.randrange(3), number, line))
    stop_draining = threading.Event()

    def drain(client):
        client.sock.settimeout(0.5)
        while not stop_draining.is_set():
            try:
                if not client.sock.recv(65536):
                    return
            except socket.timeout:
                pass
            except OSError:
                return

    drainers = [threading.Thread(target=drain, args=(c,)) for c in clients[1:]]
    for thread in drainers:
        thread.start()

    def talk(index):
        for owner, _, line in requests:
            if owner == index:
                clients[index].sock.sendall(line.encode() + b"\n")

    talkers = [threading.Thread(target=talk, args=(i,)) for i in range(3)]
    for thread in talkers:
        thread.start()
    wanted = {number for _, number, _ in requests}
    ended, late, ends = set(), [], {}
    deadline = time.time() + 120
    reader = clients[0]
    reader.sock.settimeout(5)
    while len(ended) < len(wanted) and time.time() < deadline:
        try:
            line = reader.line()
        except socket.timeout:
            continue  # a slow moment of a loaded machine: the deadline decides
        except EOFError:
            break
        number, _, rest = line.partition(",")
        if not number.isdigit() or int(number) not in wanted:
            continue
        number = int(number)
        if number in ended:
            late.append(line)
        if rest.startswith("S,"):
            ends[number] = ends.get(number, 0) + 1
            ended.add(number)
    # A moment more: a line of an ended request that comes late shows here.
    reader.sock.settimeout(1)
    try:
        while True:
            line = reader.line()
            number, _, _ = line.partition(",")
            if number.isdigit() and int(number) in ended:
                late.append(line)
    except (socket.timeout, EOFError):
        pass
    for thread in talkers:
        thread.join()
    stop_draining.set()
    for thread in drainers:
        thread.join()
    check("random sequences: every request ended", sorted(wanted - ended)[:10], [])
    check("random sequences: nothing after an end", late[:10], [])
    check("random sequences: one end each", sorted(n for n, c in ends.items() if c != 1)[:10], [])
    # The product is back for whatever follows.
    clients[0].sock.settimeout(30)
    backlog = []
    clients[0].send(f'{30000},ProductRegistry.AddProducts [["andorra","{product}"]]')
    lines_until_status(clients[0], 30000, backlog)
    for client in clients:
        client.sock.close()
    print(f"random sequences: {len(wanted)} requests from three clients, {len(ended)} ended once")


def main():
    data = tempfile.mkdtemp(prefix="kj8host_serve_")
    env = dict(os.environ, EGL_PLATFORM="surfaceless")
    host = subprocess.Popen([KJ8HOST, "--serve", "--output", data], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, env=env)
    banner = host.stdout.readline().decode()
    if not banner.startswith("kj8host: serving on 127.0.0.1:42000"):
        # Clients would reach whoever else holds the port; nothing to test.
        print(f"FAILED: kj8host --serve does not serve ({banner.strip()!r}) {port_taken_note(42000)}")
        host.kill()
        host.wait()
        return 1
    one = Client()
    # Unknown paths and operations.
    check("unknown path", one.ask("1,Nothing.Op"), "1,S,kErrUnknownOID")
    check("unknown op", one.ask("2,Search.Nothing"), "2,S,kErrUnknownOperation")
    check("root op", one.ask("3,Op"), "3,S,kErrUnknownOperation")
    check("32-bit number", one.ask("4026531841,Nope.Op"), "4026531841,S,kErrUnknownOID")
    check("versions", one.ask("5,Environment.GetFilesVersions x"), '5,S,kErrNone {all_files: ["3.4","3.4"]}')
    dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
    liberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"
    check("fonts", one.ask(f'6,Environment.LoadFonts ["{dejavu}","{data}/missing.ttf","{liberation}"]'),
          "6,S,kErrNone [kErrNone,kErrFontInvalid,kErrNone]")
    check("two fonts", one.ask(f'7,Environment.LoadFonts ["{dejavu}","{liberation}"]'), "7,S,kErrEmpty")
    check("no products", one.ask("8,ProductRegistry.AddProducts []"), "8,S,kErrNone []")
    check("removal", one.ask('9,ProductRegistry.RemoveProducts ["andorra","nope"]'),
          "9,S,kErrNone  [kErrNotFound,kErrNotFound]")
    graphics_up(one)
    # A map view while graphics are live: the root answers at once, the
    # map's wrapped operations with the next frame, in the order sent.
    check("create map", one.ask("31,CreateMap Map,[0,0,256,256]"), "31,S,kErrNone")
    check("map attributes", one.ask("32,Map.Get [autozoom,perspective3d,buildings3d,compass,style]"),
          "32,S,kErrNone,[yes,yes,yes,no,automatic]")
    check("map bounds", one.ask("33,Map.Get [bounds]"), "33,S,kErrNone,[[0.0000000,0.0000000,256.00000,256.00000]]")
    wrapped_in_order(one)
    check("zoom curve", one.ask("38,Map.Zoom 0.5,Linear,1"), "38,S,kErrNotSupported")
    check("position", one.ask("39,Map.GetWorldPosition").startswith("39,S,kErrNone [C,"), True)
    check("destroy map", one.ask("40,DestroyMap Map"), "40,S,kErrNone")
    check("map gone", one.ask("41,Map.Get [style]"), "41,S,kErrUnknownOID")
    # Seven common operations are accepted and never answered: the next
    # request's reply comes first.
    for op in ["StartQueueing", "ExecQueue", "CancelQueueing", "BindAttribute", "UnbindAttribute",
               "RegisterListener", "UnregisterListener"]:
        one.send(f"11,Search.{op}")
    check("unanswered", one.ask("12,Nothing.Op"), "12,S,kErrUnknownOID")
    # A debug connection sees client 1's requests.
    two = Client()
    check("debug", two.ask("268435461,SetAsDebugConnection"), "5,S,OK")
    # Replies go to every client.
    check("debug reply to all", one.line(), "5,S,OK")
    one.send("13,Search.Get [x]")
    check("reply", one.line(), "13,S,kErrNotSupported")
    lines = [two.line(), two.line()]
    check("echo", "D,13,Search,Get,[x]" in lines, True)
    two.sock.close()
    # A line over the length cap is dropped with its connection.
    big = Client()
    big.sock.sendall(b"14,A" + b"x" * (1 << 20) + b"\n")
    # Hostile lines, then one to be answered.
    one.sock.sendall(b"15,Sea\x00rch.Get [\xff\xfe]\n")
    one.sock.sendall(b"16," + b"a." * 100000 + b"b.Get [x]\n")
    one.sock.sendall(b"17,Search.Set {" + b"a:1," * 100000 + b"}\n")
    one.sock.sendall(b"18,Search.Get " + b"[" * 100000 + b"\n")
    one.sock.sendall(b'19,Environment.LoadFonts ["never closed\n')
    one.send("20,Environment.GetFilesVersions")
    reply = one.line()
    while not reply.startswith("20,"):
        reply = one.line()
    check("after hostile lines", reply, '20,S,kErrNone {all_files: ["3.4","3.4"]}')
    one.sock.close()
    big.sock.close()
    if len(sys.argv) > 3:
        andorra(sys.argv[2], sys.argv[3], data)
    sixteen_clients()
    host.stdin.close()
    code = host.wait(timeout=60)
    check("exit", code, 0)
    return report("kj8host --serve transcript")


if __name__ == "__main__":
    sys.exit(main())
