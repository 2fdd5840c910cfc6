#!/usr/bin/env python3
"""Tests of scripts/dev/rename_identifiers.py: what it renames, and what it must leave alone."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

TOOL = Path(__file__).resolve().parents[2] / "scripts" / "dev" / "rename_identifiers.py"
sys.path.insert(0, str(TOOL.parent))
import rename_identifiers as tool  # noqa: E402


class SnakeCase(unittest.TestCase):
    def test_words_acronyms_and_prefixes(self):
        self.assertEqual(tool.snake_case("transferFile"), "transfer_file")
        self.assertEqual(tool.snake_case("isPCName"), "is_pc_name")
        self.assertEqual(tool.snake_case("kPleaseWaitDialog"), "k_please_wait_dialog")
        self.assertEqual(tool.snake_case("m_byteCount"), "m_byte_count")
        self.assertEqual(tool.snake_case("macFormatsS7"), "mac_formats_s7")


class Rewrite(unittest.TestCase):
    renames = {"sendBlock": "send_block", "fileCount": "file_count"}

    def test_code_and_comments_change(self):
        self.assertEqual(tool.rewrite("int fileCount = sendBlock(x);  // sendBlock retries\n", self.renames),
                         "int file_count = send_block(x);  // send_block retries\n")

    def test_literals_stay(self):
        source = ('trace("sendBlock"); put(u8"fileCount"); auto r = R"x(sendBlock)" fileCount)x";\n'
                  "char c = 'f'; const char* e = \"a\\\"sendBlock\";\n")
        self.assertEqual(tool.rewrite(source, self.renames), source)

    def test_digit_separators_do_not_open_a_literal(self):
        self.assertEqual(tool.rewrite("n = 1'000'000 + fileCount; s = \"x'\";", self.renames),
                         "n = 1'000'000 + file_count; s = \"x'\";")

    def test_only_whole_words(self):
        source = "sendBlocks(); resendBlock(); obj.fileCountMax;"
        self.assertEqual(tool.rewrite(source, self.renames), source)


class WholeTree(unittest.TestCase):
    """Runs the tool on a small tree, as the lead runs it on the real one."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = Path(self.dir.name)
        (self.root / "src").mkdir()
        self.reference = self.root / "reference.md"
        self.reference.write_text("The call `hostServe` answers; the field fastOpen.\n")
        self.map = self.root / "renames.txt"

    def tearDown(self):
        self.dir.cleanup()

    def write(self, name, text):
        (self.root / "src" / name).write_text(text)

    def read(self, name):
        return (self.root / "src" / name).read_text()

    def run_tool(self, *extra):
        return subprocess.run([sys.executable, str(TOOL), "--keep-from", str(self.reference), "--map", str(self.map),
                               "--skip", str(self.root / "src" / "peer"), *extra, str(self.root / "src")],
                              capture_output=True, text=True, check=True)

    def test_renames_what_it_may_and_keeps_the_rest(self):
        self.write("a.h", "#include <string>\nstruct fileSet { int fileCount; };\n"
                          "int hostServe(bool fastOpen);\nint sendBlock(int blockNo);\n"
                          "int readAll(); int read_all_x(); int sizeMax(); int size_max;\n")
        self.write("a_test.cpp", '#include "a.h"\nTEST(Suite, sendsEveryBlock) { sendBlock(1); }\n'
                                 'void f(std::string s) { s.push_back(\'x\'); trace("sendBlock"); }\n')
        (self.root / "src" / "peer").mkdir()
        (self.root / "src" / "peer" / "p.cpp").write_text("int sendBlock(int blockNo);\n")
        self.run_tool("--update-map")
        renames = tool.read_map(self.map)
        self.assertEqual(renames, {"blockNo": "block_no", "fileCount": "file_count", "readAll": "read_all",
                                   "sendBlock": "send_block"})
        self.run_tool()
        self.assertIn("struct fileSet { int file_count; };", self.read("a.h"))
        self.assertIn("int hostServe(bool fastOpen);", self.read("a.h"))
        self.assertIn("int send_block(int block_no);", self.read("a.h"))
        self.assertIn("int sizeMax(); int size_max;", self.read("a.h"))
        self.assertIn('TEST(Suite, sendsEveryBlock) { send_block(1); }', self.read("a_test.cpp"))
        self.assertIn('trace("sendBlock")', self.read("a_test.cpp"))
        self.assertEqual((self.root / "src" / "peer" / "p.cpp").read_text(), "int sendBlock(int blockNo);\n")

    def test_a_second_run_changes_nothing(self):
        self.write("b.cpp", "int fileCount = 0;\n")
        self.run_tool("--update-map")
        self.run_tool()
        self.assertEqual(self.read("b.cpp"), "int file_count = 0;\n")
        self.run_tool()
        self.assertEqual(self.read("b.cpp"), "int file_count = 0;\n")
        self.run_tool("--update-map")
        self.assertEqual(tool.read_map(self.map), {"fileCount": "file_count"})

    def test_a_newer_tree_that_took_the_new_name_keeps_the_old(self):
        self.map.write_text("fileCount file_count\ngoneName gone_name\n")
        self.write("c.cpp", "int fileCount = 0;\nint file_count = 1;\n")
        result = self.run_tool()
        self.assertEqual(self.read("c.cpp"), "int fileCount = 0;\nint file_count = 1;\n")
        self.assertIn("fileCount: file_count is already taken", result.stderr)


if __name__ == "__main__":
    unittest.main()
