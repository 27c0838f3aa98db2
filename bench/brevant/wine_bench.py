#!/usr/bin/env python3
"""Benchmarks of the autorun program under wine64, each against a peer doing
the same work in the same run and prefix (mingw64 build tree):
  - a whole no-update run (sync manager installed, auto-start off) of the test
    build against a trivial mingw program started the same way from D:\\;
  - CopyDirectory of a generated 50 MB installer folder against wine's own
    "xcopy /e /i" of the same folder.
Reports the mean seconds of each and the ratio.
Usage: bench/brevant/wine_bench.py [--build build/mingw64] [--runs 5]"""
import argparse
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "brevant"))
import wine_test  # noqa: E402  (the prefix and scenario machinery)


def timed(function, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return sum(times) / len(times)


def report(name, ours, peer, peer_name):
    print("%-28s %8.3f s   %-22s %8.3f s   ratio %.2f" % (name, ours, peer_name, peer, ours / peer))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/mingw64")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    tests = os.path.join(build, "tests", "brevant")
    work = os.path.join(build, "bench_wine")
    wine_test.ARGS = argparse.Namespace(
        wine=shutil.which("wine"), wixl=shutil.which("wixl"), prefix=os.path.join(work, "prefix"),
        work=os.path.join(work, "scenarios"), test_exe=os.path.join(tests, "brevant_test.exe"),
        exe=os.path.join(build, "brevant", "brevant.exe"), stub=os.path.join(tests, "brevant_record_stub.exe"),
        mutex_holder=os.path.join(tests, "brevant_mutex_holder.exe"),
        answerer=os.path.join(tests, "brevant_message_box_answerer.exe"))
    wine_test.setup_prefix()
    try:
        scenario = wine_test.Scenario(os.path.join(work, "scenarios", "no_update"))
        scenario.autorun_version(wine_test.REFERENCE)
        scenario.autostart(0)
        scenario.prepare()
        shutil.copy(wine_test.ARGS.stub, os.path.join(scenario.cd, "trivial.exe"))
        scenario.run()  # warm the prefix's processes up

        def program_run():
            for log in wine_test.glob.glob(wine_test.drive_c("*", "QSMAutoRun-*.txt")):
                os.remove(log)
            assert scenario.run().returncode == 0

        report("no-update run", timed(program_run, args.runs),
               timed(lambda: scenario.run(program="trivial.exe"), args.runs), "trivial program")

        source = os.path.join(work, "installer")
        shutil.rmtree(source, ignore_errors=True)
        for folder in range(5):
            os.makedirs(os.path.join(source, "sub%d" % folder))
            for index in range(10):
                with open(os.path.join(source, "sub%d" % folder, "part%d.bin" % index), "wb") as f:
                    f.write(os.urandom(1024 * 1024))
        target = wine_test.drive_c("benchcopy")

        def copy_with(command):
            shutil.rmtree(target, ignore_errors=True)
            result = wine_test.wine(command, cwd=scenario.cd, extra=scenario.env())
            assert result.returncode == 0, result.stdout + result.stderr
            assert os.path.getsize(os.path.join(target, "sub4", "part9.bin")) == 1024 * 1024

        ours = timed(lambda: copy_with(["D:\\brevant_test.exe", "copy-directory", wine_test.win_path(source),
                                        "C:\\benchcopy"]), args.runs)
        peer = timed(lambda: copy_with(["xcopy", "/e", "/i", "/q", wine_test.win_path(source), "C:\\benchcopy"]),
                     args.runs)
        report("CopyDirectory 50 MB", ours, peer, "xcopy /e /i")
        shutil.rmtree(target, ignore_errors=True)
    finally:
        wine_test.stop_prefix()
    return 0


if __name__ == "__main__":
    sys.exit(main())
