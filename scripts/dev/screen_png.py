#!/usr/bin/env python3
"""Renders a terminal screen, as `tmux capture-pane -e -p -N` prints it, to a palette PNG.

Every cell of the grid is drawn at a fixed place (10 x 20 pixels), so that the picture holds
every row and column whatever the font's measures; line-drawing characters are drawn as
lines, so that boxes join; the 16 colours of a PC screen and a few shades of them for the
letters' edges make a small palette PNG. ImageMagick's convert does the drawing.

    screen_png.py CAPTURE.ans OUT.png [COLUMNS ROWS]
"""

import re
import subprocess
import sys
import tempfile
from pathlib import Path

CELL_W, CELL_H = 10, 20
FONT_SIZE = 16
BASELINE = 15  # pixels from a cell's top to the letters' base line

# The PC's 16 colours: the SGR colour number (bright ones 8 to 15).
PALETTE = ["#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa", "#00aaaa", "#aaaaaa",
           "#555555", "#ff5555", "#55ff55", "#ffff55", "#5555ff", "#ff55ff", "#55ffff", "#ffffff"]
DEFAULT_FG, DEFAULT_BG = 7, 0

# Light line-drawing characters by the arms they have: left, right, up, down.
LINES = {"─": "lr", "│": "ud", "┌": "rd", "┐": "ld", "└": "ru", "┘": "lu", "├": "rud", "┤": "lud",
         "┬": "lrd", "┴": "lru", "┼": "lrud"}
FULL_BLOCK = "█"

SGR = re.compile(r"\x1b\[([0-9;]*)m")
OTHER_ESCAPE = re.compile(r"\x1b(\[[0-9;?]*[A-Za-z]|\][^\x07]*\x07|[()][0-9A-Za-z])")


class Cell:
    __slots__ = ("char", "fg", "bg", "underline")

    def __init__(self, char=" ", fg=DEFAULT_FG, bg=DEFAULT_BG, underline=False):
        self.char, self.fg, self.bg, self.underline = char, fg, bg, underline


class Pen:
    """The attributes that SGR sequences set, carried from one line to the next."""

    def __init__(self):
        self.reset()

    def reset(self):
        self.fg, self.bg, self.bold, self.underline, self.reverse = None, None, False, False, False

    def apply(self, params):
        codes = [int(p) if p else 0 for p in params.split(";")] if params else [0]
        i = 0
        while i < len(codes):
            c = codes[i]
            if c == 0:
                self.reset()
            elif c == 1:
                self.bold = True
            elif c == 22:
                self.bold = False
            elif c == 4:
                self.underline = True
            elif c == 24:
                self.underline = False
            elif c == 7:
                self.reverse = True
            elif c == 27:
                self.reverse = False
            elif 30 <= c <= 37:
                self.fg = c - 30
            elif c == 39:
                self.fg = None
            elif 40 <= c <= 47:
                self.bg = c - 40
            elif c == 49:
                self.bg = None
            elif 90 <= c <= 97:
                self.fg = c - 90 + 8
            elif 100 <= c <= 107:
                self.bg = c - 100 + 8
            elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
                colour = codes[i + 2] if codes[i + 2] < 16 else (DEFAULT_FG if c == 38 else DEFAULT_BG)
                if c == 38:
                    self.fg = colour
                else:
                    self.bg = colour
                i += 2
            i += 1

    def cell(self, char):
        fg = DEFAULT_FG if self.fg is None else self.fg
        bg = DEFAULT_BG if self.bg is None else self.bg
        if self.bold and fg < 8:
            fg += 8  # bold is the bright colour, as on a PC
        if self.reverse:
            fg, bg = bg, fg
        return Cell(char, fg, bg, self.underline)


def parse(text, columns, rows):
    """The grid of cells of a capture: `rows` lines of `columns` cells, blank where it ends."""
    pen = Pen()
    grid = []
    for line in text.split("\n")[:rows]:
        cells = []
        pos = 0
        while pos < len(line):
            m = SGR.match(line, pos)
            if m:
                pen.apply(m.group(1))
                pos = m.end()
                continue
            m = OTHER_ESCAPE.match(line, pos)
            if m:
                pos = m.end()
                continue
            if line[pos] >= " ":
                cells.append(pen.cell(line[pos]))
            pos += 1
        cells = cells[:columns]
        cells += [Cell() for _ in range(columns - len(cells))]
        grid.append(cells)
    grid += [[Cell() for _ in range(columns)] for _ in range(rows - len(grid))]
    return grid


def mvg_text(char):
    return "'" + char.replace("\\", "\\\\").replace("'", "\\'") + "'"


def draw_commands(grid):
    """An ImageMagick vector drawing of the grid: backgrounds, then lines and letters."""
    width, height = len(grid[0]) * CELL_W, len(grid) * CELL_H
    out = [f"viewbox 0 0 {width} {height}", "font 'DejaVu-Sans-Mono'", f"font-size {FONT_SIZE}",
           "stroke-antialias 0"]
    for y, row in enumerate(grid):
        for x, cell in enumerate(row):
            left, top = x * CELL_W, y * CELL_H
            colour = PALETTE[cell.fg if cell.char == FULL_BLOCK else cell.bg]
            out.append(f"fill '{colour}' stroke none rectangle {left},{top} {left + CELL_W - 1},{top + CELL_H - 1}")
    for y, row in enumerate(grid):
        for x, cell in enumerate(row):
            left, top = x * CELL_W, y * CELL_H
            fg = PALETTE[cell.fg]
            mid_x, mid_y = left + CELL_W // 2, top + CELL_H // 2
            if cell.char in LINES:
                arms = LINES[cell.char]
                ends = {"l": (left, mid_y), "r": (left + CELL_W - 1, mid_y),
                        "u": (mid_x, top), "d": (mid_x, top + CELL_H - 1)}
                for arm in arms:
                    ex, ey = ends[arm]
                    out.append(f"fill '{fg}' stroke none rectangle {min(mid_x, ex)},{min(mid_y, ey)} "
                               f"{max(mid_x, ex)},{max(mid_y, ey)}")
            elif cell.char not in (" ", FULL_BLOCK):
                out.append(f"fill '{fg}' stroke none text {left},{top + BASELINE} {mvg_text(cell.char)}")
            if cell.underline:
                out.append(f"fill '{fg}' stroke none rectangle {left},{top + CELL_H - 3} "
                           f"{left + CELL_W - 1},{top + CELL_H - 3}")
    return "\n".join(out) + "\n"


def render(text, png, columns=80, rows=25, convert="/usr/bin/convert"):
    grid = parse(text, columns, rows)
    with tempfile.TemporaryDirectory() as tmp:
        mvg = Path(tmp) / "screen.mvg"
        mvg.write_text(draw_commands(grid), encoding="utf-8")
        subprocess.run([convert, f"mvg:{mvg}", "-dither", "None", "-colors", "32", "-strip", f"PNG8:{png}"],
                       check=True)


def main(argv):
    if len(argv) not in (3, 5):
        sys.exit(__doc__.strip().splitlines()[-1].strip())
    columns, rows = (int(argv[3]), int(argv[4])) if len(argv) == 5 else (80, 25)
    render(Path(argv[1]).read_text(encoding="utf-8"), argv[2], columns, rows)


if __name__ == "__main__":
    main(sys.argv)
