#!/usr/bin/env python3
"""The autorun program under wine64.

One scratch WINEPREFIX serves a whole test run: `--setup-prefix` makes it
(wineboot, a virtual X display so windows and message boxes exist, the stub
programs, a stub as the prefix's http and https handler) and keeps its
wineserver up; `--stop-prefix` ends both. Every other invocation runs one
group of scenarios (a unittest class name) against that prefix.

A scenario seeds the registry with `reg add` (one cmd.exe batch), builds a
fake CD-ROM (config.ini, QJZDrivers with the installer and setup stubs)
mapped as D:, runs the program from D:\\ and then checks the log lines in
order, the records of the stubs and of the test build's recording seams, and
the message boxes. The test build (brevant_test.exe) has the recording seams;
the deliverable (brevant.exe) runs with the real ones, its message boxes
answered by brevant_message_box_answerer.exe.
"""
import argparse
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
# How long a scenario waits for a program it started to show up. The
# scenarios run beside CPU-heavy tests on few cores, where wine starts a
# program slowly; a wait ends as soon as what it waits for is there, so a
# generous limit costs only a failing run.
WAIT_SECONDS = 120

REFERENCE = "4.2.0.5"
PACKAGE_30 = "{6D6664A9-3342-4948-9B7E-034EFE366F0F}"
PACKAGE_40 = "{4CEEE5D0-F905-4688-B9F9-ECC710507796}"
IPT_1 = "{08208143-777D-4A06-BB54-71BF0AD1BB70}"
IPT_2 = "{6965F2F4-1CD2-4F42-A8EF-9EF433F9AA72}"
UNINSTALL = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
UNINSTALL_32 = "HKLM\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
OSTREL = "SOFTWARE\\QJZ\\QJZ Ostrel"
AUTORUN = "HKLM\\SOFTWARE\\QJZ\\QSMAutoRun"
INSTALL_FOLDER = "C:\\Program Files\\QJZ Ostrel"
PHONE_PATH = "\\\\?\\usbstor#cdrom&ven_qjz&prod_android_phone&rev_0100#7&2a1b&0#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}"
CONFIG = ("TIP_DownloadUrl=http://example.invalid/qsm/\nTIP_FileUrl=http://example.invalid/f\n"
          "TIP_FileName=QJZSyncManager.exe\nTIP_RegistryKey=QJZ\nTIP_DriverVersion=%s\n"
          "TIP_QSMAutoRunVersion=1.0\n" % REFERENCE)


# --- the prefix ---------------------------------------------------------------

def wine_env(extra=None):
    env = dict(os.environ)
    env.update({"WINEPREFIX": ARGS.prefix, "WINEDEBUG": "-all,err+all", "WINEDLLOVERRIDES": "mscoree,mshtml="})
    display_file = os.path.join(ARGS.prefix, "display")
    if os.path.exists(display_file):
        with open(display_file) as f:
            env["DISPLAY"] = f.read().strip()
    else:
        env.pop("DISPLAY", None)
    env.update(extra or {})
    return env


class WineFailure(AssertionError):
    """A wine run that failed or overran its time; says all it left."""

    def __init__(self, result, what=None):
        super().__init__(describe(result, what))
        self.result = result


def describe(result, what=None):
    """A wine run's command, exit code, standard error and output, for the
    message of whatever failed: wine's own start-up failures show only there."""
    status = what or "exit code %s" % result.returncode
    return "%s: %s\n--- stderr ---\n%s\n--- stdout ---\n%s\n--- end ---" % (
        " ".join(result.args), status, result.stderr.rstrip(), result.stdout.rstrip())


def wine(args, cwd=None, extra=None, timeout=120, check=False):
    """Runs a wine program; its output goes through files, not pipes, because
    wine's helper processes (wineserver, services, the desktop) inherit the
    descriptors and outlive the program. A run that overruns `timeout` is a
    WineFailure, as is one that fails when `check` is set."""
    command = [ARGS.wine] + list(args)
    with tempfile.TemporaryFile(mode="w+", errors="replace") as out, \
            tempfile.TemporaryFile(mode="w+", errors="replace") as err:
        overran = None
        try:
            returncode = subprocess.run(command, cwd=cwd, env=wine_env(extra), stdout=out, stderr=err,
                                        stdin=subprocess.DEVNULL, timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            returncode, overran = None, "still running after %d s (killed)" % timeout
        out.seek(0)
        err.seek(0)
        completed = subprocess.CompletedProcess(command, returncode, out.read(), err.read())
    if overran or (check and completed.returncode != 0):
        raise WineFailure(completed, overran)
    return completed


def wineserver(flag):
    server = os.path.join(os.path.dirname(os.path.realpath(ARGS.wine)), "wineserver")
    if not os.path.exists(server):
        server = "wineserver"
    # A file, not a pipe: the server started by -p keeps the descriptor.
    with tempfile.TemporaryFile(mode="w+", errors="replace") as out:
        returncode = subprocess.run([server, flag], env=wine_env(), stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.STDOUT, check=False).returncode
        out.seek(0)
        if returncode != 0 and flag != "-k":  # -k fails when no server runs
            print("wineserver %s: exit code %d\n%s" % (flag, returncode, out.read()), file=sys.stderr)


def win_path(unix_path):
    """The prefix's Z: drive is the Unix root."""
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


def drive_c(*parts):
    return os.path.join(ARGS.prefix, "drive_c", *parts)


def find_ci(folder, name):
    """The entry of `folder` named `name` in any case (wine's file names)."""
    if not os.path.isdir(folder):
        return None
    for entry in os.listdir(folder):
        if entry.lower() == name.lower():
            return os.path.join(folder, entry)
    return None


def setup_prefix():
    stop_prefix()
    shutil.rmtree(ARGS.prefix, ignore_errors=True)
    os.makedirs(ARGS.prefix)
    # A virtual display of our own: the host window and message boxes need one.
    # It writes its display number to the pipe at every server generation, so
    # it keeps the pipe's read end too: the pipe never loses its reader.
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0", "800x600x24",
                             "-nolisten", "tcp"],
                            pass_fds=(write_end, read_end), stdout=subprocess.DEVNULL,
                            stderr=open(os.path.join(ARGS.prefix, "xvfb.log"), "w"),
                            start_new_session=True)
    os.close(write_end)
    number = os.read(read_end, 32).decode().strip()
    os.close(read_end)
    if not number:
        raise RuntimeError("Xvfb gave no display number:\n" + read_text(os.path.join(ARGS.prefix, "xvfb.log")))
    with open(os.path.join(ARGS.prefix, "xvfb.pid"), "w") as f:
        f.write(str(xvfb.pid))
    with open(os.path.join(ARGS.prefix, "display"), "w") as f:
        f.write(":" + number)
    wineserver("-p")
    wine(["wineboot", "-i"], timeout=300, check=True)
    stubs = drive_c("stubs")
    os.makedirs(stubs)
    shutil.copy(ARGS.stub, os.path.join(stubs, "url_opener.exe"))
    # "%%1" in a batch file is the handler's "%1".
    opener = '\\"C:\\stubs\\url_opener.exe\\" \\"%%1\\"'
    batch = []
    for scheme in ("http", "https"):
        batch.append('reg add "HKCR\\%s\\shell\\open\\command" /ve /d "%s" /f' % (scheme, opener))
    run_batch(batch)
    return 0


def stop_prefix():
    if os.path.isdir(ARGS.prefix):
        wineserver("-k")
        pid_file = os.path.join(ARGS.prefix, "xvfb.pid")
        if os.path.exists(pid_file):
            with open(pid_file) as f:
                pid = int(f.read())
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            os.remove(pid_file)
            os.remove(os.path.join(ARGS.prefix, "display"))
    return 0


def run_batch(lines):
    """Runs commands in one cmd.exe: deletes may fail (nothing to delete),
    anything else must succeed."""
    path = drive_c("seed.bat")
    with open(path, "w", newline="\r\n") as f:
        f.write("@echo off\n")
        for line in lines:
            may_fail = line.startswith(("reg delete", "taskkill"))
            # (wine's cmd runs "a >nul || b" as if a had failed: test the level instead)
            f.write(line + (" >nul 2>nul\n" if may_fail else " >nul\nif errorlevel 1 exit /b 1\n"))
        f.write("exit /b 0\n")
    wine(["cmd", "/c", "C:\\seed.bat"], check=True)


class Background:
    """A wine program left running while a scenario goes on. Its output goes
    to files in `folder`, read back once it has ended."""

    def __init__(self, args, folder, name, extra=None):
        self.out = os.path.join(folder, name + ".stdout")
        self.err = os.path.join(folder, name + ".stderr")
        with open(self.out, "w") as out, open(self.err, "w") as err:
            self.process = subprocess.Popen([ARGS.wine] + list(args), env=wine_env(extra), stdout=out, stderr=err,
                                            stdin=subprocess.DEVNULL)

    def stdout(self):
        return read_text(self.out)

    def wait(self, timeout=30, check=True):
        """Waits for the program's end; one that overruns `timeout` is killed,
        one that fails when `check` is set is a WineFailure."""
        overran = None
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            overran = "still running after %d s (killed)" % timeout
        result = subprocess.CompletedProcess(self.process.args, self.process.returncode, read_text(self.out),
                                             read_text(self.err))
        if overran or (check and result.returncode != 0):
            raise WineFailure(result, overran)
        return result


# --- one scenario ----------------------------------------------------------------

class Scenario:
    """The state of the PC before a run and the run itself."""

    def __init__(self, work):
        self.work = work
        self.cd = os.path.join(work, "cd")
        self.record = os.path.join(work, "record.txt")
        self.stop_file = os.path.join(work, "stop")
        self.config = CONFIG
        self.registry = []        # reg add command tails
        self.installed = True     # the sync manager's executable and install path
        self.player = "12.0.7601.17514"
        self.disk_paths = []
        self.installer_version = REFERENCE
        self.copy_folder_before = None

    def autostart(self, value):
        self.registry.append('"HKCU\\%s" /v AutoStart /t REG_DWORD /d %d' % (OSTREL, value))

    def autorun_version(self, version):
        self.registry.append('"%s" /v DriverVersion /d %s' % (AUTORUN, version))

    def package(self, code, version=None, view=UNINSTALL):
        if version is None:
            self.registry.append('"%s%s" /ve /d ""' % (view, code))
        else:
            self.registry.append('"%s%s" /v DisplayVersion /d %s' % (view, code, version))

    def prepare(self):
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(os.path.join(self.cd, "QJZDrivers"))
        with open(os.path.join(self.cd, "config.ini"), "w") as f:
            f.write(self.config)
        for name in ("QJZDriverInstaller.exe", "QSMSetup_Global.exe"):
            shutil.copy(ARGS.stub, os.path.join(self.cd, "QJZDrivers", name))
        with open(os.path.join(self.cd, "QJZDrivers", "driver.inf"), "w") as f:
            f.write("; driver package of the test CD\n")
        shutil.copy(ARGS.test_exe, os.path.join(self.cd, "brevant_test.exe"))
        shutil.copy(ARGS.exe, os.path.join(self.cd, "brevant.exe"))
        d_drive = os.path.join(ARGS.prefix, "dosdevices", "d:")
        if os.path.lexists(d_drive):
            os.remove(d_drive)
        os.symlink(self.cd, d_drive)
        for log in glob.glob(drive_c("*", "QSMAutoRun-*.txt")):
            os.remove(log)
        temp = find_ci(drive_c(), "temp")
        copy = find_ci(temp, "QJZDriver") if temp else None
        if copy:
            shutil.rmtree(copy)
        if self.copy_folder_before:
            os.makedirs(os.path.join(drive_c("Temp"), "QJZDriver"), exist_ok=True)
            with open(os.path.join(drive_c("Temp"), "QJZDriver", self.copy_folder_before), "w") as f:
                f.write("planted\n")
        folder = drive_c("Program Files", "QJZ Ostrel")
        shutil.rmtree(folder, ignore_errors=True)
        # A sync manager stub left over from an earlier scenario would count as running.
        batch = ["taskkill /f /im QJZSyncManager.exe",
                 'reg delete "HKLM\\SOFTWARE\\QJZ" /f', 'reg delete "HKCU\\SOFTWARE\\QJZ" /f']
        for code in (PACKAGE_30, PACKAGE_40, IPT_1, IPT_2):
            batch += ['reg delete "%s%s" /f' % (UNINSTALL, code), 'reg delete "%s%s" /f' % (UNINSTALL_32, code)]
        if self.installed:
            os.makedirs(folder)
            shutil.copy(ARGS.stub, os.path.join(folder, "QJZSyncManager.exe"))
            batch.append('reg add "HKLM\\%s" /v InstallPath /d "%s" /f' % (OSTREL, INSTALL_FOLDER))
        batch += ["reg add %s /f" % line for line in self.registry]
        run_batch(batch)

    def env(self):
        return {"BREVANT_RECORD": win_path(self.record), "BREVANT_STOP": win_path(self.stop_file),
                "BREVANT_DISK_PATHS": "|".join(self.disk_paths), "BREVANT_PLAYER": self.player,
                "BREVANT_INSTALL_VERSION": self.installer_version}

    def start_sync_manager(self):
        """Starts the sync manager stub and waits until it runs."""
        process = Background([INSTALL_FOLDER + "\\QJZSyncManager.exe"], self.work, "sync_manager", self.env())
        self.wait_for_record(lambda records: any("QJZSyncManager.exe" in r for r in records))
        return process

    def run(self, program="brevant_test.exe", args=(), answer_boxes=False):
        answerer = None
        if answer_boxes:
            answerer = Background([ARGS.answerer, win_path(self.record), win_path(self.stop_file)], self.work,
                                  "answerer")
        result = wine(["D:\\" + program] + list(args), cwd=self.cd, extra=self.env(), timeout=180)
        if answerer:
            open(self.stop_file, "w").close()
            answerer.wait()
        return result

    def records(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record, encoding="utf-8") as f:
            return f.read().splitlines()

    def wait_for_record(self, condition, timeout=None):
        timeout = WAIT_SECONDS if timeout is None else timeout
        deadline = time.time() + timeout
        while time.time() < deadline:
            if condition(self.records()):
                return True
            time.sleep(0.05)
        return False

    def log(self):
        logs = glob.glob(drive_c("*", "QSMAutoRun-*.txt"))
        if not logs:
            return None
        with open(logs[0], encoding="latin-1") as f:
            return f.read().splitlines()

    def finish(self):
        """Ends stubs that stay running (the sync manager)."""
        if not os.path.isdir(self.work):
            return
        open(self.stop_file, "w").close()
        time.sleep(0.2)


def read_text(path):
    with open(path) as f:
        return f.read()


def runs(records, name):
    return [r for r in records if r.startswith("run ") and r.split(" dir=")[0].lower().endswith(name.lower())]


class WineCase(unittest.TestCase):
    def scenario(self, name):
        scenario = Scenario(os.path.join(ARGS.work, self.__class__.__name__, name))
        self.addCleanup(scenario.finish)
        return scenario

    def assertInOrder(self, lines, expected):
        """Each expected line (a trailing "*" matches any rest) appears after the previous one."""
        position = 0
        for want in expected:
            for index in range(position, len(lines)):
                line = lines[index]
                if (want.endswith("*") and line.startswith(want[:-1])) or line == want:
                    position = index + 1
                    break
            else:
                self.fail("log line %r not found after line %d in:\n%s" % (want, position, "\n".join(lines)))

    def assertSucceeded(self, result):
        self.assertEqual(result.returncode, 0, describe(result))

    def run_scenario(self, scenario, **kwargs):
        scenario.prepare()
        result = scenario.run(**kwargs)
        self.assertSucceeded(result)
        return result


NO_UPDATE = [
    "[CheckQSMOldQjzDriver300026] QSM OLD QJZ driver 3.0 is not installed.",
    "[CheckQSMOldQjzDriver400001] QSM OLD QJZ driver 4.0 is needed to be upgraded.",
    "[CheckNewQJZDrivers] Check Driver Version = " + REFERENCE,
    "[CheckNewQJZDrivers] QSMAutorun driver is not needed to be upgraded.",
    "The QSMAutorun USB driver is already existed",
]
START = ["Start time: *", "Main", "CD ROM count=0.", "readConfig ok", "InitInstance"]
END = ["QJZ Sync Manager autorun,finished", "End time: *"]


class FlowTest(WineCase):
    def test_no_update_with_sync_manager_installed(self):
        cases = [
            (1, ["AutoStart is enabled 1"], True),
            (0, ["AutoStart is disabled 0"], False),
            (2, ["AutoStart is a incorrect value 2"], True),
            (None, ["AutoStart key is not exist."], True),
        ]
        for value, lines, launched in cases:
            with self.subTest(autostart=value):
                scenario = self.scenario("autostart_%s" % value)
                scenario.autorun_version(REFERENCE)
                if value is not None:
                    scenario.autostart(value)
                self.run_scenario(scenario)
                scenario.wait_for_record(lambda r: not launched or runs(r, "QJZSyncManager.exe"))
                launch = ["file exist, run up QJZ Sync Manager process"] if launched else []
                log = scenario.log()
                self.assertInOrder(log, START + NO_UPDATE + ["QSM already installed"] + lines + launch +
                                   ["WMP version = 12.0.7601.17514"] + END)
                self.assertEqual(len(runs(scenario.records(), "QJZSyncManager.exe")), 1 if launched else 0)
                self.assertNotIn("file exist, run up QJZ Sync Manager process", log if not launched else [])
                self.assertFalse([r for r in scenario.records() if r.startswith("msgbox")])
                scenario.finish()

    def test_not_installed_runs_setup(self):
        scenario = self.scenario("not_installed")
        scenario.installed = False
        scenario.autorun_version(REFERENCE)
        self.run_scenario(scenario)
        scenario.wait_for_record(lambda r: runs(r, "QSMSetup_Global.exe"))
        self.assertInOrder(scenario.log(), START + NO_UPDATE + ["QSM not installed, launch Downloader.",
                                                                "WMP version = *"] + END)
        setup = runs(scenario.records(), "QSMSetup_Global.exe")
        self.assertEqual(len(setup), 1)
        self.assertIn("run D:\\QJZDrivers\\QSMSetup_Global.exe dir=D:\\ args=", setup[0])

    def test_update_decisions(self):
        """Which registry states lead to an update, and what the update does."""
        # (name, scenario set-up, expected log lines in order, lines that must not appear)
        def package_30(s):
            s.autorun_version(REFERENCE)
            s.package(PACKAGE_30, "3.0.0.26")

        def package_40_current(s):
            s.autorun_version(REFERENCE)
            s.package(PACKAGE_40, REFERENCE, view=UNINSTALL_32)

        cases = [
            ("package_30", package_30, [
                "[CheckQSMOldQjzDriver300026] QSM OLD QJZ driver 3.0 is installed.",
                "The USB driver is needed to be upgraded", "QSM already installed", "WMP version = *",
                "Copy Installer folder from D:\\QJZDrivers to C:\\TEMP\\QJZDriver",
                "Check Driver Version = 3.0.0.26", "QSM OLD QJZ driver is installed.",
                "Start to uninstall QSM OLD qjz driver.", "Uninstall QSM OLD qjz driver finished.",
                "QSM OLD QJZ driver is not existed",
                "[CheckNewQJZDrivers] QSMAutorun driver is not needed to be upgraded.",
                "Delete Installer folder C:\\TEMP\\QJZDriver"] + END,
             ["Start to execute QJZDriverInstaller."]),
            ("package_40_current", package_40_current, [
                "[CheckQSMOldQjzDriver400001] Check Driver Version = " + REFERENCE,
                "[CheckQSMOldQjzDriver400001] QSM QJZ driver 4.0 is not needed to be upgraded.",
                "The QSM 4.0 USB driver is already existed", "QSM already installed",
                "AutoStart key is not exist.", "file exist, run up QJZ Sync Manager process"] + END,
             ["Copy Installer folder from *"]),
        ]
        for name, setup, expected, absent in cases:
            with self.subTest(name):
                scenario = self.scenario(name)
                setup(scenario)
                self.run_scenario(scenario)
                log = scenario.log()
                self.assertInOrder(log, expected)
                for line in absent:
                    self.assertFalse([l for l in log if l.startswith(line.rstrip("*"))], line)
                self.assertFalse(runs(scenario.records(), "QJZDriverInstaller.exe"))
                scenario.finish()

    def test_first_installation(self):
        scenario = self.scenario("first_installation")
        scenario.installed = False
        # A copy folder someone made beforehand is replaced, not reused.
        scenario.copy_folder_before = "planted.exe"
        self.run_scenario(scenario)
        self.assertInOrder(scenario.log(), START + [
            "[CheckQSMOldQjzDriver300026] QSM OLD QJZ driver 3.0 is not installed.",
            "[CheckQSMOldQjzDriver400001] QSM OLD QJZ driver 4.0 is needed to be upgraded.",
            "[CheckNewQJZDrivers] There is no QJZ_Drvier in registry path",
            "The USB driver is needed to be upgraded",
            "QSM not installed, launch Downloader.", "WMP version = *",
            "Copy Installer folder from D:\\QJZDrivers to C:\\TEMP\\QJZDriver",
            "QSM OLD QJZ driver is not existed", "QSM OLD QJZ driver is not existed",
            "[CheckNewQJZDrivers] QSMAutorun driver is needed to be upgraded.",
            "[UninstallIPT] IPTInstaller is not existed.",
            "New Driver Version = " + REFERENCE,
            "Start to execute QJZDriverInstaller.", "QJZDriverInstaller is finished.",
            "Delete Installer folder C:\\TEMP\\QJZDriver"] + END)
        self.assertNotIn("Please replug USB cable before using the USB functions.", scenario.log())
        installer = runs(scenario.records(), "QJZDriverInstaller.exe")
        self.assertEqual(len(installer), 1)
        self.assertTrue(installer[0].lower().startswith("run c:\\temp\\qjzdriver\\qjzdriverinstaller.exe "), installer)
        self.assertTrue(installer[0].endswith(" args=Silent"), installer)
        self.assertFalse([r for r in scenario.records() if r.startswith("msgbox")])
        self.assertIsNone(find_ci(find_ci(drive_c(), "temp"), "QJZDriver"))
        query = wine(["reg", "query", AUTORUN, "/v", "DriverVersion"], check=True)
        self.assertIn(REFERENCE, query.stdout)

    def test_running_sync_manager_is_closed_for_the_update(self):
        scenario = self.scenario("running")
        scenario.autorun_version("2.0")
        scenario.prepare()
        first = scenario.start_sync_manager()
        result = scenario.run()
        self.assertSucceeded(result)
        first.wait(check=False)  # terminated by the program
        scenario.wait_for_record(lambda r: len(runs(r, "QJZSyncManager.exe")) == 2)
        self.assertInOrder(scenario.log(), START + [
            "[CheckNewQJZDrivers] Check Driver Version = 2.0", "The USB driver is needed to be upgraded",
            "QSM already installed", "QSM is running...", "QSM is running...", "Terminate QSM successful.",
            "WMP version = *", "Copy Installer folder from *", "Start to execute QJZDriverInstaller.",
            "QJZDriverInstaller is finished.", "Delete Installer folder C:\\TEMP\\QJZDriver",
            "Please replug USB cable before using the USB functions.",
            "file exist, run up QJZ Sync Manager process"] + END)
        records = scenario.records()
        boxes = [r for r in records if r.startswith("msgbox")]
        self.assertEqual(boxes, ["msgbox caption=104 text=105 type=0x40", "msgbox caption=106 text=107 type=0x40"])
        order = [r.split(" dir=")[0].rsplit("\\", 1)[-1] if r.startswith("run") else r.split(" type=")[0]
                 for r in records if r.startswith(("run", "msgbox"))]
        self.assertEqual(order, ["QJZSyncManager.exe", "msgbox caption=104 text=105", "QJZDriverInstaller.exe",
                                 "msgbox caption=106 text=107", "QJZSyncManager.exe"])
        scenario.finish()


class ConfigTest(WineCase):
    def test_lines_of_config_ini(self):
        # (name, config.ini, autorun key version, expected log lines, readConfig passes)
        cases = [
            ("any_case_comments_and_plain_lines",
             "# TIP_DriverVersion=9.9\ntip_filename=QJZSyncManager.exe\nno equals sign here\n"
             "TIP_DRIVERVERSION=%s\n" % REFERENCE, REFERENCE, NO_UPDATE + ["QSM already installed"], True),
            ("last_line_without_line_end", "TIP_FileName=QJZSyncManager.exe\nTIP_DriverVersion=" + REFERENCE,
             "4.2.0.4", ["[CheckNewQJZDrivers] QSMAutorun driver is needed to be upgraded.",
                         "New Driver Version = " + REFERENCE], True),
            ("empty_value", CONFIG.replace("TIP_FileName=QJZSyncManager.exe", "TIP_FileName="), REFERENCE, [], False),
            ("file_name_leaving_install_folder",
             CONFIG.replace("TIP_FileName=QJZSyncManager.exe", "TIP_FileName=..\\..\\windows\\notepad.exe"),
             REFERENCE, [], False),
            ("missing_file_keeps_NULL", None, REFERENCE,
             ["[CheckNewQJZDrivers] QSMAutorun driver is not needed to be upgraded.",
              "QSM not installed, launch Downloader."], True),
        ]
        for name, config, version, expected, passes in cases:
            with self.subTest(name):
                scenario = self.scenario(name)
                scenario.config = config if config is not None else ""
                scenario.autorun_version(version)
                scenario.autostart(0)
                scenario.prepare()
                if config is None:
                    os.remove(os.path.join(scenario.cd, "config.ini"))
                result = scenario.run()
                self.assertSucceeded(result)
                log = scenario.log()
                if passes:
                    self.assertInOrder(log, START + expected + END)
                else:
                    self.assertEqual(log[1:], ["Main", "CD ROM count=0."])
                scenario.finish()

    def test_log_name_already_taken_means_no_log(self):
        """Whatever is at the log's name (a file, a link) is left alone."""
        scenario = self.scenario("log_name_taken")
        scenario.autorun_version(REFERENCE)
        scenario.autostart(0)
        scenario.prepare()
        temp = find_ci(drive_c(), "temp") or drive_c("Temp")
        os.makedirs(temp, exist_ok=True)
        victim = os.path.join(scenario.work, "victim.txt")
        with open(victim, "w") as f:
            f.write("victim\n")
        planted = []
        now = time.time()
        for offset in range(-1, 20):
            t = time.localtime(now + offset)
            path = os.path.join(temp, "QSMAutoRun-%d_%d_%d-%d_%d_%d.txt" % t[:6])
            if offset % 2:
                os.symlink(victim, path)
            else:
                with open(path, "w") as f:
                    f.write("planted\n")
            planted.append(path)
        result = scenario.run()
        self.assertSucceeded(result)
        self.assertEqual(read_text(victim), "victim\n")
        for path in planted:
            self.assertEqual(read_text(path), "victim\n" if os.path.islink(path) else "planted\n")
        self.assertEqual(sorted(glob.glob(os.path.join(temp, "QSMAutoRun-*.txt"))), sorted(planted))
        for path in planted:
            os.remove(path)

    def test_second_instance_exits_without_log(self):
        scenario = self.scenario("second_instance")
        scenario.prepare()
        holder = Background([ARGS.mutex_holder, win_path(scenario.stop_file)], scenario.work, "holder")
        deadline = time.time() + WAIT_SECONDS
        while time.time() < deadline and "held" not in holder.stdout() and holder.process.poll() is None:
            time.sleep(0.05)
        if "held" not in holder.stdout():
            # A holder still starting is killed; either way the failure says what it left.
            self.fail("the mutex holder did not hold the mutex: " + describe(holder.wait(timeout=0)))
        result = scenario.run()
        scenario.finish()
        holder.wait()
        self.assertSucceeded(result)
        self.assertIsNone(scenario.log())
        self.assertEqual(scenario.records(), [])


def expected_request(data_size, cdb, time_out):
    """A pass-through request written from the field table (32-bit layout)."""
    request = bytearray(80 + data_size)
    request[0] = 44
    request[4] = 1
    request[6] = 6
    request[7] = 32
    request[8] = 1
    request[12:16] = data_size.to_bytes(4, "little")
    request[16:20] = time_out.to_bytes(4, "little")
    request[20:24] = (80).to_bytes(4, "little")
    request[24:28] = (48).to_bytes(4, "little")
    request[28:28 + len(cdb)] = bytes(cdb)
    return request.hex()


class CdRomTest(WineCase):
    def test_wine_setupapi_lists_no_phone(self):
        scenario = self.scenario("wine_setupapi")
        scenario.config = "TIP_FileName=\n"
        self.run_scenario(scenario, program="brevant.exe")
        log = scenario.log()
        self.assertEqual(len(log), 3)
        self.assertRegex(log[2], r"^CD ROM count=\d+\.$")

    def test_only_phone_paths_get_the_command(self):
        scenario = self.scenario("substitute_list")
        scenario.config = "TIP_FileName=\n"
        other = "\\\\?\\ide#cdromhl-dt-st#5&1#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}"
        upper = PHONE_PATH.upper()
        denied = PHONE_PATH + "#denied"
        scenario.disk_paths = [other, PHONE_PATH, upper, denied]
        self.run_scenario(scenario)
        self.assertEqual(scenario.log()[1:], [
            "Main", "CD ROM count=4.", "DP.devicepath=%s, CreateFile to get handle." % PHONE_PATH,
            "SendDoNotUnmountSCSICommand success", "DP.devicepath=%s, CreateFile to get handle." % denied])
        request = expected_request(512, [0x16, 0x71, 0x6A, 0x7A, 0x80, 0x04], 5000)
        self.assertEqual(scenario.records(), ["enumerate 4", "open " + PHONE_PATH,
                                              "ioctl 0x4D004 in=44 out=592 " + request, "close"])

    def test_diagnostics_use_the_same_seam(self):
        scenario = self.scenario("diagnostics")
        scenario.disk_paths = [PHONE_PATH]
        scenario.prepare()
        result = scenario.run(args=["diagnostics"])
        self.assertSucceeded(result)
        self.assertIn("media type CD-ROM", result.stdout)
        self.assertIn("eject 1", result.stdout)
        # The first device's first hardware id; past the last device, none.
        self.assertIn("hardware id %s|\n" % PHONE_PATH.upper(), result.stdout.replace("\r\n", "\n"))
        inquiry = expected_request(192, [0x12, 0, 0, 0, 192, 0], 2)
        mode_sense = expected_request(192, [0x1A, 0x08, 0x2A, 0, 192, 0], 2)
        probe = ["enumerate 1", "open " + PHONE_PATH, "ioctl 0x4D004 in=44 out=272 " + inquiry,
                 "ioctl 0x4D004 in=44 out=272 " + mode_sense, "close"]
        records = scenario.records()
        self.assertEqual(records[:10], probe + probe)
        self.assertEqual(records[10:], ["enumerate 1", "open " + PHONE_PATH, "ioctl 0x2D0C04 in=0 out=512 ", "close",
                                        "enumerate 1", "open " + PHONE_PATH, "ioctl 0x2D4808 in=0 out=0 ", "close",
                                        "enumerate 1", "enumerate 1"])


class PlayerTest(WineCase):
    def test_player_versions(self):
        page = "https://www.qjz.example/support/wmp11"
        cases = [
            ("12.0.7601.17514", ["WMP version = 12.0.7601.17514"], False),
            ("10.00.00.4081", ["WMP version = 10.00.00.4081", "WMP version < 11",
                               "In WinXP, WMP11 is not installed, open WMP11 download page."], True),
            ("fail", ["Create WMP Host Control failed, Error code = 80040154",
                      "In WinXP, WMP11 is not installed, open WMP11 download page."], True),
        ]
        for player, expected, tells_user in cases:
            with self.subTest(player):
                scenario = self.scenario(player)
                scenario.player = player
                scenario.autorun_version(REFERENCE)
                scenario.autostart(0)
                self.run_scenario(scenario)
                if tells_user:
                    scenario.wait_for_record(lambda r: runs(r, "url_opener.exe"))
                self.assertInOrder(scenario.log(), START + NO_UPDATE + ["AutoStart is disabled 0"] + expected + END)
                records = scenario.records()
                boxes = [r for r in records if r.startswith("msgbox")]
                opened = runs(records, "url_opener.exe")
                self.assertIn("player create {6BF52A52-394A-11d3-B153-00C04F79FAA6}", records)
                if tells_user:
                    self.assertEqual(boxes, ["msgbox caption=102 text=108 type=0x40"])
                    self.assertEqual(len(opened), 1)
                    self.assertIn("args=\"%s\"" % page, opened[0])
                else:
                    self.assertEqual((boxes, opened), ([], []))
                    self.assertNotIn("WMP version < 11", scenario.log())
                scenario.finish()

    def test_deliverable_against_wine_player(self):
        scenario = self.scenario("wine_player")
        scenario.autorun_version(REFERENCE)
        scenario.autostart(0)
        self.run_scenario(scenario, program="brevant.exe", answer_boxes=True)
        log = scenario.log()
        self.assertInOrder(log, START + NO_UPDATE + ["AutoStart is disabled 0"] + END)
        player_lines = [l for l in log if "WMP" in l]
        # Whatever wine's control reports, the check logs one outcome of its steps.
        self.assertTrue(player_lines, log)
        self.assertRegex(player_lines[0], r"^(Create WMP view failed\.|Query WMP Host failed, Error code = [0-9A-F]{8}|"
                                          r"Create WMP Host Control failed, Error code = [0-9A-F]{8}|"
                                          r"Query WMP Control failed, Error code = [0-9A-F]{8}|WMP version = .+)$")
        print("wine's player check: " + " / ".join(player_lines))

    def test_download_page_opens_web_addresses_only(self):
        cases = [("http://example.invalid/qsm/", True), ("C:\\windows\\notepad.exe?", False),
                 ("file:///C:/windows/notepad.exe#", False)]
        for url, opens in cases:
            with self.subTest(url):
                scenario = self.scenario("download_%d" % cases.index((url, opens)))
                scenario.config = CONFIG.replace("http://example.invalid/qsm/", url)
                scenario.prepare()
                result = scenario.run(args=["download-page"])
                self.assertSucceeded(result)
                if opens:
                    scenario.wait_for_record(lambda r: runs(r, "url_opener.exe"))
                opened = runs(scenario.records(), "url_opener.exe")
                if opens:
                    self.assertEqual(len(opened), 1)
                    self.assertRegex(opened[0], r"args=\"?http://example\.invalid/qsm/[a-z]+-[A-Z]+\"?$")
                else:
                    self.assertIn("opened 0", result.stdout)
                    self.assertEqual(opened, [])


class UnusedOperationsTest(WineCase):
    def test_operations_the_flow_does_not_call(self):
        scenario = self.scenario("unused")
        scenario.prepare()
        os.makedirs(os.path.join(scenario.cd, "ms"))
        for name in ("umdf.exe", "wmfdist11.exe"):
            shutil.copy(ARGS.stub, os.path.join(scenario.cd, "ms", name))
        shutil.copy(ARGS.stub, os.path.join(scenario.cd, "wmp11-windowsxp-x86-enu.exe"))
        result = scenario.run(args=["unused"])
        self.assertSucceeded(result)
        scenario.wait_for_record(lambda r: runs(r, "wmp11-windowsxp-x86-enu.exe"))
        self.assertEqual(scenario.log(), [
            "Start to install umdf.", "Install umdf finished.",
            "wmf11 NOT installed.", "Start to install wmf11.", "Install wmf11 finished.",
            "In WinXP, WMP11 is not installed, launch WMP11 Installer.",
            "Copy Installer folder is successful.",
            "Delete Installer folder C:\\TEMP\\QJZDriver", "Delete Installer folder is successful."])
        records = scenario.records()
        self.assertIn("run D:\\ms\\umdf.exe dir=D:\\ args=/quiet", records)
        self.assertIn("run D:\\ms\\wmfdist11.exe dir=D:\\ args=/quiet", records)
        self.assertEqual(len(runs(records, "wmp11-windowsxp-x86-enu.exe")), 1)
        self.assertIsNone(find_ci(find_ci(drive_c(), "temp"), "QJZDriver"))
        self.assertRegex(result.stdout, r"message 2: \S.*")
        self.assertIn("convert empty 0, 499 1, 500 0", result.stdout)


WXS = """<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="%(code)s" Name="QJZ test package %(name)s" Language="1033" Version="%(version)s"
           Manufacturer="QJZ" UpgradeCode="%(upgrade)s">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"/>
    <Media Id="1" Cabinet="p.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFilesFolder">
        <Directory Id="INSTALLDIR" Name="QJZ test %(name)s">
          <Component Id="Main" Guid="%(component)s"><File Id="readme" Source="%(readme)s"/></Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Complete" Level="1"><ComponentRef Id="Main"/></Feature>
  </Product>
</Wix>
"""


class InstallerTest(WineCase):
    def build_package(self, folder, name, code, version, index):
        readme = os.path.join(folder, name + ".txt")
        with open(readme, "w") as f:
            f.write(name + "\n")
        wxs = os.path.join(folder, name + ".wxs")
        with open(wxs, "w") as f:
            f.write(WXS % {"code": code, "name": name, "version": version, "readme": os.path.basename(readme),
                           "upgrade": "{5A5A5A5A-0000-4000-8000-00000000000%d}" % index,
                           "component": "{6B6B6B6B-0000-4000-8000-00000000000%d}" % index})
        msi = os.path.join(folder, name + ".msi")
        subprocess.run([ARGS.wixl, "-o", msi, wxs], check=True, capture_output=True, cwd=folder)
        result = wine(["msiexec", "/i", win_path(msi), "/qn"])
        self.assertEqual(result.returncode, 0, "installing %s: %s" % (name, describe(result)))

    def uninstall_key_exists(self, code):
        return any(wine(["reg", "query", view + code]).returncode == 0 for view in (UNINSTALL, UNINSTALL_32))

    def test_packages_removed_by_msiexec(self):
        scenario = self.scenario("packages")
        scenario.installed = False
        scenario.prepare()
        packages = os.path.join(scenario.work, "packages")
        os.makedirs(packages)
        for index, (name, code, version) in enumerate([("driver30", PACKAGE_30, "3.0.0.26"),
                                                       ("driver40", PACKAGE_40, "1.0.0.1"),
                                                       ("ipt", IPT_1, "1.0.0.0")]):
            self.build_package(packages, name, code, version, index)
            self.assertTrue(self.uninstall_key_exists(code))
        result = scenario.run()
        self.assertSucceeded(result)
        self.assertInOrder(scenario.log(), START + [
            "[CheckQSMOldQjzDriver300026] QSM OLD QJZ driver 3.0 is installed.",
            "Check Driver Version = 3.0.0.26", "QSM OLD QJZ driver is installed.",
            "Start to uninstall QSM OLD qjz driver.", "Uninstall QSM OLD qjz driver finished.",
            "Check Driver Version = 1.0.0.1", "QSM OLD QJZ driver is installed.",
            "Start to uninstall QSM OLD qjz driver.", "Uninstall QSM OLD qjz driver finished.",
            "[UninstallIPT] Uninstall IPT guid1 success.", "Start to execute QJZDriverInstaller.",
            "Please replug USB cable before using the USB functions."] + END)
        for code in (PACKAGE_30, PACKAGE_40, IPT_1):
            self.assertFalse(self.uninstall_key_exists(code), code)
        self.assertIn("msgbox caption=106 text=107 type=0x40", scenario.records())

    def test_key_without_package_reports_msiexec_code(self):
        scenario = self.scenario("key_without_package")
        scenario.installed = False
        scenario.package(IPT_2, "1.0")
        self.run_scenario(scenario)
        self.assertInOrder(scenario.log(), START + ["[UninstallIPT] Uninstall IPT failed = 1605",
                                                    "New Driver Version = " + REFERENCE] + END)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("wine", "wixl", "prefix", "work", "test-exe", "exe", "stub", "mutex-holder", "answerer"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--setup-prefix", action="store_true")
    parser.add_argument("--stop-prefix", action="store_true")
    ARGS, rest = parser.parse_known_args()
    if ARGS.setup_prefix:
        return setup_prefix()
    if ARGS.stop_prefix:
        return stop_prefix()
    program = unittest.main(argv=[sys.argv[0], "-v"] + rest, exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
