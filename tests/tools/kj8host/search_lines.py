"""The grammar of the search object's reply lines, for the transcripts.

A data line is `<id>,D,<letter>,<marker><identifier>,<values>` (marker
"+": a result added), `<id>,D,<letter>,-<identifier>[,-<identifier>...]`
(results withdrawn), `<id>,D(,<letter>,*<identifier>,<rank>)+` (new ranks)
or `<id>,D,T,+[<record>,...]` (POI category records). A status line is
`<id>,S,<status>` optionally followed by one blank and a text ("Done",
"Cancelled", "MapRemoved", "Unknown", an array, a location...).

`parse(line, formats)` answers a dict; `formats` maps a kind letter to its
key list, and the values of an added result are split into exactly as many
fields as its list has keys (a line that does not split so is refused with
ValueError, as is anything else off the grammar)."""

import re

IDENTIFIER = re.compile(r"[0-9A-Z?][0-9A-Za-z_]*")
STATUS = re.compile(r"kErr[A-Za-z]+|OK")


def split_top(text):
    """`text` split at the commas outside quotes and brackets."""
    parts, depth, quoted, escaped, start = [], 0, False, False, 0
    for i, c in enumerate(text):
        if quoted:
            if escaped:
                escaped = False
            elif c == "\\":
                escaped = True
            elif c == '"':
                quoted = False
            continue
        if c == '"':
            quoted = True
        elif c == "[":
            depth += 1
        elif c == "]":
            depth -= 1
            if depth < 0:
                raise ValueError(f"unbalanced ']' in {text!r}")
        elif c == "," and depth == 0:
            parts.append(text[start:i])
            start = i + 1
    if quoted or depth != 0:
        raise ValueError(f"unterminated value in {text!r}")
    parts.append(text[start:])
    return parts


def unquote(value):
    """The text of a quoted value."""
    if len(value) < 2 or value[0] != '"' or value[-1] != '"':
        raise ValueError(f"not a quoted text: {value!r}")
    out, escaped = "", False
    for c in value[1:-1]:
        if escaped:
            out += "\n" if c == "n" else c
            escaped = False
        elif c == "\\":
            escaped = True
        else:
            out += c
    return out


def parse(line, formats=None):
    formats = formats or {}
    number, _, rest = line.partition(",")
    if not number.isdigit():
        raise ValueError(f"no request id: {line!r}")
    kind, _, rest = rest.partition(",")
    if kind == "S":
        status, blank, text = rest.partition(" ")
        if not STATUS.fullmatch(status):
            raise ValueError(f"no status name: {line!r}")
        return {"id": int(number), "kind": "S", "status": status, "text": text if blank else None}
    if kind != "D":
        raise ValueError(f"neither D nor S: {line!r}")
    fields = split_top(rest)
    if len(fields) >= 2 and fields[1].startswith("*"):
        ranks = []
        if len(fields) % 3 != 0:
            raise ValueError(f"rank line off the grammar: {line!r}")
        for i in range(0, len(fields), 3):
            letter, identifier, rank = fields[i:i + 3]
            if not IDENTIFIER.fullmatch(identifier[1:]) or not rank.isdigit() or identifier[1:2] != letter:
                raise ValueError(f"rank entry off the grammar: {line!r}")
            ranks.append((identifier[1:], int(rank)))
        return {"id": int(number), "kind": "D", "marker": "*", "ranks": ranks}
    letter = fields[0]
    if len(letter) != 1 or len(fields) < 2:
        raise ValueError(f"no kind letter: {line!r}")
    marker = fields[1][:1]
    if marker == "-":
        ids = []
        for entry in fields[1:]:
            if entry[:1] != "-" or not IDENTIFIER.fullmatch(entry[1:]) or entry[1] != letter:
                raise ValueError(f"removal off the grammar: {line!r}")
            ids.append(entry[1:])
        return {"id": int(number), "kind": "D", "letter": letter, "marker": "-", "identifiers": ids}
    if marker != "+":
        raise ValueError(f"no marker: {line!r}")
    if letter == "T" and fields[1].startswith("+[") and len(fields) == 2:
        records = split_top(fields[1][2:-1])
        return {"id": int(number), "kind": "D", "letter": "T", "marker": "+",
                "records": [split_top(r[1:-1]) for r in records if r]}
    identifier = fields[1][1:]
    if not IDENTIFIER.fullmatch(identifier) or identifier[0] != letter:
        raise ValueError(f"identifier off the grammar: {line!r}")
    values = fields[2:]
    keys = formats.get(letter, ["primary_name"])
    if letter != "E" and len(values) != len(keys):
        raise ValueError(f"{len(values)} values for {len(keys)} keys: {line!r}")
    return {"id": int(number), "kind": "D", "letter": letter, "marker": "+", "identifier": identifier,
            "values": dict(zip(keys, values)) if letter != "E" else values}
