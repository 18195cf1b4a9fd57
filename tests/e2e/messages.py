"""The lines cliptee writes on standard error, read from the program's own table (src/common/message_table.h), and filled in as printf fills them.

Each entry of the table is an attribute of this module by its name in the
table, as bytes: messages.kCannotOpenFile is b"%s cannot open!". A name the
table does not hold is an AttributeError, and a table this module cannot read
whole stops the import.
"""

import os
import re

HEADER = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                      "src", "common", "message_table.h"))
# Every message line ends so, on Linux as on Windows.
LINE_END = b"\r\n"


class TableError(ValueError):
    """The table holds something that is no entry this module can read."""


# The tokens of the header: comments, string literals, words, and any other
# single character. A literal runs to its closing quote on the same line.
_TOKEN = re.compile(r"""
    (?P<space>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<directive>\#[^\n]*)
  | (?P<string>"(?:[^"\\\n]|\\.)*")
  | (?P<word>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<other>.)
""", re.S | re.X)

_SIMPLE_ESCAPES = {"'": 0x27, '"': 0x22, "?": 0x3F, "\\": 0x5C, "a": 0x07, "b": 0x08, "f": 0x0C,
                   "n": 0x0A, "r": 0x0D, "t": 0x09, "v": 0x0B}
_ESCAPE = re.compile(r"""\\(?:
    (?P<octal>[0-7]{1,3})
  | x(?P<hex>[0-9A-Fa-f]+)
  | u(?P<u4>[0-9A-Fa-f]{4})
  | U(?P<u8>[0-9A-Fa-f]{8})
  | (?P<simple>['"?\\abfnrtv])
  | (?P<bad>.?))""", re.S | re.X)


def decode_literal(literal):
    """The bytes of one narrow string literal ("...", quotes included), as g++ and clang make them:
    the source's own characters in UTF-8, each escape its byte; no NUL added."""
    body = literal[1:-1]
    out = bytearray()
    at = 0
    while at < len(body):
        backslash = body.find("\\", at)
        if backslash < 0:
            out += body[at:].encode("utf-8")
            break
        out += body[at:backslash].encode("utf-8")
        m = _ESCAPE.match(body, backslash)
        at = m.end()
        if m.group("octal") is not None:
            value = int(m.group("octal"), 8)
            if value > 0xFF:
                raise TableError("octal escape out of range in %s" % literal)
            out.append(value)
        elif m.group("hex") is not None:
            # A hexadecimal escape takes every hex digit that follows it.
            value = int(m.group("hex"), 16)
            if value > 0xFF:
                raise TableError("hex escape \\x%s out of range in %s (end the literal after it)"
                                 % (m.group("hex"), literal))
            out.append(value)
        elif m.group("u4") is not None or m.group("u8") is not None:
            out += chr(int(m.group("u4") or m.group("u8"), 16)).encode("utf-8")
        elif m.group("simple") is not None:
            out.append(_SIMPLE_ESCAPES[m.group("simple")])
        else:
            raise TableError("unknown escape \\%s in %s" % (m.group("bad"), literal))
    return bytes(out)


# The directives that change no entry.
_HARMLESS = re.compile(r'#\s*pragma\s+once|#\s*include\s*(<[^>]*>|"[^"]*")')


def _tokens(source, path):
    """(kind, text, line) of every token that counts: no spaces, comments or harmless directives."""
    at = 0
    while at < len(source):
        m = _TOKEN.match(source, at)
        line = source.count("\n", 0, at) + 1
        if m.lastgroup == "other" and m.group() == '"':
            raise TableError("%s:%d: a string literal that does not end on its line" % (path, line))
        at = m.end()
        if m.lastgroup == "directive" and not _HARMLESS.fullmatch(m.group().strip()):
            # A macro or a condition could hide an entry, or make one another.
            raise TableError("%s:%d: %s" % (path, line, m.group().strip()))
        if m.lastgroup not in ("space", "comment", "directive"):
            yield m.lastgroup, m.group(), line


# What an entry is made of, in tokens, up to its name and after it.
_ENTRY_HEAD = ["inline", "constexpr", "const", "char", "*"]


def read_table(path=HEADER):
    """{name: bytes} of every entry of the table at path.

    The file is namespace blocks of entries, each
    `inline constexpr const char* kName = "..." "...";`: anything else in it
    (another declaration, a literal with a prefix, a name twice) is a
    TableError, so that no message goes unread.
    """
    with open(path, encoding="utf-8") as f:
        tokens = list(_tokens(f.read(), path))
    table = {}
    depth = 0
    i = 0

    def fail(why):
        line = tokens[min(i, len(tokens) - 1)][2] if tokens else 1
        raise TableError("%s:%d: %s" % (path, line, why))

    while i < len(tokens):
        kind, text, _ = tokens[i]
        if text == "namespace":
            if i + 2 >= len(tokens) or tokens[i + 1][0] != "word" or tokens[i + 2][1] != "{":
                fail("a namespace that is not `namespace NAME {`")
            depth += 1
            i += 3
            continue
        if text == "}":
            if depth == 0:
                fail("a } that closes nothing")
            depth -= 1
            i += 1
            continue
        head = [t[1] for t in tokens[i:i + len(_ENTRY_HEAD)]]
        if head != _ENTRY_HEAD:
            fail("%r where an entry `inline constexpr const char* kName = \"...\";` was due" % text)
        i += len(_ENTRY_HEAD)
        if i + 1 >= len(tokens) or tokens[i][0] != "word" or tokens[i + 1][1] != "=":
            fail("an entry without `kName =`")
        name = tokens[i][1]
        if not re.fullmatch(r"k[A-Z][A-Za-z0-9]*", name):
            fail("an entry named %s, not kName" % name)
        if name in table:
            fail("a second entry named %s" % name)
        i += 2
        value = b""
        literals = 0
        while i < len(tokens) and tokens[i][0] == "string":
            try:
                value += decode_literal(tokens[i][1])
            except TableError as e:
                fail(str(e))
            literals += 1
            i += 1
        if literals == 0:
            fail("%s is not given as string literals" % name)
        if i >= len(tokens) or tokens[i][1] != ";":
            fail("%s: its literals are followed by something other than ;" % name)
        i += 1
        table[name] = value
    if depth != 0:
        fail("a namespace left open")
    if not table:
        raise TableError("%s: no entries" % path)
    return table


TABLE = read_table()
globals().update(TABLE)


def __getattr__(name):
    raise AttributeError("no message %s in %s" % (name, HEADER))


# printf's conversions that the table uses: %s, %.Ns (at most N bytes), %zu, %%.
_CONVERSION = re.compile(rb"%(?:(?P<percent>%)|(?:\.(?P<precision>[0-9]+))?(?P<kind>s|zu)|)")


def fill(message, *fields):
    """message with its fields filled in as printf fills them: a str or bytes for each %s (a str
    as UTF-8; up to a NUL, as printf reads it; %.Ns keeps its first N bytes), an int >= 0 for
    each %zu. Too many fields or too few, or one of the wrong kind, is an error."""
    out = bytearray()
    left = list(fields)
    at = 0
    for m in _CONVERSION.finditer(message):
        out += message[at:m.start()]
        at = m.end()
        if m.group("percent"):
            out += b"%"
            continue
        if m.group("kind") is None:
            raise ValueError("%r: a conversion other than %%s, %%.Ns, %%zu or %%%%" % message)
        if not left:
            raise ValueError("%r: more fields than the %d given" % (message, len(fields)))
        field = left.pop(0)
        if m.group("kind") == b"zu":
            if m.group("precision") is not None:
                raise ValueError("%r: a precision on %%zu" % message)
            if type(field) is not int or field < 0:
                raise TypeError("%r: %%zu takes an int >= 0, not %r" % (message, field))
            out += b"%d" % field
            continue
        if isinstance(field, str):
            field = field.encode("utf-8")
        if not isinstance(field, bytes):
            raise TypeError("%r: %%s takes str or bytes, not %r" % (message, field))
        field = field.split(b"\0", 1)[0]
        if m.group("precision") is not None:
            field = field[:int(m.group("precision"))]
        out += field
    if left:
        raise ValueError("%r: %d fields left over" % (message, len(left)))
    return bytes(out + message[at:])


def line(message, *fields):
    """fill(message, *fields) as one line on standard error: LINE_END after it."""
    return fill(message, *fields) + LINE_END
