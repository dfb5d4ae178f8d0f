"""End-to-end harness: the real KeshBat.exe under Wine, driven from outside.

One Wine prefix and one X display serve a whole test run (the sandbox).
Under CTest a fixture makes them once (``keshbat_e2e.py setup STATE``) and
removes them at the end (``keshbat_e2e.py cleanup STATE``); every test
module finds them through the state file named by KESHBAT_E2E_STATE. A
module run by hand makes a temporary sandbox and removes it at exit.

The driver (keshbat_driver.exe, a Win32 console program) does what a user
would do to the dialog: press buttons, read the list, read and answer
message boxes. It also writes the registry values the tests need. It runs
once per sandbox and answers one JSON line per command.

Environment: KESHBAT_EXE and KESHBAT_DRIVER (Linux paths of the two
programs), optionally KESHBAT_E2E_STATE and DISPLAY (used when set; else
the sandbox starts its own Xvfb). KESHBAT_E2E_TIMING=1 prints the time
spent per driver command at exit.

Running: `ctest --preset windows` runs every tests/e2e/test_*.py module as
one test. By hand, after a build of the windows preset, from tests/e2e:
    KESHBAT_EXE=$PWD/../../build/windows/KeshBat.exe \
    KESHBAT_DRIVER=$PWD/../../build/windows/tests/e2e/keshbat_driver.exe \
    python3 -m unittest -v test_selection
(absolute paths: Wine starts the programs from other folders). Several
KeshBat processes may run at once (start(..., others=...)); each App
makes the driver act on its own dialog.
Measured here: a sandbox takes about 15 s to make; a KeshBat start about
0.5 s; a click, list read or box read a few hundredths of a second.
"""

import atexit
import collections
import json
import os
import re
import selectors
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from dataclasses import dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))

IDC_SCRIPT_LIST = 1000
IDC_RUN = 1001
IDC_GAME_TIE = 1002
IDC_GAME_XVT = 1003
IDC_GAME_BOP = 1004
IDC_GAME_XWA = 1005
IDC_UNDO = 1006
GAME_BUTTON = {"TIE": IDC_GAME_TIE, "XVT": IDC_GAME_XVT, "BOP": IDC_GAME_BOP,
               "XWA": IDC_GAME_XWA}

# Where each game's installer records its folder (under HKEY_LOCAL_MACHINE,
# value "Install Path"). Balance of Power is an add-on inside XvT's folder.
GAME_KEY = {
    "TIE": r"Software\LucasArts Entertainment Company LLC\TIE95\1.0",
    "XVT": r"Software\LucasArts Entertainment Company\X-Wing vs. TIE Fighter\1.0",
    "BOP": r"Software\LucasArts Entertainment Company\X-Wing vs. TIE Fighter\1.0",
    "XWA": r"Software\LucasArts Entertainment Company LLC\X-Wing Alliance\v1.0",
}
INSTALL_VALUE = "Install Path"
# The Steam apps that hold the games; Balance of Power is inside XvT's.
STEAM_APP_ID = {"TIE": 355250, "XVT": 361690, "XWA": 361670}
UNINSTALL_KEY = r"SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Steam App %d"
# Where the stores record the games, looked at when GAME_KEY holds none;
# "HKCU\" starts a key under HKEY_CURRENT_USER, any other is under
# HKEY_LOCAL_MACHINE. Cleared with the games' keys, so that no test finds a
# game through records another test left.
STEAM_USER_KEY = r"HKCU\Software\Valve\Steam"
GOG_GAMES_KEY = r"SOFTWARE\GOG.com\Games"
BOP_OWN_KEY = r"Software\LucasArts Entertainment Company\X-Wing vs. TIE Fighter\2.0"
STORE_KEYS = [
    STEAM_USER_KEY,
    r"SOFTWARE\Valve\Steam",
    GOG_GAMES_KEY,
    BOP_OWN_KEY,
] + [UNINSTALL_KEY % app_id for app_id in sorted(STEAM_APP_ID.values())]
# A script that leaves ran.txt in the folder it runs in.
MARK_SCRIPT = "@echo off\r\necho x>ran.txt\r\n"
REG_TYPES = {"REG_SZ": 1, "REG_EXPAND_SZ": 2, "REG_BINARY": 3, "REG_DWORD": 4,
             "REG_MULTI_SZ": 7}

IDOK, IDCANCEL, IDYES, IDNO = 1, 2, 6, 7

WINE_ENV = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree=;mshtml="}
# For KeshBat itself and what it starts: every error Wine reports, and each
# process started, with its command line.
WINE_PROCESS_LOG = "-all,err+all,+process"


class HarnessError(Exception):
    """The harness itself could not do what a test asked."""


# What the user reads, written out as the user must see it.
ERROR_CAPTION = "Error"
REGISTRY_PROBLEM = "Problem reading game path from registry"
NO_BAT_FILES = "There doesn't seem to be any .bat files in this directory"
NO_SELECTION = "No .bat file selected"
PATH_TOO_LONG = ("The patch folder path is too long: with the patch.ini folder name it must"
                 " stay under 260 characters.")
# Followed by the patch folder.
FOLDER_UNREACHABLE = "The patch folder could not be opened, so nothing was run:\n"
UNSAFE_NAME = ("This script's name contains '%', which the command interpreter would expand,"
               " so it cannot be run safely.\nRename the script without '%' and try again.")
INTERPRETER_FAILED = ("The command interpreter could not be started, so nothing was run.\n"
                      "Check that the COMSPEC environment variable names cmd.exe.")
TEMP_FAILED = ("The temporary script __a.bat could not be written in the patch folder, so"
               " nothing was run.\nCheck that the folder and any old __a.bat in it can be"
               " written to.")
# The patch authors' twelve lines, their spelling included: players compare
# them with what older tools showed.
DISCLAIMER = "\n".join([
    "======================================================",
    " WARNING: This Patch will modify your TIE/XVT/BOP/XWA files.",
    " ======================================================",
    " The Kesh, Dorv, Mirl or Creator of this patch take no",
    " responsibility for any damage incured to your systems",
    " or data. You agree that any and all responsibilty for",
    " any damages incurred is your own. This patch is not",
    " created, distrubuted or supported in any way by Lucas",
    " Arts Entertainment Company. Use at your own risk.",
    " ======================================================",
    "",
    " Click 'Yes' if you have read and agree with the above disclaimer",
])


# ---------------------------------------------------------------- driver

def _short(value, limit=160):
    """A driver answer or argument as one line of at most `limit` characters."""
    text = value if isinstance(value, str) else json.dumps(value, ensure_ascii=False)
    text = text.replace("\n", "\\n")
    return text if len(text) <= limit else text[:limit - 3] + "..."


class Driver:
    """The persistent keshbat_driver.exe process of a sandbox."""

    def __init__(self, sandbox):
        self._sandbox = sandbox
        self._proc = None
        self._buffer = b""
        self.timing = collections.defaultdict(lambda: [0, 0.0])
        self.dialog = None   # the hwnd the dialog commands act on (see App)
        # Every command's start, name, arguments, time taken and outcome,
        # printed when a test fails (see KeshBatTestCase).
        self.steps = collections.deque(maxlen=400)

    def _start(self):
        exe = os.environ.get("KESHBAT_DRIVER")
        if not exe:
            raise HarnessError("KESHBAT_DRIVER is not set")
        # Absolute: the driver starts in the prefix, not here.
        self._proc = subprocess.Popen(["wine", os.path.abspath(exe)], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                      env=self._sandbox.env, cwd=self._sandbox.prefix)
        self._buffer = b""
        self.dialog = None

    def stop(self):
        if self._proc and self._proc.poll() is None:
            try:
                self.call("quit", timeout=5)
                self._proc.wait(5)
            except (HarnessError, subprocess.TimeoutExpired):
                self._proc.kill()
                self._proc.wait()
        self._proc = None

    def _readline(self, timeout):
        deadline = time.monotonic() + timeout
        with selectors.DefaultSelector() as sel:
            sel.register(self._proc.stdout, selectors.EVENT_READ)
            while b"\n" not in self._buffer:
                left = deadline - time.monotonic()
                if left <= 0 or not sel.select(left):
                    raise HarnessError("driver did not answer in %.0f s" % timeout)
                chunk = os.read(self._proc.stdout.fileno(), 65536)
                if not chunk:
                    raise HarnessError("driver exited")
                self._buffer += chunk
        line, self._buffer = self._buffer.split(b"\n", 1)
        return line

    def call(self, *args, timeout=60):
        """Sends one command; returns its JSON answer (a dict)."""
        if self._proc is None or self._proc.poll() is not None:
            self._start()
        line = "\t".join(str(a) for a in args) + "\n"
        started = time.monotonic()
        step = [started, args, None, "no answer"]
        self.steps.append(step)
        try:
            self._proc.stdin.write(line.encode("utf-8"))
            self._proc.stdin.flush()
            answer = json.loads(self._readline(timeout))
        except (HarnessError, OSError) as error:
            step[2:] = [time.monotonic() - started, "failed: %s" % error]
            # A driver stuck on a dead window is of no further use.
            self._proc.kill()
            self._proc.wait()
            self._proc = None
            raise
        step[2:] = [time.monotonic() - started, _short(answer)]
        spent = self.timing[args[0]]
        spent[0] += 1
        spent[1] += time.monotonic() - started
        return answer

    def must(self, *args, **kw):
        """Like call, but an answer with ok=false raises HarnessError."""
        answer = self.call(*args, **kw)
        if not answer.get("ok"):
            raise HarnessError("driver %s: %s" % (args[0], answer))
        return answer


# ---------------------------------------------------------------- sandbox

def _start_xvfb():
    """Starts Xvfb on a free display; returns (process, ':N')."""
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as f:
        while not number.endswith(b"\n"):
            chunk = f.read(1)
            if not chunk:
                raise HarnessError("Xvfb did not start")
            number += chunk
    return proc, ":" + number.decode().strip()


def make_sandbox_state(state):
    """Makes a prefix and a display, filling in `state` as it goes so that
    remove_sandbox_state can undo a half-made sandbox too."""
    state.update(root=tempfile.mkdtemp(prefix="keshbat-e2e-"), xvfb_pid=0,
                 display=os.environ.get("DISPLAY", ""))
    state["prefix"] = os.path.join(state["root"], "prefix")
    subprocess.run([os.path.join(REPO, "scripts", "wine-prefix.sh"), state["prefix"]],
                   check=True, stdin=subprocess.DEVNULL)
    if not state["display"]:
        xvfb, state["display"] = _start_xvfb()
        state["xvfb_pid"] = xvfb.pid
    env = dict(os.environ, WINEPREFIX=state["prefix"], **WINE_ENV)
    # A persistent wineserver: each test module would otherwise pay its
    # start-up again.
    subprocess.run(["wineserver", "-p"], env=env, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return state


def remove_sandbox_state(state):
    if state.get("prefix"):
        env = dict(os.environ, WINEPREFIX=state["prefix"], **WINE_ENV)
        for flag in ("-k", "-w"):
            subprocess.run(["wineserver", flag], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if state.get("xvfb_pid"):
        try:
            os.kill(state["xvfb_pid"], signal.SIGTERM)
        except ProcessLookupError:
            pass
    if state.get("root"):
        shutil.rmtree(state["root"], ignore_errors=True)


class Sandbox:
    """The Wine prefix and display of this test run, and the driver."""

    _shared = None

    def __init__(self, state):
        self.prefix = state["prefix"]
        self.display = state["display"]
        self.env = dict(os.environ, WINEPREFIX=self.prefix, DISPLAY=self.display, **WINE_ENV)
        self.driver = Driver(self)
        self._logs = 0

    @classmethod
    def get(cls):
        """The sandbox of this test run, made on first use if no fixture made it."""
        if cls._shared is None:
            missing = [v for v in ("KESHBAT_EXE", "KESHBAT_DRIVER") if not os.environ.get(v)]
            if missing:
                raise HarnessError("set %s (see keshbat_e2e.py)" % " and ".join(missing))
            path = os.environ.get("KESHBAT_E2E_STATE")
            if path and os.path.exists(path):
                with open(path) as f:
                    cls._shared = Sandbox(json.load(f))
            else:
                state = {}
                atexit.register(remove_sandbox_state, state)
                # A run stopped by `timeout` or `kill` still removes its
                # prefix, display and wineserver.
                signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
                cls._shared = Sandbox(make_sandbox_state(state))
            atexit.register(cls._shared._at_exit)
        return cls._shared

    def _at_exit(self):
        self.driver.stop()
        if os.environ.get("KESHBAT_E2E_TIMING"):
            for name, (count, spent) in sorted(self.driver.timing.items()):
                sys.stderr.write("driver %-12s %4d calls  %7.3f s  (%.3f s each)\n"
                                 % (name, count, spent, spent / count))

    # Files ---------------------------------------------------------------

    def host_path(self, win_path):
        r"""The Linux path of a C:\ path inside the prefix."""
        match = re.fullmatch(r"[cC]:(\\.*)?", win_path)
        if not match:
            raise HarnessError("only C:\\ paths are in the sandbox: %r" % win_path)
        parts = [p for p in (match.group(1) or "").split("\\") if p]
        return os.path.join(self.prefix, "drive_c", *parts)

    def write_file(self, win_path, data):
        """Writes bytes exactly as given, or str as UTF-8; makes the folders."""
        path = self.host_path(win_path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("utf-8"))

    def read_file(self, win_path):
        with open(self.host_path(win_path), "rb") as f:
            return f.read()

    def exists(self, win_path):
        return os.path.lexists(self.host_path(win_path))

    def make_dir(self, win_path):
        os.makedirs(self.host_path(win_path), exist_ok=True)

    def remove(self, win_path):
        path = self.host_path(win_path)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        elif os.path.lexists(path):
            os.remove(path)

    # Registry ------------------------------------------------------------

    def set_value(self, key, name, value, type="REG_SZ", view=32):
        """Writes a registry value (for the key, see STORE_KEYS): a str as
        that registry type holds it, bytes exactly as given. view=32 is
        where the games' installers write; view=64 the default view of a
        64-bit program."""
        if isinstance(value, str):
            data = (value + "\0").encode("utf-16-le")
            if type == "REG_MULTI_SZ":
                data += b"\0\0"
        else:
            data = bytes(value)
        self.driver.must("reg_set", view, key, name, REG_TYPES[type], data.hex())

    def set_install_path(self, game, value, type="REG_SZ", view=32):
        """Writes the game's "Install Path" (see set_value)."""
        self.set_value(GAME_KEY[game], INSTALL_VALUE, value, type, view)

    def answer_store_question(self, by_test):
        """Whether the tests answer the question before a game's first
        protected Run themselves (True), or the driver answers it No as
        soon as it shows (False, the default), as a player who wants no
        copy would: tests that are not about undo then see what they always
        saw."""
        self.driver.must("decline_store", 0 if by_test else 1)

    def clear_install_paths(self):
        """Removes every record of a game: the games' keys and the stores'."""
        for key in sorted(set(GAME_KEY.values())) + STORE_KEYS:
            for view in (32, 64):
                self.driver.must("reg_delete", view, key)

    def reg(self, *args, check=True):
        """Runs `wine reg` with these arguments; returns the finished process.
        A failure raises HarnessError unless check=False."""
        done = subprocess.run(["wine", "reg", *args], env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, errors="replace")
        if check and done.returncode != 0:
            raise HarnessError("wine reg %s: %s" % (" ".join(args), done.stdout + done.stderr))
        return done

    # The program ---------------------------------------------------------

    def _exe(self):
        exe = os.environ.get("KESHBAT_EXE")
        if not exe:
            raise HarnessError("KESHBAT_EXE is not set")
        return os.path.abspath(exe)

    def start(self, cwd="C:\\", others=()):
        """Starts KeshBat.exe in the working directory `cwd` and waits for
        its dialog. `others`: Apps still running, whose dialogs stay; any
        other KeshBat dialog is taken for a leftover and ended."""
        # A dialog left from an earlier test would be mistaken for this one.
        skipped = [app.pid for app in others]
        if not others and self.driver.call("find", 0).get("ok"):
            self.driver.call("kill")
        self.make_dir(cwd)
        # Wine's own record of the processes KeshBat starts (the command
        # interpreter, its console) and of its errors, read when a test fails.
        self._logs += 1
        log_path = os.path.join(os.path.dirname(self.prefix), "keshbat-%d.log" % self._logs)
        with open(log_path, "wb") as log:
            proc = subprocess.Popen(["wine", self._exe()], cwd=self.host_path(cwd),
                                    env=dict(self.env, WINEDEBUG=WINE_PROCESS_LOG),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=log)
        found = self.driver.call("find", 30000, *skipped, timeout=40)
        if not found.get("ok"):
            proc.kill()
            proc.wait()
            with open(log_path, "rb") as log:
                said = log.read().decode("utf-8", "replace").splitlines()
            said = [line for line in said if ":trace:" not in line or "CreateProcess" in line]
            raise HarnessError("KeshBat's dialog did not appear (exit code %s); Wine said:\n%s"
                               % (proc.poll(), "\n".join(said[-40:])))
        return App(self, proc, found["pid"], found["hwnd"], wine_log=log_path)

    def start_limited(self, cwd, env=None):
        """Starts KeshBat.exe in `cwd` under the limited token linked to
        Wine's elevated one, as Windows with user account control starts a
        program not run as administrator, with the environment variables
        `env` ({name: value}) set. The exe is reached through Wine's Z:
        drive, which maps the Linux root."""
        if self.driver.call("find", 0).get("ok"):
            self.driver.call("kill")
        self.make_dir(cwd)
        exe = "Z:" + os.path.abspath(self._exe()).replace("/", "\\")
        settings = ["%s=%s" % item for item in (env or {}).items()]
        pid = self.driver.must("start_limited", exe, cwd, *settings)["pid"]
        found = self.driver.call("find", 30000, timeout=40)
        if not found.get("ok") or found["pid"] != pid:
            self.driver.call("kill", pid)
            raise HarnessError("KeshBat's dialog did not appear under the limited token")
        return App(self, None, pid, found["hwnd"], limited=True)

    def find_app(self, others, timeout=30):
        """The dialog of a KeshBat that no App stands for yet, e.g. one that
        KeshBat started itself; None if none appears in `timeout` s."""
        found = self.driver.call("find", int(timeout * 1000), *[app.pid for app in others],
                                 timeout=timeout + 30)
        return App(self, None, found["pid"], found["hwnd"]) if found.get("ok") else None


# ---------------------------------------------------------------- the app

@dataclass
class MessageBox:
    caption: str
    text: str
    buttons: list        # button texts without '&', in the box's order
    button_ids: list
    default: str         # the default button's text (see _default_text)
    has_icon: bool
    icon: str            # which: "warning", "error", "question", "information",
                         # "other", or "" for none (told by its pixels)


def _default_text(box, names):
    """The default button as the user meets it: drawn bold
    (BS_DEFPUSHBUTTON), and the one Enter presses: the focused push button,
    else the one DM_GETDEFID names (Wine's boxes answer DM_GETDEFID with
    their template's IDOK even when they have no OK button: that counts
    only when it names a button the box shows)."""
    styled = names.get(box["default_style"])
    enter = names.get(box["focus"]) or names.get(box["defid"])
    if styled == enter:
        return styled
    return "<%s drawn as default, Enter presses %s>" % (styled, enter)


class App:
    """A running KeshBat and the means to act on its dialog."""

    def __init__(self, sandbox, proc, pid, hwnd, limited=False, wine_log=None):
        """`proc` is the `wine` process that started KeshBat, or None when
        it was started from inside Wine: by the driver under the limited
        token (`limited`), or by another program. `wine_log`: the file
        holding Wine's record of its processes (see Sandbox.start)."""
        self.sandbox = sandbox
        self.proc = proc
        self.pid = pid
        self.hwnd = hwnd
        self.limited = limited
        self.wine_log = wine_log
        self.exit_code = None

    def wine_log_text(self):
        """Wine's record so far (see Sandbox.start); "" when there is none."""
        if not self.wine_log or not os.path.exists(self.wine_log):
            return ""
        with open(self.wine_log, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def interpreter_start(self, since=0):
        """What Wine's record, after its first `since` characters, says of
        the command interpreter KeshBat started: "started", "failed" (the
        start was tried and did not succeed), "absent" (never tried), or
        None when there is no record."""
        if not self.wine_log:
            return None
        text = self.wine_log_text()[since:]
        tried = re.search(r'CreateProcessInternalW app L"[^"\n]*cmd\.exe', text, re.IGNORECASE)
        if not tried:
            return "absent"
        # The line that follows the attempt in the starting thread.
        thread = text[:tried.start()].rsplit("\n", 1)[-1].split(":", 1)[0]
        started = re.search(r"^%s:trace:process:CreateProcessInternalW started process"
                            % re.escape(thread), text[tried.end():], re.MULTILINE)
        return "started" if started else "failed"

    def wine_log_summary(self, limit=60):
        """The lines of Wine's record that matter when a run went wrong:
        errors, and each process started."""
        lines = [line for line in self.wine_log_text().splitlines()
                 if ":err:" in line or "CreateProcessInternalW" in line]
        return lines[-limit:]

    def _driver(self):
        """The driver, acting on this App's dialog."""
        driver = self.sandbox.driver
        if driver.dialog != self.hwnd:
            driver.must("use", self.hwnd)
            driver.dialog = self.hwnd
        return driver

    def _call(self, *args, **kw):
        return self._driver().must(*args, **kw)

    # Acting --------------------------------------------------------------

    def click(self, control_id, settle=10.0):
        """Clicks a button. Waits up to `settle` seconds until the dialog
        has handled it, or opened a box in doing so; returns whether it did
        (False while a script still runs)."""
        ms = int(settle * 1000)
        return self._call("click", control_id, ms, timeout=settle + 30)["settled"]

    def press_game(self, game, settle=10.0):
        return self.click(GAME_BUTTON[game], settle)

    def run(self, settle=10.0):
        return self.click(IDC_RUN, settle)

    def settle(self, timeout=10.0):
        """Waits until everything done so far has been handled."""
        return self._call("settle", int(timeout * 1000), timeout=timeout + 30)["settled"]

    def select(self, name_or_index):
        if isinstance(name_or_index, int):
            return self._call("select", name_or_index)["selected"]
        return self._call("select_text", name_or_index)["selected"]

    def mouse_click(self, control_id, clicks=1, settle=10.0):
        """Clicks the control with the mouse pointer, `clicks` times in
        quick succession (2: a double-click); waits like click()."""
        return self._call("mouse_click", control_id, clicks, int(settle * 1000),
                          timeout=settle + 30)["settled"]

    def double_click_list(self, index, settle=10.0):
        return self._call("dblclick", index, int(settle * 1000), timeout=settle + 30)["settled"]

    def press_escape(self, settle=10.0):
        return self._call("escape", int(settle * 1000), timeout=settle + 30)["settled"]

    # Reading -------------------------------------------------------------

    def list_items(self):
        return self._call("list")["items"]

    def selected_index(self):
        return self._call("list")["selected"]

    def focused_control(self):
        """The ID of the control with the keyboard focus."""
        return self._call("focus")["id"]

    def geometry(self):
        """The dialog's style and rects and its controls (see the driver)."""
        return self._call("geometry")

    def alive(self):
        return self._call("alive")["alive"]

    # Message boxes -------------------------------------------------------

    def message_box(self, timeout=10):
        """The message box the dialog shows, waiting up to `timeout` s."""
        box = self._driver().call("box", int(timeout * 1000), timeout=timeout + 30)
        if not box.get("ok"):
            raise AssertionError("no message box appeared within %s s" % timeout)
        names = {b["id"]: b["text"].replace("&", "") for b in box["buttons"]}
        return MessageBox(caption=box["caption"], text=box["text"],
                          buttons=list(names.values()), button_ids=list(names.keys()),
                          default=_default_text(box, names), has_icon=box["has_icon"],
                          icon=box["icon"])

    # Windows the dialog owns --------------------------------------------

    def window(self, caption, timeout=10):
        """The window the dialog owns with this caption (not a message box):
        {"hwnd", "controls": {id: {"class", "text", "enabled", and for a
        list "items" and "selected"}}}."""
        found = self._call("window", caption, int(timeout * 1000), timeout=timeout + 30)
        return {"hwnd": found["hwnd"],
                "controls": {c["id"]: c for c in found["controls"]}}

    def window_click(self, hwnd, control_id, settle=30.0):
        """Clicks a button of an owned window; waits like click()."""
        return self._call("wclick", hwnd, control_id, int(settle * 1000),
                          timeout=settle + 30)["settled"]

    def window_select(self, hwnd, control_id, index, settle=10.0):
        """Selects entry `index` of an owned window's list, as a click does."""
        return self._call("wselect", hwnd, control_id, index, int(settle * 1000),
                          timeout=settle + 30)["settled"]

    def expect_no_message_box(self, wait=1.0):
        box = self._driver().call("box", int(wait * 1000), timeout=wait + 30)
        if box.get("ok"):
            raise AssertionError("unexpected message box: %r / %r"
                                 % (box["caption"], box["text"]))

    def answer(self, button_text, settle=10.0):
        """Clicks the box's button with this text ("OK", "Yes", "No"), then
        waits like click()."""
        box = self.message_box(timeout=5)
        if button_text not in box.buttons:
            raise AssertionError("the box has no %r button: %r" % (button_text, box.buttons))
        button_id = box.button_ids[box.buttons.index(button_text)]
        answered = self._call("answer", button_id)
        if not answered["closed"]:
            raise HarnessError("the box did not close")
        return self.settle(settle) if settle else False

    def answer_with_enter(self, settle=10.0):
        """Presses Enter in the box, as a player who answers with the
        keyboard; the box must close. Then waits like click()."""
        self.message_box(timeout=5)
        if not self._call("box_enter")["closed"]:
            raise AssertionError("Enter did not close the box")
        return self.settle(settle) if settle else False

    # Files held by "another program" ---------------------------------------

    def hold_file(self, win_path):
        """Keeps the file open with no sharing until release_file (creates it
        if missing)."""
        # The driver holds the file, whichever dialog it acts on.
        self.sandbox.driver.must("hold", win_path)

    def release_file(self, win_path):
        self.sandbox.driver.must("release", win_path)

    def probe_open(self, win_path):
        """How another program's opens of the file fare: {"write": error,
        "delete": error, "read": error}, 0 where the open succeeded ("read"
        shares nothing but reading). Changes nothing."""
        probe = self.sandbox.driver.must("open_probe", win_path)
        return {kind: probe[kind] for kind in ("write", "delete", "read")}

    # Ending --------------------------------------------------------------

    def wait_exit(self, timeout):
        """KeshBat's exit code once it has ended, within `timeout` s; None
        while it runs. Not known for a KeshBat that another program
        started: that raises HarnessError."""
        if self.proc is not None:
            try:
                return self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                return None
        if not self.limited:
            raise HarnessError("the exit code of a KeshBat started by another is not known")
        ended = self.sandbox.driver.must("exit_code", self.pid, int(timeout * 1000),
                                         timeout=timeout + 30)
        return ended["code"] if ended["ended"] else None

    def running(self):
        return self.wait_exit(0) is None

    def close(self, timeout=15):
        """Closes the dialog with the title bar's close button; returns the
        process's exit code."""
        self._call("close")
        self.exit_code = self.wait_exit(timeout)
        if self.exit_code is None:
            raise AssertionError("KeshBat did not exit within %s s of closing" % timeout)
        return self.exit_code

    def kill(self):
        """Ends KeshBat and whatever it started (a console, a script)."""
        if (self.proc is None and not self.limited) or self.running():
            self.sandbox.driver.call("kill", self.pid)
        if self.proc is not None:
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


# ---------------------------------------------------------------- tests

class KeshBatTestCase(unittest.TestCase):
    r"""A test with its own folder C:\t\<test>: `self.root`, a start-up
    folder `self.start_dir` inside it, and no game in the registry."""

    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.sandbox = Sandbox.get()

    def setUp(self):
        name = re.sub(r"[^A-Za-z0-9_]", "_", self.id().split(".", 1)[-1])[:60]
        self.root = "C:\\t\\" + name
        self.start_dir = self.root + "\\start"
        self.sandbox.remove(self.root)
        self.sandbox.make_dir(self.start_dir)
        self.sandbox.clear_install_paths()
        self._apps = []
        self._started = time.monotonic()
        # Cleanups run last first: the report sees the processes alive.
        self.addCleanup(self._end_apps)
        self.addCleanup(self._report_failure)

    def _end_apps(self):
        for app in self._apps:
            app.kill()

    def _failed(self):
        """Whether this test, or one of its subtests, has failed so far."""
        result = getattr(getattr(self, "_outcome", None), "result", None)
        reported = list(getattr(result, "failures", [])) + list(getattr(result, "errors", []))
        return any(test is self or getattr(test, "test_case", None) is self
                   for test, _ in reported)

    def _report_failure(self):
        """After a failed test: every driver step with its time, the Wine
        processes alive, and Wine's record of each KeshBat it started."""
        if not self._failed():
            return
        out = ["", "==== what %s did" % self.id()]
        steps = [step for step in self.sandbox.driver.steps if step[0] >= self._started]
        for started, args, spent, outcome in steps:
            spent = "%.3f s" % spent if spent is not None else "-"
            out.append("%8.3f  %-40s %8s  %s" % (started - self._started,
                                                   _short(" ".join(map(str, args)), 40),
                                                   spent, outcome))
        try:
            procs = self.sandbox.driver.must("procs", timeout=10)["procs"]
            out.append("---- Wine processes alive: " + ", ".join(
                "%s (pid %d, parent %d)" % (name, pid, parent) for pid, parent, name in procs))
        except HarnessError as error:
            out.append("---- Wine processes: not known (%s)" % error)
        for app in self._apps:
            out.append("---- Wine's errors and process starts for KeshBat pid %d" % app.pid)
            out.extend(app.wine_log_summary())
        sys.stderr.write("\n".join(out) + "\n")

    def start(self, cwd=None, others=(), limited=False, env=None):
        """Starts KeshBat in `cwd` (default: the test's start-up folder),
        under the limited token if `limited`, beside the Apps `others`.
        Started from inside Wine, it may be given environment variables
        `env` ({name: value}); that start is under the limited token too."""
        cwd = cwd or self.start_dir
        app = (self.sandbox.start_limited(cwd, env) if limited or env
               else self.sandbox.start(cwd, others))
        self.adopt(app)
        return app

    def adopt(self, app):
        """The App is ended when the test ends."""
        self._apps.append(app)
        return app

    def game_folder(self, game):
        r"""Where make_game installs the game by default (BoP: inside XvT)."""
        base = self.root + "\\games\\" + ("XVT" if game in ("XVT", "BOP") else game)
        return base + "\\BalanceOfPower" if game == "BOP" else base

    def write_patch_ini(self, data, folder=None):
        self.sandbox.write_file((folder or self.start_dir) + "\\patch.ini", data)

    def make_game(self, game, files=None, patch_ini=None, word="\\KeshPatch", install=None):
        r"""Installs a game: its "Install Path" (32-bit view), and the patch
        folder install + word holding `files` ({name: content}; a name
        ending in "\" makes a folder). `patch_ini`, if given, is written to
        the start-up folder. Returns the patch folder."""
        install = install or self.game_folder("XVT" if game == "BOP" else game)
        self.sandbox.set_install_path(game, install)
        folder = install + ("\\BalanceOfPower" if game == "BOP" else "") + word
        self.sandbox.make_dir(folder)
        for name, content in (files or {}).items():
            if name.endswith("\\"):
                self.sandbox.make_dir(folder + "\\" + name.rstrip("\\"))
            else:
                self.sandbox.write_file(folder + "\\" + name, content)
        if patch_ini is not None:
            self.write_patch_ini(patch_ini)
        return folder

    def assertErrorBox(self, app, text):
        """The tool's error box with `text` is up; answers it with OK."""
        box = app.message_box()
        self.assertEqual((box.caption, box.text, box.buttons, box.has_icon),
                         (ERROR_CAPTION, text, ["OK"], False))
        app.answer("OK")


# ---------------------------------------------------------------- fixture

def main(argv):
    if len(argv) != 3 or argv[1] not in ("setup", "cleanup"):
        sys.exit("usage: keshbat_e2e.py setup|cleanup STATE_FILE")
    path = argv[2]
    if os.path.exists(path):
        with open(path) as f:
            remove_sandbox_state(json.load(f))
        os.remove(path)
    if argv[1] == "setup":
        state = make_sandbox_state({})
        with open(path, "w") as f:
            json.dump(state, f)
        print("sandbox: prefix %s, display %s" % (state["prefix"], state["display"]))


if __name__ == "__main__":
    main(sys.argv)
