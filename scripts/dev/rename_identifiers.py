#!/usr/bin/env python3
"""Renames camelCase functions, variables and members of the PC side to snake_case.

The convention: types PascalCase; functions, variables and namespaces snake_case;
constants k_snake_case; private data members m_snake_case. Names that the reference
documents use (the protocol, the screens and the settings the Macintosh side shares) are
kept exactly as written there.

  rename_identifiers.py --keep-from DOC... [--map FILE] [FOLDER ...]               rewrite
  rename_identifiers.py --keep-from DOC... --update-map [--map FILE] [FOLDER ...]  map only

Without folders, every top-level folder with tracked C++ files is taken except the peer's and the
line simulator's code and their tests (see DEFAULT_SKIP), so folders added later are found.

Only identifiers in code and words in comments change; string and character literals
never do (trace texts, texts on the line or the screen, file contents). Names that are test or
benchmark names, or arguments of a macro that turns them into text, are kept too, since
their text is printed. A name is renamed only when it is not in a reference document, not
in a system header the code includes, and its new form is not already taken; re-running
is safe: names already renamed, or no longer present, are skipped.
"""

from __future__ import annotations

import argparse
import re
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
DEFAULT_MAP = ROOT / "scripts" / "dev" / "identifier_renames.txt"
DEFAULT_SKIP = ["remote", "tools", "tests/remote", "tests/tools"]
SOURCE_SUFFIXES = {".cpp", ".h"}

# Macros whose identifier arguments become names printed by the test and benchmark runners.
NAMING_MACROS = {
    "TEST", "TEST_F", "TEST_P", "TYPED_TEST", "TYPED_TEST_P", "TYPED_TEST_SUITE", "TYPED_TEST_SUITE_P",
    "INSTANTIATE_TEST_SUITE_P", "INSTANTIATE_TYPED_TEST_SUITE_P", "REGISTER_TYPED_TEST_SUITE_P",
    "FRIEND_TEST", "GTEST_TEST", "BENCHMARK", "BENCHMARK_CAPTURE", "BENCHMARK_TEMPLATE",
    "BENCHMARK_DEFINE_F", "BENCHMARK_REGISTER_F", "BENCHMARK_F",
}

CPP_KEYWORDS = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch",
    "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const", "consteval", "constexpr",
    "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype", "default", "delete",
    "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "final", "float",
    "for", "friend", "goto", "if", "import", "inline", "int", "long", "module", "mutable", "namespace", "new",
    "noexcept", "not", "not_eq", "nullptr", "operator", "or", "or_eq", "override", "private", "protected",
    "public", "register", "reinterpret_cast", "requires", "return", "short", "signed", "sizeof", "static",
    "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local", "throw", "true",
    "try", "typedef", "typeid", "typename", "union", "unsigned", "using", "virtual", "void", "volatile",
    "wchar_t", "while", "xor", "xor_eq",
}

IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
WORD = re.compile(r"\b[A-Za-z_][A-Za-z0-9_]*\b")
# A lower-case start with a capital later: fooBar, kFooBar, mFoo, m_fooBar.
CAMEL = re.compile(r"^[a-z][a-z0-9_]*[A-Z][A-Za-z0-9_]*$")
INCLUDE = re.compile(r'^\s*#\s*include(?:_next)?\s*([<"])([^>"]+)[>"]', re.M)
STRINGIZING_DEFINE = re.compile(r"^\s*#\s*define\s+([A-Za-z_]\w*)\(([^)]*)\)(.*)$", re.M)
RAW_STRING = re.compile(r'(?:u8|u|U|L)?R"([^()\\ ]{0,16})\(')
NUMBER = re.compile(r"\.?[0-9](?:[eEpP][+-]|[0-9A-Za-z_.'])*")
LITERAL_PREFIX = re.compile(r"(?:u8|u|U|L)?R?[\"']")
TYPE_DECLARATION = re.compile(r"\b(?:struct|class|union|enum(?:\s+class|\s+struct)?|concept|typename)\s+([A-Za-z_]\w*)|\busing\s+([A-Za-z_]\w*)\s*=")


@dataclass
class Piece:
    kind: str  # "code", "comment" or "literal"
    text: str


def lex(source: str) -> list[Piece]:
    """Splits C++ source into code, comments and string or character literals."""
    pieces: list[Piece] = []
    code_start = 0
    i = 0
    n = len(source)

    def flush(upto: int) -> None:
        if upto > code_start:
            pieces.append(Piece("code", source[code_start:upto]))

    while i < n:
        c = source[i]
        if c == "/" and source.startswith("//", i):
            end = _line_comment_end(source, i)
        elif c == "/" and source.startswith("/*", i):
            close = source.find("*/", i + 2)
            end = n if close < 0 else close + 2
        elif c in "\"'" or (c in "uULR" and LITERAL_PREFIX.match(source, i)):
            end = _literal_end(source, i)
        elif c.isdigit() or (c == "." and i + 1 < n and source[i + 1].isdigit()):
            i = NUMBER.match(source, i).end()
            continue
        elif c.isalpha() or c == "_":
            i = IDENT.match(source, i).end()
            continue
        else:
            i += 1
            continue
        flush(i)
        kind = "comment" if c == "/" else "literal"
        pieces.append(Piece(kind, source[i:end]))
        i = code_start = end
    flush(n)
    return pieces


def _line_comment_end(source: str, start: int) -> int:
    end = start
    while True:
        end = source.find("\n", end)
        if end < 0:
            return len(source)
        if source[end - 1] != "\\":
            return end
        end += 1


def _literal_end(source: str, start: int) -> int:
    raw = RAW_STRING.match(source, start)
    if raw:
        close = source.find(")" + raw.group(1) + '"', raw.end())
        return len(source) if close < 0 else close + len(raw.group(1)) + 2
    i = start
    while source[i] not in "\"'":
        i += 1
    quote = source[i]
    i += 1
    while i < len(source) and source[i] != quote:
        if source[i] == "\n":
            return i
        i += 2 if source[i] == "\\" else 1
    return min(i + 1, len(source))


def code_identifiers(pieces: list[Piece]) -> list[str]:
    names: list[str] = []
    for p in pieces:
        if p.kind == "code":
            names.extend(_code_tokens(p.text))
    return names


def _code_tokens(text: str) -> list[str]:
    return [text[start:end] for start, end in _identifier_spans(text)]


def _identifier_spans(text: str):
    """Where the identifiers of a piece of code are, not the letters inside number literals."""
    i = 0
    while i < len(text):
        c = text[i]
        if c.isdigit() or (c == "." and i + 1 < len(text) and text[i + 1].isdigit()):
            i = NUMBER.match(text, i).end()
        elif c.isalpha() or c == "_":
            end = IDENT.match(text, i).end()
            yield i, end
            i = end
        else:
            i += 1


def snake_case(name: str) -> str:
    """fooBar -> foo_bar, kMaxSize -> k_max_size, isPCName -> is_pc_name, m_fooBar -> m_foo_bar."""
    s = re.sub(r"([a-z0-9])([A-Z])", r"\1_\2", name)
    s = re.sub(r"([A-Z]+)([A-Z][a-z])", r"\1_\2", s)
    return re.sub(r"_+", "_", s).lower()


def source_files(folders: list[Path], skip: list[Path]) -> list[Path]:
    files = []
    for folder in folders:
        for f in sorted(folder.rglob("*")):
            if f.suffix in SOURCE_SUFFIXES and f.is_file() and not any(_is_under(f, s) for s in skip):
                files.append(f)
    return files


def _is_under(path: Path, folder: Path) -> bool:
    try:
        path.resolve().relative_to(folder.resolve())
        return True
    except ValueError:
        return False


def default_folders(skip: list[Path]) -> list[Path]:
    """Every top-level folder holding tracked C++ sources, minus the skipped ones (build folders are not tracked)."""
    tracked = subprocess.run(["git", "-C", str(ROOT), "ls-files", "--", *(f"*{s}" for s in SOURCE_SUFFIXES)],
                             capture_output=True, text=True, check=True).stdout.split()
    tops = sorted({ROOT / f.split("/", 1)[0] for f in tracked if "/" in f})
    return [d for d in tops if not any(_is_under(d, s) for s in skip)]


def macro_arguments(code: str, macros: set[str]) -> set[str]:
    """Single-identifier arguments of the given macros."""
    names: set[str] = set()
    for m in re.finditer(r"\b(" + "|".join(sorted(macros)) + r")\s*\(", code):
        depth, arg_start, i = 1, m.end(), m.end()
        while i < len(code) and depth:
            c = code[i]
            if c in "([{":
                depth += 1
            elif c in ")]}":
                depth -= 1
            if depth == 0 or (depth == 1 and c == ","):
                arg = code[arg_start:i].strip()
                if IDENT.fullmatch(arg):
                    names.add(arg)
                arg_start = i + 1
            i += 1
    return names


def stringizing_macros(code: str) -> set[str]:
    """Our own function-like macros that turn an argument into text with #."""
    found = set()
    for m in STRINGIZING_DEFINE.finditer(code):
        params = [p.strip() for p in m.group(2).split(",")]
        if any(re.search(r"(?<!#)#\s*" + re.escape(p) + r"\b", m.group(3)) for p in params if p):
            found.add(m.group(1))
    return found


def system_include_dirs() -> list[Path]:
    """The compiler's search path for <...> includes; /usr/include if it cannot tell."""
    try:
        out = subprocess.run(["c++", "-xc++", "-E", "-v", "-"], input="", capture_output=True, text=True,
                             check=False).stderr
        block = out.split("#include <...> search starts here:")[1].split("End of search list.")[0]
        dirs = [Path(line.strip()) for line in block.splitlines() if line.strip()]
    except (OSError, IndexError):
        dirs = []
    return dirs or [Path("/usr/include")]


def external_identifiers(includes: set[str], search: list[Path]) -> set[str]:
    """Every identifier in the system headers reached from the given includes."""
    names: set[str] = set()
    seen: set[Path] = set()
    pending = [(inc, None) for inc in includes]
    while pending:
        inc, here = pending.pop()
        for header in _candidates(inc, here, search):
            if header in seen:
                continue
            seen.add(header)
            text = header.read_text(encoding="latin-1")
            names.update(IDENT.findall(text))
            pending.extend((m.group(2), header.parent) for m in INCLUDE.finditer(text))
    return names


def _candidates(include: str, here: Path | None, search: list[Path]) -> list[Path]:
    """Every header the include can name along the search path (#include_next reaches the later ones)."""
    found = ((d / include).resolve() for d in ([here] if here else []) + search)
    return [f for f in found if f.is_file()]


@dataclass
class Tree:
    """What the scanned folders hold and what must keep its name."""
    files: list[Path]
    counts: dict[str, int] = field(default_factory=dict)
    # Why names keep their spelling, by reason.
    keep: dict[str, set[str]] = field(default_factory=dict)

    @property
    def kept(self) -> set[str]:
        return set().union(*self.keep.values())

    @property
    def taken(self) -> set[str]:
        return set(self.counts) | self.keep["reference"] | self.keep["system"] | CPP_KEYWORDS

    def reason_kept(self, name: str) -> str | None:
        return next((why for why, names in self.keep.items() if name in names), None)


def scan(files: list[Path], reference_docs: list[Path]) -> Tree:
    tree = Tree(files)
    system_includes: set[str] = set()
    naming = set(NAMING_MACROS)
    codes = []
    types: set[str] = set()
    for f in files:
        source = f.read_text(encoding="utf-8")
        pieces = lex(source)
        for name in code_identifiers(pieces):
            tree.counts[name] = tree.counts.get(name, 0) + 1
        code = "".join(p.text if p.kind == "code" else " " for p in pieces)
        codes.append(code)
        naming |= stringizing_macros(code)
        types.update(m.group(1) or m.group(2) for m in TYPE_DECLARATION.finditer(code))
        for m in INCLUDE.finditer(source):
            if m.group(1) == "<" or not (ROOT / m.group(2)).is_file():
                system_includes.add(m.group(2))
    reference: set[str] = set()
    for doc in reference_docs:
        reference.update(IDENT.findall(doc.read_text(encoding="utf-8")))
    tree.keep = {
        "reference": reference,
        "system": external_identifiers(system_includes, system_include_dirs()),
        "printed": set().union(*(macro_arguments(code, naming) for code in codes)),
        "type": types,
        "keyword": CPP_KEYWORDS,
    }
    return tree


def build_map(tree: Tree) -> tuple[dict[str, str], dict[str, list[str]]]:
    """camelCase names of the tree that can safely become snake_case, and the others by reason."""
    candidates = sorted(name for name in tree.counts if CAMEL.match(name))
    left_out: dict[str, list[str]] = {}
    proposed = {}
    for name in candidates:
        why = tree.reason_kept(name)
        if why:
            left_out.setdefault(why, []).append(name)
        else:
            proposed[name] = snake_case(name)
    targets: dict[str, int] = {}
    for new in proposed.values():
        targets[new] = targets.get(new, 0) + 1
    renames = {}
    for old, new in proposed.items():
        if targets[new] == 1 and new not in tree.taken:
            renames[old] = new
        else:
            left_out.setdefault("collision", []).append(old)
    return renames, left_out


def read_map(path: Path) -> dict[str, str]:
    renames = {}
    if not path.is_file():
        return renames
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        parts = line.split()
        if len(parts) != 2 or not all(IDENT.fullmatch(p) for p in parts):
            sys.exit(f"{path}:{number}: expected 'old new', got {line!r}")
        renames[parts[0]] = parts[1]
    return renames


def write_map(path: Path, renames: dict[str, str]) -> None:
    header = ("# Identifier renames to snake_case: old new, one per line.\n"
              "# Made by rename_identifiers.py --update-map; a line may be deleted to keep a name.\n")
    path.write_text(header + "".join(f"{old} {new}\n" for old, new in sorted(renames.items())), encoding="utf-8")


def applicable(renames: dict[str, str], tree: Tree) -> tuple[dict[str, str], list[str]]:
    """The renames this tree can take now, and why the others cannot."""
    usable, refused = {}, []
    for old, new in renames.items():
        if old not in tree.counts:
            continue
        why = tree.reason_kept(old)
        if why:
            refused.append(f"{old}: kept ({why} name)")
        elif new in tree.taken:
            refused.append(f"{old}: {new} is already taken")
        else:
            usable[old] = new
    return usable, refused


def rewrite(source: str, renames: dict[str, str]) -> str:
    out = []
    for p in lex(source):
        if p.kind == "literal":
            out.append(p.text)
        elif p.kind == "comment":
            out.append(WORD.sub(lambda m: renames.get(m.group(), m.group()), p.text))
        else:
            out.append(_rewrite_code(p.text, renames))
    return "".join(out)


def _rewrite_code(text: str, renames: dict[str, str]) -> str:
    out = []
    done = 0
    for start, end in _identifier_spans(text):
        out.append(text[done:start])
        out.append(renames.get(text[start:end], text[start:end]))
        done = end
    out.append(text[done:])
    return "".join(out)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folders", nargs="*", type=Path, help="folders to scan and rewrite")
    parser.add_argument("--map", type=Path, default=DEFAULT_MAP, help="the map file (old new per line)")
    parser.add_argument("--update-map", action="store_true",
                        help="add the tree's new camelCase names to the map, drop refused ones; rewrite nothing")
    parser.add_argument("--keep-from", type=Path, action="append", required=True, metavar="DOC",
                        help="a reference document whose identifiers keep their spelling (repeatable)")
    parser.add_argument("--skip", type=Path, action="append", default=None,
                        help=f"folder not to touch (repeatable; default: {' '.join(DEFAULT_SKIP)})")
    args = parser.parse_args()
    skip = [ROOT / s for s in (args.skip if args.skip is not None else DEFAULT_SKIP)]
    folders = args.folders or default_folders(skip)
    missing = [str(d) for d in args.keep_from if not d.is_file()]
    if missing:
        sys.exit(f"rename_identifiers.py: reference document not found: {', '.join(missing)}")
    tree = scan(source_files(folders, skip), args.keep_from)
    if args.update_map:
        found, left_out = build_map(tree)
        merged = {**read_map(args.map), **found}
        usable, _ = applicable(merged, tree)
        renamed_before = {o: n for o, n in merged.items() if o not in tree.counts}
        write_map(args.map, {**renamed_before, **usable})
        print(f"{args.map}: {len(renamed_before) + len(usable)} names, {len(usable)} present in the tree")
        for why, names in sorted(left_out.items()):
            print(f"kept ({why}, {len(names)}): {' '.join(names)}")
        return 0
    usable, refused = applicable(read_map(args.map), tree)
    for reason in refused:
        print(f"skipped {reason}", file=sys.stderr)
    changed = 0
    for f in tree.files:
        source = f.read_text(encoding="utf-8")
        result = rewrite(source, usable)
        if result != source:
            f.write_text(result, encoding="utf-8")
            changed += 1
    print(f"renamed {len(usable)} names in {changed} files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
