"""The message table as the suites read it (messages.py): each entry as the compiler makes it, each format filled as printf fills it, and what it cannot read refused."""

import ctypes
import ctypes.util
import os
import shutil
import subprocess
import tempfile
import unittest

import messages
from messages import TableError

# A header of entries whose literals a reader could get wrong.
TRICKY = r'''// A comment "with a quote".
#pragma once
#include <cstddef>
namespace cliptee {
inline constexpr const char* kJoined = "\x41" "BC" /* between */ "\101\60" "2"
    // and after
    "z";
inline constexpr const char* kEscapes = "\"q\" \\ \t\n\r\a\b\f\v\? \' \0101 \x7f\xFF";
inline constexpr const char* kSource = "é – クリップ \u00e9\U0001F600";
inline constexpr const char* kPlain = "naïve – クリップ";
inline constexpr const char* kSlashes = "/dev/tty // not a comment /* nor this */";
inline constexpr const char* kEmpty = "";
}
'''
TRICKY_BYTES = {
    "kJoined": b"ABCA02z",
    "kEscapes": b"\"q\" \\ \t\n\r\a\b\f\v? ' \x081 \x7f\xff",
    "kSource": "é – クリップ é😀".encode(),
    "kPlain": "naïve – クリップ".encode(),
    "kSlashes": b"/dev/tty // not a comment /* nor this */",
    "kEmpty": b"",
}


def entry(value, name="kOne"):
    return 'namespace cliptee {\ninline constexpr const char* %s = %s;\n}\n' % (name, value)


# Headers the reader must refuse: each holds something it would misread or pass over.
UNREADABLE = [
    ("a hex escape past a byte", entry(r'"\x41BC"')),
    ("an octal escape past a byte", entry(r'"\777"')),
    ("an unknown escape", entry(r'"\q"')),
    ("a backslash at the end", entry('"a\\')),
    ("a literal that runs past its line", entry('"a\nb"')),
    ("a literal with a prefix", entry('u8"a"')),
    ("a raw literal", entry('R"(a)"')),
    ("a value that is no literal", entry("kOther")),
    ("a literal and then more", entry('"a" + 1')),
    ("no semicolon", 'namespace cliptee {\ninline constexpr const char* kOne = "a"\n}\n'),
    ("an array", 'namespace cliptee {\ninline constexpr char kOne[] = "a";\n}\n'),
    ("a name not kName", entry('"a"', name="one")),
    ("a name twice", entry('"a"') + entry('"b"')),
    ("a macro", '#define kTwo "b"\n' + entry('"a"')),
    ("a condition", '#if 1\n' + entry('"a"') + '#endif\n'),
    ("a namespace left open", 'namespace cliptee {\ninline constexpr const char* kOne = "a";\n'),
    ("a brace that closes nothing", entry('"a"') + "}\n"),
    ("no entries", "#pragma once\n"),
]


def write(directory, name, text):
    path = os.path.join(directory, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def compiler():
    """The C++ compiler of the build (CXX, as CTest sets it), else c++ on the PATH."""
    found = os.environ.get("CXX") or shutil.which("c++")
    if not found:
        raise RuntimeError("no C++ compiler: set CXX")
    return found


def compiled(header, directory):
    """{name: bytes} of each entry that messages.py reads in header, as a program built with it
    writes them."""
    names = list(messages.read_table(header))
    source = write(directory, "entries.cpp", "\n".join([
        '#include "%s"' % header,
        "#include <cstdio>",
        "#include <cstring>",
        "int main() {",
        "  struct Entry { const char* name; const char* text; };",
        "  const Entry all[] = {%s};" % ", ".join('{"%s", cliptee::%s}' % (n, n) for n in names),
        "  for (const Entry& e : all) {",
        '    std::printf("%s %zu ", e.name, std::strlen(e.text));',
        "    std::fwrite(e.text, 1, std::strlen(e.text), stdout);",
        "  }",
        "}",
    ]))
    program = os.path.join(directory, "entries")
    subprocess.run([compiler(), "-std=c++20", "-o", program, source], check=True,
                   stdin=subprocess.DEVNULL)
    out = subprocess.run([program], check=True, stdout=subprocess.PIPE).stdout
    got = {}
    while out:
        name, size, rest = out.split(b" ", 2)
        got[name.decode()] = rest[:int(size)]
        out = rest[int(size):]
    return got


class TableTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="cliptee-messages-")
        self.addCleanup(shutil.rmtree, self.dir)

    def test_each_entry_is_what_the_compiler_makes_of_it(self):
        self.assertEqual(messages.TABLE, compiled(messages.HEADER, self.dir))

    def test_literals_are_decoded_as_the_compiler_decodes_them(self):
        header = write(self.dir, "tricky.h", TRICKY)
        self.assertEqual(messages.read_table(header), TRICKY_BYTES)
        self.assertEqual(compiled(header, self.dir), TRICKY_BYTES)

    def test_an_entry_it_cannot_read_is_refused(self):
        for name, text in UNREADABLE:
            with self.subTest(name):
                header = write(self.dir, "unreadable.h", text)
                with self.assertRaises(TableError):
                    messages.read_table(header)

    def test_the_lines_that_keep_their_words(self):
        # Written out here on purpose, the one place they are: the lines that
        # scripts and users around cliptee know it by, word for word, and that
        # no rewording in the table may touch. cliptee's own "cliptee: ..."
        # lines may be reworded there, and every suite follows.
        kept = {
            "kOutOfMemory": b'"new" caused exception!',
            "kCannotOpenFile": b"%s cannot open!",
            "kCannotOpenClipboard": "クリップボードを開くことができません".encode("utf-8"),
            "kAbnormalEnd": b"Abnormal program termination",
            "kNoPathBuffer": b"Out of memory in _setargv0",
            "kNoPathEntry": b"No space for command line argument",
            "kNoCommandLineCopy": b"No space for copy of command line",
            "kNoArgumentVector": b"No space for command line argument vector",
            "kNoCodePage": b"Error: system code page access failure; MBCS table not initialized",
        }
        for name, words in kept.items():
            self.assertEqual(messages.TABLE.get(name), words, name)

    def test_each_entry_is_an_attribute_and_no_other_name(self):
        self.assertEqual(messages.kCannotOpenFile, messages.TABLE["kCannotOpenFile"])
        self.assertIsInstance(messages.kCannotOpenFile, bytes)
        with self.assertRaisesRegex(AttributeError, "no message kNoSuchMessage in .*message_table.h"):
            messages.kNoSuchMessage


def printf(message, *fields):
    """message filled by the C library's snprintf: bytes for %s, ints for %zu."""
    libc = ctypes.CDLL(ctypes.util.find_library("c"))
    args = [ctypes.c_char_p(f) if isinstance(f, bytes) else ctypes.c_size_t(f) for f in fields]
    size = libc.snprintf(None, ctypes.c_size_t(0), ctypes.c_char_p(message), *args)
    out = ctypes.create_string_buffer(size + 1)
    libc.snprintf(out, ctypes.c_size_t(size + 1), ctypes.c_char_p(message), *args)
    return out.raw[:size]


# Fields for a format: texts longer than a precision, cut within a character, numbers up to
# the largest size.
LONG = "x" + "é" * 30
SIZES = [0, 7, 1048579, (1 << 64) - 1]


class FillTest(unittest.TestCase):
    def test_each_format_of_the_table_is_filled_as_printf_fills_it(self):
        filled = 0
        for name, message in sorted(messages.TABLE.items()):
            kinds = [c for c in message.replace(b"%%", b"").split(b"%")[1:]]
            if not kinds:
                self.assertEqual(messages.fill(message), printf(message), name)
                continue
            for size in SIZES:
                fields = [size if kind.startswith(b"zu") else LONG.encode() + b"%d" % size
                          for kind in kinds]
                with self.subTest(name, size=size):
                    self.assertEqual(messages.fill(message, *fields), printf(message, *fields))
                    filled += 1
        self.assertGreater(filled, 0, "no format in the table")

    def test_fields(self):
        rows = [
            # name, message, fields, the bytes
            ("a str goes in as UTF-8", b"[%s]", ("é",), "[é]".encode()),
            ("bytes go in as they are", b"[%s]", (b"\xff\x01",), b"[\xff\x01]"),
            ("a field ends at a NUL", b"[%s]", (b"a\0b",), b"[a]"),
            ("a precision counts bytes", b"[%.3s]", ("éé",), b"[\xc3\xa9\xc3]"),
            ("a precision past the field", b"[%.40s]", ("ab",), b"[ab]"),
            ("a size", b"[%zu]", (18446744073709551615,), b"[18446744073709551615]"),
            ("a percent sign", b"100%% of %s", ("it",), b"100% of it"),
            ("fields in their order", b"%s, %zu, %s", ("a", 2, "c"), b"a, 2, c"),
            ("nothing to fill", b"plain", (), b"plain"),
        ]
        for name, message, fields, want in rows:
            with self.subTest(name):
                self.assertEqual(messages.fill(message, *fields), want)
                self.assertEqual(messages.fill(message, *fields),
                                 printf(message, *[f.encode() if isinstance(f, str) else f
                                                   for f in fields]))

    def test_fields_that_do_not_fit_are_refused(self):
        rows = [
            ("too few", b"%s and %s", ("a",), ValueError),
            ("too many", b"%s", ("a", "b"), ValueError),
            ("none for a field", b"%zu", (), ValueError),
            ("an int for %s", b"%s", (5,), TypeError),
            ("a str for %zu", b"%zu", ("5",), TypeError),
            ("a negative size", b"%zu", (-1,), TypeError),
            ("a bool for %zu", b"%zu", (True,), TypeError),
            ("a conversion the table does not use", b"%d", (5,), ValueError),
            ("a width", b"%5s", ("a",), ValueError),
            ("a precision on a size", b"%.3zu", (5,), ValueError),
            ("a lone percent sign at the end", b"50%", (), ValueError),
        ]
        for name, message, fields, error in rows:
            with self.subTest(name):
                with self.assertRaises(error):
                    messages.fill(message, *fields)

    def test_a_line_ends_in_cr_lf(self):
        self.assertEqual(messages.line(messages.kCannotOpenFile, "a b"),
                         messages.fill(messages.kCannotOpenFile, "a b") + b"\r\n")


if __name__ == "__main__":
    unittest.main()
