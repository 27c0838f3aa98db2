#!/usr/bin/env python3
"""A synchronisation server that accepts every change.

Reads a request JSON from standard input and writes the answer to standard
output: every creation gets a server id ("srv-<RID>") and its parent's id
(the PSID sent, else the new id of a parent created in the same request),
modifications and moves are accepted, deletions acknowledged. The answer's
sync_time is the request's plus one.
"""
import json
import sys

request = json.load(sys.stdin)
new_sids = {}
for op in request["operations"]:
    if op["operation"] == "create":
        new_sids[op["RID"]] = "srv-%d" % op["RID"]

answer = []
for op in request["operations"]:
    name = op["operation"]
    if name == "create":
        psid = op["PSID"] or new_sids.get(op["PRID"], "")
        answer.append({"operation": "accept_create", "RID": op["RID"], "SID": new_sids[op["RID"]],
                       "PSID": psid, "timestamp": op["timestamp"]})
    elif name == "modify":
        answer.append({"operation": "accept_modify", "SID": op["SID"], "timestamp": op["timestamp"]})
    elif name == "move":
        answer.append({"operation": "accept_move", "SID": op["SID"], "PSID": op["PSID"],
                       "timestamp": op["timestamp"]})
    elif name == "delete":
        answer.append({"operation": "accept_delete", "SID": op["SID"]})

# The response grammar wants "sync_time" before "operations" and no blank
# after the comma between them.
sys.stdout.write('{"sync_time":%d,"operations":%s}' % (request["sync_time"] + 1,
                                                       json.dumps(answer, separators=(",", ":"))))
