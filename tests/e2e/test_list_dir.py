"""list_dir on a fixture directory."""

import os
import tempfile
import unittest

import hostlens

FIVE_GIB = 5 << 30


class ListDirTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        root = cls.root = cls.scratch.name
        for name in ("src", "Docs", "empty"):
            os.mkdir(os.path.join(root, name))
        with open(os.path.join(root, "Docs", "readme"), "w") as f:
            f.write("docs")
        with open(os.path.join(root, "b.txt"), "w") as f:
            f.write("bee")
        open(os.path.join(root, "A.txt"), "w").close()
        with open(os.path.join(root, "big.bin"), "wb") as f:
            f.truncate(FIVE_GIB)  # sparse: no space is used
        os.symlink(os.path.join(root, "src"), os.path.join(root, "link"))
        # A name that is not UTF-8.
        os.close(os.open(os.path.join(os.fsencode(root), b"bad\xff.txt"), os.O_CREAT | os.O_WRONLY))

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def listing(self, path):
        return [(e.name, e.path, e.is_dir, e.size) for e in hostlens.list_dir(path)]

    def test_lists_directories_first_then_files_by_name(self):
        root = self.root
        link_size = os.lstat(os.path.join(root, "link")).st_size
        self.assertEqual(
            self.listing(root),
            [
                ("Docs", f"{root}/Docs", True, 0),
                ("empty", f"{root}/empty", True, 0),
                ("src", f"{root}/src", True, 0),
                ("A.txt", f"{root}/A.txt", False, 0),
                ("b.txt", f"{root}/b.txt", False, 3),
                ("bad\ufffd.txt", f"{root}/bad\ufffd.txt", False, 0),
                ("big.bin", f"{root}/big.bin", False, FIVE_GIB),
                # A link to a directory is no directory, and has its own size.
                ("link", f"{root}/link", False, link_size),
            ],
        )

    def test_trailing_separator_is_not_doubled(self):
        self.assertEqual(self.listing(self.root + "/"), self.listing(self.root))

    def test_empty_directory(self):
        self.assertEqual(hostlens.list_dir(os.path.join(self.root, "empty")), [])

    def test_failures_name_the_path_and_the_system_error(self):
        missing = os.path.join(self.root, "missing")
        a_file = os.path.join(self.root, "b.txt")
        cases = [
            (missing, f"list_dir({missing}): The system cannot find the path specified. (os error 3)"),
            (a_file, f"list_dir({a_file}): The directory name is invalid. (os error 267)"),
            ("a\0b", "list_dir(a\0b): strings passed to WinAPI cannot contain NULs"),
        ]
        for path, message in cases:
            with self.subTest(path=path):
                with self.assertRaises(OSError) as raised:
                    hostlens.list_dir(path)
                self.assertIs(type(raised.exception), OSError)
                self.assertEqual(raised.exception.args, (message,))

    def test_names_made_of_wildcards_and_special_characters(self):
        files = ["*", "**", "*.log", "?", "??", "a?b", "a*b", "[x]", "<>", '"', "|", ":", "\\",
                 " lead", "trail ", ".hidden", "...", "~", "$", "%", "#", "{}", "-", "!", "&",
                 "'", ";", ",", "`", "^", "=", "+", "plain"]
        with tempfile.TemporaryDirectory() as root:
            os.mkdir(os.path.join(root, "*dir"))
            for name in files:
                open(os.path.join(root, name), "w").close()
            names = [e.name for e in hostlens.list_dir(root)]
        self.assertEqual(names, ["*dir", *sorted(files, key=str.encode)])

    def test_path_must_be_str(self):
        with self.assertRaises(TypeError) as raised:
            hostlens.list_dir(os.fsencode(self.root))
        self.assertEqual(
            str(raised.exception), "argument 'path': 'bytes' object is not an instance of 'str'"
        )

    def test_entry_attributes_in_order(self):
        names = [n for n, v in vars(hostlens.PyDirEntry).items() if hasattr(v, "__get__")]
        self.assertEqual(names, ["name", "path", "is_dir", "size"])


if __name__ == "__main__":
    unittest.main()
