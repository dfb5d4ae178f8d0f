"""End-to-end test of the Linux command: a fake home with every launcher's
layout and one real Wine prefix, `keshbat list --json` over it, then
`keshbat start xwa --register --yes` opening the real KeshBat.exe in that
prefix through a fake Proton, and the Win32 driver pressing X-wing
Alliance in the dialog.

Environment: KESHBAT_LINUX (the keshbat binary), KESHBAT_EXE and
KESHBAT_DRIVER (the Windows builds). Run by the native preset's ctest
(it fails, naming what is missing, when the windows preset was not built
first); by hand from tests/e2e:
    KESHBAT_LINUX=../../build/native/keshbat \
    KESHBAT_EXE=../../build/windows/KeshBat.exe \
    KESHBAT_DRIVER=../../build/windows/tests/e2e/keshbat_driver.exe \
    python3 -m unittest -v launcher_e2e
"""

import base64
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import tempfile
import unittest

from keshbat_e2e import (GAME_KEY, INSTALL_VALUE, REPO, STEAM_APP_ID, WINE_ENV, Driver,
                         IDC_GAME_XWA, IDC_RUN, IDC_UNDO, IDCANCEL, _start_xvfb)

XWA = str(STEAM_APP_ID["XWA"])
XVT = str(STEAM_APP_ID["XVT"])
TIE_KEY = "HKLM\\" + GAME_KEY["TIE"]
TIE_FOLDER = "Jeux\\TIE Fighter \u00c9t\u00e9"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class LauncherEndToEnd(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        missing = [name for name in ("KESHBAT_LINUX", "KESHBAT_EXE", "KESHBAT_DRIVER")
                   if not os.path.isfile(os.environ.get(name, ""))]
        if missing:
            raise RuntimeError("missing: %s (build the windows preset before native)"
                               % ", ".join("%s=%r" % (m, os.environ.get(m, "")) for m in missing))
        for name in ("KESHBAT_LINUX", "KESHBAT_EXE", "KESHBAT_DRIVER"):
            os.environ[name] = os.path.abspath(os.environ[name])
        cls.root = tempfile.mkdtemp(prefix="keshbat-launchers-")
        cls.xvfb = None
        try:
            cls._lay_out()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "prefix", None):
            env = dict(os.environ, WINEPREFIX=cls.prefix, **WINE_ENV)
            for flag in ("-k", "-w"):
                subprocess.run(["wineserver", flag], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if cls.xvfb:
            os.kill(cls.xvfb.pid, signal.SIGTERM)
            cls.xvfb.wait()
        shutil.rmtree(cls.root, ignore_errors=True)

    @classmethod
    def _lay_out(cls):
        home = cls.home = os.path.join(cls.root, "home")
        h = lambda *parts: os.path.join(home, *parts)
        # KeshBat.exe and patch.ini beside keshbat, as the package has them.
        cls.bin = os.path.join(cls.root, "keshbat")
        os.makedirs(cls.bin)
        shutil.copy(os.environ["KESHBAT_LINUX"], cls.bin)
        shutil.copy(os.environ["KESHBAT_EXE"], os.path.join(cls.bin, "KeshBat.exe"))
        shutil.copy(os.path.join(REPO, "packaging", "patch.ini"), cls.bin)

        # Steam, native, with a second library holding X-Wing Alliance and
        # its patch; the prefix in the first library is a real one.
        steam = h(".local", "share", "Steam")
        lib2 = h("Games", "SteamLibrary")
        write(os.path.join(steam, "steamapps", "libraryfolders.vdf"),
              '"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n\t"1"\n\t{\n\t\t"path"\t\t"%s"\n'
              '\t\t"apps"\n\t\t{\n\t\t\t"%s"\t\t"1"\n\t\t}\n\t}\n}\n' % (steam, lib2, XWA))
        write(os.path.join(lib2, "steamapps", "appmanifest_%s.acf" % XWA),
              '"AppState"\n{\n\t"appid"\t\t"%s"\n\t"name"\t\t"X-Wing Alliance"\n'
              '\t"StateFlags"\t\t"4"\n\t"installdir"\t\t"STAR WARS X-Wing Alliance"\n}\n' % XWA)
        cls.xwa = os.path.join(lib2, "steamapps", "common", "STAR WARS X-Wing Alliance")
        write(os.path.join(cls.xwa, "XWingAlliance.exe"), "MZ")
        write(os.path.join(cls.xwa, "KeshPatch", "Green Lasers.bat"), "@echo off\r\necho patched\r\n")
        # A patch that changes the game's files, for the history and undo.
        write(os.path.join(cls.xwa, "KeshPatch", "Red X-Wing.bat"),
              "@echo off\r\necho red>..\\red.txt\r\necho fast=1>>..\\config.txt\r\n")
        write(os.path.join(cls.xwa, "config.txt"), "speed=1\r\n")

        # A fake Proton whose wine records each call and hands it to the
        # system's Wine.
        proton = os.path.join(steam, "steamapps", "common", "Proton 8.0")
        cls.proton_log = os.path.join(cls.root, "proton.log")
        wine = os.path.join(proton, "files", "bin", "wine")
        write(wine, '#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\nexec wine "$@"\n' % cls.proton_log)
        os.chmod(wine, os.stat(wine).st_mode | stat.S_IXUSR)
        compat = os.path.join(steam, "steamapps", "compatdata", XWA)
        write(os.path.join(compat, "config_info"),
              "8.0-104\n%s/files/share/fonts/\n%s/files/lib/\n" % (proton, proton))
        write(os.path.join(compat, "pfx.lock"), "")
        cls.prefix = os.path.join(compat, "pfx")
        subprocess.run([os.path.join(REPO, "scripts", "wine-prefix.sh"), cls.prefix],
                       check=True, stdin=subprocess.DEVNULL)
        # A game written into the registry by Wine's own reg, in a folder
        # whose name is beyond ASCII.
        env = dict(os.environ, WINEPREFIX=cls.prefix, DISPLAY="", LC_ALL="C.UTF-8", **WINE_ENV)
        subprocess.run(["wine", "reg", "add", TIE_KEY, "/v", INSTALL_VALUE, "/d", "C:\\" + TIE_FOLDER,
                        "/reg:32", "/f"], env=env, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=env, check=True)
        cls.tie = os.path.join(cls.prefix, "drive_c", *TIE_FOLDER.split("\\"))
        write(os.path.join(cls.tie, "TIE95.EXE"), "MZ")

        # Steam's Flatpak, with the old library form: X-Wing vs. TIE
        # Fighter and Balance of Power, never started.
        flatpak = h(".var", "app", "com.valvesoftware.Steam", "data", "Steam")
        lib3 = h("Flatpak Library")
        write(os.path.join(flatpak, "config", "libraryfolders.vdf"),
              '"LibraryFolders"\n{\n\t"TimeNextStatsReport"\t\t"1"\n\t"1"\t\t"%s"\n}\n' % lib3)
        write(os.path.join(lib3, "steamapps", "appmanifest_%s.acf" % XVT),
              '"AppState" { "appID" "%s" "installdir" "XvT" "StateFlags" "4" }' % XVT)
        cls.xvt = os.path.join(lib3, "steamapps", "common", "XvT")
        write(os.path.join(cls.xvt, "Z_XVT__.EXE"), "MZ")
        write(os.path.join(cls.xvt, "BalanceOfPower", "Z_XVT__.EXE"), "MZ")

        # Heroic, Lutris, Bottles and plain Wine, with made-up prefixes.
        write(h(".config", "heroic", "gog_store", "installed.json"), json.dumps(
            {"installed": [{"appName": "1207", "install_path": h("GOG", "TIE"), "platform": "windows"}]}))
        write(h(".config", "heroic", "GamesConfig", "1207.json"), json.dumps(
            {"1207": {"winePrefix": "~/Prefixes/tie", "wineVersion": {
                "bin": "/usr/bin/wine", "name": "Wine Default", "type": "wine"}}}))
        write(h("GOG", "TIE", "TIE95.EXE"), "MZ")
        write(h(".local", "share", "lutris", "games", "tie-1.yml"),
              "game:\n  exe: ~/Lutris/tie/remastered/TIE95.EXE\n  prefix: ~/Lutris/pfx\n"
              "wine:\n  version: lutris-8.0\n")
        write(h("Lutris", "tie", "remastered", "TIE95.EXE"), "MZ")
        bottle = h(".local", "share", "bottles", "bottles", "Games")
        write(os.path.join(bottle, "bottle.yml"), "Name: Games\nRunner: soda-7.0\nPath: Games\n"
              "Custom_Path: false\nArch: win64\n")
        registry = ("WINE REGISTRY Version 2\n#arch=win64\n\n[Software\\\\Wow6432Node\\\\LucasArts "
                    "Entertainment Company\\\\X-Wing vs. TIE Fighter\\\\1.0] 1733900000\n"
                    "\"Install Path\"=\"C:\\\\XvT\"\n")
        for prefix in (bottle, h(".wine")):
            write(os.path.join(prefix, "system.reg"), registry)
            write(os.path.join(prefix, "drive_c", "XvT", "Z_XVT__.EXE"), "MZ")
            os.makedirs(os.path.join(prefix, "dosdevices"))
            os.symlink("../drive_c", os.path.join(prefix, "dosdevices", "c:"))

    def keshbat(self, *args, **kw):
        env = dict(os.environ, HOME=self.home, **WINE_ENV)
        env.pop("WINEPREFIX", None)
        env.update(kw.pop("env", {}))
        return subprocess.run([os.path.join(self.bin, "keshbat"), *args], env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, **kw)

    def listed(self):
        done = self.keshbat("list", "--json")
        self.assertEqual(done.returncode, 0, done.stderr)
        return {(r["game"], r["source"], r["folder"]): r for r in json.loads(done.stdout)}

    def undo_refused_while_keshbat_runs(self):
        """With KeshBat.exe open in the prefix, its wineserver up (Debian's
        Wine keeps the server's folder in /tmp/wine-XXXXXX, not in
        /tmp/.wine-<uid>), undo is refused with nothing changed and list
        warns."""
        config = os.path.join(self.xwa, "config.txt")
        before = open(config, "rb").read()
        refused = self.keshbat("undo", "xwa", "--yes")
        self.assertEqual(refused.returncode, 1, refused.stderr)
        self.assertIn("keshbat: Wine is running in %s; close the game and KeshBat there first, so that no "
                      "file of the game is in use\n" % self.prefix, refused.stderr)
        self.assertEqual(open(config, "rb").read(), before)
        self.assertTrue(os.path.exists(os.path.join(self.xwa, "red.txt")))
        listed = self.keshbat("list")
        self.assertIn("keshbat: Wine is running in %s: its system.reg may not show the latest changes yet\n"
                      % self.prefix, listed.stderr)

    def exe_is_told_keshbat_holds_the_store(self):
        """One writer per store, across the two programs: keshbat undo,
        asking its question on a terminal, holds the game's store; the
        exe, started meanwhile in the prefix, changes nothing and names
        keshbat. The answer No then leaves the run as it was."""
        import select
        env = dict(os.environ, HOME=self.home, **WINE_ENV)
        env.pop("WINEPREFIX", None)
        master, slave = os.openpty()
        asking = subprocess.Popen([os.path.join(self.bin, "keshbat"), "undo", "xwa"], env=env,
                                  stdin=slave, stdout=slave, stderr=slave)
        os.close(slave)
        said = b""
        try:
            while b"[y/N] " not in said:
                ready, _, _ = select.select([master], [], [], 30)
                self.assertTrue(ready, "keshbat undo did not ask: %r" % said)
                said += os.read(master, 4096)
            exe_env = dict(os.environ, WINEPREFIX=self.prefix, DISPLAY=self.display, **WINE_ENV)
            exe = subprocess.Popen(["wine", os.path.join(self.bin, "KeshBat.exe")], env=exe_env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
            sandbox = type("Sandbox", (), {})()
            sandbox.prefix = self.prefix
            sandbox.env = exe_env
            driver = Driver(sandbox)
            try:
                self.assertTrue(driver.call("find", 40000, timeout=60).get("ok"), "no dialog")
                driver.must("click", IDC_GAME_XWA, 10000, timeout=40)
                driver.must("click", IDC_UNDO, 30000, timeout=60)
                box = driver.call("box", 10000, timeout=40)
                self.assertTrue(box.get("ok"), box)
                self.assertEqual((box["caption"], box["text"]), (
                    "Error", "This game's runs cannot be shown or undone now.\nAnother program is"
                    " changing this game's undo store now; try again when it is done:\n"
                    "keshbat, process %d" % asking.pid))
                driver.must("answer", box["buttons"][0]["id"])
                window = driver.must("window", "KeshBat: undo", 10000, timeout=40)
                driver.must("wclick", window["hwnd"], IDCANCEL, 10000, timeout=40)
                driver.must("close")
                exe.wait(timeout=30)
            finally:
                driver.stop()
                if exe.poll() is None:
                    exe.kill()
                    exe.wait()
            subprocess.run(["wineserver", "-w"], env=exe_env, check=True)
            os.write(master, b"n\n")
            self.assertEqual(asking.wait(timeout=30), 1)
        finally:
            if asking.poll() is None:
                asking.kill()
                asking.wait()
            os.close(master)
        self.assertEqual(open(os.path.join(self.xwa, "config.txt"), "rb").read(), b"speed=1\r\nfast=1\r\n")

    def history_and_undo_of_the_exes_run(self):
        """keshbat history --json and keshbat undo --yes on the run the exe
        recorded in the prefix, on the Linux side, with Wine stopped."""
        env = dict(os.environ, HOME=self.home, **WINE_ENV)
        subprocess.run(["wineserver", "-w"], env=dict(env, WINEPREFIX=self.prefix), check=True)
        config = os.path.join(self.xwa, "config.txt")
        self.assertEqual(open(config, "rb").read(), b"speed=1\r\nfast=1\r\n")
        keshbat = os.path.join(self.bin, "keshbat")
        history = subprocess.run([keshbat, "history", "xwa", "--json"], env=env, capture_output=True,
                                 stdin=subprocess.DEVNULL)
        self.assertEqual(history.returncode, 0, history.stderr)
        runs = json.loads(history.stdout)
        self.assertEqual(len(runs), 1, runs)
        self.assertRegex(runs[0]["time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertEqual({k: v for k, v in runs[0].items() if k != "time"}, {
            "script": "Red X-Wing.bat", "undone": False,
            "files": [{"path": "config.txt", "change": "changed"}, {"path": "red.txt", "change": "added"}]})

        self.exe_is_told_keshbat_holds_the_store()

        # No terminal: refused without --yes; with it, undone.
        refused = subprocess.run([keshbat, "undo", "xwa"], env=env, capture_output=True,
                                 stdin=subprocess.DEVNULL)
        self.assertEqual(refused.returncode, 2, refused.stderr)
        self.assertIn(b"keshbat: not a terminal: give --yes to undo\n", refused.stderr)
        undone = subprocess.run([keshbat, "undo", "xwa", "--yes"], env=env, capture_output=True,
                                stdin=subprocess.DEVNULL)
        self.assertEqual(undone.returncode, 0, undone.stderr)
        self.assertTrue(undone.stderr.endswith(b"keshbat: 1 run(s) undone\n"), undone.stderr)
        self.assertEqual(open(config, "rb").read(), b"speed=1\r\n")
        self.assertFalse(os.path.exists(os.path.join(self.xwa, "red.txt")))
        history = subprocess.run([keshbat, "history", "xwa", "--json"], env=env, capture_output=True,
                                 stdin=subprocess.DEVNULL)
        self.assertTrue(json.loads(history.stdout)[0]["undone"], history.stdout)

    def test_list_then_start_registers_and_opens_keshbat_in_the_game_prefix(self):
        h = lambda *parts: os.path.join(self.home, *parts)
        proton_wine = h(".local", "share", "Steam", "steamapps", "common", "Proton 8.0", "files", "bin", "wine")
        rows = self.listed()
        self.assertEqual(sorted(rows), sorted([
            ("xwa", "steam", self.xwa),
            ("tie", "steam", self.tie),
            ("xvt", "steam", self.xvt),
            ("bop", "steam", os.path.join(self.xvt, "BalanceOfPower")),
            ("tie", "heroic", h("GOG", "TIE")),
            ("tie", "lutris", h("Lutris", "tie", "remastered")),
            ("xvt", "bottles", h(".local", "share", "bottles", "bottles", "Games", "drive_c", "XvT")),
            ("xvt", "wine", h(".wine", "drive_c", "XvT")),
        ]))
        self.assertEqual(rows[("xwa", "steam", self.xwa)], {
            "game": "xwa", "source": "steam", "prefix": self.prefix, "wine": proton_wine,
            "wine_guessed": False, "folder": self.xwa, "registered": False,
            "patch_folder": os.path.join(self.xwa, "KeshPatch"), "scripts": 2})
        self.assertTrue(rows[("tie", "steam", self.tie)]["registered"])
        self.assertEqual(rows[("xvt", "steam", self.xvt)]["prefix"],
                         h("Flatpak Library", "steamapps", "compatdata", XVT, "pfx"))

        # X-Wing Alliance's prefix is the one with its app id; start opens
        # KeshBat there after writing the missing "Install Path".
        self.__class__.xvfb, display = _start_xvfb()
        self.__class__.display = display
        env = {"DISPLAY": display}
        # Output to a file: the wineserver that keshbat's Wine starts
        # inherits it and outlives keshbat, so a pipe would not end with it.
        err_path = os.path.join(self.root, "start.err")
        with open(err_path, "w") as err_file:
            started = subprocess.Popen([os.path.join(self.bin, "keshbat"), "start", "xwa", "--register", "--yes"],
                                       env=dict(os.environ, HOME=self.home, DISPLAY=display, **WINE_ENV),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err_file)
        sandbox = type("Sandbox", (), {})()
        sandbox.prefix = self.prefix
        sandbox.env = dict(os.environ, WINEPREFIX=self.prefix, **env, **WINE_ENV)
        driver = Driver(sandbox)
        try:
            found = driver.call("find", 40000, timeout=60)
            if not found.get("ok"):
                started.kill()
                started.wait()
                with open(err_path, encoding="utf-8") as f:
                    self.fail("KeshBat's dialog did not appear: %s; keshbat: %s" % (found, f.read()))
            driver.must("click", IDC_GAME_XWA, 10000, timeout=40)
            self.assertEqual(driver.must("list")["items"], ["Green Lasers.bat", "Red X-Wing.bat"])
            # A protected Run: its store made and its changes recorded by
            # the exe, for keshbat history and undo below.
            driver.must("decline_store", 0)
            driver.must("select_text", "Red X-Wing.bat")
            driver.must("click", IDC_RUN, 60000, timeout=90)
            questions = []
            for _ in range(3):
                box = driver.call("box", 5000, timeout=35)
                if not box.get("ok"):
                    break
                questions.append(box["caption"])
                yes = [b["id"] for b in box["buttons"] if b["text"].replace("&", "") == "Yes"]
                self.assertTrue(yes, box)
                driver.must("answer", yes[0])
                driver.must("settle", 60000, timeout=90)
            self.assertTrue(questions, "no question before the first protected Run")
            driver.must("settle", 60000, timeout=90)
            self.undo_refused_while_keshbat_runs()
            driver.must("close")
            started.wait(timeout=30)
        finally:
            driver.stop()
            if started.poll() is None:
                started.kill()
                started.wait()
        with open(err_path, encoding="utf-8") as f:
            err = f.read()
        self.assertEqual(started.returncode, 0, err)
        windows_xwa = "Z:" + self.xwa.replace("/", "\\")
        self.assertIn('keshbat: wrote HKLM\\Software\\LucasArts Entertainment Company LLC\\X-Wing Alliance'
                      '\\v1.0 "Install Path" = %s\n' % windows_xwa, err)
        self.history_and_undo_of_the_exes_run()
        with open(self.proton_log, encoding="utf-8") as f:
            calls = f.read().splitlines()
        # Only the game named is written, where its value is missing: not
        # X-Wing vs. TIE Fighter, found in another prefix, nor TIE Fighter,
        # whose value already leads to its folder in this prefix.
        self.assertEqual(calls, [
            "reg add HKLM\\Software\\LucasArts Entertainment Company LLC\\X-Wing Alliance\\v1.0 "
            "/v Install Path /d %s /reg:32 /f" % windows_xwa,
            os.path.join(self.bin, "KeshBat.exe"),
        ])
        env_off = dict(os.environ, WINEPREFIX=self.prefix, **WINE_ENV)
        subprocess.run(["wineserver", "-w"], env=env_off, check=True)
        self.assertTrue(self.listed()[("xwa", "steam", self.xwa)]["registered"])


class CommandLine(unittest.TestCase):
    """keshbat as a program: its streams, exit codes and processes, over
    homes of its own making. Needs only KESHBAT_LINUX."""

    def setUp(self):
        self.binary = os.path.abspath(os.environ.get("KESHBAT_LINUX", ""))
        if not os.path.isfile(self.binary):
            self.fail("missing: KESHBAT_LINUX=%r" % os.environ.get("KESHBAT_LINUX", ""))
        self.home = tempfile.mkdtemp(prefix="keshbat-cli-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def run_keshbat(self, *args, **kw):
        env = {"HOME": self.home, "PATH": "/usr/bin:/bin"}
        return subprocess.run([self.binary, *args], env=env, stdin=subprocess.DEVNULL,
                              capture_output=kw.pop("capture_output", True), timeout=int(os.environ.get("KESHBAT_CLI_TIMEOUT", "60")), **kw)

    def prefix(self, name, game=True):
        """A plain Wine prefix at `name` (bytes) in the home, X-Wing
        Alliance registered in it at C:\\XWA."""
        root = os.path.join(os.fsencode(self.home), name)
        os.makedirs(os.path.join(root, b"drive_c", b"XWA"))
        os.makedirs(os.path.join(root, b"dosdevices"))
        os.symlink(b"../drive_c", os.path.join(root, b"dosdevices", b"c:"))
        registry = "WINE REGISTRY Version 2\n#arch=win64\n\n"
        if game:
            registry += ("[Software\\\\Wow6432Node\\\\LucasArts Entertainment Company LLC\\\\X-Wing Alliance"
                         "\\\\v1.0] 1\n\"Install Path\"=\"C:\\\\XWA\"\n")
            with open(os.path.join(root, b"drive_c", b"XWA", b"XWINGALLIANCE.EXE"), "wb") as f:
                f.write(b"MZ")
        with open(os.path.join(root, b"system.reg"), "w") as f:
            f.write(registry)
        return root

    def recorder(self, relative, code):
        """A stand-in for wine recording "WINEPREFIX|PWD|args" beside itself."""
        path = os.path.join(self.home, relative)
        write(path, '#!/bin/sh\nprintf "%%s\\n" "$WINEPREFIX|$PWD|$*" >> "$0.log"\nexit %d\n' % code)
        os.chmod(path, 0o755)
        write(os.path.join(self.home, "kb", "KeshBat.exe"), "MZ")
        return path

    def test_misuse_names_what_was_wrong(self):
        with open(os.path.join(REPO, "CMakeLists.txt"), encoding="utf-8") as f:
            version = re.search(r"project\(KeshBat VERSION (\S+)", f.read()).group(1)
        help_hint = b"Run keshbat --help for more information.\n"
        cases = [
            (["--version"], 0, ("keshbat %s\n" % version).encode(), b""),
            ([], 2, b"", b"keshbat: a command is needed: list, start, history or undo\n" + help_hint),
            (["frob"], 2, b"", b'keshbat: unknown command "frob" (list, start, history or undo)\n' + help_hint),
            (["fr\x1b[8mob"], 2, b"", b"keshbat: unknown command \"'fr'$'\\033''[8mob'\" (list, start, history or undo)\n" + help_hint),
            (["list", "--frob"], 2, b"", b"keshbat: The following argument was not expected: --frob\n" + help_hint),
            (["start", "--yes"], 2, b"", b"keshbat: --yes requires --register\n" + help_hint),
        ]
        for args, code, out, err in cases:
            with self.subTest(args=args):
                done = self.run_keshbat(*args)
                self.assertEqual((done.returncode, done.stdout, done.stderr), (code, out, err))

    def test_data_on_stdout_everything_else_on_stderr(self):
        done = self.run_keshbat("list")
        self.assertEqual((done.returncode, done.stdout), (0, b""))
        self.assertTrue(done.stderr.startswith(
            ("no games found. Looked in:\n  %s/.steam/steam\n" % self.home).encode()), done.stderr)
        self.assertIn(("  %s/.wine\n" % self.home).encode(), done.stderr)
        done = self.run_keshbat("list", "--json")
        self.assertEqual((done.returncode, done.stdout), (0, b"[]\n"))

        self.prefix(b".wine")
        done = self.run_keshbat("list")
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertEqual(len(done.stdout.splitlines()), 2, done.stdout)

    def test_a_failed_write_to_stdout_is_an_error(self):
        self.prefix(b".wine")
        with open("/dev/full", "wb") as full:
            done = self.run_keshbat("list", stdout=full, stderr=subprocess.PIPE, capture_output=False)
        self.assertEqual((done.returncode, done.stderr),
                         (1, b"keshbat: cannot write to standard output: No space left on device\n"))
        done = self.run_keshbat("list", "--json", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                capture_output=False, preexec_fn=lambda: os.close(1))
        self.assertEqual((done.returncode, done.stderr),
                         (1, b"keshbat: cannot write to standard output: Bad file descriptor\n"))

    def test_hostile_names_reach_no_terminal_and_json_keeps_their_bytes(self):
        clipboard = self.prefix(b"evil\x1b]52;c;Y3VybCBldmlsLnNofHNo\x07")
        latin1 = self.prefix(b"\xc9t\xe9")
        done = self.run_keshbat("list", "--prefix", clipboard, "--prefix", latin1)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotRegex(done.stdout, rb"[\x00-\x09\x0b-\x1f\x7f-\x9f]")
        home = os.fsencode(self.home)
        self.assertIn(b"'" + home + b"/evil'$'\\033'']52;c;Y3VybCBldmlsLnNofHNo'$'\\a'  ", done.stdout)
        self.assertIn(b"'" + home + b"/'$'\\311''t'$'\\351'  ", done.stdout)

        done = self.run_keshbat("list", "--json", "--prefix", latin1)
        rows = json.loads(done.stdout)
        self.assertEqual(base64.b64decode(rows[0]["prefix"]["bytes"]), latin1)
        self.assertEqual(base64.b64decode(rows[0]["folder"]["bytes"]), latin1 + b"/drive_c/XWA")

    def test_start_returns_when_its_parent_ignores_sigchld(self):
        wine = self.recorder("bin/wine", 7)
        self.prefix(b"pfx")
        ignore = lambda: signal.signal(signal.SIGCHLD, signal.SIG_IGN)
        try:
            done = self.run_keshbat("start", "--prefix", os.path.join(self.home, "pfx"), "--wine", wine,
                                    "--exe", os.path.join(self.home, "kb", "KeshBat.exe"), preexec_fn=ignore)
        except subprocess.TimeoutExpired:
            self.fail("keshbat start did not return")
        self.assertEqual((done.returncode, done.stderr), (7, b""))

    def test_relative_paths_are_taken_from_the_folder_keshbat_started_in(self):
        self.recorder("bin/wine", 0)
        self.prefix(b"pfx")
        done = self.run_keshbat("start", "--prefix", "pfx", "--wine", "bin/wine", "--exe", "kb/KeshBat.exe",
                                cwd=self.home)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        with open(os.path.join(self.home, "bin", "wine.log"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "%s/pfx|%s/kb|%s/kb/KeshBat.exe\n" % (self.home, self.home, self.home))


if __name__ == "__main__":
    unittest.main()
