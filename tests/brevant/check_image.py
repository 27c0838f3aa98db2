#!/usr/bin/env python3
"""Checks a built brevant.exe without running it: the image kind for its
architecture (PE32 for i686, PE32+ for x86_64), the GUI subsystem, the
Unicode GUI entry, the manifest that asks for administrator rights, and the
neutral string table with the user texts 102 to 108."""
import argparse
import os
import re
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--arch", required=True)
    parser.add_argument("image")
    args = parser.parse_args()
    failures = []

    headers = subprocess.run([args.objdump, "-p", args.image], check=True, capture_output=True, text=True).stdout
    magic = {"i686": "010b\t(PE32)", "x86_64": "020b\t(PE32+)"}[args.arch]
    if not re.search(r"^Magic\s+" + re.escape(magic), headers, re.M):
        failures.append("image is not " + magic)
    if not re.search(r"^Subsystem\s+00000002\s+\(Windows GUI\)", headers, re.M):
        failures.append("subsystem is not Windows GUI")

    symbols = subprocess.run([args.objdump, "-t", args.image], check=True, capture_output=True, text=True).stdout
    if not re.search(r"\s_?wWinMain(@\d+)?$", symbols, re.M) or re.search(r"\s_?WinMain(@\d+)?$", symbols, re.M):
        failures.append("entry is not the Unicode wWinMain")

    windres = os.path.join(os.path.dirname(args.objdump), os.path.basename(args.objdump).replace("objdump", "windres"))
    resources = subprocess.run([windres, "-i", args.image, "-O", "rc"], check=True, capture_output=True,
                               text=True).stdout
    if "requireAdministrator" not in resources or "RT_MANIFEST" not in resources:
        failures.append("no manifest asking for administrator rights")
    table = re.search(r"LANGUAGE 0, 0\s+STRINGTABLE\s+BEGIN(.*?)END", resources, re.S)
    texts = dict(re.findall(r"^\s*(\d+), \"(.*)\"$", table.group(1), re.M)) if table else {}
    ids = sorted(int(i) for i in texts)
    if ids != list(range(102, 109)):
        failures.append("neutral string table ids are %s, not 102-108" % ids)
    elif texts["104"] != "USB driver installation" or texts["106"] != texts["104"] or "version 11" not in texts["108"]:
        failures.append("user texts differ: %s" % texts)

    for failure in failures:
        print("FAIL:", failure)
    print("%s: %s" % (args.image, "ok" if not failures else "%d failures" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
