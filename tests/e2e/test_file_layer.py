"""The exe's file layer under Wine, called through the driver (fs_ commands):
the store's lock against keshbat's, which this harness takes as keshbat
does (an open-file-description lock on the same byte); removals that must
never reach through a Unix link to what it leads to; flushes.
"""

import errno
import fcntl
import os
import shutil
import stat
import struct
import tempfile
import unittest

from keshbat_e2e import KeshBatTestCase

LOCK_OFFSET = 65536


def ofd_lock(fd):
    """keshbat's lock: F_OFD_SETLK, a write lock on the byte at LOCK_OFFSET."""
    byte = struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, LOCK_OFFSET, 1, 0)
    fcntl.fcntl(fd, fcntl.F_OFD_SETLK, byte)


class FileLayerTest(KeshBatTestCase):

    def setUp(self):
        super().setUp()
        self.folder = self.root + "\\fs"
        self.sandbox.make_dir(self.folder)
        self.host = self.sandbox.host_path(self.folder)

    def fs_call(self, path, what):
        return self.sandbox.driver.must("fs_call", self.folder, path, what)["status"]

    def lock(self):
        answer = self.sandbox.driver.must("fs_lock", self.folder, "lock")
        return answer["status"], answer["holder"], answer["lock"]

    def test_the_lock_meets_keshbats_both_ways(self):
        lock_file = os.path.join(self.host, "lock")
        status, holder, first = self.lock()
        self.assertEqual((status, holder), ("Ok", ""))
        with open(lock_file, "rb") as f:
            text = f.read().decode()
        self.assertRegex(text, r"\AKeshBat\.exe, process [1-9][0-9]*\Z")
        # keshbat cannot take it, nor can a second lock in the same program.
        fd = os.open(lock_file, os.O_RDWR)
        try:
            with self.assertRaises(OSError) as refused:
                ofd_lock(fd)
            self.assertIn(refused.exception.errno, (errno.EAGAIN, errno.EACCES))
            self.assertEqual(self.lock()[:2], ("Held", text))
            self.sandbox.driver.must("fs_unlock", first)
            # Let go, keshbat takes it and says so.
            ofd_lock(fd)
            os.pwrite(fd, b"keshbat, process 4321", 0)
            os.ftruncate(fd, 21)
            self.assertEqual(self.lock()[:2], ("Held", "keshbat, process 4321"))
        finally:
            os.close(fd)
        status, holder, again = self.lock()
        self.assertEqual(status, "Ok")
        self.sandbox.driver.must("fs_unlock", again)
        with open(lock_file, "rb") as f:
            self.assertRegex(f.read().decode(), r"\AKeshBat\.exe, process [1-9][0-9]*\Z")

    def test_removals_never_reach_through_a_link(self):
        outside = tempfile.mkdtemp(prefix="keshbat-outside-")
        self.addCleanup(shutil.rmtree, outside)
        # name: (what it is, the call, its status, what must be left)
        rows = {
            "empty_link": ("link to an empty folder", "remove_folder", "Link"),
            "full_link": ("link to a folder with a file", "remove_folder", "Link"),
            "outside_link": ("link to an empty folder outside the prefix", "remove_folder",
                             "Link"),
            "file_link": ("link to a file", "remove_file", "Link"),
            "plain.txt": ("file", "remove_file", "Ok"),
            "readonly.txt": ("read-only file", "remove_file", "Ok"),
            "empty": ("empty folder", "remove_folder", "Ok"),
            "full": ("folder with a file", "remove_folder", "NotEmpty"),
            "via\\inner.txt": ("file in a folder reached through a link", "remove_file", "Ok"),
            "missing.txt": ("nothing", "remove_file", "NotFound"),
        }
        os.makedirs(os.path.join(self.host, "targets", "empty"))
        os.makedirs(os.path.join(self.host, "targets", "full"))
        os.makedirs(os.path.join(outside, "empty"))
        os.makedirs(os.path.join(self.host, "empty"))
        os.makedirs(os.path.join(self.host, "full"))
        os.makedirs(os.path.join(self.host, "targets", "real"))
        for path, data in (("targets/full/keep.txt", b"keep"), ("targets/keep.txt", b"keep"),
                           ("plain.txt", b"p"), ("readonly.txt", b"r"), ("full/f.txt", b"f"),
                           ("targets/real/inner.txt", b"i")):
            with open(os.path.join(self.host, path), "wb") as f:
                f.write(data)
        os.chmod(os.path.join(self.host, "readonly.txt"), stat.S_IRUSR)
        os.symlink("targets/empty", os.path.join(self.host, "empty_link"))
        os.symlink(os.path.join(self.host, "targets", "full"), os.path.join(self.host, "full_link"))
        os.symlink(os.path.join(outside, "empty"), os.path.join(self.host, "outside_link"))
        os.symlink("targets/keep.txt", os.path.join(self.host, "file_link"))
        os.symlink("targets/real", os.path.join(self.host, "via"))
        # Asked first, before an undo begins: the links are said as such.
        for name, expected in (("file_link", "Link"), ("full_link", "Link"), ("plain.txt", "Ok"),
                               ("via\\inner.txt", "Ok")):
            with self.subTest("can_replace " + name):
                self.assertEqual(self.fs_call(name, "can_replace"), expected)
        for name, (kind, call, expected) in rows.items():
            with self.subTest(kind):
                self.assertEqual(self.fs_call(name, call), expected)
        # What the links lead to is all there, and so are the links.
        self.assertTrue(os.path.isdir(os.path.join(self.host, "targets", "empty")))
        self.assertTrue(os.path.isdir(os.path.join(outside, "empty")))
        for path in ("targets/full/keep.txt", "targets/keep.txt"):
            with open(os.path.join(self.host, path), "rb") as f:
                self.assertEqual(f.read(), b"keep", path)
        for name in ("empty_link", "full_link", "outside_link", "file_link"):
            self.assertTrue(os.path.islink(os.path.join(self.host, name)), name)
        left = sorted(os.listdir(self.host))
        self.assertEqual(left, ["empty_link", "file_link", "full", "full_link", "outside_link",
                                "targets", "via"])
        self.assertEqual(os.listdir(os.path.join(self.host, "targets", "real")), [])

    def test_flushes_of_what_is_there_and_what_is_not(self):
        os.makedirs(os.path.join(self.host, "sub"))
        with open(os.path.join(self.host, "a.txt"), "wb") as f:
            f.write(b"a")
        with open(os.path.join(self.host, "readonly.txt"), "wb") as f:
            f.write(b"r")
        os.chmod(os.path.join(self.host, "readonly.txt"), stat.S_IRUSR)
        rows = [
            ("a.txt", "flush_file", "Ok"),
            ("readonly.txt", "flush_file", "Ok"),
            ("missing.txt", "flush_file", "NotFound"),
            ("missing\\a.txt", "flush_file", "NotFound"),
            ("sub", "flush_folder", "Ok"),
            ("missing", "flush_folder", "NotFound"),
        ]
        for path, call, expected in rows:
            with self.subTest(call=call, path=path):
                self.assertEqual(self.fs_call(path, call), expected)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.host, "readonly.txt")).st_mode),
                         stat.S_IRUSR)
        self.assertEqual(self.sandbox.driver.must("fs_call", self.folder, "", "flush_folder")["status"],
                         "Ok")


if __name__ == "__main__":
    unittest.main()
