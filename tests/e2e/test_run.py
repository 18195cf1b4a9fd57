"""cliptee end to end: options, inputs and lines, compared byte for byte with the clipboard."""

import fcntl
import os
import select
import shutil
import subprocess
import tempfile
import tty
import unittest

import harness
import messages
import texts
import xserver
from texts import LINE_CASES, Case, cannot_open


def numbered(size):
    """size bytes of numbered CR LF lines, so that a wrong cut shows as a wrong offset."""
    out = bytearray()
    n = 0
    while len(out) < size:
        out += b"%d\r\n" % (100000 + n)
        n += 1
    return bytes(out[:size])


def setUpModule():
    harness.start_x()


def tearDownModule():
    harness.stop_x()


# Lines a, empty, b, then the empty last line that follows the final LF.
LINES = b"a\r\n\r\nb\r\n"
ECHO = b"a\r\n\r\nb\r\n\r\n"
KEEP = b"a\n\nb\n\n"
DROP = b"a\nb\n"
SPACE = b"a\n \nb\n \n"

BLANK = {"keep": KEEP, "drop": DROP, "space": SPACE}


def option_cases():
    """The rows of tests/data/options.tsv that hold where a slash starts paths, as texts.Case.

    Each runs over LINES. No file a row names is there ({d} stands for the
    directory of the test files): each is reported, and nothing is read or copied.
    """
    cases = []
    for name, args, platform, each_is, echo, empty in texts.read_table("options.tsv", 6):
        if platform not in ("any", "linux"):
            continue
        args = [a.decode() for a in texts.list_of(args)]
        kinds = [k.decode() for k in texts.list_of(each_is)]
        files = [a for a, kind in zip(args, kinds) if kind == "file"]
        if files:
            cases.append(Case(name, args, LINES, b"", cannot_open(*files), b""))
        else:
            cases.append(Case(name, args, LINES, ECHO if echo == "yes" else b"", b"",
                              BLANK[empty]))
    return cases


OPTION_CASES = option_cases()

FILES = {
    "one.txt": b"one\r\n",
    "two.txt": b"two",
    "-x": b"dash\n",
    "ctrlz.txt": b"a\x1ab\n",
    "c.txt": b"c\n",
    "boundary.txt": b"x" * 511 + b"\r\ny",
    "empty.txt": b"",
}

# Standard input holds this in every file case: it must never be read.
STDIN = b"STDIN\n"

# Rows of texts.Case; in args and the expected bytes {d} stands for the
# directory of the test files.
FILE_CASES = [
    Case("one file", ["{d}/one.txt"], STDIN, b"one\r\n\r\n", b"", b"one\n\n"),
    Case("a missing file between two", ["{d}/one.txt", "{d}/missing", "{d}/two.txt"], STDIN,
         b"one\r\n\r\ntwo\r\n", cannot_open("{d}/missing"), b"one\n\ntwo\n"),
    Case("a directory", ["{d}/sub"], STDIN, b"", cannot_open("{d}/sub"), b""),
    Case("every file missing: an empty text", ["{d}/no1", "{d}/no2"], STDIN, b"",
         cannot_open("{d}/no1", "{d}/no2"), b""),
    Case("/n after the file", ["{d}/one.txt", "/n"], STDIN, b"", b"", b"one\n\n"),
    Case("a file named twice is read twice", ["{d}/two.txt", "/c", "{d}/two.txt"], STDIN,
         b"two\r\ntwo\r\n", b"", b"two\ntwo\n"),
    Case("an empty argument", [""], STDIN, b"", cannot_open(""), b""),
    Case("a wildcard is not expanded", ["{d}/*.txt"], STDIN, b"", cannot_open("{d}/*.txt"), b""),
    Case("a relative name", ["one.txt"], STDIN, b"one\r\n\r\n", b"", b"one\n\n"),
    Case("a name with a hyphen is a file", ["-x", "/c"], STDIN, b"dash\r\n\r\n", b"", b"dash\n"),
    Case("Ctrl-Z ends that file only", ["{d}/ctrlz.txt", "{d}/c.txt"], STDIN,
         b"a\r\nc\r\n\r\n", b"", b"a\nc\n\n"),
    Case("CR LF across a refill boundary", ["{d}/boundary.txt"], STDIN,
         b"x" * 511 + b"\r\ny\r\n", b"", b"x" * 511 + b"\ny\n"),
    Case("an empty file", ["{d}/empty.txt", "/i"], STDIN, b"\r\n", b"", b" \n"),
    Case("two files of x CR LF", ["{d}/one.txt", "{d}/one.txt"], STDIN,
         b"one\r\n\r\none\r\n\r\n", b"", b"one\n\none\n\n"),
]


def check_case(self, case):
    args = [self.fill(a) for a in case.args]
    status, out, err = harness.run_cliptee(args, case.input, cwd=self.dir)
    self.assertEqual(status, 0)
    self.assertEqual(out, self.fill(case.stdout), "stdout")
    self.assertEqual(err, self.fill(case.stderr), "stderr")
    self.assertClipboard(self.fill(case.clipboard))


def check_line_rules(self, case):
    # What the suites expect of the texts they make, against the table.
    exp = texts.expected([case.input], case.args, echo="/n" not in case.args)
    self.assertEqual((exp.echo, exp.text, exp.held), (case.stdout, case.clipboard, None))


def check_option_rules(self, case):
    # The empty lines that the suites expect the options to give, against the table.
    args = [self.fill(a) for a in case.args]
    self.assertEqual(texts.expected([case.input], args).text, case.clipboard)


@harness.row_tests("option", OPTION_CASES, check_case)
@harness.row_tests("line", LINE_CASES, check_case)
@harness.row_tests("file", FILE_CASES, check_case)
@harness.row_tests("line_rules", LINE_CASES, check_line_rules)
@harness.row_tests("option_rules", [c for c in OPTION_CASES if not c.stderr], check_option_rules)
class RunTest(harness.ClipboardAssertions, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="cliptee-e2e-", dir="/tmp")
        for name, data in FILES.items():
            with open(os.path.join(cls.dir, name), "wb") as f:
                f.write(data)
        os.mkdir(os.path.join(cls.dir, "sub"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def fill(self, value):
        d = self.dir
        if isinstance(value, bytes):
            return value.replace(b"{d}", d.encode())
        return value.replace("{d}", d)

    def test_message_comes_between_the_echo_of_two_files(self):
        args = [self.fill(a) for a in ["{d}/one.txt", "{d}/missing", "{d}/two.txt"]]
        status, out, _ = harness.run_cliptee(args, STDIN, merge_stderr=True)
        self.assertEqual(status, 0)
        self.assertEqual(out, self.fill(b"one\r\n\r\n" + cannot_open("{d}/missing") + b"two\r\n"))
        self.assertClipboard(b"one\n\ntwo\n")

    def test_names_are_reported_as_received(self):
        d = self.dir.encode()
        names = [
            d + b"/\xff\xfe-not-utf-8",
            d + b"/" + b"/".join([b"n" * 200] * 15),   # over the message's own line buffer
            d + b"/" + b"/".join([b"m" * 250] * 20),   # over the system's path limit
        ]
        for name in names:
            with self.subTest(length=len(name)):
                status, out, err = harness.run_cliptee([os.fsdecode(name)], STDIN)
                self.assertEqual((status, out, err), (0, b"", cannot_open(name)))
                self.assertClipboard(b"")

    def test_stdin_redirected_from_a_file(self):
        path = os.path.join(self.dir, "stdin.txt")
        with open(path, "wb") as f:
            f.write(b"from\r\na file\x1aignored")
        with open(path, "rb") as f:
            got = harness.run_cliptee(["/i"], stdin=f, timeout=30)
        self.assertEqual(got, (0, b"from\r\na file\r\n", b""))
        self.assertClipboard(b"from\na file\n")

    def test_stdin_closed(self):
        got = harness.run_cliptee([], closed=(0,), timeout=30)
        self.assertEqual(got, (0, b"\r\n", b""))
        self.assertClipboard(b"\n")

    def test_fifo_is_read_like_a_file(self):
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        try:
            writer = subprocess.Popen(["sh", "-c", 'printf "f1\\r\\nf2" > "$1"', "sh", fifo])
            status, out, err = harness.run_cliptee([fifo], STDIN)
            writer.wait(timeout=30)
        finally:
            os.unlink(fifo)
        self.assertEqual((status, out, err), (0, b"f1\r\nf2\r\n", b""))
        self.assertClipboard(b"f1\nf2\n")

    def test_ctrl_z_leaves_the_rest_after_its_refill(self):
        # What a second reader of the same input finds once cliptee has met
        # a Ctrl-Z: the bytes after the 512-byte refill that held it, from a
        # file and from a pipe filled before cliptee reads.
        for at in (0, 100, 511, 512, 700, 5000, 30001, 65536, 70000):
            data = numbered(at) + b"\x1a" + numbered(3000)
            rest = data[min(len(data), (at // 512 + 1) * 512):]
            text = b"".join(line + b"\n" for line in data[:at].replace(b"\r", b"").split(b"\n"))
            for source in ("file", "pipe"):
                with self.subTest(at=at, source=source):
                    if source == "file":
                        path = os.path.join(self.dir, "ctrl-z")
                        with open(path, "wb") as f:
                            f.write(data)
                        stdin = os.open(path, os.O_RDONLY)
                    else:
                        stdin, writer = os.pipe()
                        fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, 1 << 20)
                        os.write(writer, data)
                        os.close(writer)
                    try:
                        status, out, err = harness.run_shell('"$CLIPTEE" /n && exec cat',
                                                             stdin=stdin, timeout=30)
                    finally:
                        os.close(stdin)
                    self.assertEqual((status, err), (0, b""))
                    self.assertTrue(out == rest, "%d bytes left instead of %d"
                                    % (len(out), len(rest)))
                    self.assertClipboard(text)

    def test_a_line_from_a_slow_writer_is_echoed_before_the_next(self):
        process = harness.start([], stdin=subprocess.PIPE)
        self.addCleanup(process.wait)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        for line in (b"one", b"two"):
            process.stdin.write(line + b"\n")
            process.stdin.flush()
            self.assertEqual(harness.read_exactly(process.stdout.fileno(), len(line) + 2),
                             line + b"\r\n")
        out, err = process.communicate(timeout=30)
        self.assertEqual((process.returncode, out, err), (0, b"\r\n", b""))
        self.assertClipboard(b"one\ntwo\n\n")

    def test_unreadable_file(self):
        path = os.path.join(self.dir, "secret.txt")
        with open(path, "wb") as f:
            f.write(b"secret\n")
        os.chmod(path, 0)
        nobody = []
        if os.geteuid() == 0:
            # Root reads every file: run as a user who may only enter the directory
            # (nobody on X11; on Wayland sway's user, the only other who reaches its socket).
            if not shutil.which("setpriv"):
                self.skipTest("root reads every file, and setpriv is missing")
            os.chmod(self.dir, 0o755)
            uid, gid = harness.unprivileged_ids()
            nobody = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % gid, "--clear-groups"]
            if subprocess.run(nobody + ["test", "-x", harness.CLIPTEE]).returncode != 0:
                self.skipTest("%s may not run %s" % (nobody[1], harness.CLIPTEE))
        got = harness.run_cliptee([path], STDIN, prefix=nobody, timeout=30)
        self.assertEqual(got, (0, b"", cannot_open(path)))
        self.assertClipboard(b"")

# Crafted names, and each as a terminal gets it in a locale of UTF-8 and in
# the C locale, whose terminal may take the bytes 0x80 to 0x9F as C1. None
# of them is there: each is reported as a file that cannot open.
CRAFTED_NAMES = [
    (b"\x1b]0;owned\x07", b"\\033]0;owned\\007", b"\\033]0;owned\\007"),
    (b"\x1b]52;c;aGk=\x07", b"\\033]52;c;aGk=\\007", b"\\033]52;c;aGk=\\007"),
    (b"tab\there\r", b"tab\\011here\\015", b"tab\\011here\\015"),
    (b"a\xc2\x9b2J", b"a\\302\\2332J", b"a\xc2\\2332J"),
    (b"a\x9b2J", b"a\\2332J", b"a\\2332J"),
    (b"\xe6\x97\xa5.txt", b"\xe6\x97\xa5.txt", b"\xe6\\227\xa5.txt"),
]
# A name that opens and then fails to read (it leads to /proc/self/mem): its
# input ends there, with its empty line, the clipboard's text.
CRAFTED_LINK = (b"\x1b[2Jmem\x7f", b"\\033[2Jmem\\177", b"\\033[2Jmem\\177")
READ_FAILED = 4
UTF8, C = "C.UTF-8", "C"


def crafted_lines(shown):
    """Standard error of a run over the crafted names, each shown as shown picks."""
    return (b"".join(messages.line(messages.kCannotOpenFile, shown(row)) for row in CRAFTED_NAMES)
            + messages.line(messages.kCannotRead, shown(CRAFTED_LINK), "Input/output error"))


class CraftedNameTest(harness.ClipboardAssertions, unittest.TestCase):
    """A crafted name in a message: on a terminal its controls are escapes, so
    that they cannot act on it; into a pipe it stays byte for byte."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="cliptee-e2e-", dir="/tmp")
        self.addCleanup(shutil.rmtree, self.dir)
        os.symlink("/proc/self/mem", os.path.join(self.dir.encode(), CRAFTED_LINK[0]))
        self.args = [os.fsdecode(row[0]) for row in CRAFTED_NAMES + [CRAFTED_LINK]]

    def on_terminal(self, locale):
        """(status, stdout, what the terminal behind standard error got)."""
        master, slave = os.openpty()
        # Raw: the terminal gets the bytes as written, no LF made CR LF.
        tty.setraw(slave)
        try:
            process = harness.start(["/n"] + self.args, stderr=slave, cwd=self.dir,
                                    env=dict(harness.X.env(), LC_ALL=locale),
                                    start_new_session=True)
        finally:
            os.close(slave)
        screen = b""
        try:
            while True:
                ready, _, _ = select.select([master], [], [], xserver.PATIENCE)
                if not ready:
                    process.kill()
                    self.fail("standard error stays open: %r" % screen)
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # every writer is gone
                    break
                if not chunk:
                    break
                screen += chunk
        finally:
            os.close(master)
        out = process.stdout.read()
        process.stdout.close()
        return process.wait(timeout=xserver.PATIENCE), out, screen

    def test_on_a_terminal_controls_show_as_escapes(self):
        for locale, column in ((UTF8, 1), (C, 2)):
            with self.subTest(locale=locale):
                got = self.on_terminal(locale)
                self.assertEqual(got, (READ_FAILED, b"", crafted_lines(lambda row: row[column])))
                self.assertClipboard(b"\n")

    def test_into_a_pipe_names_stay_as_given(self):
        for locale in (UTF8, C):
            with self.subTest(locale=locale):
                got = harness.run_cliptee(["/n"] + self.args, cwd=self.dir,
                                          env=dict(harness.X.env(), LC_ALL=locale))
                self.assertEqual(got, (READ_FAILED, b"", crafted_lines(lambda row: row[0])))
                self.assertClipboard(b"\n")


if __name__ == "__main__":
    unittest.main()
