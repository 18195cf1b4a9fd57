"""The include rules of ARCHITECTURE.md's table of rooms, checked against every #include under src/."""

import os
import re
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
HEADING = "## Rooms and what they may include"
SOURCE_ENDINGS = (".h", ".cpp", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')

# The kinds of header a row may name in words, each with the headers it takes.
def _cxx_library(name):
    return "." not in name and "/" not in name


def _libxcb(name):
    return name.startswith("xcb/")


def _libwayland(name):
    return name.startswith("wayland-")


def _system(name):
    return not _libxcb(name) and not _libwayland(name)


KINDS = {
    "the C++ library": _cxx_library,
    "system headers": _system,
    "libxcb": _libxcb,
    "libwayland": _libwayland,
}
EVERY_ROOM_ABOVE = "every room above"
# What the build generates from the Wayland protocols' definitions, included in quotes.
GENERATED_GLUE = re.compile(r"^[a-z]+-data-control-client\.h$")


class Row:
    def __init__(self, index, rooms, cell, line):
        self.index = index
        self.rooms = rooms        # paths under src/, a folder ending in /
        self.cell = cell          # the "may include" column as written
        self.line = line          # of the table in the page
        self.allowed = []         # room or file paths the row names
        self.kinds = []           # header kinds the row names in words
        self.everything_above = False


def read_rows(page_text):
    """The table's rows, in order, or a ValueError naming the line that cannot be read."""
    lines = page_text.splitlines()
    try:
        at = lines.index(HEADING)
    except ValueError:
        raise ValueError("ARCHITECTURE.md has no heading %r" % HEADING)
    rows = []
    for number in range(at + 1, len(lines)):
        text = lines[number].strip()
        if text.startswith("## "):
            break
        if not text.startswith("|") or text.startswith("|---") or text.startswith("| room "):
            continue
        cells = [c.strip() for c in text.strip("|").split(" | ")]
        if len(cells) != 3:
            raise ValueError("line %d: a row of the table has %d columns, not 3" % (number + 1, len(cells)))
        rooms = re.findall(r"`src/([^`]*)`", cells[0])
        if not rooms:
            raise ValueError("line %d: the first column names no `src/...` room" % (number + 1))
        row = Row(len(rows), rooms, cells[2], number + 1)
        rest = cells[2]
        for token in re.findall(r"`([^`]+)`", rest):
            if token.startswith("<"):
                row.kinds.append(token)
            else:
                row.allowed.append(token)
        rest = re.sub(r"`[^`]+`", " ", rest)
        if EVERY_ROOM_ABOVE in rest:
            row.everything_above = True
            rest = rest.replace(EVERY_ROOM_ABOVE, " ")
        for kind in KINDS:
            if kind in rest:
                row.kinds.append(kind)
                rest = rest.replace(kind, " ")
        leftover = re.sub(r"\b(and|or)\b|[,;()]", " ", rest).split()
        if leftover:
            raise ValueError("line %d: the last column says %r, which the check cannot read"
                             % (number + 1, " ".join(leftover)))
        rows.append(row)
    if not rows:
        raise ValueError("the table under %r has no rows" % HEADING)
    return rows


def row_of(path, rows):
    """The row whose room holds path (relative to src/): the longest room that is a prefix."""
    best = None
    for row in rows:
        for room in row.rooms:
            holds = path.startswith(room) if room.endswith("/") else path == room
            if holds and (best is None or len(room) > len(best[1])):
                best = (row, room)
    return best[0] if best else None


def header_allowed(name, row):
    for kind in row.kinds:
        if kind.startswith("<"):
            if kind == "<%s>" % name:
                return True
        elif KINDS[kind](name):
            return True
    return False


def check(src, page_text):
    """Every broken rule, as 'src/FILE:LINE: what', in order of file and line."""
    rows = read_rows(page_text)
    faults = []
    # The rooms a row names lie above it, so that includes run one way.
    for row in rows:
        for token in row.allowed:
            target = row_of(token, rows)
            if target is None or not os.path.exists(os.path.join(src, token)):
                faults.append("ARCHITECTURE.md:%d: `%s` is no room or file of src/" % (row.line, token))
            elif target.index >= row.index:
                faults.append("ARCHITECTURE.md:%d: `%s` is not in a row above `src/%s`"
                              % (row.line, token, row.rooms[0]))
    for folder, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_ENDINGS):
                continue
            path = os.path.relpath(os.path.join(folder, name), src).replace(os.sep, "/")
            row = row_of(path, rows)
            if row is None:
                faults.append("src/%s: no row of ARCHITECTURE.md's table holds this file" % path)
                continue
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                for number, text in enumerate(f, 1):
                    m = INCLUDE.match(text)
                    if m is None:
                        continue
                    fault = include_fault(src, rows, row, m.group(1), m.group(2))
                    if fault:
                        faults.append("src/%s:%d: %s" % (path, number, fault))
    return faults


def include_fault(src, rows, row, bracket, name):
    """Why row may not include name, or None where it may."""
    if bracket == "<":
        if header_allowed(name, row):
            return None
        return "<%s> is a header that the row of `src/%s` does not allow" % (name, row.rooms[0])
    if not os.path.exists(os.path.join(src, name)):
        if GENERATED_GLUE.match(name):
            return None if "libwayland" in row.kinds else (
                '"%s" is libwayland\'s glue, which the row of `src/%s` does not allow'
                % (name, row.rooms[0]))
        return '"%s" is no file under src/ (a quoted include names one from src/)' % name
    target = row_of(name, rows)
    if target is row:
        return None
    if row.everything_above and target.index < row.index:
        return None
    for token in row.allowed:
        if name == token or (token.endswith("/") and row_of(name, rows) is row_of(token, rows)):
            return None
    return '"%s" is in `src/%s`, which the row of `src/%s` does not allow' % (
        name, target.rooms[0], row.rooms[0])


class IncludeRulesTest(unittest.TestCase):
    def test_src_keeps_the_rules_of_its_map(self):
        with open(os.path.join(ROOT, "ARCHITECTURE.md"), encoding="utf-8") as f:
            page = f.read()
        faults = check(os.path.join(ROOT, "src"), page)
        if faults:
            self.fail("includes that ARCHITECTURE.md's table does not allow:\n" + "\n".join(faults))

    def test_each_kind_of_broken_rule_is_named_with_its_file_and_line(self):
        page = "\n".join([
            HEADING, "",
            "| room | what it is | may include |",
            "|---|---|---|",
            "| `src/low/` | the bottom | the C++ library |",
            "| `src/mid/` | the middle | `low/`, system headers |",
            "| `src/mid/one.cpp` | one file | `mid/`, `low/a.h`, libwayland |",
            "| `src/top/` | the top | every room above, system headers |",
            "", "## Next", ""])
        files = {
            "low/a.h": "#include <vector>\n#include <unistd.h>\n",   # a system header, low
            "low/b.h": '#include "mid/m.h"\n',                     # a room above
            "mid/m.h": '#include "low/a.h"\n#include <xcb/xcb.h>\n',  # a library not allowed
            "mid/one.cpp": '#include "mid/m.h"\n#include "low/b.h"\n'
                           '#include "wlr-data-control-client.h"\n',  # a file not named
            "top/t.cpp": '#include "mid/one.cpp"\n#include "gone.h"\n',
            "stray/s.h": "",
        }
        with tempfile.TemporaryDirectory() as src:
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(src, path)), exist_ok=True)
                with open(os.path.join(src, path), "w") as f:
                    f.write(text)
            faults = check(src, page)
        self.assertEqual([fault.split(": ")[0] for fault in faults], [
            "src/low/a.h:2", "src/low/b.h:1", "src/mid/m.h:2", "src/mid/one.cpp:2",
            "src/stray/s.h", "src/top/t.cpp:2"], "\n".join(faults))

    def test_a_room_named_below_its_row_and_words_it_cannot_read_are_faults(self):
        table = [HEADING, "", "| `src/a/` | a | `b/`, the C++ library |",
                 "| `src/b/` | b | the C++ library |"]
        with tempfile.TemporaryDirectory() as src:
            os.makedirs(os.path.join(src, "a"))
            os.makedirs(os.path.join(src, "b"))
            self.assertEqual(check(src, "\n".join(table)),
                             ["ARCHITECTURE.md:3: `b/` is not in a row above `src/a/`"])
            table[3] = "| `src/b/` | b | the C++ library, and anything else |"
            with self.assertRaisesRegex(ValueError, "line 4: .*anything else"):
                check(src, "\n".join(table))


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--list":
        # The rules as read, for a look by hand.
        with open(os.path.join(ROOT, "ARCHITECTURE.md"), encoding="utf-8") as f:
            for row in read_rows(f.read()):
                print(row.rooms, row.allowed, row.kinds, "above" if row.everything_above else "")
        sys.exit(0)
    unittest.main()
