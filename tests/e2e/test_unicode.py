"""Names beyond the ANSI code page, and patch.ini as today's editors save it.

The prefix's ANSI code page is 1252, which has no Ω, Ł, 日 or fullwidth ｘ:
every name below can only reach the right file through the wide calls.
Each look-alike beside a name ("O.bat" beside "Ω.bat", "Lukasz" beside
"Łukasz") is what a best-fit conversion would have turned the name into.
"""

import unittest

from keshbat_e2e import NO_BAT_FILES
from test_runner import RunnerTestCase, rec, recorder, script

OMEGA = "\u03a9"
NIHON = "\u65e5\u672c"
L_STROKE = "\u0141"
FULLWIDTH_X = "\uff58"


class UnicodeNamesTest(RunnerTestCase):

    def test_each_script_runs_only_itself(self):
        cases = [
            ("O.bat", "O"),
            (OMEGA + ".bat", "omega"),
            ("x.bat", "x"),
            (FULLWIDTH_X + ".bat", "fullwidth"),
            (NIHON + ".bat", "nihon"),
        ]
        files = {name: recorder(tag) for name, tag in cases}
        files[NIHON + " two.bat"] = script(rec("head"), b":cont", rec("nihon tail"))
        app = self.open_game(files)
        for name, tag in cases:
            with self.subTest(name):
                self.assertRunsDirectly(app, name, [tag])
        with self.subTest("two-part"):
            self.forget_runs()
            self.run_selected(app, NIHON + " two.bat")
            self.accept_disclaimer(app)
            self.assertEqual(self.ran(), ["nihon tail"])
            self.assertTempScriptGone()

    def test_start_up_folder_reads_its_own_patch_ini(self):
        install = self.game_folder("XWA")
        self.sandbox.set_install_path("XWA", install)
        for decoy in ("Lukasz", "Odir"):
            self.write_patch_ini("\\Decoy", folder=self.root + "\\" + decoy + "\\KeshBat")
        self.sandbox.write_file(install + "\\Decoy\\decoy.bat", recorder("decoy"))
        for i, name in enumerate((L_STROKE + "ukasz", OMEGA + "dir", NIHON)):
            with self.subTest(name):
                start = self.root + "\\" + name + "\\KeshBat"
                self.write_patch_ini("\\Patch%d" % i, folder=start)
                self.sandbox.write_file(install + "\\Patch%d\\own%d.bat" % (i, i), recorder("own"))
                app = self.start(start)
                app.press_game("XWA")
                self.assertNoBox(app)
                self.assertEqual(app.list_items(), ["own%d.bat" % i])
                self.assertEqual(app.close(), 0)

    def test_install_folder_beyond_the_code_page(self):
        app = self.open_game({"go.bat": recorder("go")},
                             install=self.root + "\\" + NIHON + "\\XWA " + OMEGA)
        self.assertRunsDirectly(app, "go.bat", ["go"])

    def test_quoted_registry_value(self):
        app = self.open_game({"go.bat": recorder("go")})
        self.sandbox.set_install_path("XWA", '"%s"' % self.game_folder("XWA"))
        app.press_game("XWA")
        self.assertNoBox(app)
        self.assertRunsDirectly(app, "go.bat", ["go"])


class PatchIniEncodingTest(RunnerTestCase):

    def test_patch_ini_as_editors_save_it(self):
        word = "\\P\u00e4tch"
        cases = [
            ("UTF-8", word.encode("utf-8") + b"\r\n"),
            ("UTF-8 with BOM", b"\xef\xbb\xbf" + word.encode("utf-8") + b"\r\n"),
            ("UTF-16 LE", b"\xff\xfe" + (word + "\r\n").encode("utf-16-le")),
            ("UTF-16 BE", b"\xfe\xff" + (word + "\r\n").encode("utf-16-be")),
            ("code page 1252", word.encode("cp1252") + b"\r\n"),
        ]
        self.make_game("XWA", files={"found.bat": recorder("found")}, word=word)
        for case, data in cases:
            with self.subTest(case):
                self.write_patch_ini(data)
                app = self.start()
                app.press_game("XWA")
                self.assertNoBox(app)
                self.assertEqual(app.list_items(), ["found.bat"])
                app.kill()


class ScriptTextTest(RunnerTestCase):

    def test_byte_order_mark_before_the_marker_still_asks(self):
        app = self.open_game({"bom.bat": b"\xef\xbb\xbf" + script(b":cont", rec("tail"))})
        self.run_selected(app, "bom.bat")
        self.assertDisclaimer(app)
        self.assertTrue(app.answer("Yes", settle=30))
        self.assertEqual(self.ran(), ["tail"])
        self.assertTempScriptGone()


class NoScriptsBoxTest(RunnerTestCase):

    def test_box_names_the_folder_searched(self):
        cases = [
            ("empty", self.root + "\\empty", True),
            ("missing", self.root + "\\missing", False),
            ("beyond the code page", self.root + "\\" + NIHON, True),
        ]
        for case, install, made in cases:
            with self.subTest(case):
                folder = self.make_game("XWA", install=install)
                if not made:
                    self.sandbox.remove(folder)
                app = self.start()
                app.press_game("XWA")
                self.assertErrorBox(app, NO_BAT_FILES + "\n" + folder)
                self.assertEqual(app.list_items(), [])
                app.kill()


if __name__ == "__main__":
    unittest.main()
