#!/usr/bin/env python3
"""Tests of scripts/dev/screen_png.py, which draws the README's pictures of the screens:
colours as the terminal shows them, and every row and column in the picture."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

TOOL = Path(__file__).resolve().parents[2] / "scripts" / "dev" / "screen_png.py"
sys.path.insert(0, str(TOOL.parent))
import screen_png as tool  # noqa: E402

CONVERT = "/usr/bin/convert"


class Parse(unittest.TestCase):
    def test_colours_bold_and_reverse(self):
        grid = tool.parse("\x1b[1;33;44mA\x1b[0m\x1b[7;30;46mB\x1b[27;4mC\x1b[38;5;12;48;5;200mD", 4, 1)
        a, b, c, d = grid[0]
        self.assertEqual((a.char, a.fg, a.bg), ("A", 11, 4))  # bold yellow is bright yellow
        self.assertEqual((b.fg, b.bg), (6, 0))  # reversed
        self.assertEqual((c.fg, c.bg, c.underline), (0, 6, True))
        self.assertEqual((d.fg, d.bg), (12, tool.DEFAULT_BG))  # no 256-colour background

    def test_attributes_carry_over_lines_and_short_captures_fill_the_grid(self):
        grid = tool.parse("\x1b[44mab\ncd", 3, 3)
        self.assertEqual([len(row) for row in grid], [3, 3, 3])
        self.assertEqual(grid[1][0].bg, 4)
        self.assertEqual(grid[2][0].bg, tool.DEFAULT_BG)

    def test_other_escapes_take_no_cell(self):
        grid = tool.parse("\x1b(Bx\x1b]0;title\x07y", 2, 1)
        self.assertEqual("".join(c.char for c in grid[0]), "xy")


@unittest.skipUnless(Path(CONVERT).exists(), "needs ImageMagick (scripts/setup installs it)")
class Render(unittest.TestCase):
    def assert_colour(self, png, x, y, colour, what):
        """The pixel is the colour, give or take what reducing to a palette moves it."""
        out = subprocess.run([CONVERT, str(png), "-format", f"%[hex:p{{{x},{y}}}]", "info:"],
                             capture_output=True, text=True, check=True).stdout.strip()
        got = [int(out[i:i + 2], 16) for i in (0, 2, 4)]
        want = [int(colour[i:i + 2], 16) for i in (1, 3, 5)]
        self.assertTrue(all(abs(g - w) <= 8 for g, w in zip(got, want)), f"{what}: {out} is not {colour}")

    def test_a_box_round_the_whole_screen_shows_on_every_side(self):
        rows = ["┌" + "─" * 78 + "┐"] + ["│" + " " * 78 + "│"] * 23 + ["└" + "─" * 78 + "┘"]
        rows[12] = "│" + "Text".center(78) + "│"
        capture = "\x1b[1;37;44m" + "\n".join(rows) + "\n"
        with tempfile.TemporaryDirectory() as tmp:
            png = Path(tmp) / "box.png"
            tool.render(capture, png)
            header = png.read_bytes()[16:26]
            self.assertEqual(int.from_bytes(header[0:4], "big"), 800)
            self.assertEqual(int.from_bytes(header[4:8], "big"), 500)
            self.assertEqual(header[9], 3, "a palette PNG")
            self.assert_colour(png, 795, 250, "#FFFFFF", "the last column's border")
            self.assert_colour(png, 400, 490, "#FFFFFF", "the last row's border")
            self.assert_colour(png, 5, 10, "#FFFFFF", "the first column's border")
            self.assert_colour(png, 400, 100, "#0000AA", "the blue inside")


if __name__ == "__main__":
    unittest.main()
