"""Undo, end to end: the question before a game's first protected Run, the
copy of its files, the record of each Run, and the history window putting
the files back, compared byte for byte with a hash of the whole tree.

The tracked tree is the game's install folder. Its patch folder is inside
it, so the scripts' own traces are part of the tree too; every script here
works on the game's files only, from the patch folder (`..\\`).
"""

import glob
import hashlib
import os
import re
import stat
import time
import unittest

from keshbat_e2e import IDCANCEL, IDC_RUN, IDC_UNDO, ERROR_CAPTION, KeshBatTestCase

CAPTION = "KeshBat"
HISTORY_CAPTION = "KeshBat: undo"
IDC_HISTORY_RUNS, IDC_UNDO_LAST, IDC_RESTORE_ALL, IDC_HISTORY_FILES, IDC_HISTORY_NOTE = (
    1100, 1101, 1102, 1103, 1104)
COPYING_CAPTION = "KeshBat"

STORE_QUESTION = re.compile(
    r"May KeshBat keep a copy of this game's files, so that every patch run from it can be"
    r" undone\?\n\nThe game's folder:\n(?P<tree>.*)\nIt holds (?P<size>.*) in (?P<files>[\d,]+)"
    r" files\. The copy goes to:\n(?P<root>.*)\nwhose drive has (?P<free>[\d.]+ [KMGT]?B|[\d,]+"
    r" bytes?) free\.\n\nNo: run the script without a copy\. KeshBat does not ask again about"
    r" this game until it is started again\.")
NO_GAME = ("No game pressed: press a game's button first. This window shows the runs of the"
           " game last pressed.")
NO_HISTORY = "No run has been recorded for this game's folder:\n"
DAMAGED = "The stored copies of these files are damaged, so nothing was changed:"
HELD = ("These files are in use by another program (is the game running?), so nothing was"
        " changed. Close it and try again:")
BLOCKED = ("The undo cannot put these back, so nothing was changed. A folder on their way is"
           " gone, renamed, a file or a link now (KeshBat never writes through a link), or the"
           " run removed a link, which KeshBat does not make again:")
MENDED = ("The undo history of this game was damaged (cut short, perhaps by a power cut)."
          " KeshBat kept the runs before the damage, which can still be undone, and kept the"
          " damaged part beside it in:\n")

GAME_FILES = {
    "XWINGALLIANCE.EXE": b"MZ game",
    "config.txt": b"speed=1\r\n",
    "ships.txt": b"X-wing\r\nY-wing\r\n",
    "readme.txt": b"read me\r\n" * 50,
    "FLIGHTART\\xwing.opt": bytes(range(256)) * 40,
    "FLIGHTART\\awing.opt": b"A" * 3000,
    "MISSIONS\\m1.tie": b"mission one",
    "MISSIONS\\deep\\m2.tie": b"mission two",
}
# What the patches bring, in the patch folder.
PATCH_FILES = {
    "red\\xwing.opt": b"red paint " * 500,
    "red\\decals\\nose.dat": b"nose art",
    "red\\decals\\wing.dat": b"wing art",
}


def bat(*lines):
    return b"@echo off\r\n" + b"".join(line.encode() + b"\r\n" for line in lines)


# One script per kind of change a patch makes, run from the patch folder.
# None is named after a program it calls: cmd looks in the current folder
# first, and "xcopy.bat" calling xcopy would call itself.
CHANGES = {
    "copy.bat": bat(r"copy /y red\xwing.opt ..\FLIGHTART\xwing.opt"),
    "append.bat": bat(r"echo fast=1>>..\config.txt"),
    "del.bat": bat(r"del ..\readme.txt"),
    "ren.bat": bat(r"ren ..\ships.txt ships.old"),
    "move.bat": bat(r"mkdir ..\MISSIONS\old", r"move ..\MISSIONS\m1.tie ..\MISSIONS\old\m1.tie"),
    "mkdir.bat": bat(r"mkdir ..\NEW\deeper"),
    "copytree.bat": bat(r"xcopy /s /y /i red ..\FLIGHTART\red"),
    "readonly.bat": bat(r"attrib +r ..\config.txt"),
}


class UndoTest(KeshBatTestCase):

    def setUp(self):
        super().setUp()
        self.sandbox.answer_store_question(True)
        self.addCleanup(self.sandbox.answer_store_question, False)
        self.install(self.game_folder("XWA"))

    def install(self, tree):
        """Installs XWA at `tree` with the game's files and the patches; the
        test's tree from then on."""
        self.tree = tree
        self.patch = self.make_game("XWA", files=dict(PATCH_FILES, **CHANGES), install=tree)
        for name, data in GAME_FILES.items():
            self.sandbox.write_file(self.tree + "\\" + name, data)
        # Each test's tree has a store of its own; none is left from before.
        for store in glob.glob(os.path.join(self.undo_root(), "*")):
            if self.tree_of(store) == self.tree:
                self.remove_host(store)

    # The undo store, as the exe leaves it -------------------------------

    def undo_root(self):
        users = glob.glob(os.path.join(self.sandbox.prefix, "drive_c", "users", "*",
                                       "AppData", "Local"))
        users = [u for u in users if "Public" not in u]
        return os.path.join(users[0], "KeshBat", "undo")

    @staticmethod
    def tree_of(store):
        """The tree a store's record names, its escapes (%25 for '%', ...)
        read back."""
        try:
            with open(os.path.join(store, "tree"), "rb") as f:
                text = f.read().decode("utf-8").split("\n")[1]
        except (OSError, IndexError):
            return None
        return re.sub(r"%(u[0-9A-F]{4}|[0-9A-F]{2})",
                      lambda m: chr(int(m[1].lstrip("u"), 16)), text)

    def store(self):
        """The host folder of this test's store, or None."""
        for store in glob.glob(os.path.join(self.undo_root(), "*")):
            if self.tree_of(store) == self.tree:
                return store
        return None

    @staticmethod
    def remove_host(path):
        for root, dirs, files in os.walk(path, topdown=False):
            for name in files:
                os.remove(os.path.join(root, name))
            for name in dirs:
                os.rmdir(os.path.join(root, name))
        os.rmdir(path)

    def object_paths(self):
        """Every stored version's file, in the objects folder's sub-folders."""
        folder = os.path.join(self.store(), "objects")
        return [os.path.join(root, name) for root, _, names in os.walk(folder) for name in names]

    def objects(self):
        """Every stored version: name -> (inode, mtime)."""
        return {os.path.basename(path): (os.stat(path).st_ino, os.stat(path).st_mtime_ns)
                for path in self.object_paths()}

    # The tree ------------------------------------------------------------

    def tree_hash(self):
        """Every path of the game's tree with its bytes, its last-write time
        as Windows keeps it (100 ns units) and its attributes (read-only
        from the mode, the others from Wine's DOS attributes): folders by
        path and attributes, since their time moves with their content."""
        top = self.sandbox.host_path(self.tree)
        entries = {}
        for root, dirs, files in os.walk(top):
            for name in dirs + files:
                path = os.path.join(root, name)
                info = os.lstat(path)
                try:
                    dos = os.getxattr(path, "user.DOSATTRIB")
                except OSError:
                    dos = b""
                attributes = (not info.st_mode & stat.S_IWUSR, dos)
                relative = os.path.relpath(path, top)
                if stat.S_ISDIR(info.st_mode):
                    entries[relative + "\\"] = attributes
                else:
                    with open(path, "rb") as f:
                        digest = hashlib.sha256(f.read()).hexdigest()
                    entries[relative] = (digest, info.st_mtime_ns // 100, attributes)
        return entries

    # Acting --------------------------------------------------------------

    def run_script(self, app, name, keep_copy=None):
        """Runs `name`; `keep_copy` answers the store question (None: none is
        expected). Returns once the run is over."""
        app.select(name)
        app.run(settle=60)
        if keep_copy is not None:
            box = app.message_box()
            self.assertEqual(box.caption, CAPTION)
            match = STORE_QUESTION.fullmatch(box.text)
            self.assertIsNotNone(match, box.text)
            self.assertEqual(match["tree"], self.tree)
            app.answer("Yes" if keep_copy else "No", settle=120)
        self.assertTrue(app.settle(60))
        app.expect_no_message_box(0.3)

    def open_history(self, app):
        app.click(IDC_UNDO, settle=30)
        return app.window(HISTORY_CAPTION)

    def runs_shown(self, window):
        return window["controls"][IDC_HISTORY_RUNS]["items"]

    def undo(self, app, scope=IDC_UNDO_LAST, answer="Yes"):
        """Opens the history window, asks for an undo, answers the question
        ("Yes", "No", or "Enter": the key) and closes the window; returns
        the question's box."""
        window = self.open_history(app)
        app.window_click(window["hwnd"], scope)
        box = app.message_box()
        self.assertEqual((box.caption, box.buttons), (CAPTION, ["Yes", "No"]))
        if answer == "Enter":
            app.answer_with_enter(settle=120)
        else:
            app.answer(answer, settle=120)
        app.window_click(window["hwnd"], IDCANCEL)
        return box

    def assert_undo_refused(self, app, text):
        """Asks for an undo that is refused before its question: an error
        box with `text`, answered OK; closes the window."""
        window = self.open_history(app)
        app.window_click(window["hwnd"], IDC_UNDO_LAST)
        box = app.message_box()
        self.assertEqual((box.caption, box.text, box.buttons), (ERROR_CAPTION, text, ["OK"]))
        app.answer("OK")
        app.window_click(window["hwnd"], IDCANCEL)

    def start_protected(self, first_script):
        """Starts KeshBat, presses the game, runs `first_script` keeping a
        copy; returns the app."""
        app = self.start()
        app.press_game("XWA")
        self.run_script(app, first_script, keep_copy=True)
        return app

    # Tests ---------------------------------------------------------------

    def test_each_kind_of_change_is_undone_byte_for_byte(self):
        app = self.start()
        app.press_game("XWA")
        first = True
        for name in CHANGES:
            with self.subTest(name):
                before = self.tree_hash()
                self.run_script(app, name, keep_copy=True if first else None)
                first = False
                self.assertNotEqual(self.tree_hash(), before)
                window = self.open_history(app)
                self.assertRegex(self.runs_shown(window)[0],
                                 r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d   %s   \d+ added, \d+ changed,"
                                 r" \d+ deleted$" % re.escape(name))
                app.window_click(window["hwnd"], IDCANCEL)
                self.undo(app)
                self.assertEqual(self.tree_hash(), before)

    def test_undo_question_names_the_run_and_its_files(self):
        app = self.start_protected("copy.bat")
        window = self.open_history(app)
        runs = self.runs_shown(window)
        self.assertEqual(len(runs), 1)
        self.assertEqual(window["controls"][IDC_HISTORY_FILES]["items"],
                         [r"changed   FLIGHTART\xwing.opt"])
        app.window_click(window["hwnd"], IDCANCEL)
        box = self.undo(app)
        self.assertRegex(box.text, r"^Undo the run of copy\.bat of \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\?"
                                   r"\n\nThis puts back 1 files\.$")
        # Nothing of the player's is lost: a plain question, Yes the default.
        self.assertEqual((box.default, box.has_icon, box.icon), ("Yes", False, ""))
        window = self.open_history(app)
        self.assertTrue(self.runs_shown(window)[0].endswith("  (undone)"))
        self.assertFalse(window["controls"][IDC_UNDO_LAST]["enabled"])
        app.window_click(window["hwnd"], IDCANCEL)

    def test_three_runs_undone_one_at_a_time_and_all_at_once(self):
        scripts = ["copy.bat", "append.bat", "move.bat"]
        for way in ("one at a time", "restore all"):
            with self.subTest(way):
                before = self.tree_hash()
                app = self.start()
                app.press_game("XWA")
                states = []
                for index, name in enumerate(scripts):
                    states.append(self.tree_hash())
                    self.run_script(app, name, keep_copy=True if index == 0 and way ==
                                    "one at a time" else None)
                window = self.open_history(app)
                shown = [line.split("   ")[1] for line in self.runs_shown(window)
                         if not line.endswith("(undone)")]
                self.assertEqual(shown, scripts[::-1])
                app.window_click(window["hwnd"], IDCANCEL)
                if way == "one at a time":
                    for state in reversed(states):
                        self.undo(app)
                        self.assertEqual(self.tree_hash(), state)
                else:
                    text = self.undo(app, IDC_RESTORE_ALL).text
                    self.assertTrue(text.startswith(
                        "Undo all 3 runs, newest first, back to before the run of copy.bat of "),
                        text)
                    self.assertEqual(self.tree_hash(), before)
                app.close()

    def test_second_run_stores_only_what_changed(self):
        self.sandbox.write_file(self.patch + "\\ship.bat", bat(r"echo B-wing>>..\ships.txt"))
        app = self.start_protected("append.bat")
        stored = self.objects()
        # As many versions as distinct contents, plus the appended file's new one.
        self.assertEqual(len(stored), len(set(GAME_FILES.values()) | set(PATCH_FILES.values()) |
                                          set(CHANGES.values())) + 2)
        self.run_script(app, "ship.bat")
        now = self.objects()
        self.assertEqual({name: now[name] for name in stored}, stored)
        self.assertEqual(len(now), len(stored) + 1)

    def test_no_to_the_store_question_runs_unprotected(self):
        app = self.start()
        app.press_game("XWA")
        before = self.tree_hash()
        self.run_script(app, "append.bat", keep_copy=False)
        self.assertEqual(self.sandbox.read_file(self.tree + "\\config.txt"),
                         b"speed=1\r\nfast=1\r\n")
        self.assertIsNone(self.store())
        # Not asked again in this session; nothing recorded either.
        self.run_script(app, "del.bat")
        self.assertFalse(self.sandbox.exists(self.tree + "\\readme.txt"))
        self.assertIsNone(self.store())
        window = self.open_history(app)
        self.assertEqual(window["controls"][IDC_HISTORY_NOTE]["text"], NO_HISTORY + self.tree)
        self.assertEqual(self.runs_shown(window), [])
        self.assertFalse(window["controls"][IDC_UNDO_LAST]["enabled"])
        self.assertFalse(window["controls"][IDC_RESTORE_ALL]["enabled"])
        app.window_click(window["hwnd"], IDCANCEL)
        self.assertNotEqual(self.tree_hash(), before)

    def test_history_window_without_a_game(self):
        app = self.start()
        window = self.open_history(app)
        self.assertEqual(window["controls"][IDC_HISTORY_NOTE]["text"], NO_GAME)
        self.assertEqual(self.runs_shown(window), [])
        app.window_click(window["hwnd"], IDCANCEL)
        self.assertTrue(app.alive())

    def test_conflict_warns_and_only_yes_overwrites(self):
        before = self.tree_hash()
        app = self.start_protected("copy.bat")
        changed = self.tree + "\\FLIGHTART\\xwing.opt"
        self.sandbox.write_file(changed, b"the player's own paint")
        theirs = self.tree_hash()
        # Yes would overwrite the player's paint: the question warns, and
        # Enter, pressed out of habit, answers No.
        box = self.undo(app, answer="Enter")
        self.assertTrue(box.text.endswith(
            "\n\nThese were changed since, by the player or another program, and will be"
            " overwritten:\n  FLIGHTART\\xwing.opt"), box.text)
        self.assertEqual((box.default, box.icon), ("No", "warning"))
        self.assertEqual(self.tree_hash(), theirs)
        self.undo(app, answer="No")
        self.assertEqual(self.tree_hash(), theirs)
        self.undo(app, answer="Yes")
        self.assertEqual(self.tree_hash(), before)

    def test_damaged_stored_version_changes_nothing(self):
        app = self.start_protected("append.bat")
        for path in self.object_paths():
            with open(path, "rb") as f:
                if f.read() == GAME_FILES["config.txt"]:
                    with open(path, "wb") as f:
                        f.write(b"speed=9\r\n")
        after = self.tree_hash()
        # Found as the versions are copied beside their targets, after the
        # question and before anything changes.
        window = self.open_history(app)
        app.window_click(window["hwnd"], IDC_UNDO_LAST)
        app.message_box()
        app.answer("Yes")
        box = app.message_box()
        self.assertEqual((box.caption, box.text, box.buttons), (ERROR_CAPTION, DAMAGED + "\n  config.txt", ["OK"]))
        app.answer("OK")
        app.window_click(window["hwnd"], IDCANCEL)
        self.assertEqual(self.tree_hash(), after)

    def test_held_file_stops_the_undo_and_changes_nothing(self):
        before = self.tree_hash()
        app = self.start_protected("copy.bat")
        after = self.tree_hash()
        held = self.tree + "\\FLIGHTART\\xwing.opt"
        app.hold_file(held)  # the game running, with the file open
        self.assert_undo_refused(app, HELD + "\n  FLIGHTART\\xwing.opt")
        self.assertEqual(self.tree_hash(), after)
        # Once the game lets go, the same undo goes through.
        app.release_file(held)
        self.undo(app)
        self.assertEqual(self.tree_hash(), before)

    def test_start_removes_a_half_made_store(self):
        # What a copy killed while it made a store leaves: "<name>.part",
        # here with a read-only file in it.
        part = os.path.join(self.undo_root(), "0123456789abcdef0123456789abcdef.part")
        os.makedirs(os.path.join(part, "objects", "ab"))
        with open(os.path.join(part, "objects", "ab", "ab01"), "wb") as f:
            f.write(b"half a copy")
        os.chmod(os.path.join(part, "objects", "ab", "ab01"), stat.S_IRUSR)
        # Another, holding links to a folder outside it, to an empty one
        # and to a file: what a link leads to is never removed (Wine 8
        # removes no link itself, only what it leads to, so the links stay).
        outside = os.path.join(self.undo_root(), "..", "outside")
        os.makedirs(os.path.join(outside, "empty"), exist_ok=True)
        with open(os.path.join(outside, "keep.txt"), "wb") as f:
            f.write(b"keep")
        linked = os.path.join(self.undo_root(), "fedcba9876543210fedcba9876543210.part")
        os.makedirs(os.path.join(linked, "objects", "ab"))
        with open(os.path.join(linked, "objects", "ab", "ab01"), "wb") as f:
            f.write(b"half a copy")
        os.symlink(outside, os.path.join(linked, "objects", "cd"))
        os.symlink(os.path.join(outside, "empty"), os.path.join(linked, "objects", "ef"))
        os.symlink(os.path.join(outside, "keep.txt"), os.path.join(linked, "kept.txt"))
        app = self.start()
        app.press_game("XWA")  # the start is over once the dialog answers
        self.assertFalse(os.path.lexists(part))
        self.assertFalse(os.path.lexists(os.path.join(linked, "objects", "ab")))
        with open(os.path.join(outside, "keep.txt"), "rb") as f:
            self.assertEqual(f.read(), b"keep")
        self.assertTrue(os.path.isdir(os.path.join(outside, "empty")))

    def test_start_passes_over_a_folder_of_a_long_name(self):
        # A folder in the store root that is no store's, its name longer
        # than the paths to a store's records leave room for.
        stranger = os.path.join(self.undo_root(), "x" * 230)
        os.makedirs(stranger)
        self.addCleanup(self.remove_host, stranger)
        with open(os.path.join(stranger, "journal"), "wb") as f:
            f.write(b"not a journal")
        before = self.tree_hash()
        app = self.start_protected("copy.bat")
        self.undo(app)
        self.assertEqual(self.tree_hash(), before)
        with open(os.path.join(stranger, "journal"), "rb") as f:
            self.assertEqual(f.read(), b"not a journal")

    def test_kill_during_undo_is_finished_at_next_start(self):
        # The second tree's path holds a '%', which its store's record
        # escapes: the start reads the record back as the store wrote it.
        for tree in (self.tree, self.root + "\\games\\100%\\XWA"):
            with self.subTest(tree):
                self.install(tree)
                self.kill_undo_and_start_again()

    def kill_undo_and_start_again(self):
        # Enough changed files that the undo takes a while to put back.
        for index in range(150):
            self.sandbox.write_file(self.tree + "\\BIG\\f%03d.dat" % index, bytes([index]) * 400_000)
        self.sandbox.write_file(self.patch + "\\big.bat",
                                bat(r"for %%f in (..\BIG\*.dat) do echo x>>%%f"))
        before = self.tree_hash()
        app = self.start()
        app.press_game("XWA")
        self.run_script(app, "big.bat", keep_copy=True)
        after = self.tree_hash()
        journal = os.path.join(self.store(), "journal")
        window = self.open_history(app)
        app.window_click(window["hwnd"], IDC_UNDO_LAST)
        app.message_box()
        self.sandbox.driver.call("answer", 6, 0)
        deadline = time.monotonic() + 30
        while not os.path.exists(journal) and time.monotonic() < deadline:
            time.sleep(0.001)
        app.kill()
        self.assertTrue(os.path.exists(journal), "the undo ended before the kill")
        # Killed in the middle: every file as before the undo or as after it.
        middle = self.tree_hash()
        for path in list(middle):  # the versions staged beside their targets
            if os.path.basename(path).startswith("~keshbat-undo-"):
                del middle[path]
        for path, state in middle.items():
            self.assertIn(state, (before.get(path), after.get(path)), path)
        app = self.start()
        self.assertFalse(os.path.exists(journal))
        self.assertEqual(self.tree_hash(), before)
        app.press_game("XWA")
        window = self.open_history(app)
        self.assertTrue(self.runs_shown(window)[0].endswith("  (undone)"))
        app.window_click(window["hwnd"], IDCANCEL)
        app.close()

    def test_a_damaged_history_is_mended_told_once_and_the_next_run_recorded(self):
        app = self.start_protected("append.bat")
        self.run_script(app, "copy.bat")
        history = os.path.join(self.store(), "history")
        with open(history, "rb") as f:
            whole = f.read()
        # Cut in the middle of the second run's record, as a power cut
        # while it was written by another tool would leave it.
        second = whole.rindex(b"\nrun\t") + 1
        with open(history, "wb") as f:
            f.write(whole[:second + 30])
        before = self.tree_hash()
        app.select("del.bat")
        app.run(settle=60)
        box = app.message_box()
        self.assertEqual(box.caption, CAPTION)
        self.assertTrue(box.text.startswith(MENDED), box.text)
        self.assertTrue(box.text.endswith("\\history.damaged"), box.text)
        app.answer("OK", settle=60)
        self.assertTrue(app.settle(60))
        app.expect_no_message_box(0.3)
        with open(os.path.join(self.store(), "history.damaged"), "rb") as f:
            self.assertEqual(f.read(), whole[second:second + 30])
        # Both whole runs are listed and the new run can be undone.
        window = self.open_history(app)
        runs = self.runs_shown(window)
        self.assertEqual(len(runs), 2, runs)
        self.assertIn("del.bat", runs[0])
        self.assertIn("append.bat", runs[1])
        app.window_click(window["hwnd"], IDCANCEL)
        self.undo(app)
        self.assertEqual(self.tree_hash(), before)
        # Said once: the next Run goes ahead without a word.
        self.run_script(app, "ren.bat")

    def test_a_link_in_the_game_folder_is_never_written_through(self):
        app = self.start_protected("copy.bat")
        # The folder the run wrote in is replaced by a link to a folder
        # outside the game; the undo must not write there.
        outside = os.path.join(self.sandbox.prefix, "drive_c", "outside")
        os.makedirs(outside, exist_ok=True)
        with open(os.path.join(outside, "xwing.opt"), "wb") as f:
            f.write(b"the player's own")
        art = self.sandbox.host_path(self.tree + "\\FLIGHTART")
        os.rename(art, art + ".moved")
        os.symlink(outside, art)
        self.addCleanup(lambda: os.path.islink(art) and os.remove(art))
        window = self.open_history(app)
        app.window_click(window["hwnd"], IDC_UNDO_LAST)
        box = app.message_box()
        self.assertEqual((box.caption, box.text, box.buttons),
                         (ERROR_CAPTION, BLOCKED + "\n  FLIGHTART\\xwing.opt  (FLIGHTART)", ["OK"]))
        app.answer("OK")
        app.window_click(window["hwnd"], IDCANCEL)
        with open(os.path.join(outside, "xwing.opt"), "rb") as f:
            self.assertEqual(f.read(), b"the player's own")
        self.assertEqual(sorted(os.listdir(outside)), ["xwing.opt"])
        # Put back as it was, the undo goes through.
        os.remove(art)
        os.rename(art + ".moved", art)
        before_copy = dict(GAME_FILES)
        self.undo(app)
        with open(os.path.join(art, "xwing.opt"), "rb") as f:
            self.assertEqual(f.read(), before_copy["FLIGHTART\\xwing.opt"])


if __name__ == "__main__":
    unittest.main()
