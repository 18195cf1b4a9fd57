"""What cliptee makes of its input (echo, text, cut), the texts the suites feed it, and the line table every clipboard runs."""

import collections
import os
import random
import re

import messages

CAPACITY = 8388607

# Each blank-line mode: its options, and what one empty line becomes in the text.
Mode = collections.namedtuple("Mode", "name args blank")
KEEP = Mode("keep", [], b"\n")
DROP = Mode("drop", ["/c"], b"")
SPACE = Mode("space", ["/i"], b" \n")
MODES = [KEEP, DROP, SPACE]


def mode_of(args):
    """The blank-line mode that the options give: the last of /c and /i wins."""
    mode = KEEP
    for a in args:
        if a.startswith("/") and "/" not in a[1:] and a[1:2] in ("c", "i"):
            mode = DROP if a[1:2] == "c" else SPACE
    return mode


def lines_of(data):
    """The lines that one input gives, as the tool reads it."""
    end = data.find(b"\x1a")
    if end >= 0:
        data = data[:end]
    data = data.replace(b"\r", b"")
    # A trailing LF, or no bytes at all, leaves one empty line at the end.
    return [line.split(b"\0", 1)[0] for line in data.split(b"\n")]


Expected = collections.namedtuple("Expected", "echo text held")


def expected(inputs, args=(), echo=True):
    """What a run over inputs (a list of byte strings, one per input) echoes and copies.

    held is the size that the cut message reports, None when the text was not cut.
    """
    blank = mode_of(args).blank
    out = []
    text = bytearray()
    cut = False
    for data in inputs:
        for line in lines_of(data):
            if echo:
                out.append(line + b"\r\n")
            if cut:
                continue
            add = line + b"\n" if line else blank
            if len(text) + len(add) > CAPACITY:
                cut = True
                continue
            text += add
    return Expected(b"".join(out), bytes(text), len(text) if cut else None)


def cut_message(held):
    """The line that says the text was cut, and how many bytes the clipboard holds."""
    return messages.line(messages.kTextCut, str(held))


def cannot_open(*names):
    """The line for each file that could not be opened (a str or bytes name), in their order."""
    return b"".join(messages.line(messages.kCannotOpenFile, name) for name in names)


def stderr_of(exp, before=b""):
    """What a run says on standard error: before (the files it could not open), then the cut."""
    return before + (cut_message(exp.held) if exp.held is not None else b"")


def echo_of(data):
    return data.replace(b"\n", b"\r\n")


def numbered_lines(count, width=64, tag=b"line"):
    """count distinct lines of exactly width bytes each, LF included."""
    return b"".join((b"%s %09d " % (tag, i)).ljust(width - 1, b".") + b"\n"
                    for i in range(count))


def largest_numbered():
    """Numbered lines that fill the text to its last byte."""
    text = numbered_lines(CAPACITY // 64) + b"x" * (CAPACITY % 64 - 1) + b"\n"
    assert len(text) == CAPACITY
    return text


def mixed_lines(size, seed):
    """size bytes of non-empty lines of mixed lengths and bytes (no CR, Ctrl-Z or NUL), ending in LF."""
    rng = random.Random(seed)
    alphabet = bytes(b for b in range(1, 256) if b not in (0x0A, 0x0D, 0x1A))
    out = bytearray()
    while len(out) < size:
        length = rng.choice((1, 2, 10, 80, 200, 3000))
        out += bytes(rng.choice(alphabet) for _ in range(length)) if length < 100 else \
            bytes([rng.choice(alphabet)]) * length
        out += b"\n"
    del out[size - 1:]
    out += b"\n"
    return bytes(out)


# The tables in tests/data, which the unit tests read too.
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
_ESCAPES = {"\\": b"\\", "t": b"\t", "n": b"\n", "r": b"\r", "0": b"\0"}
_ESCAPE = re.compile(rb"\\(?:x([0-9A-Fa-f]{2})|\{([0-9]{1,8})\}|(.))|([^\\])", re.S)


def unescape(text):
    r"""The bytes a field of a table stands for: \\ \t \n \r \0 \xHH; \{N} repeats the next byte."""
    out = bytearray()
    repeat = 1
    raw = text.encode()
    at = 0
    while at < len(raw):
        m = _ESCAPE.match(raw, at)
        if m is None:
            raise ValueError("a backslash ends %r" % text)
        at = m.end()
        hexdigits, count, letter, plain = m.groups()
        if count is not None:
            if at == len(raw):
                raise ValueError("\\{N} with no byte after it in %r" % text)
            repeat = int(count)
            continue
        if hexdigits is not None:
            byte = bytes([int(hexdigits, 16)])
        elif plain is not None:
            byte = plain
        elif letter.decode() in _ESCAPES:
            byte = _ESCAPES[letter.decode()]
        else:
            raise ValueError("no escape \\%s in %r" % (letter.decode(), text))
        out += byte * repeat
        repeat = 1
    return bytes(out)


def list_of(text):
    """The items of a list field: split at each |, then each unescaped; none in an empty field."""
    return [unescape(item) for item in text.split("|")] if text else []


def test_name(name):
    """A row's name as a test name, as the unit tests make it: each run of other bytes than
    letters and digits becomes one _."""
    return re.sub(r"[^A-Za-z0-9]+", "_", name).strip("_")


def read_table(name, columns):
    """The rows of tests/data/NAME, each a list of its fields as written (lines.tsv says how)."""
    rows = []
    with open(os.path.join(DATA, name), encoding="utf-8", newline="\n") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != columns:
                raise ValueError("%s:%d: %d fields instead of %d" % (name, number, len(fields),
                                                                    columns))
            rows.append(fields)
    names = [test_name(fields[0]) for fields in rows]
    repeated = {n for n in names if names.count(n) > 1}
    if repeated:
        raise ValueError("%s: rows named alike: %s" % (name, ", ".join(sorted(repeated))))
    return rows


# One run: its arguments and input, and the echo, messages and text it gives.
Case = collections.namedtuple("Case", "name args input stdout stderr clipboard")

# The line rules, which every clipboard is checked with: X11 and Wayland in
# test_run, the terminal's in test_terminal. Each row's reads go in as one input.
LINE_CASES = [
    Case(name, [a.decode() for a in list_of(args)], b"".join(list_of(reads)), unescape(echo), b"",
         unescape(text))
    for name, args, reads, echo, text in read_table("lines.tsv", 5)
]
