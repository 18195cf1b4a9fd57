"""What cliptee makes of its input (echo, text, cut), the texts the suites feed it, and the line table every clipboard runs."""

import collections
import random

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
    return (b"cliptee: the text is longer than 8388607 bytes; the clipboard holds its first "
            + str(held).encode() + b" bytes, up to the line that did not fit\r\n")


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


# One run: its arguments and input, and the echo, messages and text it gives.
Case = collections.namedtuple("Case", "name args input stdout stderr clipboard")

# The lines that every clipboard is checked with: X11 and Wayland in
# test_run, the terminal's in test_terminal.
LINE_CASES = [
    Case("CR LF lines", [], b"a\r\nb\r\n", b"a\r\nb\r\n\r\n", b"", b"a\nb\n\n"),
    Case("no LF at the end: no empty line after", [], b"a\n\nb", b"a\r\n\r\nb\r\n", b"",
         b"a\n\nb\n"),
    Case("no bytes: one empty line", [], b"", b"\r\n", b"", b"\n"),
    Case("no bytes with /c", ["/c"], b"", b"\r\n", b"", b""),
    Case("no bytes with /i", ["/i"], b"", b"\r\n", b"", b" \n"),
    Case("a CR inside a line is removed", [], b"a\rb\n", b"ab\r\n\r\n", b"", b"ab\n\n"),
    Case("CRs in a row are removed", ["/c"], b"a\r\r\r\nb\r", b"a\r\nb\r\n", b"", b"a\nb\n"),
    Case("Ctrl-Z after an LF ends the input", [], b"a\n\x1ab\n", b"a\r\n\r\n", b"", b"a\n\n"),
    Case("Ctrl-Z inside a line: no empty line after", [], b"a\x1a\nb", b"a\r\n", b"", b"a\n"),
    Case("Ctrl-Z first: as no bytes", [], b"\x1aabc\n", b"\r\n", b"", b"\n"),
    Case("spaces are not an empty line", ["/c"], b"   \n\t\n", b"   \r\n\t\r\n\r\n", b"",
         b"   \n\t\n"),
    Case("a line ends at its first NUL", [], b"ab\x00cd\nef", b"ab\r\nef\r\n", b"", b"ab\nef\n"),
    Case("a line that begins with NUL is empty", ["/i"], b"\x00x\ny", b"\r\ny\r\n", b"",
         b" \ny\n"),
    Case("bytes above 0x7F unchanged", [], b"\xff\xfe\xe3\x81\x82\n\x81\x5c",
         b"\xff\xfe\xe3\x81\x82\r\n\x81\x5c\r\n", b"", b"\xff\xfe\xe3\x81\x82\n\x81\x5c\n"),
    Case("a line of 4095 bytes", [], b"x" * 4095 + b"\nz", b"x" * 4095 + b"\r\nz\r\n", b"",
         b"x" * 4095 + b"\nz\n"),
    Case("a last line of 4095 bytes", [], b"x" * 4095, b"x" * 4095 + b"\r\n", b"",
         b"x" * 4095 + b"\n"),
    Case("a line over 4095 bytes is kept whole", [], b"y" * 5000 + b"\nz",
         b"y" * 5000 + b"\r\nz\r\n", b"", b"y" * 5000 + b"\nz\n"),
]
