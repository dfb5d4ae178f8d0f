"""Games found through the stores' own records when the games' registry
values are missing: Steam's library list and app manifests, Windows'
uninstall records of Steam games, GOG's keys and Balance of Power's own
key. Every record is written as the store writes it: registry values as
strings, Steam's files as text KeyValues.

A folder counts only where the game's program is in it, so every game
folder below holds an empty stand-in of that program.
"""

import unittest

from keshbat_e2e import (BOP_OWN_KEY as BOP_KEY, GOG_GAMES_KEY as GOG_GAMES, INSTALL_VALUE,
                         REGISTRY_PROBLEM, STEAM_APP_ID as APP_ID, STEAM_USER_KEY as STEAM_USER,
                         UNINSTALL_KEY, KeshBatTestCase)
from test_runner import recorder


def vdf_string(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def library_folders(paths, apps=None):
    """libraryfolders.vdf as today's Steam writes it: entry 0 is the Steam
    folder itself; `apps` gives the app ids a path's entry lists."""
    entries = "".join('\t"%d"\n\t{\n\t\t"path"\t\t%s\n\t\t"label"\t\t""\n'
                      '\t\t"contentid"\t\t"123456789"\n\t\t"apps"\n\t\t{\n%s\t\t}\n\t}\n'
                      % (i, vdf_string(path),
                         "".join('\t\t\t"%d"\t\t"1234"\n' % a for a in (apps or {}).get(path, [])))
                      for i, path in enumerate(paths))
    return '"libraryfolders"\n{\n%s}\n' % entries


def old_library_folders(paths):
    """The older form, which never lists the Steam folder itself."""
    entries = "".join('\t"%d"\t\t%s\n' % (i + 1, vdf_string(p)) for i, p in enumerate(paths))
    return '"LibraryFolders"\n{\n\t"TimeNextStatsReport"\t\t"1733900000"\n%s}\n' % entries


def app_manifest(app_id, installdir, state_flags=4, id_key="appid"):
    return ('"AppState"\n{\n\t"%s"\t\t"%d"\n\t"Universe"\t\t"1"\n\t"name"\t\t"Game %d"\n'
            '\t"StateFlags"\t\t"%d"\n\t"installdir"\t\t%s\n\t"SizeOnDisk"\t\t"0"\n}\n'
            % (id_key, app_id, app_id, state_flags, vdf_string(installdir)))


# Ten megabytes of comment lines: well formed, but no record Steam writes.
HUGE_PADDING = ("// " + "x" * 1021 + "\n") * (10 * 1024)


class StoreLookupTestCase(KeshBatTestCase):
    """The harness clears the stores' keys before every test (STORE_KEYS)."""

    def make_install(self, folder, program, scripts, sub=""):
        r"""A game folder holding its program (in `sub`, if given) and the
        patch folder \KeshPatch beside the program, holding `scripts`."""
        where = folder + ("\\" + sub if sub else "")
        self.sandbox.write_file(where + "\\" + program, b"")
        for name in scripts:
            self.sandbox.write_file(where + "\\KeshPatch\\" + name, recorder(name))
        return where

    def make_steam(self, libraries, old_form=False):
        r"""A Steam folder C:\...\Steam found through "SteamPath" as Steam
        writes it (lower case, forward slashes), listing `libraries` after
        itself. Returns the Steam folder."""
        steam = self.root + "\\Steam"
        self.sandbox.remove(steam)
        self.sandbox.make_dir(steam + "\\steamapps")
        text = old_library_folders(libraries) if old_form else library_folders([steam] + libraries)
        self.sandbox.write_file(steam + "\\steamapps\\libraryfolders.vdf", text)
        self.sandbox.set_value(STEAM_USER, "SteamPath", steam.lower().replace("\\", "/"), view=64)
        return steam

    def steam_game(self, library, game, installdir, program, scripts, sub="", **manifest):
        self.sandbox.write_file(self.manifest_path(library, game),
                                app_manifest(APP_ID[game], installdir, **manifest))
        return self.make_install(library + "\\steamapps\\common\\" + installdir, program,
                                 scripts, sub)

    @staticmethod
    def manifest_path(library, game):
        return "%s\\steamapps\\appmanifest_%d.acf" % (library, APP_ID[game])

    def assertLists(self, app, game, scripts):
        app.press_game(game)
        self.assertEqual(app.list_items(), scripts, game)


class SteamRecordsTest(StoreLookupTestCase):

    def test_each_button_finds_its_game_in_the_steam_libraries(self):
        # Steam writes the file in UTF-8; the exe works in UTF-16.
        library = self.root + "\\Bibliothèque Ω"
        steam = self.make_steam([library])
        self.steam_game(steam, "TIE", "TIE Fighter", "TIE95.EXE", ["tie.bat"], sub="remastered")
        xvt = self.steam_game(library, "XVT", "X-Wing vs TIE Fighter", "Z_XVT__.EXE", ["xvt.bat"])
        self.make_install(xvt + "\\BalanceOfPower", "Z_XVT__.EXE", ["bop.bat"])
        self.steam_game(library, "XWA", "X-Wing Alliance", "xwingalliance.exe", ["xwa.bat"],
                        id_key="appID")
        app = self.start()
        for game in ("TIE", "XVT", "BOP", "XWA"):
            with self.subTest(game):
                self.assertLists(app, game, [game.lower() + ".bat"])
                app.select(game.lower() + ".bat")
                self.assertTrue(app.run(settle=30))
                app.expect_no_message_box(wait=0.3)
        # The add-on's script ran in its own folder, XvT's in XvT's.
        self.assertEqual([self.sandbox.read_file(xvt + sub + "\\KeshPatch\\ran.txt")
                          for sub in ("", "\\BalanceOfPower")],
                         [b"xvt.bat\r\n", b"bop.bat\r\n"])

    def test_library_at_a_long_path_beyond_ascii(self):
        # 164 characters of é take 328 bytes of UTF-8 in Steam's list, more
        # than a Windows path's 260 characters: the path still fits those.
        # Two folders, as Linux holds at most 255 bytes a name; not in the
        # test's own folder, which would make the path too long for Windows.
        top = "C:\\" + "\u00e9" * 82
        library = top + "\\" + "\u00e9" * 82
        self.sandbox.remove(top)
        self.addCleanup(self.sandbox.remove, top)
        self.make_steam([library])
        folder = self.steam_game(library, "XWA", "X", "XWINGALLIANCE.EXE", ["xwa.bat"])
        self.assertLess(len(folder + "\\KeshPatch\\*.bat"), 260)
        app = self.start()
        self.assertLists(app, "XWA", ["xwa.bat"])

    def test_old_library_list_and_the_steam_folder_itself(self):
        library = self.root + "\\D"
        steam = self.make_steam([library], old_form=True)
        self.steam_game(steam, "TIE", "TIE", "TIE95.EXE", ["tie.bat"])
        self.steam_game(library, "XWA", "XWA", "XWINGALLIANCE.EXE", ["xwa.bat"])
        app = self.start()
        self.assertLists(app, "TIE", ["tie.bat"])
        self.assertLists(app, "XWA", ["xwa.bat"])

    def test_library_whose_entry_names_the_app_comes_first(self):
        # Both the Steam folder and the library hold the game; the list
        # names it in the library's entry. Once that library has lost its
        # manifest, the list is stale and the Steam folder's copy counts.
        library = self.root + "\\Named"
        steam = self.make_steam([])
        self.sandbox.write_file(steam + "\\steamapps\\libraryfolders.vdf",
                                library_folders([steam, library], {library: [APP_ID["XWA"]]}))
        self.steam_game(steam, "XWA", "XWA", "XWINGALLIANCE.EXE", ["steam.bat"])
        self.steam_game(library, "XWA", "XWA", "XWINGALLIANCE.EXE", ["named.bat"])
        app = self.start()
        self.assertLists(app, "XWA", ["named.bat"])
        self.sandbox.remove(self.manifest_path(library, "XWA"))
        self.assertLists(app, "XWA", ["steam.bat"])

    def test_records_that_do_not_count(self):
        # Each row leaves X-Wing Alliance unfound: the button must say so
        # and the dialog carry on.
        def no_program(steam):
            self.steam_game(steam, "XWA", "XWA", "README.TXT", ["xwa.bat"])

        def uninstalled(steam):
            self.steam_game(steam, "XWA", "XWA", "XWINGALLIANCE.EXE", ["xwa.bat"],
                            state_flags=1 | 4)

        def another_apps_manifest(steam):
            self.steam_game(steam, "XWA", "XWA", "XWINGALLIANCE.EXE", ["xwa.bat"])
            self.sandbox.write_file(self.manifest_path(steam, "XWA"),
                                    app_manifest(APP_ID["TIE"], "XWA"))

        def in_unlisted_library(steam):
            self.steam_game(self.root + "\\Elsewhere", "XWA", "XWA", "XWINGALLIANCE.EXE",
                            ["xwa.bat"])

        def broken_library_list(steam):
            # Cut just after the second library's path: a file read half
            # names no library.
            library = self.root + "\\Lib"
            text = library_folders([steam, library])
            cut = text.index(vdf_string(library)) + len(vdf_string(library))
            self.sandbox.write_file(steam + "\\steamapps\\libraryfolders.vdf", text[:cut])
            self.steam_game(library, "XWA", "XWA", "XWINGALLIANCE.EXE", ["xwa.bat"])

        def huge_library_list(steam):
            library = self.root + "\\Lib"
            self.sandbox.write_file(steam + "\\steamapps\\libraryfolders.vdf",
                                    library_folders([steam, library]) + HUGE_PADDING)
            self.steam_game(library, "XWA", "XWA", "XWINGALLIANCE.EXE", ["xwa.bat"])

        def broken_manifest(steam):
            # Every pair is there, the closing brace is not.
            self.steam_game(steam, "XWA", "XWA", "XWINGALLIANCE.EXE", ["xwa.bat"])
            path = self.manifest_path(steam, "XWA")
            text = self.sandbox.read_file(path)
            self.sandbox.write_file(path, text[:text.rindex(b"}")])

        def binary_manifest(steam):
            self.steam_game(steam, "XWA", "XWA", "XWINGALLIANCE.EXE", ["xwa.bat"])
            self.sandbox.write_file(self.manifest_path(steam, "XWA"), bytes(range(256)) * 64)

        def huge_manifest(steam):
            self.steam_game(steam, "XWA", "XWA", "XWINGALLIANCE.EXE", ["xwa.bat"])
            self.sandbox.write_file(self.manifest_path(steam, "XWA"),
                                    app_manifest(APP_ID["XWA"], "XWA") + HUGE_PADDING)

        def game_folder_over_260_characters(steam):
            self.steam_game(steam, "XWA", "X" * 230, "XWINGALLIANCE.EXE", ["xwa.bat"])

        def steam_path_of_wrong_type(steam):
            # The right path, stored as bytes rather than as a string.
            self.steam_game(steam, "XWA", "XWA", "XWINGALLIANCE.EXE", ["xwa.bat"])
            self.sandbox.set_value(STEAM_USER, "SteamPath", (steam + "\0").encode("utf-16-le"),
                                   type="REG_BINARY", view=64)

        for case in (no_program, uninstalled, another_apps_manifest, in_unlisted_library,
                     broken_library_list, huge_library_list, broken_manifest, binary_manifest,
                     huge_manifest, game_folder_over_260_characters, steam_path_of_wrong_type):
            with self.subTest(case.__name__):
                case(self.make_steam([]))
                app = self.start()
                app.press_game("XWA")
                self.assertErrorBox(app, REGISTRY_PROBLEM)
                self.assertTrue(app.alive())
                self.assertEqual(app.close(), 0)

    def test_registry_value_wins_over_the_stores(self):
        steam = self.make_steam([])
        self.steam_game(steam, "XWA", "XWA", "XWINGALLIANCE.EXE", ["steam.bat"])
        self.make_game("XWA", files={"registry.bat": recorder("registry")})
        app = self.start()
        self.assertLists(app, "XWA", ["registry.bat"])


class OtherRecordsTest(StoreLookupTestCase):

    def test_each_other_record_alone(self):
        # One record at a time, read by the same dialog at each press.
        def uninstall(view):
            def write(folder):
                self.sandbox.set_value(UNINSTALL_KEY % APP_ID["XWA"], "InstallLocation", folder,
                                       view=view)
            return write

        def gog(folder):
            self.sandbox.set_value(GOG_GAMES + "\\1207658930", "path", folder)

        def own_key(folder):
            self.sandbox.set_value(BOP_KEY, INSTALL_VALUE, folder)

        cases = [
            ("uninstall record, 64-bit view", uninstall(64), "XWA", "XWINGALLIANCE.EXE"),
            ("uninstall record, 32-bit view", uninstall(32), "XWA", "XWINGALLIANCE.EXE"),
            ("GOG key", gog, "TIE", "tie95.exe"),
            ("Balance of Power's own key, its folder itself", own_key, "BOP", "Z_XVT__.EXE"),
        ]
        app = self.start()
        for number, (label, write, game, program) in enumerate(cases):
            with self.subTest(label):
                self.sandbox.clear_install_paths()
                folder = self.make_install("%s\\récord %d Ω" % (self.root, number), program,
                                           [game + ".bat"])
                write(folder)
                self.assertLists(app, game, [game + ".bat"])

    def test_folder_without_the_program_passed_over(self):
        # Steam and the first GOG key name folders without TIE Fighter's
        # program: the next GOG key's folder is taken.
        steam = self.make_steam([])
        self.steam_game(steam, "TIE", "TIE", "SETUP.EXE", ["steam.bat"])
        xwa = self.make_install(self.root + "\\GOG Games\\XWA", "XWINGALLIANCE.EXE", ["xwa.bat"])
        tie = self.make_install(self.root + "\\GOG Games\\TIE", "TIE95.EXE", ["gog.bat"])
        self.sandbox.set_value(GOG_GAMES + "\\1207658849", "path", xwa)
        self.sandbox.set_value(GOG_GAMES + "\\1207658850", "path", tie)
        app = self.start()
        self.assertLists(app, "TIE", ["gog.bat"])

    def test_own_key_of_balance_of_power_is_its_alone(self):
        folder = self.make_install(self.root + "\\BoP", "Z_XVT__.EXE", ["bop.bat"])
        self.sandbox.set_value(BOP_KEY, INSTALL_VALUE, folder)
        app = self.start()
        app.press_game("XVT")
        self.assertErrorBox(app, REGISTRY_PROBLEM)


if __name__ == "__main__":
    unittest.main()
