#!/usr/bin/env python3
"""Runs the Windows build of cliptee under Wine against real Wine processes.

One fresh Wine prefix per run, in a temporary folder; a keeper process keeps
the headless desktop (and with it the clipboard's data) alive for the whole
run. Exit statuses, standard output, standard error and the clipboard's
CF_TEXT block are compared as bytes, its CF_UNICODETEXT block as text or,
where a lone surrogate may stand in it, as its units.

    run_suite.py BUILD_WINDOWS_DIR [--keep] [--case TEXT]
"""

import argparse
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

# The message table and the lines made of it, shared with the Linux suites.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import messages  # noqa: E402
from texts import cannot_open  # noqa: E402

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
JAPANESE = "ja_JP.UTF-8"
PLAIN = "C"
# Under C.UTF-8 Wine gives programs the ANSI code page 1252 and a console
# whose code page is 437, and its console speaks UTF-8 to the terminal.
CONSOLE = "C.UTF-8"
CODECS = {1252: "cp1252", 932: "cp932"}
# As text: the Windows build writes it in the code page of its standard error.
CANNOT_OPEN_CLIPBOARD = messages.kCannotOpenClipboard.decode("utf-8")
SENTINEL = b"sentinel"
HANG_GUARD = 120  # seconds; only ever reached when something hangs

PROGRAMS = ["cliptee", "keeper", "clip_reader", "clip_holder", "clip_racer", "launch", "code_page", "file_locker", "win32_unit_test"]


class CaseFailure(Exception):
    pass


def expect(what, expected, got):
    if expected != got:
        raise CaseFailure(f"{what}: {difference(expected, got)}")


def difference(expected, got, width=300):
    """Both values, or for long texts where they first differ."""
    if len(repr(expected)) + len(repr(got)) <= 2 * width or type(expected) is not type(got) \
            or not isinstance(got, (bytes, str)):
        return f"expected {expected!r}, got {got!r}"
    at = next((i for i, (a, b) in enumerate(zip(expected, got)) if a != b),
              min(len(expected), len(got)))
    start = max(0, at - 20)
    return (f"expected {len(expected)}, got {len(got)}, first apart at {at}: expected "
            f"{expected[start:at + 40]!r}, got {got[start:at + 40]!r}")


def ensure_japanese_locale():
    """Code page 932 under Wine needs the Japanese locale on the Linux side."""
    def present():
        names = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
        return any(n.lower().replace("-", "") == "ja_jp.utf8" for n in names)

    if present():
        return
    if os.geteuid() != 0 or not os.path.exists("/usr/sbin/locale-gen"):
        sys.exit("the ja_JP.UTF-8 locale is missing: install the package 'locales', add "
                 "'ja_JP.UTF-8 UTF-8' to /etc/locale.gen and run locale-gen")
    with open("/etc/locale.gen", "a+", encoding="utf-8") as gen:
        gen.seek(0)
        if "ja_JP.UTF-8 UTF-8" not in [line.strip() for line in gen]:
            gen.write("\nja_JP.UTF-8 UTF-8\n")
    subprocess.run(["/usr/sbin/locale-gen"], check=True, stdout=subprocess.DEVNULL)
    if not present():
        sys.exit("locale-gen did not make ja_JP.UTF-8")


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Wine:
    """The Wine prefix of this run and the programs in it."""

    def __init__(self, build, work):
        self.build = build
        self.work = work
        self.env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        self.env.update(WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL=PLAIN)
        self.keeper = None
        self.code_pages = {}
        self.command_lines = 0

    def exe(self, name):
        return os.path.join(self.build, name + ".exe")

    def environment(self, locale):
        env = dict(self.env)
        env["LC_ALL"] = locale
        return env

    def run(self, program, args=(), stdin=b"", locale=PLAIN, merge=False):
        done = subprocess.run([WINE, self.exe(program), *args], input=stdin,
                              stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT if merge else subprocess.PIPE,
                              env=self.environment(locale), cwd=self.work, timeout=HANG_GUARD)
        return done.returncode, done.stdout, done.stderr or b""

    def start(self, program, args=(), locale=PLAIN, stdin=subprocess.PIPE):
        return subprocess.Popen([WINE, self.exe(program), *args], stdin=stdin,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=self.environment(locale), cwd=self.work)

    def command_line_file(self, line):
        self.command_lines += 1
        path = os.path.join(self.work, f"command-line-{self.command_lines}")
        with open(path, "wb") as f:
            f.write(line)
        return path

    def launch(self, line, flags=None, stdin=b"", locale=PLAIN, merge=False):
        """cliptee with exactly this command line, {exe} standing for its path."""
        line = line.replace(b"{exe}", winpath(self.exe("cliptee")).encode())
        args = [winpath(self.exe("cliptee")), winpath(self.command_line_file(line))]
        if flags is not None:
            args.append(flags)
        return self.run("launch", args, stdin, locale, merge)

    def launch_wide(self, line, locale):
        """cliptee with exactly this command line as UTF-16 units, {exe}
        standing for its path: nothing passes through a code page."""
        line = line.replace("{exe}", winpath(self.exe("cliptee")))
        units = line.encode("utf-16-le", errors="surrogatepass")
        args = ["-w", winpath(self.exe("cliptee")), winpath(self.command_line_file(units))]
        return self.run("launch", args, locale=locale)

    def set_up(self):
        os.makedirs(self.env["WINEPREFIX"])
        boot = subprocess.run([WINE, "wineboot", "-i"], env=self.env, capture_output=True,
                              timeout=600)
        if boot.returncode != 0:
            raise CaseFailure(f"wineboot failed: {boot.stderr!r}")
        # Without a display Wine makes no windows unless told to use its null
        # graphics driver; the hidden clipboard windows need one.
        subprocess.run([WINE, "reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Graphics",
                        "/d", "null", "/f"], env=self.env, capture_output=True, check=True,
                       timeout=HANG_GUARD)
        subprocess.run([WINESERVER, "-k"], env=self.env, capture_output=True)
        subprocess.run([WINESERVER, "-w"], env=self.env, capture_output=True)
        self.keeper = self.start("keeper")
        expect("keeper", b"ready\n", read_until(self.keeper, b"ready\n"))
        for locale in (PLAIN, JAPANESE, CONSOLE):
            status, out, _ = self.run("code_page", locale=locale)
            self.code_pages[locale] = int(out)
        expect("code page under " + JAPANESE, 932, self.code_pages[JAPANESE])
        expect("code page under " + CONSOLE, 1252, self.code_pages[CONSOLE])
        if self.code_pages[PLAIN] not in CODECS:
            raise CaseFailure(f"unexpected code page {self.code_pages[PLAIN]}")

    def tear_down(self):
        if self.keeper is not None:
            self.keeper.kill()
            self.keeper.wait()
        subprocess.run([WINESERVER, "-k"], env=self.env, capture_output=True)

    def ansi(self, text, locale):
        return text.encode(CODECS[self.code_pages[locale]], errors="replace")

    # ---- the clipboard, seen from another program ---------------------------

    def preset_clipboard(self, text=SENTINEL, locale=PLAIN):
        for _ in range(50):
            status, out, _ = self.run("clip_holder", ["-t", text.decode("latin-1"), "0"],
                                      locale=locale)
            if status != 1:  # refused: the previous program is still going away
                break
            time.sleep(0.1)
        expect("holder placing the earlier content", (0, b"held\n"), (status, out))

    def hold_clipboard(self, args=(), locale=PLAIN):
        """A holder that holds the clipboard until its standard input ends."""
        for _ in range(50):
            holder = self.start("clip_holder", args, locale)
            said = read_until(holder, b"held\n")
            if said != b"refused\n":
                break
            holder.wait(HANG_GUARD)  # the previous program is still going away
            time.sleep(0.1)
        if said != b"held\n":
            holder.kill()
            holder.wait()
            raise CaseFailure(f"holder: expected b'held\\n', got {said!r}")
        return holder

    def read_clipboard(self, reader, what, locale, args=()):
        """What a reader of the clipboard printed, None when it found no block."""
        for _ in range(50):
            status, out, _ = self.run(reader, args, locale=locale)
            if status != 3:  # refused: the previous program is still going away
                break
            time.sleep(0.1)
        if status == 1:
            return None
        if status != 0:
            raise CaseFailure(f"{what} reader ended with {status}")
        return out

    def clipboard(self, locale=PLAIN):
        """The CF_TEXT block, None when there is none."""
        out = self.read_clipboard("clip_reader", "clipboard", locale)
        if out is None:
            return None
        size, _, data = out.partition(b"\n")
        expect("block size", int(size), len(data))
        return data

    def unicode(self, locale=PLAIN):
        """The CF_UNICODETEXT block as text, None when there is none; the
        block must end with its first NUL."""
        out = self.read_clipboard("clip_reader", "Unicode clipboard", locale, ["unicode"])
        if out is None:
            return None
        sizes, _, data = out.partition(b"\n")
        size, units = (int(n) for n in sizes.split())
        expect("Unicode block size in bytes", 2 * (units + 1), size)
        text = data.decode("utf-8")
        expect("UTF-16 units", units, len(text.encode("utf-16-le")) // 2)
        return text

    def unicode_units(self, locale=PLAIN):
        """The CF_UNICODETEXT block's units before its first NUL, as UTF-16LE
        bytes; None when there is none."""
        out = self.read_clipboard("clip_reader", "Unicode clipboard", locale, ["units"])
        if out is None:
            return None
        sizes, _, data = out.partition(b"\n")
        size, units = (int(n) for n in sizes.split())
        expect("Unicode block size in bytes", 2 * (units + 1), size)
        expect("UTF-16 units", units, len(data) // 2)
        return data

    def on_console(self, args=(), locale=PLAIN, typed=b"", chcp=None):
        """cliptee on a console of its own (a pseudo-terminal), typed to:
        its exit status and everything the console showed. With chcp, Wine's
        cmd first sets the console's code page to it."""
        argv = [WINE, self.exe("cliptee"), *args]
        if chcp is not None:
            argv = [WINE, "cmd", "/c",
                    f"chcp {chcp} >nul & {winpath(self.exe('cliptee'))} {' '.join(args)}"]
        pid, fd = pty.fork()
        if pid == 0:
            # A typed Ctrl-Z must reach the console as the character that
            # ends the input on Windows, not stop the process.
            attributes = termios.tcgetattr(0)
            attributes[6][termios.VSUSP] = b"\0"
            termios.tcsetattr(0, termios.TCSANOW, attributes)
            os.chdir(self.work)
            os.execve(WINE, argv, self.environment(locale))
        try:
            if typed:
                # Typed once the console has taken the terminal over (raw).
                deadline = time.monotonic() + HANG_GUARD
                while termios.tcgetattr(fd)[3] & termios.ICANON:
                    if time.monotonic() > deadline:
                        os.kill(pid, signal.SIGKILL)
                        raise CaseFailure("the console never took the terminal")
                    time.sleep(0.05)
                os.write(fd, typed)
            screen = b""
            while True:
                ready, _, _ = select.select([fd], [], [], HANG_GUARD)
                if not ready:
                    os.kill(pid, signal.SIGKILL)
                    raise CaseFailure(f"the console run hangs: {screen!r}")
                try:
                    chunk = os.read(fd, 4096)
                except OSError:  # the other side is gone
                    break
                if not chunk:
                    break
                screen += chunk
        finally:
            os.close(fd)
            _, wait_status = os.waitpid(pid, 0)
        return os.waitstatus_to_exitcode(wait_status), screen


def read_until(process, wanted, piece=4096):
    """Reads the process's output, piece bytes at a time at most, until it
    ends with wanted, or it ends."""
    got = b""
    fd = process.stdout.fileno()
    while not got.endswith(wanted):
        ready, _, _ = select.select([fd], [], [], HANG_GUARD)
        if not ready:
            raise CaseFailure(f"waited in vain for {wanted!r}, got {got!r}")
        chunk = os.read(fd, piece)
        if not chunk:
            break
        got += chunk
    return got


def read_line(process):
    """One line of the process's output, read byte by byte so that nothing
    after it is taken; what there is when it ends."""
    return read_until(process, b"\n", piece=1)


# ---- the cases ----------------------------------------------------------------

FILES = {
    "ab.txt": b"a\r\nb\r\n",
    "x.txt": b"x\r\n",
    "my file.txt": b"spaced\n",
    "ctrlz.txt": b"a\r\n\x1ab\r\n",
    "sjis.txt": "ソ表\r\n".encode("cp932"),
}


def make_files(work):
    for name, data in FILES.items():
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(work, "folder"), exist_ok=True)


def table_cases(work):
    ab = winpath(os.path.join(work, "ab.txt")).encode()
    folder = winpath(os.path.join(work, "folder")).encode()
    cases = [
        # name, command line, handle flags, stdin, locale, status, stdout, stderr, clipboard
        ("standard input, lines end in LF on the clipboard", b'"{exe}"', None,
         b"a\r\nb\r\n", PLAIN, 0, b"a\r\nb\r\n\r\n", b"", b"a\nb\n\n"),
        ("empty standard input is one empty line", b'"{exe}"', None,
         b"", PLAIN, 0, b"\r\n", b"", b"\n"),
        ("/i turns empty lines into spaces", b'"{exe}" /i', None,
         b"a\r\n\r\nb", PLAIN, 0, b"a\r\n\r\nb\r\n", b"", b"a\n \nb\n"),
        ("/c drops empty lines, still echoed", b'"{exe}" /c', None,
         b"a\r\n\r\nb\r\n", PLAIN, 0, b"a\r\n\r\nb\r\n\r\n", b"", b"a\nb\n"),
        ("bytes above 0x7F unchanged", b'"{exe}"', None,
         b"\x83\x5c\xe9\xff\n", PLAIN, 0, b"\x83\x5c\xe9\xff\r\n\r\n", b"",
         b"\x83\x5c\xe9\xff\n\n"),
        ("text mode: every CR removed, Ctrl-Z ends", b'"{exe}"', None,
         b"a\rb\n\x1az\n", PLAIN, 0, b"ab\r\n\r\n", b"", b"ab\n\n"),
        ("binary standard input from the handle table", b'"{exe}"', "01,81,81",
         b"a\rb\n\x1az\n", PLAIN, 0, b"a\rb\r\n\x1az\r\n\r\n", b"", b"a\rb\n\x1az\n\n"),
        ("binary standard output from the handle table", b'"{exe}"', "81,01,81",
         b"a\rb\n", PLAIN, 0, b"ab\n\n", b"", b"ab\n\n"),
        ("binary standard error from the handle table", b'"{exe}" missing', "81,81,01",
         b"", PLAIN, 0, b"", messages.fill(messages.kCannotOpenFile, "missing") + b"\n", b""),
        ("a table covering standard input only", b'"{exe}"', "01",
         b"a\r\n", PLAIN, 0, b"a\r\r\n\r\n", b"", b"a\r\n\n"),
        ("a handle table of the wrong size is ignored", b'"{exe}"', "01,01,01+1",
         b"a\rb\n\x1az\n", PLAIN, 0, b"ab\r\n\r\n", b"", b"ab\n\n"),
        ("a table of eight-byte handles is ignored", b'"{exe}"', "01,01,01/8",
         b"a\rb\n", PLAIN, 0, b"ab\r\n\r\n", b"", b"ab\n\n"),
        ("named files are text mode whatever the table", b'"{exe}" ctrlz.txt', "01,01,01",
         b"", PLAIN, 0, b"a\n\n", b"", b"a\n\n"),
        ("named file by its Windows path", b'"{exe}" ' + ab, None,
         b"ignored\n", PLAIN, 0, b"a\r\nb\r\n\r\n", b"", b"a\nb\n\n"),
        ("a file named twice is read twice", b'"{exe}" x.txt x.txt', None,
         b"", PLAIN, 0, b"x\r\n\r\nx\r\n\r\n", b"", b"x\n\nx\n\n"),
        ("a folder cannot be opened", b'"{exe}" ' + folder, None,
         b"", PLAIN, 0, b"", cannot_open(folder), b""),
        ("wildcards reach the open unexpanded", b'"{exe}" *.txt ?.txt', None,
         b"", PLAIN, 0, b"", cannot_open("*.txt", "?.txt"), b""),
        ("a missing folder on the path", b'"{exe}" nofolder\\x.txt', None,
         b"", PLAIN, 0, b"", cannot_open(b"nofolder\\x.txt"), b""),
        # How the command line is split, seen through what is opened.
        ("blanks separate entries", b'"{exe}" a  b', None,
         b"", PLAIN, 0, b"", cannot_open("a", "b"), b""),
        ("tabs separate entries, no empty ones", b'"{exe}"\ta\t\t b\t ', None,
         b"", PLAIN, 0, b"", cannot_open("a", "b"), b""),
        ("a quoted name with a space", b'"{exe}" "no such file.txt"', None,
         b"", PLAIN, 0, b"", cannot_open("no such file.txt"), b""),
        ("a quote in the middle of a word", b'"{exe}" my" "file.txt', None,
         b"", PLAIN, 0, b"spaced\r\n\r\n", b"", b"spaced\n\n"),
        ("backslash-quote outside a stretch", b'"{exe}" a\\"b', None,
         b"", PLAIN, 0, b"", cannot_open('a"b'), b""),
        ("backslash-quote inside a stretch", b'"{exe}" "a\\" b" c', None,
         b"", PLAIN, 0, b"", cannot_open('a" b', "c"), b""),
        ("a quoted folder ending in a backslash runs on", b'"{exe}" "folder\\" x.txt', None,
         b"", PLAIN, 0, b"", cannot_open('folder" x.txt'), b""),
        ("a quoted Windows folder path ending in a backslash",
         b'"{exe}" "' + folder + b'\\" ab.txt', None,
         b"", PLAIN, 0, b"", cannot_open(folder + b'" ab.txt'), b""),
        ("other backslashes are copied", b'"{exe}" \\\\server\\x a\\\\b', None,
         b"", PLAIN, 0, b"", cannot_open(b"\\\\server\\x", b"a\\\\b"), b""),
        ("empty quotes give an empty entry", b'"{exe}" "" x.txt', None,
         b"", PLAIN, 0, b"x\r\n\r\n", cannot_open(""), b"x\n\n"),
        ("an unclosed quote takes the rest of the line", b'"{exe}" "x.txt  ab.txt', None,
         b"", PLAIN, 0, b"", cannot_open("x.txt  ab.txt"), b""),
        ("the quoted program name directly followed by /n", b'"{exe}"/n x.txt', None,
         b"", PLAIN, 0, b"", b"", b"x\n\n"),
        ("no backslash rule in the program name", b'"C:\\some folder\\" x.txt', None,
         b"", PLAIN, 0, b"x\r\n\r\n", b"", b"x\n\n"),
        ("an unquoted program name ends at a blank", b'  cliptee.exe\tx.txt', None,
         b"", PLAIN, 0, b"x\r\n\r\n", b"", b"x\n\n"),
        ("a program name never closed leaves no arguments", b'"cliptee x.txt', None,
         b"y\r\n", PLAIN, 0, b"y\r\n\r\n", b"", b"y\n\n"),
        ("options only: standard input with them", b'"{exe}" /n /C /', None,
         b"a\r\n", PLAIN, 0, b"", b"", b"a\n\n"),
        # Code page 932: the second byte of a pair is no backslash.
        ("code page 932: quote, 0x83 0x5C, quote", b'"{exe}" "\x83\x5c" x.txt', None,
         b"", JAPANESE, 0, b"x\r\n\r\n", cannot_open(b"\x83\x5c"), b"x\n\n"),
        ("code page 1252: the same bytes are backslash-quote", b'"{exe}" "\x83\x5c" x.txt',
         None, b"", PLAIN, 0, b"", cannot_open(b'\x83" x.txt'), b""),
        ("code page 932: a Shift JIS file reaches the clipboard unchanged",
         b'"{exe}" sjis.txt', None, b"", JAPANESE, 0, FILES["sjis.txt"] + b"\r\n",
         b"", FILES["sjis.txt"].replace(b"\r", b"") + b"\n"),
    ]
    return cases


# The Unicode item beside CF_TEXT. What a program that reads CF_UNICODETEXT
# pastes: UTF-8 decoded as UTF-8, anything else in the ANSI code page; CF_TEXT
# keeps the bytes. Each runs with /n /c, so that the text is the input's lines.
UTF8_SAMPLE = "日本語テキスト\nnaïve café 😀\n"


def largest_text():
    """8,388,607 bytes, the most the text holds, of lines of two-, three- and
    four-byte characters."""
    capacity = 8388607
    lines = []
    size = 0
    number = 0
    while True:
        line = f"日本語テキスト naïve café 😀 {number:07d}\n".encode()
        if size + len(line) > capacity - 16:
            break
        lines.append(line)
        size += len(line)
        number += 1
    lines.append(b"end" + b"." * (capacity - size - 4) + b"\n")
    text = b"".join(lines)
    assert len(text) == capacity
    return text


def unicode_cases():
    big = largest_text()
    one_byte_off = "日本語 naïve\n".encode() + b"caf\xe9\n"
    sjis = "ソ表 日本語テキスト ｶﾀｶﾅ\n".encode("cp932")
    ansi = "naïve café – 5 €\n".encode("cp1252")
    return [
        # name, locale, stdin, the Unicode text
        ("UTF-8 under code page 1252", PLAIN, UTF8_SAMPLE.encode(), UTF8_SAMPLE),
        ("UTF-8 under code page 932", JAPANESE, UTF8_SAMPLE.encode(), UTF8_SAMPLE),
        ("Shift JIS under code page 932", JAPANESE, sjis, sjis.decode("cp932")),
        ("Windows-1252 under code page 1252", PLAIN, ansi, ansi.decode("cp1252")),
        ("UTF-8 but for one byte: all of it in the ANSI code page", PLAIN, one_byte_off,
         one_byte_off.decode("cp1252")),
        ("ASCII", JAPANESE, b"plain text, 7 bits\n", "plain text, 7 bits\n"),
        ("a UTF-8 byte-order mark is left out of the Unicode item", PLAIN,
         b"\xef\xbb\xbf" + UTF8_SAMPLE.encode(), UTF8_SAMPLE),
        ("the empty text", PLAIN, b"", ""),
        # Each alone in its text, so that nothing else beside it is what
        # makes the text no UTF-8.
        ("a lone overlong form: the ANSI code page", PLAIN, b"\xc0\xaf\n", "\u00c0\u00af\n"),
        ("a lone low surrogate's form: the ANSI code page", PLAIN, b"\xed\xbf\xbf\n",
         "\u00ed\u00bf\u00bf\n"),
        ("the largest text, of multi-byte lines", PLAIN, big, big.decode()),
    ]


def run_unicode_case(wine, case):
    _, locale, stdin, unicode = case
    wine.preset_clipboard(locale=locale)
    got = wine.run("cliptee", ["/n", "/c"], stdin, locale)
    expect("status, stdout, stderr", (0, b"", b""), got)
    expect("CF_TEXT", stdin + b"\0", wine.clipboard(locale))
    expect("CF_UNICODETEXT", unicode, wine.unicode(locale))


def case_unicode_typed_at_console(wine):
    # Typed text comes in the console's code page, 437 here, where ï is 0x8B
    # and é 0x82; the ANSI code page, 1252, would make them ‹ and ‚.
    wine.preset_clipboard()
    status, screen = wine.on_console(["/n", "/c"], CONSOLE, "naïve café\r\x1a\r".encode())
    expect("status", 0, status)
    expect("CF_TEXT", b"na\x8bve caf\x82\n\0", wine.clipboard(CONSOLE))
    expect("CF_UNICODETEXT", "naïve café\n", wine.unicode(CONSOLE))


# ---- names in Unicode, long paths ----------------------------------------------

# Each file holds a line that tells it from the others.
NAMED_FILES = {
    "日本語.txt": b"japanese\r\n",
    "Ελληνικά.txt": b"greek\r\n",
    "😀 emoji.txt": b"emoji\r\n",
    # Under code page 932 the best fit for é is e; under 1252 that for Ω is O.
    "café.txt": b"accented\r\n",
    "cafe.txt": b"plain e\r\n",
    "Ωmega.txt": b"omega\r\n",
    "Omega.txt": b"plain O\r\n",
    "lone\ufffd.txt": b"replacement\r\n",
}
MISSING_JAPANESE = "日本語_missing.txt"
LONG_PATH_UNITS = 334
FOLDERS = ("d" * 120, "e" * 120)
RELATIVE_FILE = "relative.txt"


def long_path_file(work):
    """The Windows path of LONG_PATH_UNITS units of a file two folders down."""
    folder = winpath(os.path.join(work, *FOLDERS)) + "\\"
    return folder + "f" * (LONG_PATH_UNITS - len(folder) - 4) + ".txt"


def make_named_files(work):
    for name, data in NAMED_FILES.items():
        with open(os.path.join(work, name).encode(), "wb") as f:
            f.write(data)
    folder = os.path.join(work, *FOLDERS)
    os.makedirs(folder, exist_ok=True)
    long_name = long_path_file(work).rpartition("\\")[2]
    with open(os.path.join(folder, long_name), "wb") as f:
        f.write(b"long path\r\n")
    with open(os.path.join(folder, RELATIVE_FILE), "wb") as f:
        f.write(b"relative\r\n")


def name_cases(work):
    long_path = long_path_file(work)
    relative = "\\".join((*FOLDERS, RELATIVE_FILE))
    assert len(long_path) == LONG_PATH_UNITS and len(winpath(work)) + 1 + len(relative) > 260
    emoji = "😀 emoji.txt"
    cases = [
        # name, locale, the arguments, the files whose lines are copied
        ("Japanese, Greek and an emoji under code page 1252", CONSOLE,
         f'日本語.txt Ελληνικά.txt "{emoji}"', ["日本語.txt", "Ελληνικά.txt", emoji]),
        ("Japanese, Greek and an emoji under code page 932", JAPANESE,
         f'"{emoji}" Ελληνικά.txt 日本語.txt', [emoji, "Ελληνικά.txt", "日本語.txt"]),
        ("café.txt beside cafe.txt under code page 932", JAPANESE, "café.txt", ["café.txt"]),
        ("Ωmega.txt beside Omega.txt under code page 1252", CONSOLE, "Ωmega.txt", ["Ωmega.txt"]),
        ("a path of 334 units", CONSOLE, f'"{long_path}"', [long_path]),
        ("a path of 334 units after \\\\?\\", JAPANESE, f'"\\\\?\\{long_path}"', [long_path]),
        ("a relative name whose full path passes 260 units", CONSOLE, relative, [relative]),
    ]
    return cases


# UTF-16 input, each input's form found on its first bytes: CF_UNICODETEXT
# holds its characters exactly, CF_TEXT the ANSI code page's bytes for them.
# What Windows PowerShell 5.1 writes for "> file", Out-File and Tee-Object:
# UTF-16LE with its mark, CR LF line ends.
POWERSHELL = "Directory: C:\\Users\\me\r\n\r\n日本語のファイル.txt  ソ表\r\n"
UTF8_FILE = "naïve café 😀\r\n"


def le(text, mark=True):
    return (b"\xff\xfe" if mark else b"") + text.encode("utf-16-le", "surrogatepass")


def be(text):
    return b"\xfe\xff" + text.encode("utf-16-be")


def collected(text):
    """The text cliptee collects of text's lines: CR gone, the last line ended."""
    return text.replace("\r", "") + "\n"


def utf16_cases():
    ps = collected(POWERSHELL)
    u8 = collected(UTF8_FILE)
    nul_z = "first\0 gone\r\nsecond\r\n\x1athird\r\n"
    cases = []
    for locale in (PLAIN, JAPANESE):
        cp = "932" if locale == JAPANESE else "1252"
        cases += [
            # name, locale, args, stdin, files, CF_UNICODETEXT, CF_TEXT (as parts: a str
            # goes through the ANSI code page, bytes stay), echo or None
            (f"as PowerShell writes a file, named, code page {cp}", locale, ["/n", "ps.txt"], b"",
             {"ps.txt": le(POWERSHELL)}, ps, [ps], None),
            (f"as PowerShell writes a file, on standard input, code page {cp}", locale, ["/n"],
             le(POWERSHELL), {}, ps, [ps], None),
            (f"UTF-16 echoed into a pipe in the ANSI code page, code page {cp}", locale,
             ["ps.txt"], b"", {"ps.txt": le(POWERSHELL)}, ps, [ps],
             [ps.replace("\n", "\r\n")]),
            (f"UTF-16BE with its mark, code page {cp}", locale, ["/n", "be.txt"], b"",
             {"be.txt": be(POWERSHELL)}, ps, [ps], None),
            (f"a UTF-16 file, then a UTF-8 one, code page {cp}", locale,
             ["/n", "ps.txt", "u8.txt"], b"",
             {"ps.txt": le(POWERSHELL), "u8.txt": b"\xef\xbb\xbf" + UTF8_FILE.encode()},
             ps + u8, [ps, b"\xef\xbb\xbf" + u8.encode()], None),
        ]
    cases += [
        ("NUL and Ctrl-Z inside UTF-16 text", PLAIN, ["/n", "nulz.txt"], b"",
         {"nulz.txt": le(nul_z)}, "first\nsecond\n\n", ["first\nsecond\n\n"], None),
        ("two UTF-8 files with their marks", PLAIN, ["/n", "a8.txt", "b8.txt"], b"",
         {"a8.txt": b"\xef\xbb\xbf" + "één\r\n".encode(),
          "b8.txt": b"\xef\xbb\xbf" + UTF8_FILE.encode()},
         collected("één\r\n") + u8,
         [b"\xef\xbb\xbf" + collected("één\r\n").encode() + b"\xef\xbb\xbf" + u8.encode()],
         None),
        ("UTF-16 without a mark, as cmd /u writes it", PLAIN, ["/n"],
         le("dir Ωmega\r\n", mark=False), {}, "dir Ωmega\n\n",
         # The system's best fit for Ω in code page 1252 is O.
         [b"dir Omega\n\n"], None),
        ("a surrogate without its partner survives", PLAIN, ["/n"],
         le("a\ud83d b\r\n\ude00\r\n"), {}, "a\ud83d b\n\ude00\n\n", ["a\ud83d b\n\ude00\n\n"],
         None),
    ]
    return cases


def named_text(work, name):
    """The lines of a named file as the clipboard holds them."""
    if name.startswith("Z:"):
        path = name[2:].replace("\\", "/")
    else:
        path = os.path.join(work, name.replace("\\", "/"))
    with open(path.encode(), "rb") as f:
        return f.read().replace(b"\r", b"") + b"\n"


def run_name_case(wine, case):
    _, locale, args, copied = case
    wine.preset_clipboard(locale=locale)
    got = wine.launch_wide('"{exe}" /n ' + args, locale)
    expect("status, stdout, stderr", (0, b"", b""), got)
    text = b"".join(named_text(wine.work, name) for name in copied)
    expect("CF_TEXT", text + b"\0", wine.clipboard(locale))
    expect("CF_UNICODETEXT", text.decode(), wine.unicode(locale))


def case_missing_name_into_pipe(wine, locale):
    # The name in the ANSI code page, as the system converts it: under 1252
    # each Japanese character is a question mark.
    wine.preset_clipboard(locale=locale)
    got = wine.launch_wide('"{exe}" ' + MISSING_JAPANESE, locale)
    expect("status, stdout, stderr",
           (0, b"", cannot_open(wine.ansi(MISSING_JAPANESE, locale))), got)
    expect("CF_TEXT", b"\0", wine.clipboard(locale))
    expect("CF_UNICODETEXT", "", wine.unicode(locale))


def case_lone_surrogate_name(wine):
    # A name that no UTF-8 can spell: the unit is kept to the open, where
    # no file has it, and the message writes the system's ? for it, never
    # a look-alike's name; the file spelt with U+FFFD is not read.
    wine.preset_clipboard(locale=CONSOLE)
    got = wine.launch_wide('"{exe}" /n lone\ud800.txt', CONSOLE)
    expect("status, stdout, stderr", (0, b"", cannot_open(b"lone?.txt")), got)
    expect("CF_TEXT", b"\0", wine.clipboard(CONSOLE))


def case_missing_name_on_console(wine, locale):
    # On a console the name shows as typed, whatever the code page; Wine's
    # console hands it on to the terminal in UTF-8.
    wine.preset_clipboard(locale=locale)
    status, screen = wine.on_console([MISSING_JAPANESE.encode()], locale)
    expect("status", 0, status)
    shown = (MISSING_JAPANESE + " cannot open!").encode()
    if shown not in screen:
        raise CaseFailure(f"the console does not show {shown!r}: {screen!r}")
    expect("CF_TEXT", b"\0", wine.clipboard(locale))
    expect("CF_UNICODETEXT", "", wine.unicode(locale))


def in_code_page(text, codec):
    """text in a code page as the system converts it, where no best fit
    differs: a ? for each UTF-16 unit of a character it has none for."""
    def one(c):
        try:
            return c.encode(codec)
        except UnicodeEncodeError:
            return b"?" * (len(c.encode("utf-16-le", "surrogatepass")) // 2)
    return b"".join(one(c) for c in text)


def ansi_of(wine, parts, locale):
    """CF_TEXT of parts: each text in the ANSI code page, each bytes as it is."""
    codec = CODECS[wine.code_pages[locale]]
    return b"".join(p if isinstance(p, bytes) else in_code_page(p, codec) for p in parts)


def check_items(wine, locale, unicode, ansi_parts):
    expect("CF_TEXT", ansi_of(wine, ansi_parts, locale) + b"\0", wine.clipboard(locale))
    expect("CF_UNICODETEXT", unicode.encode("utf-16-le", "surrogatepass"),
           wine.unicode_units(locale))


def run_utf16_case(wine, case):
    _, locale, args, stdin, files, unicode, ansi_parts, echo = case
    for name, data in files.items():
        with open(os.path.join(wine.work, name), "wb") as f:
            f.write(data)
    wine.preset_clipboard(locale=locale)
    got = wine.run("cliptee", args, stdin, locale)
    expect("status, stdout, stderr",
           (0, ansi_of(wine, echo, locale) if echo else b"", b""), got)
    check_items(wine, locale, unicode, ansi_parts)


def case_utf16_pair_split_between_reads(wine):
    # The writer stops within the pair, within its second unit: the two
    # reads must join it.
    data = le("x😀y\r\n")
    cut = 2 + 2 + 3
    wine.preset_clipboard()
    tool = wine.start("cliptee", ["/n"])
    try:
        tool.stdin.write(data[:cut])
        tool.stdin.flush()
        time.sleep(0.5)
        tool.stdin.write(data[cut:])
        tool.stdin.close()
        expect("status", 0, tool.wait(HANG_GUARD))
        expect("stdout, stderr", (b"", b""), (tool.stdout.read(), tool.stderr.read()))
    finally:
        if tool.poll() is None:
            tool.kill()
            tool.wait()
    check_items(wine, PLAIN, "x😀y\n\n", ["x😀y\n\n"])


def case_cmd_unicode_pipe(wine):
    # Wine's own cmd with /u writes what echo gives into the pipe as UTF-16LE.
    exe = winpath(wine.exe("cliptee"))
    # The emoji has no character in code page 932: only UTF-16 brings it.
    line = f"echo omega Ω 日本語 😀|{exe} /n"
    wine.preset_clipboard(locale=JAPANESE)
    done = subprocess.run([WINE, "cmd", "/u", "/c", line], stdin=subprocess.DEVNULL,
                          capture_output=True, env=wine.environment(JAPANESE), cwd=wine.work,
                          timeout=HANG_GUARD)
    expect("status, stdout, stderr", (0, b"", b""),
           (done.returncode, done.stdout, done.stderr))
    text = "omega Ω 日本語 😀\n\n"
    check_items(wine, JAPANESE, text, [text])


# Typed at Wine's console under each code page: CF_UNICODETEXT holds every
# typed character, CF_TEXT what the console's code page has for them, a ?
# for each UTF-16 unit it has none for.
TYPED = "café 日本 😀"


def typed_cases():
    return [
        # name, chcp, codec, typed, the text
        ("chcp 1252", 1252, "cp1252", TYPED + "\r\x1a\r", TYPED + "\n"),
        ("chcp 437", 437, "cp437", TYPED + "\r\x1a\r", TYPED + "\n"),
        ("chcp 65001", 65001, "utf-8", TYPED + "\r\x1a\r", TYPED + "\n"),
        ("Ctrl-Z within a line ends the input there", 1252, "cp1252",
         "first\rsecond é\x1alost\rnever\r\x1a\r", "first\nsecond é\n"),
    ]


def run_typed_case(wine, case):
    _, chcp, codec, typed, text = case
    wine.preset_clipboard()
    status, screen = wine.on_console(["/n", "/c"], CONSOLE, typed.encode(), chcp=chcp)
    expect("status", 0, status)
    expect("CF_TEXT", in_code_page(text, codec) + b"\0", wine.clipboard(CONSOLE))
    expect("CF_UNICODETEXT", text.encode("utf-16-le"), wine.unicode_units(CONSOLE))


def case_typed_echo_into_file(wine):
    # Into a file the echo of typed text is the bytes of the console's code
    # page, as the console handed them over before; the last line is the
    # empty one the Ctrl-Z ends.
    wine.preset_clipboard()
    status, _ = wine.on_console(["/c", ">", "typed-echo.txt"], CONSOLE,
                                (TYPED + "\r\x1a\r").encode(), chcp=437)
    expect("status", 0, status)
    with open(os.path.join(wine.work, "typed-echo.txt"), "rb") as f:
        expect("echo", in_code_page(TYPED, "cp437") + b"\r\n\r\n", f.read())
    expect("CF_TEXT", in_code_page(TYPED, "cp437") + b"\n\0", wine.clipboard(CONSOLE))


def case_typed_ctrl_c(wine):
    # Ctrl-C ends the process where it stands, after a whole line and within
    # one: the clipboard stays empty. (Wine reports such an end as status 0.)
    for typed in ("café line\r", "café line\rmore"):
        wine.preset_clipboard()
        wine.on_console(["/n"], CONSOLE, typed.encode() + b"\x03")
        expect(f"clipboard after {typed!r} and Ctrl-C", None, wine.clipboard(CONSOLE))


def run_table_case(wine, case):
    _, line, flags, stdin, locale, status, out, err, clip = case
    wine.preset_clipboard(locale=locale)
    got = wine.launch(line, flags, stdin, locale)
    expect("status, stdout, stderr", (status, out, err), got)
    expect("clipboard", clip + b"\0", wine.clipboard(locale))


def case_messages_in_order(wine):
    # One pipe for both: the message sits between the echoed lines of the files.
    got = wine.launch(b'"{exe}" ab.txt missing x.txt', merge=True)
    expect("status and output",
           (0, b"a\r\nb\r\n\r\n" + cannot_open("missing") + b"x\r\n\r\n", b""), got)
    expect("clipboard", b"a\nb\n\nx\n\n\0", wine.clipboard())


def case_clipboard_held(wine, locale):
    wine.preset_clipboard()
    holder = wine.hold_clipboard(["-t", "before"], locale)
    try:
        got = wine.run("cliptee", stdin=b"x\r\n", locale=locale)
        message = wine.ansi(CANNOT_OPEN_CLIPBOARD, locale) + messages.LINE_END
        expect("status, stdout, stderr", (2, b"", message), got)
    finally:
        holder.stdin.close()
        holder.wait(HANG_GUARD)
    expect("earlier content", b"before\0", wine.clipboard(locale))


def case_console_message(wine):
    # On a console the message goes out as UTF-16, so it shows whatever the
    # code page: under CONSOLE the ANSI code page is 1252, in which the
    # message has no bytes at all.
    holder = wine.hold_clipboard(locale=CONSOLE)
    try:
        status, screen = wine.on_console(locale=CONSOLE)
        expect("status", 2, status)
        if CANNOT_OPEN_CLIPBOARD.encode("utf-8") not in screen:
            raise CaseFailure(f"the message does not show on the console: {screen!r}")
    finally:
        holder.stdin.close()
        holder.wait(HANG_GUARD)


def case_holder_refused_while_reading(wine):
    wine.preset_clipboard()
    tool = wine.start("cliptee")
    try:
        tool.stdin.write(b"line\r\n")
        tool.stdin.flush()
        expect("echo", b"line\r\n", read_until(tool, b"line\r\n"))
        expect("holder while the tool reads", (1, b"refused\n", b""),
               wine.run("clip_holder", ["0"]))
        expect("reader while the tool reads", 3, wine.run("clip_reader")[0])
        tool.stdin.write(b"more\n")
        tool.stdin.close()
        expect("rest of the echo", b"more\r\n\r\n", read_until(tool, b"more\r\n\r\n"))
        expect("status", 0, tool.wait(HANG_GUARD))
        expect("stderr", b"", tool.stderr.read())
    finally:
        if tool.poll() is None:
            tool.kill()
            tool.wait()
    expect("clipboard", b"line\nmore\n\n\0", wine.clipboard())


RACE_RUNS = 24
RACE_BUDGET = 40  # seconds; the runs left when it is spent are skipped
RACE_WINDOW_MS = "200"


def race_once(wine):
    """One race of the tool against a holder that strikes once the tool has
    emptied the clipboard; returns the outcome's letter and how often the
    holder was refused before it got the clipboard or gave up."""
    racer = wine.start("clip_racer", ["earlier", RACE_WINDOW_MS])
    tool = None
    read_end, write_end = os.pipe()
    try:
        expect("racer", b"armed\n", read_line(racer))
        # The test keeps its own copy of the read end: what the tool leaves
        # unread is still there afterwards.
        tool = wine.start("cliptee", stdin=read_end)
        os.write(write_end, b"line\r\n")
        verdict = read_line(racer)
        word, _, count = verdict.partition(b" ")
        if word not in (b"got", b"missed") or not count.rstrip().isdigit():
            raise CaseFailure(f"racer said {verdict!r}")
        refused = int(count)
        if word == b"got":
            # While the racer holds the clipboard the tool can only have been
            # refused; a tool that got it anyway echoes the line and waits.
            echo = read_until(tool, b"line\r\n")
            expect("echo while the racer holds the clipboard", b"", echo)
            expect("status", 2, tool.wait(HANG_GUARD))
            expect("stderr", wine.ansi(CANNOT_OPEN_CLIPBOARD, PLAIN) + messages.LINE_END,
                   tool.stderr.read())
            os.set_blocking(read_end, False)
            expect("standard input left unread", b"line\r\n", os.read(read_end, 4096))
            racer.stdin.close()
            expect("racer", 0, racer.wait(HANG_GUARD))
            clip = wine.clipboard()
            if clip is None:
                return "a", refused  # refused at the second opening, left empty
            expect("clipboard after a refusal", b"earlier\0", clip)
            return "c", refused  # refused at the first opening
        expect("racer", 0, racer.wait(HANG_GUARD))
        expect("echo", b"line\r\n", read_until(tool, b"line\r\n"))
        os.close(write_end)
        write_end = None
        expect("rest of the echo", b"\r\n", read_until(tool, b"\r\n"))
        expect("status", 0, tool.wait(HANG_GUARD))
        expect("stderr", b"", tool.stderr.read())
        expect("clipboard", b"line\n\n\0", wine.clipboard())
        return "b", refused
    finally:
        for fd in (read_end, write_end):
            if fd is not None:
                os.close(fd)
        for process in (racer, tool):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()


def case_race_between_empty_and_hold(wine):
    # The tool empties the clipboard, closes it and opens it again to hold it;
    # another program may take it in between. Every run must end in one of
    # three valid ways, whichever way the race goes:
    #   a: the second opening refused: status 2, the message, nothing read,
    #      the clipboard left empty;
    #   b: the tool held it: the racer never got it, the tool's text placed;
    #   c: the first opening refused: status 2, the earlier content kept.
    outcomes = {"a": 0, "b": 0, "c": 0}
    refusals = []
    deadline = time.monotonic() + RACE_BUDGET
    runs = 0
    while runs < RACE_RUNS and time.monotonic() < deadline:
        runs += 1
        try:
            outcome, refused = race_once(wine)
        except CaseFailure as failure:
            raise CaseFailure(f"run {runs}: {failure}") from None
        outcomes[outcome] += 1
        refusals.append(refused)
    return (f"{runs} runs: {outcomes['a']} refused at the hold, {outcomes['b']} held by the "
            f"tool, {outcomes['c']} refused at the emptying; the holder was refused "
            f"{min(refusals)} to {max(refusals)} times in a run")


def case_killed_while_reading(wine):
    wine.preset_clipboard()
    tool = wine.start("cliptee")
    tool.stdin.write(b"line\n")
    tool.stdin.flush()
    expect("echo", b"line\r\n", read_until(tool, b"line\r\n"))
    tool.kill()
    tool.wait()
    expect("clipboard after the tool was killed", None, wine.clipboard())


def case_locked_file(wine):
    locker = wine.start("file_locker", ["x.txt"])
    try:
        expect("locker", b"locked\n", read_until(locker, b"locked\n"))
        got = wine.launch(b'"{exe}" x.txt ab.txt', stdin=b"not read\n")
        expect("status, stdout, stderr", (0, b"a\r\nb\r\n\r\n", cannot_open("x.txt")), got)
    finally:
        locker.stdin.close()
        locker.wait(HANG_GUARD)
    expect("clipboard", b"a\nb\n\n\0", wine.clipboard())


def case_large_text(wine):
    lines = b"".join(b"line %06d of the text\r\n" % i for i in range(20000))
    status, out, err = wine.run("cliptee", ["/n"], stdin=lines)
    expect("status, stdout, stderr", (0, b"", b""), (status, out, err))
    expect("clipboard", lines.replace(b"\r", b"") + b"\n\0", wine.clipboard())


def case_direct_arguments(wine):
    # Started from Linux, Wine builds the command line from the arguments.
    status, out, err = wine.run("cliptee", ["x.txt", "my file.txt"])
    expect("status, stdout, stderr", (0, b"x\r\n\r\nspaced\r\n\r\n", b""), (status, out, err))
    expect("clipboard", b"x\n\nspaced\n\n\0", wine.clipboard())


def case_unit_checks(wine, locale):
    status, out, err = wine.run("win32_unit_test", locale=locale)
    if status != 0 or not out.endswith(b" 0 failed\n"):
        raise CaseFailure(f"status {status}\n{out.decode(errors='replace')}{err!r}")


# Crafted names and each as a console shows it: C0, DEL and C1 as escapes,
# so that none acts on the terminal behind the console.
CRAFTED_NAMES = [
    ("\x1b]0;owned\x07", "\\033]0;owned\\007"),
    ("\x1b]52;c;aGk=\x07", "\\033]52;c;aGk=\\007"),
    ("a\x1b[2Jb\r", "a\\033[2Jb\\015"),
    ("a\u009b2J\u0080", "a\\302\\2332J\\302\\200"),
    ("\u65e5\u672c\x7f", "\u65e5\u672c\\177"),
]


def case_crafted_names_on_console(wine):
    wine.preset_clipboard(locale=CONSOLE)
    status, screen = wine.on_console([name.encode() for name, _ in CRAFTED_NAMES], CONSOLE)
    expect("status", 0, status)
    for name, shown in CRAFTED_NAMES:
        line = (shown + " cannot open!").encode()
        if line not in screen:
            raise CaseFailure(f"the console does not show {line!r}: {screen!r}")
        if name.encode() in screen:
            raise CaseFailure(f"the console got the name {name!r} itself: {screen!r}")


def case_crafted_names_into_pipe(wine):
    # Into a pipe the names' characters in the ANSI code page, controls and all.
    names = [name for name, _ in CRAFTED_NAMES]
    wine.preset_clipboard(locale=CONSOLE)
    got = wine.launch_wide('"{exe}" ' + " ".join(f'"{name}"' for name in names), CONSOLE)
    expect("status, stdout, stderr",
           (0, b"", cannot_open(*(wine.ansi(name, CONSOLE) for name in names))), got)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", help="the Windows build folder holding cliptee.exe")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    parser.add_argument("--case", metavar="TEXT", help="run only the cases whose name holds TEXT")
    options = parser.parse_args()

    build = os.path.abspath(options.build)
    missing = [p for p in PROGRAMS if not os.path.isfile(os.path.join(build, p + ".exe"))]
    if missing:
        print(f"missing in {build}: " + ", ".join(p + ".exe" for p in missing) +
              " (build the Windows binary first)", file=sys.stderr)
        return 1
    if not os.access(WINE, os.X_OK):
        print(f"{WINE} not found: install wine64", file=sys.stderr)
        return 1
    ensure_japanese_locale()

    work = tempfile.mkdtemp(prefix="cliptee-wine-")
    wine = Wine(build, work)
    passed = failed = 0
    try:
        wine.set_up()
        make_files(work)
        make_named_files(work)
        cases = [(c[0], lambda c=c: run_table_case(wine, c)) for c in table_cases(work)]
        cases += [("Unicode name: " + c[0], lambda c=c: run_name_case(wine, c))
                  for c in name_cases(work)]
        cases += [
            ("Unicode name: a missing Japanese name into a pipe, code page 1252",
             lambda: case_missing_name_into_pipe(wine, CONSOLE)),
            ("Unicode name: a missing Japanese name into a pipe, code page 932",
             lambda: case_missing_name_into_pipe(wine, JAPANESE)),
            ("Unicode name: a lone surrogate opens no look-alike",
             lambda: case_lone_surrogate_name(wine)),
            ("Unicode name: a missing Japanese name on a console, code page 1252",
             lambda: case_missing_name_on_console(wine, CONSOLE)),
            ("Unicode name: a missing Japanese name on a console, code page 932",
             lambda: case_missing_name_on_console(wine, JAPANESE)),
            ("crafted names: on a console, their controls as escapes",
             lambda: case_crafted_names_on_console(wine)),
            ("crafted names: into a pipe, as given", lambda: case_crafted_names_into_pipe(wine)),
        ]
        cases += [("Unicode item: " + c[0], lambda c=c: run_unicode_case(wine, c))
                  for c in unicode_cases()]
        cases += [("UTF-16 input: " + c[0], lambda c=c: run_utf16_case(wine, c))
                  for c in utf16_cases()]
        cases += [("typed at the console: " + c[0], lambda c=c: run_typed_case(wine, c))
                  for c in typed_cases()]
        cases += [
            ("typed at the console: Ctrl-C ends the run", lambda: case_typed_ctrl_c(wine)),
            ("typed at the console: the echo into a file", lambda: case_typed_echo_into_file(wine)),
            ("UTF-16 input: a pair split between two reads",
             lambda: case_utf16_pair_split_between_reads(wine)),
            ("UTF-16 input: cmd /u /c echo into a pipe", lambda: case_cmd_unicode_pipe(wine)),
            ("Unicode item: typed at the console, in its code page",
             lambda: case_unicode_typed_at_console(wine)),
            ("a message comes out between the echoed lines", lambda: case_messages_in_order(wine)),
            ("clipboard held by another program", lambda: case_clipboard_held(wine, PLAIN)),
            ("clipboard held by another program, code page 932",
             lambda: case_clipboard_held(wine, JAPANESE)),
            ("the message on a console", lambda: case_console_message(wine)),
            ("others are refused while the tool reads a pipe",
             lambda: case_holder_refused_while_reading(wine)),
            ("a holder striking between the emptying and the hold",
             lambda: case_race_between_empty_and_hold(wine)),
            ("killed while reading: the clipboard is left empty",
             lambda: case_killed_while_reading(wine)),
            ("a file held without read sharing", lambda: case_locked_file(wine)),
            ("a large text in many refills", lambda: case_large_text(wine)),
            ("arguments passed by Wine itself", lambda: case_direct_arguments(wine)),
            ("clipboard steps and frame checks", lambda: case_unit_checks(wine, PLAIN)),
            ("clipboard steps and frame checks, code page 932",
             lambda: case_unit_checks(wine, JAPANESE)),
        ]
        if options.case is not None:
            cases = [(name, run) for name, run in cases if options.case in name]
        for name, run in cases:
            try:
                note = run()
                passed += 1
                print(f"PASS {name}" + (f" ({note})" if note else ""), flush=True)
            except (CaseFailure, subprocess.SubprocessError) as failure:
                failed += 1
                print(f"FAIL {name}: {failure}", flush=True)
    except (CaseFailure, subprocess.SubprocessError) as failure:
        failed += 1
        print(f"FAIL setting up Wine: {failure}", flush=True)
    finally:
        wine.tear_down()
        if options.keep:
            print(f"kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
