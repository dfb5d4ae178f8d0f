"""Nothing lost, nothing run twice, end to end: a script that is the
temporary script, two KeshBat processes on one folder, scripts that delete
themselves, a double-click on Run, and folders only an administrator may
change.

The recording conventions are test_runner's: each script appends its tag
to ran.txt. A folder made unchangeable ("chattr +i") cannot hold that log,
so scripts there write it one folder up, in the test's own folder.
"""

import os
import time
import unittest

from keshbat_e2e import IDC_RUN, TEMP_FAILED
from test_runner import TEMP, RunnerTestCase, rec, recorder, script, temp_script

TEMP_NAME_TAKEN = ("This script has the name of the temporary script __a.bat, which KeshBat"
                   " writes to run it, so nothing was run.\nRename the script and try again.")
ADMIN_CAPTION = "KeshBat"
ADMIN_QUESTION = ("The patch folder cannot be changed without administrator rights, so its"
                  " scripts would fail.\nStart KeshBat again as administrator?\n\nYes: start"
                  " again as administrator. No: run the script anyway. Cancel: run nothing.")

# Windows' ERROR_SHARING_VIOLATION.
SHARING_VIOLATION = 32
# Tail lines that wait until the test makes go.txt in the patch folder.
WAIT = [b":wait", b"if exist go.txt goto go", b"ping -n 2 127.0.0.1 >nul", b"goto wait", b":go"]


def rec_at(log, tag):
    """The script line that records `tag` in the log file `log` (a full path)."""
    return b'echo ' + tag.encode() + b'>>"' + log.encode() + b'"'


class TempScriptTest(RunnerTestCase):

    def test_script_that_is_the_temporary_script_is_refused_and_kept(self):
        # Writing the tail would cut the very file it is read from. A hard
        # link is the same file under another name, as a short name is.
        two_part = script(rec("head"), b":cont", rec("tail"), b":cont", rec("tail2"))
        app = self.open_game({TEMP: two_part})
        os.link(self.sandbox.host_path(self.path(TEMP)),
                self.sandbox.host_path(self.path("link.bat")))
        app.press_game("XWA")
        for name in (TEMP, "link.bat"):
            with self.subTest(name):
                self.run_selected(app, name)
                self.assertErrorBox(app, TEMP_NAME_TAKEN)
                self.assertNoBox(app)
                self.assertEqual(self.sandbox.read_file(self.path(TEMP)), two_part)
                self.assertEqual(self.ran(), [])

    def start_waiting_tail(self, app, name, ran):
        """Runs the two-part script `name`, whose tail records `ran` and
        then waits for go.txt (see WAIT); returns once `ran` is recorded."""
        app.select(name)
        app.run()
        app.answer("Yes", settle=0)
        deadline = time.monotonic() + 30
        while self.ran() != ran and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.ran(), ran)

    def let_tail_finish(self, app):
        self.sandbox.write_file(self.path("go.txt"), b"")
        self.assertTrue(app.settle(30), "the tail did not finish")
        self.assertNoBox(app)

    def test_tail_reads_its_own_temporary_script_which_no_one_may_change(self):
        # Patches carry data after their commands and extract it this way.
        # Wine's find and findstr are left out: they fail on any file that
        # another process holds open, however it is shared.
        reads = [b'type "%~f0" >typed.txt', b'more "%~f0" >more.txt',
                 b'copy /b "%~f0" copied.txt >nul', rec("read")]
        tail = reads + WAIT + [rec("end")]
        app = self.open_game({"data.bat": script(b"Notes for the player.", b":cont", *tail)})
        self.start_waiting_tail(app, "data.bat", ["read"])
        # Another program may read it, sharing nothing but reading, and
        # may neither write it nor delete or rename it.
        self.assertEqual(app.probe_open(self.path(TEMP)),
                         {"write": SHARING_VIOLATION, "delete": SHARING_VIOLATION, "read": 0})
        self.let_tail_finish(app)
        self.assertEqual(self.ran(), ["read", "end"])
        expected = temp_script(*tail, ends_with_break=True)
        for name in ("typed.txt", "more.txt", "copied.txt"):
            with self.subTest(name):
                self.assertEqual(self.sandbox.read_file(self.path(name)), expected)
        self.assertTempScriptGone()

    def test_second_keshbat_cannot_rewrite_a_running_temporary_script(self):
        # The first tail waits for go.txt, which the test makes once the
        # second KeshBat has tried to write its own tail.
        files = {"first.bat": script(b":cont", rec("first"), *WAIT, rec("first-end")),
                 "second.bat": script(b":cont", rec("second"))}
        first = self.open_game(files)
        self.start_waiting_tail(first, "first.bat", ["first"])

        second = self.start(others=[first])
        second.press_game("XWA")
        self.run_selected(second, "second.bat")
        self.accept_disclaimer(second)
        self.assertErrorBox(second, TEMP_FAILED)

        self.let_tail_finish(first)
        self.assertEqual(self.ran(), ["first", "first-end"])
        self.assertTempScriptGone()


class SelectedScriptTest(RunnerTestCase):

    def test_script_may_delete_or_replace_itself(self):
        # A tail runs from "__a.bat", so it names its original. Each row:
        # the files afterwards, None for gone.
        rename = script(b"@echo off", rec("rename"), b'ren "%~f0" renamed.txt')
        cases = [
            ("uninstall.bat", script(b"@echo off", rec("uninstall"), b'del "%~f0"'),
             {"uninstall.bat": None}),
            ("rename.bat", rename, {"rename.bat": None, "renamed.txt": rename}),
            ("tail-del.bat", script(b":cont", rec("tail-del"), b'del "tail-del.bat"'),
             {"tail-del.bat": None}),
            ("tail-new.bat", script(b":cont", rec("tail-new"), b'echo new>"tail-new.bat"'),
             {"tail-new.bat": b"new\r\n"}),
        ]
        app = self.open_game({name: data for name, data, _ in cases})
        for name, _, after in cases:
            with self.subTest(name):
                self.assertRunsAlone(app, name, two_part=name.startswith("tail"))
                found = {file: self.sandbox.read_file(self.path(file))
                         if self.sandbox.exists(self.path(file)) else None for file in after}
                self.assertEqual(found, after)

    def test_double_click_on_run_runs_once(self):
        # The second click reaches the dialog while the first run blocks it.
        app = self.open_game({"once.bat": recorder("once")})
        app.select("once.bat")
        self.assertTrue(app.mouse_click(IDC_RUN, clicks=2, settle=30))
        self.assertNoBox(app)
        self.assertEqual(self.ran(), ["once"])
        self.assertTrue(app.mouse_click(IDC_RUN, clicks=1, settle=30))
        self.assertEqual(self.ran(), ["once", "once"])


class ProtectedFolderTest(RunnerTestCase):
    r"""A patch folder in which no file can be made ("chattr +i" refuses it
    with Access denied, as "C:\Program Files" does to a program that is not
    elevated), with KeshBat under the limited token."""

    def open_locked_game(self, case, limited=True, decoy_ini=None):
        """A game of its own for each `case`, its patch folder locked once
        written; `decoy_ini` goes into the patch folder as its patch.ini."""
        files = {"go.bat": script(b"@echo off", rec_at(self.log, "go")),
                 "two.bat": script(b":cont", rec_at(self.log, "tail"))}
        self.folder = self.make_game("XWA", files=files, install=self.root + "\\" + case)
        if decoy_ini is not None:
            self.sandbox.write_file(self.path("patch.ini"), decoy_ini)
        self.chattr(self.folder, "i")
        app = self.start(limited=limited)
        app.press_game("XWA")
        self.assertEqual(app.list_items(), sorted(files))
        return app

    def setUp(self):
        super().setUp()
        self.log = self.root + "\\ran.txt"

    def logged(self):
        return self.ran(self.root)

    def assertAdminQuestion(self, app, answer):
        box = app.message_box()
        self.assertEqual((box.caption, box.text, box.buttons, box.has_icon),
                         (ADMIN_CAPTION, ADMIN_QUESTION, ["Yes", "No", "Cancel"], False))
        app.answer(answer, settle=30)

    def test_no_runs_the_script_and_cancel_runs_nothing_asked_once_per_folder(self):
        # After the one question a folder's scripts run without another:
        # both answers are the player's informed choice.
        cases = [("No", "go.bat", ["go"]), ("Cancel", "two.bat", [])]
        for answer, name, ran in cases:
            with self.subTest(answer):
                app = self.open_locked_game(answer)
                self.run_selected(app, name)
                self.assertAdminQuestion(app, answer)
                self.assertNoBox(app)
                self.assertEqual(self.logged(), ran)
                self.run_selected(app, "go.bat")
                self.assertNoBox(app)
                self.assertEqual(self.logged(), ran + ["go"])
                app.kill()
                self.sandbox.write_file(self.log, b"")

    def test_no_question_when_elevated_or_writable(self):
        for case in ("elevated", "writable"):
            with self.subTest(case):
                if case == "elevated":
                    app = self.open_locked_game(case, limited=False)
                else:
                    app = self.open_game({"go.bat": script(b"@echo off", rec_at(self.log, "go"))},
                                         limited=True, install=self.root + "\\" + case)
                self.run_selected(app, "go.bat")
                self.assertNoBox(app)
                self.assertEqual(self.logged(), ["go"])
                app.kill()
                self.sandbox.write_file(self.log, b"")

    def test_folder_that_keeps_what_is_made_in_it_keeps_one_probe_at_most(self):
        # Files may be made there but not removed ("chattr +a"), so each
        # look at the folder leaves its probe behind.
        app = self.open_game({"go.bat": recorder("go")}, limited=True)
        self.chattr(self.folder, "a")
        for _ in range(3):
            self.run_selected(app, "go.bat")
            self.assertNoBox(app)
        self.assertEqual(self.ran(), ["go"] * 3)
        folder = self.sandbox.host_path(self.folder)
        probes = [name for name in os.listdir(folder) if name.startswith("~keshbat")]
        self.assertLessEqual(len(probes), 1, probes)

    def test_yes_starts_keshbat_again_from_the_start_up_folder(self):
        # The patch folder's own patch.ini would list the decoy folder, had
        # the new KeshBat been started there.
        self.sandbox.write_file(self.root + "\\yes\\Decoy\\decoy.bat", recorder("decoy"))
        app = self.open_locked_game("yes", decoy_ini=b"\\Decoy")
        self.run_selected(app, "go.bat")
        self.assertAdminQuestion(app, "Yes")
        self.assertEqual(app.wait_exit(15), 0)
        again = self.sandbox.find_app(others=[app])
        self.assertIsNotNone(again, "no new KeshBat appeared")
        self.adopt(again)
        again.press_game("XWA")
        self.assertEqual(again.list_items(), ["go.bat", "two.bat"])
        self.assertEqual(self.logged(), [])


if __name__ == "__main__":
    unittest.main()
