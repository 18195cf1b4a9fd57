"""cliptee end to end through the terminal's clipboard: xterm, tmux and GNU screen around it, a bare pty, and no terminal."""

import base64
import collections
import os
import shutil
import tempfile
import unittest

import harness
import messages
import terminal
import xserver
from texts import CAPACITY, LINE_CASES, expected, mixed_lines

X = xserver.XServer()

ESC = b"\033"
ST = b"\033\\"
BEL = b"\a"
# The most that a piece for screen may hold, and the least screen drops.
SCREEN_PIECE = 760
SCREEN_DROPS = 768
# tmux drops a sequence whose content, from 52; to the last base64 byte, is
# 1 MiB or more: this is the largest text whose OSC 52 (as c) it still reads.
TMUX_LARGEST_OSC52_TEXT = 786426
# The largest text whose OSC 52 string (52;c; and the base64) an xterm with
# a limit of 600000 takes: 599997 bytes; one byte more makes it 600001.
XTERM_LARGEST_OSC52_TEXT = 449994
XTERM_PATCH = None


def setUpModule():
    global XTERM_PATCH
    XTERM_PATCH = terminal.xterm_patch()
    X.start()


def tearDownModule():
    X.stop()


Text = collections.namedtuple("Text", "name args input stdout clipboard")


def text_of(name, data, args=()):
    exp = expected([data], args, echo="/n" not in args)
    return Text(name, list(args), data, exp.echo, exp.text)


def utf8_lines(size):
    """About size bytes of UTF-8 lines, characters of one to four bytes, ending in LF."""
    line = "ascii \u00e9\u00fc \u3042\u3044\u3046 \U0001f600 \u0085 end\n".encode()
    return line * (size // len(line))


def is_utf8(data):
    try:
        data.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


# The lines every clipboard is checked with, and what the terminal adds: its
# own sizes, and bytes of every value.
SHARED = [Text(c.name, c.args, c.input, c.stdout, c.clipboard) for c in LINE_CASES]
UTF8_TEXTS = [t for t in SHARED if is_utf8(t.clipboard)] + [
    text_of("UTF-8 lines", "first\n\u3042\u3044\u3046\n\U0001f600 last".encode()),
    text_of("100 kB of UTF-8 lines", utf8_lines(100000)),
    text_of("1 MB of UTF-8 lines", utf8_lines(1 << 20)),
]
BYTES_100KB = text_of("100 kB of every byte but CR, Ctrl-Z and NUL", mixed_lines(100000, 51))
BYTES_1MB = text_of("1 MB of every byte but CR, Ctrl-Z and NUL", mixed_lines(1 << 20, 52),
                    ["/c"])
LARGEST = text_of("the largest text", mixed_lines(CAPACITY, 53), ["/n", "/c"])
ANY_BYTES = SHARED + [
    BYTES_100KB,
    BYTES_1MB,
    LARGEST,
]

def osc52(data, selection=b"c", end=ST):
    return b"\033]52;" + selection + b";" + base64.b64encode(data) + end


def xterm_drops(data):
    """True when the installed xterm ignores the OSC 52 of data: cliptee then sends nothing."""
    limit = terminal.xterm_string_limit(XTERM_PATCH)
    return limit is not None and terminal.osc52_string_size(data) > limit


def over_xterm(data, limit=terminal.XTERM_STRING_LIMIT):
    """cliptee's line for a text whose OSC 52 string is over an xterm's limit."""
    return messages.line(messages.kOverXtermLimit, terminal.osc52_string_size(data), limit)


def t_text(name, size):
    """A text of size bytes of t's and a final LF, copied as it is (/n /c)."""
    return text_of(name, b"t" * (size - 1) + b"\n", ["/n", "/c"])


def screen_pieces(sequence, size):
    return b"".join(b"\033P" + sequence[at:at + size] + ST for at in range(0, len(sequence), size))


# A program's own sequence written to the terminal as it is.
WRITE_STDIN_TO_TTY = ["sh", "-c", "exec cat > /dev/tty"]


class PasteAssertions(harness.ClipboardAssertions):
    def assertPasted(self, got, expected, what):
        """A text is pasted whole; an empty one leaves nothing to paste."""
        status, data = got
        self.assertBytes(data, expected, what)
        self.assertEqual(status == 0, expected != b"", "%s: paste status %d" % (what, status))


class TerminalTest(PasteAssertions, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="cliptee-e2e-terminal-", dir="/tmp")
        cls.files = 0

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def write(self, data):
        type(self).files += 1
        path = os.path.join(self.dir, "%d" % self.files)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def copier(self, text):
        """The command under test for one text: its arguments and standard input."""
        return [harness.CLIPTEE] + text.args, text.input

    def assertRan(self, run, text):
        self.assertEqual(run.wait(), 0, run.stderr)
        self.assertEqual(run.stderr, b"")
        # The sequence goes to the terminal alone, never into the echo.
        self.assertBytes(run.stdout, text.stdout, "stdout")
        if ESC not in text.stdout:
            self.assertEqual(run.stdout.count(ESC), 0, "escapes on stdout")

    def assertRanInXterm(self, run, text):
        """assertRan, or the refusal where the installed xterm would ignore the text.

        Returns what the clipboard holds then: the text, or nothing.
        """
        if not xterm_drops(text.clipboard):
            self.assertRan(run, text)
            return text.clipboard
        self.assertEqual(run.wait(), 2, run.stderr)
        self.assertEqual(run.stderr, over_xterm(text.clipboard))
        self.assertBytes(run.stdout, text.stdout, "stdout")
        return b""

    def check_in_xterm(self, texts, locale, target=None):
        for text in texts:
            with self.subTest(text.name):
                argv, stdin = self.copier(text)
                with terminal.xterm(X, argv, stdin, locale=locale) as run:
                    clipboard = self.assertRanInXterm(run, text)
                    self.assertPasted(run.paste(target), clipboard, "the X CLIPBOARD")

    def test_xterm_utf8(self):
        self.check_in_xterm(UTF8_TEXTS, terminal.UTF8)

    def test_xterm_eight_bit(self):
        self.check_in_xterm(ANY_BYTES, terminal.EIGHT_BIT, "STRING")

    def test_tmux_buffer(self):
        for text in ANY_BYTES:
            with self.subTest(text.name):
                argv, stdin = self.copier(text)
                with terminal.tmux(argv, stdin) as run:
                    self.assertRan(run, text)
                    self.assertPasted(run.tmux.buffer(), text.clipboard, "tmux's buffer")

    def test_tmux_in_xterm(self):
        for text in UTF8_TEXTS:
            with self.subTest(text.name):
                argv, stdin = self.copier(text)
                with terminal.tmux_in_xterm(X, argv, stdin) as run:
                    clipboard = self.assertRanInXterm(run, text)
                    self.assertPasted(run.tmux.buffer(), clipboard, "tmux's buffer")
                    expected = (0, clipboard) if clipboard else (1, b"")
                    self.assertPasted(run.settled(run.paste, expected), clipboard,
                                      "the X CLIPBOARD")

    def test_tmux_in_xterm_without_select_to_clipboard_fills_primary(self):
        text = text_of("one line", b"one line\n")
        argv, stdin = self.copier(text)
        with terminal.tmux_in_xterm(X, argv, stdin,
                                    resources=(terminal.ALLOW_SET_SELECTION,)) as run:
            self.assertRan(run, text)
            self.assertPasted(run.settled(run.primary, (0, text.clipboard)), text.clipboard,
                              "PRIMARY")
            self.assertPasted(run.paste(), b"", "the X CLIPBOARD")

    def test_screen_in_xterm(self):
        texts = [(t, terminal.UTF8, None) for t in UTF8_TEXTS] + [
            (BYTES_1MB, terminal.EIGHT_BIT, "STRING"), (LARGEST, terminal.EIGHT_BIT, "STRING")]
        for text, locale, target in texts:
            with self.subTest(text.name):
                argv, stdin = self.copier(text)
                with terminal.screen_in_xterm(X, argv, stdin, locale=locale) as run:
                    clipboard = self.assertRanInXterm(run, text)
                    self.assertPasted(run.paste(target), clipboard, "the X CLIPBOARD")

    def test_plain_sequence_to_a_terminal_of_its_own(self):
        for text in ANY_BYTES:
            with self.subTest(text.name):
                argv, stdin = self.copier(text)
                status, out, err, written = terminal.in_pty(argv, stdin)
                self.assertEqual((status, err), (0, b""))
                self.assertBytes(out, text.stdout, "stdout")
                self.assertBytes(written, osc52(text.clipboard), "the terminal")

    def test_pieces_for_screen(self):
        for text in UTF8_TEXTS[-2:] + [BYTES_1MB]:
            with self.subTest(text.name):
                argv, stdin = self.copier(text)
                status, out, err, written = terminal.in_pty(
                    argv, stdin, terminal.bare_env(STY="1.cliptee", TERM="screen"))
                self.assertEqual((status, err), (0, b""))
                self.assertBytes(out, text.stdout, "stdout")
                pieces, rest = terminal.dcs_pieces(written)
                self.assertEqual(rest, b"", "bytes outside the pieces")
                self.assertLessEqual(max(map(len, pieces)), SCREEN_PIECE)
                self.assertBytes(b"".join(pieces), osc52(text.clipboard, end=BEL), "the pieces")

    def test_an_inherited_sty_counts_only_with_screens_term(self):
        # screen sets TERM in its windows; a terminal opened from one (an
        # xterm started inside screen) inherits STY and sets a TERM of its own.
        text = text_of("UTF-8 lines", UTF8_TEXTS[-2].input)
        rows = [
            {"name": "TERM=xterm", "term": "xterm", "pieces": False},
            {"name": "TERM unset", "term": None, "pieces": False},
            {"name": "TERM=screen", "term": "screen", "pieces": True},
            {"name": "TERM=screen.xterm-256color", "term": "screen.xterm-256color",
             "pieces": True},
            {"name": "TERM=screen-256color", "term": "screen-256color", "pieces": True},
            # screen 5 sets its major version after the name.
            {"name": "TERM=screen5", "term": "screen5", "pieces": True},
            {"name": "TERM=screenlike", "term": "screenlike", "pieces": False},
        ]
        for row in rows:
            with self.subTest(row["name"]):
                env = terminal.bare_env(STY="1.cliptee")
                env.pop("TERM", None)
                if row["term"] is not None:
                    env["TERM"] = row["term"]
                argv, stdin = self.copier(text)
                status, out, err, written = terminal.in_pty(argv, stdin, env)
                self.assertEqual((status, err), (0, b""))
                pieces, rest = terminal.dcs_pieces(written)
                if row["pieces"]:
                    self.assertEqual(rest, b"", "bytes outside the pieces")
                    self.assertBytes(b"".join(pieces), osc52(text.clipboard, end=BEL), "the pieces")
                else:
                    self.assertBytes(written, osc52(text.clipboard), "the terminal")

    def test_xterm_with_an_inherited_sty(self):
        # A terminal opened from inside screen inherits STY (xterm itself
        # unsets it: here the command inside carries it). In pieces xterm
        # would take the first alone (a string ends at the next ESC) and
        # drop the rest.
        text = UTF8_TEXTS[-2]
        self.assertGreater(len(osc52(text.clipboard)), 2 * SCREEN_PIECE)
        argv, stdin = self.copier(text)
        with terminal.xterm(X, ["env", "STY=1.cliptee"] + argv, stdin) as run:
            self.assertRan(run, text)
            self.assertPasted(run.paste(), text.clipboard, "the X CLIPBOARD")

    def test_tmux_elsewhere_is_not_this_terminals(self):
        # TMUX names a live server, detached, whose panes are elsewhere: the
        # text comes to this terminal whole, past tmux's own limit too, and
        # the server's buffers stay as they were.
        over = text_of("over tmux's limit", b"t" * TMUX_LARGEST_OSC52_TEXT + b"\n", ["/n", "/c"])
        short = text_of("a short text", b"short\n", ["/n"])
        directory = tempfile.mkdtemp(prefix="cliptee-e2e-tmux-", dir="/tmp")
        self.addCleanup(shutil.rmtree, directory, True)
        server, value = terminal.detached_tmux(directory)
        self.addCleanup(server.kill)
        for text in (short, over):
            with self.subTest(text.name):
                argv, stdin = self.copier(text)
                status, out, err, written = terminal.in_pty(argv, stdin,
                                                            terminal.bare_env(TMUX=value))
                self.assertEqual((status, out, err), (0, b"", b""))
                self.assertBytes(written, osc52(text.clipboard), "the terminal")
                self.assertEqual(server.buffer(), (1, b""), "tmux's buffer")
        with self.subTest("an xterm opened from inside tmux"):
            argv, stdin = self.copier(short)
            with terminal.xterm(X, argv, stdin, env={"TMUX": value}) as run:
                self.assertRan(run, short)
                self.assertPasted(run.paste(), short.clipboard, "the X CLIPBOARD")
            self.assertEqual(server.buffer(), (1, b""), "tmux's buffer")

    def test_limits_send_nothing_the_path_would_drop(self):
        # Inside tmux whose load-buffer fails (its socket leads nowhere) the
        # plain sequence goes to the terminal, which tmux takes under 1 MiB.
        dead_tmux = "/nonexistent/tmux-socket,1,0"
        fits = text_of("the largest text tmux takes",
                       b"t" * (TMUX_LARGEST_OSC52_TEXT - 1) + b"\n", ["/n", "/c"])
        over = text_of("one byte more", b"t" * TMUX_LARGEST_OSC52_TEXT + b"\n", ["/n", "/c"])
        self.assertEqual(len(fits.clipboard), TMUX_LARGEST_OSC52_TEXT)
        short = text_of("a short text", b"short\n", ["/n"])
        size = len(osc52(short.clipboard))
        rows = [
            {"name": "tmux fails, the plain sequence", "text": fits, "env": {"TMUX": dead_tmux},
             "refusal": None},
            {"name": "tmux fails, over its limit", "text": over, "env": {"TMUX": dead_tmux},
             "refusal": messages.fill(messages.kOverTmuxLimit, len(osc52(over.clipboard)),
                                      1048579)},
            {"name": "the user's limit, met", "text": short,
             "env": {"CLIPTEE_OSC52_MAX": str(size)}, "refusal": None},
            {"name": "a limit past what any number of bytes holds", "text": short,
             "env": {"CLIPTEE_OSC52_MAX": "99999999999999999999999"}, "refusal": None},
            {"name": "a limit one past the largest size", "text": short,
             "env": {"CLIPTEE_OSC52_MAX": "18446744073709551616"}, "refusal": None},
            {"name": "the user's limit, one byte short", "text": short,
             "env": {"CLIPTEE_OSC52_MAX": str(size - 1)},
             "refusal": messages.fill(messages.kOverOsc52Limit, size, "CLIPTEE_OSC52_MAX",
                                      size - 1)},
        ]
        for row in rows:
            with self.subTest(row["name"]):
                argv, stdin = self.copier(row["text"])
                status, out, err, written = terminal.in_pty(
                    argv, stdin, terminal.bare_env(**row["env"]))
                self.assertEqual(out, b"")
                if row["refusal"] is None:
                    self.assertEqual((status, err), (0, b""))
                    self.assertBytes(written, osc52(row["text"].clipboard), "the terminal")
                    continue
                self.assertEqual((status, err), (2, row["refusal"] + b"\r\n"))
                self.assertEqual(written, b"", "sent although it would be dropped")

    def test_xterms_limit_on_each_path(self):
        # XTERM_VERSION names the xterm all three paths end in: the plain
        # sequence, screen's pieces and the plain one where tmux fails.
        fits = t_text("the largest text xterm takes", XTERM_LARGEST_OSC52_TEXT)
        over = t_text("one byte more", XTERM_LARGEST_OSC52_TEXT + 1)
        dead_tmux = "/nonexistent/tmux-socket,1,0"
        screen = {"STY": "1.cliptee", "TERM": "screen"}
        rows = [
            {"name": "xterm 398, the largest", "text": fits, "env": {}, "sent": "plain"},
            {"name": "xterm 398, one byte more", "text": over, "env": {}, "sent": None},
            {"name": "xterm 398 around screen, the largest", "text": fits, "env": screen,
             "sent": "pieces"},
            {"name": "xterm 398 around screen, one byte more", "text": over, "env": screen,
             "sent": None},
            {"name": "xterm 398 around a tmux that fails, one byte more", "text": over,
             "env": {"TMUX": dead_tmux}, "sent": None},
            {"name": "xterm 385 has no limit", "text": over, "env": {"XTERM_VERSION": "XTerm(385)"},
             "sent": "plain"},
            {"name": "a value of another form sets none", "text": over,
             "env": {"XTERM_VERSION": "XTerm(398"}, "sent": "plain"},
            {"name": "the user's limit stands for xterm's", "text": over,
             "env": {"CLIPTEE_OSC52_MAX": "1000000"}, "sent": "plain"},
        ]
        for row in rows:
            with self.subTest(row["name"]):
                env = dict({"XTERM_VERSION": "XTerm(398)"}, **row["env"])
                argv, stdin = self.copier(row["text"])
                status, out, err, written = terminal.in_pty(argv, stdin, terminal.bare_env(**env))
                clipboard = row["text"].clipboard
                self.assertEqual(out, b"")
                if row["sent"] is None:
                    self.assertEqual((status, err), (2, over_xterm(clipboard)))
                    self.assertEqual(written, b"", "sent although xterm would ignore it")
                    continue
                self.assertEqual((status, err), (0, b""))
                if row["sent"] == "plain":
                    self.assertBytes(written, osc52(clipboard), "the terminal")
                    continue
                pieces, rest = terminal.dcs_pieces(written)
                self.assertEqual(rest, b"", "bytes outside the pieces")
                self.assertBytes(b"".join(pieces), osc52(clipboard, end=BEL), "the pieces")

    def test_xterms_limit_inside_tmux(self):
        # tmux's buffer has no limit, but tmux sends it on to the xterm.
        for text, kept in ((t_text("the largest text xterm takes", XTERM_LARGEST_OSC52_TEXT), True),
                           (t_text("one byte more", XTERM_LARGEST_OSC52_TEXT + 1), False)):
            with self.subTest(text.name):
                argv, stdin = self.copier(text)
                with terminal.tmux(["env", "XTERM_VERSION=XTerm(398)"] + argv, stdin) as run:
                    self.assertEqual(run.wait(), 2 if not kept else 0, run.stderr)
                    self.assertEqual(run.stderr, b"" if kept else over_xterm(text.clipboard))
                    self.assertPasted(run.tmux.buffer(), text.clipboard if kept else b"",
                                      "tmux's buffer")

    def test_an_unreadable_limit_is_refused_before_reading(self):
        for value in ("lots", "-5", "0", "12k"):
            with self.subTest(value):
                status, out, err, written = terminal.in_pty(
                    [harness.CLIPTEE], b"never echoed\n", terminal.bare_env(CLIPTEE_OSC52_MAX=value))
                self.assertEqual((status, out, written), (2, b"", b""))
                self.assertEqual(err, messages.line(messages.kBadOsc52Limit, "CLIPTEE_OSC52_MAX",
                                                    value) + harness.REFUSED)

    def test_forced_beside_a_display(self):
        # As over ssh -X: the display is there, the terminal is chosen, the
        # display's clipboard is left alone, and no process of cliptee's stays.
        harness.xclip_copy(b"kept on the display", env=X.env())
        marker = harness.new_marker()
        text = text_of("one line", b"one line\n", ["/n"])
        argv, stdin = self.copier(text)
        status, out, err, written = terminal.in_pty(argv, stdin, terminal.bare_env(
            DISPLAY=X.display, CLIPTEE_CLIPBOARD="terminal", CLIPTEE_E2E_RUN=marker))
        self.assertEqual((status, out, err), (0, b"", b""))
        self.assertBytes(written, osc52(text.clipboard), "the terminal")
        self.assertEqual(harness.servers(marker), [], "a process of the run stays")
        self.assertEqual(harness.xclip_paste(env=X.env()), (0, b"kept on the display"))

    def test_no_terminal(self):
        # Forced, so that a build with the displays and one without say the same.
        text = text_of("one line", b"one line\n")
        argv, stdin = self.copier(text)
        self.assertEqual(
            terminal.without_terminal(argv, stdin, env=terminal.bare_env(CLIPTEE_CLIPBOARD="terminal")),
            (2, b"", harness.no_clipboard(harness.NO_TERMINAL)))


    def test_a_terminal_that_hung_up(self):
        # As under nohup, a terminal closed while the run read: the sequence
        # cannot go, and the run says so.
        text = text_of("one line", b"one line\n")
        argv, stdin = self.copier(text)
        status, out, err = terminal.after_hang_up(argv, stdin)
        self.assertEqual((status, out), (2, text.stdout))
        self.assertEqual(err, messages.line(messages.kCannotWriteTerminal, "Input/output error"))

    def test_no_memory_for_the_sequence(self):
        # Under a limit on the address space that the text fits into but its
        # sequence, a third larger, does not: nothing is sent. From the
        # smallest limit up: first the text does not fit, then the sequence,
        # then everything does.
        if os.environ.get("ASAN_OPTIONS") or os.environ.get("UBSAN_OPTIONS"):
            self.skipTest("under the sanitizers the limit hits their runtime, not cliptee")
        text = LARGEST
        argv, stdin = self.copier(text)
        no_text = messages.line(messages.kOutOfMemory)
        no_sequence = messages.line(messages.kNoSequenceMemory)
        seen = []
        for megabytes in range(8, 80):
            status, out, err, written = terminal.in_pty(argv, stdin,
                                                        address_space=megabytes << 20)
            if status == 0:
                self.assertEqual(err, b"")
                self.assertBytes(written, osc52(text.clipboard), "the terminal")
                break
            self.assertEqual(status, 2, err)
            self.assertIn(err, (no_text, no_sequence), "under %d MiB" % megabytes)
            self.assertEqual(written, b"", "under %d MiB" % megabytes)
            if err == no_sequence:
                seen.append(megabytes)
        else:
            self.fail("no run under 80 MiB went through")
        self.assertNotEqual(seen, [], "no limit left space for the text alone")

    def test_a_display_clipboard_not_built_in(self):
        # Only a build without X11 or Wayland (scripts/test runs this suite
        # on one) says it: asked for one it lacks, it says which.
        with open(harness.CLIPTEE, "rb") as binary:
            linked = binary.read()
        lacking = [name for name, library in (("x11", b"libxcb.so"),
                                              ("wayland", b"libwayland-client.so"))
                   if library not in linked]
        if not lacking:
            self.skipTest("this cliptee is built with X11 and Wayland")
        text = text_of("one line", b"one line\n")
        argv, stdin = self.copier(text)
        for name in lacking:
            with self.subTest(name):
                self.assertEqual(
                    terminal.without_terminal(argv, stdin, env=terminal.bare_env(
                        CLIPTEE_CLIPBOARD=name, DISPLAY=X.display)),
                    (2, b"", harness.no_clipboard(messages.fill(messages.kNotBuiltWith, name))))


class TerminalsTest(PasteAssertions, unittest.TestCase):
    """What cliptee counts on in each terminal, shown with sequences written by hand."""

    def test_xterm_selection(self):
        text = b"selected\n"
        allow = (terminal.ALLOW_SET_SELECTION,)
        cases = [
            ("c is the CLIPBOARD", allow, b"c", text, b""),
            ("c is the CLIPBOARD whatever selectToClipboard says",
             allow + (terminal.SELECT_TO_CLIPBOARD,), b"c", text, b""),
            ("an empty parameter is PRIMARY", allow, b"", b"", text),
            ("p is PRIMARY", allow + (terminal.SELECT_TO_CLIPBOARD,), b"p", b"", text),
            ("xterm's defaults refuse it", (), b"c", b"", b""),
        ]
        for name, resources, selection, clipboard, primary in cases:
            with self.subTest(name), terminal.xterm(X, WRITE_STDIN_TO_TTY, osc52(text, selection),
                                                    resources=resources) as run:
                self.assertEqual(run.wait(), 0, run.stderr)
                self.assertPasted(run.paste(), clipboard, "the X CLIPBOARD")
                self.assertPasted(run.primary(), primary, "PRIMARY")

    def test_an_empty_sequence_leaves_another_owners_text(self):
        marker = "older-text-owner"
        self.addCleanup(lambda: [xserver.kill(pid) for pid in
                                 xserver.processes(env=("CLIPTEE_E2E_TERMINAL", marker))])
        harness.xclip_copy(b"older text\n", env=X.env(CLIPTEE_E2E_TERMINAL=marker))
        with terminal.xterm(X, WRITE_STDIN_TO_TTY, osc52(b"")) as run:
            self.assertEqual(run.wait(), 0, run.stderr)
            self.assertPasted(run.paste(), b"older text\n", "the X CLIPBOARD")

    def test_utf8_xterm_drops_bytes_that_are_no_utf8(self):
        # An xterm with a string limit ignores 1 MB whole (shown above).
        large = [BYTES_100KB] + ([] if xterm_drops(BYTES_1MB.clipboard) else [BYTES_1MB])
        for text in [t for t in SHARED if not is_utf8(t.clipboard)] + large:
            with self.subTest(text.name), terminal.xterm(X, WRITE_STDIN_TO_TTY,
                                                         osc52(text.clipboard)) as run:
                self.assertEqual(run.wait(), 0, run.stderr)
                status, pasted = run.paste()
                self.assertEqual(status, 0)
                self.assertLess(len(pasted), len(text.clipboard))

    def test_tmux_keeps_a_programs_own_sequence_to_itself(self):
        def sized(size):
            return (b"0123456789abcde\n" * (size // 16 + 1))[:size]
        on = [["set", "-s", "set-clipboard", "on"]]
        cases = [
            ("by default", (), sized(10), False),
            ("set-clipboard on", on, sized(10), True),
            ("set-clipboard on, the largest it reads", on, sized(TMUX_LARGEST_OSC52_TEXT), True),
            ("set-clipboard on, one byte more", on, sized(TMUX_LARGEST_OSC52_TEXT + 1), False),
        ]
        for name, options, text, kept in cases:
            with self.subTest(name), terminal.tmux(WRITE_STDIN_TO_TTY, osc52(text),
                                                   options=options) as run:
                self.assertEqual(run.wait(), 0, run.stderr)
                self.assertPasted(run.tmux.buffer(), text if kept else b"", "tmux's buffer")

    def test_xterm_takes_a_string_up_to_its_limit(self):
        # Past its limit xterm ignores the string whole, and says nothing.
        limit = terminal.xterm_string_limit(XTERM_PATCH)
        cases = [
            ("the largest text under the limit", XTERM_LARGEST_OSC52_TEXT, True),
            ("one byte more", XTERM_LARGEST_OSC52_TEXT + 1, limit is None),
            ("1 MB", 1 << 20, limit is None),
        ]
        for name, size, kept in cases:
            text = b"t" * size
            with self.subTest("%s (xterm %d)" % (name, XTERM_PATCH)), terminal.xterm(
                    X, WRITE_STDIN_TO_TTY, osc52(text)) as run:
                self.assertEqual(run.wait(), 0, run.stderr)
                self.assertPasted(run.paste(), text if kept else b"", "the X CLIPBOARD")

    def test_screen_passes_short_pieces_alone(self):
        text = (b"0123456789abcde\n" * 200)[:3000]
        sequence = osc52(text, end=BEL)
        cases = [
            ("pieces of the most it passes", screen_pieces(sequence, SCREEN_DROPS - 1), text),
            ("pieces one byte longer", screen_pieces(sequence, SCREEN_DROPS), b""),
            ("the sequence unwrapped", osc52(text), b""),
        ]
        for name, written, clipboard in cases:
            with self.subTest(name), terminal.screen_in_xterm(X, WRITE_STDIN_TO_TTY,
                                                              written) as run:
                self.assertEqual(run.wait(), 0, run.stderr)
                self.assertPasted(run.paste(), clipboard, "the X CLIPBOARD")


if __name__ == "__main__":
    unittest.main()
