"""Real terminals around one command for the terminal clipboard's tests: xterm, tmux, GNU screen, a bare pty, no terminal."""

import fcntl
import os
import re
import resource
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import tty

import harness
import xserver

PATIENCE = xserver.PATIENCE

# xterm's own default list less SetSelection: by default it ignores a program's
# OSC 52, and allowWindowOps: true would open far more than the selection.
ALLOW_SET_SELECTION = ("XTerm*disallowedWindowOps: 1,2,3,4,5,6,7,8,9,11,13,14,18,19,20,21,"
                       "GetSelection,SetWinLines,SetXprop")
# Only for an OSC 52 whose selection parameter is empty or s, as tmux sends
# it: xterm puts that in PRIMARY and cut buffer 0, or with this in CLIPBOARD.
# A c in the parameter means CLIPBOARD whatever this says.
SELECT_TO_CLIPBOARD = "XTerm*selectToClipboard: true"
# xterm in a UTF-8 locale decodes the selection data as UTF-8 and drops what is
# ill-formed; in the C locale it keeps every byte, offered as STRING (its
# UTF8_STRING then holds them re-encoded as if they were Latin-1).
UTF8 = "C.UTF-8"
EIGHT_BIT = "C"

# Device status report: xterm, tmux and screen answer ESC [ 0 n, and do so only
# once they have read all that came before it.
STATUS_REPORT = b"\033[5n"
# The same question through screen to the terminal around it.
STATUS_REPORT_THROUGH_SCREEN = b"\033P" + STATUS_REPORT + b"\033\\"

# Nothing of the session the tests run in may reach a run: its display, its
# multiplexer, its choice of clipboard or limit (xterm gets the test's display).
_NOT_INHERITED = ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "TMUX", "TMUX_PANE", "STY",
                  "WINDOW", "CLIPTEE_CLIPBOARD", "CLIPTEE_OSC52_MAX", "XTERM_VERSION")

# xterm from patch 386 on ignores a control string longer than its
# maxStringParse resource, 600000 bytes by default as Debian builds it; the
# string runs from 52; to the last base64 byte.
XTERM_FIRST_STRING_LIMIT = 386
XTERM_STRING_LIMIT = 600000


def xterm_patch():
    """The patch number of the installed xterm, as xterm -version says it: XTerm(398)."""
    out = subprocess.run(["xterm", "-version"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, timeout=PATIENCE, check=True).stdout
    match = re.match(rb"XTerm\((\d+)\)", out)
    if not match:
        raise AssertionError("xterm -version said %r" % out)
    return int(match.group(1))


def osc52_string_size(text):
    """The bytes of the string a terminal collects for text's OSC 52: 52;c; and the base64."""
    return len(b"52;c;") + (len(text) + 2) // 3 * 4


def xterm_string_limit(patch):
    """The longest OSC string the xterm of that patch takes, or None for no limit."""
    return XTERM_STRING_LIMIT if patch >= XTERM_FIRST_STRING_LIMIT else None

# Runs inside the terminal: the command with its streams on files and no
# display, then the question to the terminal, then the status, then nothing
# until stop(): the terminal, and the selection xterm owns, must outlive it.
_INSIDE = r'''
import os, select, signal, subprocess, sys, termios, time, tty
directory, question, patience = sys.argv[1], bytes.fromhex(sys.argv[2]), float(sys.argv[3])
argv = sys.argv[4:]
def path(name):
    return os.path.join(directory, name)
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY")}
with open(path("stdin"), "rb") as i, open(path("stdout"), "wb") as o, \
        open(path("stderr"), "wb") as e:
    try:
        status = subprocess.call(argv, stdin=i, stdout=o, stderr=e, env=env)
    except OSError as error:
        e.write(("cannot run %r: %s\n" % (argv, error)).encode())
        status = 127
answer = b""
if question:
    fd = os.open("/dev/tty", os.O_RDWR | os.O_NOCTTY)
    saved = termios.tcgetattr(fd)
    tty.setraw(fd)
    try:
        os.write(fd, question)
        deadline = time.monotonic() + patience
        while not answer.endswith(b"n") and time.monotonic() < deadline:
            if select.select([fd], [], [], 0.1)[0]:
                answer += os.read(fd, 64)
    finally:
        termios.tcsetattr(fd, termios.TCSAFLUSH, saved)
with open(path("answer"), "wb") as f:
    f.write(answer)
with open(path("status.new"), "w") as f:
    f.write("%d\n" % status)
os.rename(path("status.new"), path("status"))
while True:
    signal.pause()
'''


def bare_env(**extra):
    """This process's environment without any display, multiplexer or forced clipboard."""
    env = {k: v for k, v in os.environ.items() if k not in _NOT_INHERITED}
    env.update(extra)
    return env


class Tmux:
    """A tmux server on a private socket, with no configuration file (tmux's defaults)."""

    def __init__(self, directory):
        self.socket = os.path.join(directory, "tmux.sock")

    def command(self, *args):
        """The tmux command line that talks to this server."""
        return ["tmux", "-S", self.socket, "-f", "/dev/null"] + list(args)

    def new_session(self, argv, options=(), detached=True):
        """The command line that starts the server, runs options (tmux commands), then argv."""
        words = ["start-server"]
        for option in options:
            words += [";"] + list(option)
        words += [";", "new-session"] + (["-d", "-x", "80", "-y", "24"] if detached else []) + argv
        return self.command(*words)

    def run(self, *args, data=None):
        """(status, stdout) of one tmux command against this server, data on its stdin."""
        done = subprocess.run(self.command(*args), input=data, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=PATIENCE,
                              stdin=None if data is not None else subprocess.DEVNULL)
        return done.returncode, done.stdout

    def buffer(self):
        """(status, bytes) of tmux's newest paste buffer; status is non-zero when there is none."""
        return self.run("save-buffer", "-")

    def kill(self):
        if os.path.exists(self.socket):
            subprocess.run(self.command("kill-server"), stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=PATIENCE)


def detached_tmux(directory):
    """A live tmux server with one detached session and no terminal of this process's: (Tmux, its TMUX value).

    Stop it with kill(). Its TMUX value is what a program started from one
    of its panes inherits, an xterm opened from there too.
    """
    server = Tmux(directory)
    subprocess.run(server.new_session(["sleep", "3600"]), env=bare_env(), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=PATIENCE,
                   check=True)
    status, pid = server.run("display-message", "-p", "#{pid}")
    if status != 0:
        raise AssertionError("the detached tmux server does not answer")
    return server, "%s,%d,0" % (server.socket, int(pid))


class TerminalRun:
    """One command inside a terminal, its streams on files; the terminal outlives it until stop().

    Use the functions below to start one, in a with statement (or with
    addCleanup(run.stop)), then wait() for the status; stop() ends every
    process the run started.
    """

    def __init__(self, argv, stdin, question, display=None):
        self.dir = tempfile.mkdtemp(prefix="cliptee-terminal-", dir="/tmp")
        self.marker = secrets.token_hex(8)
        self.display = display
        self.status = None
        self.tmux = None
        self._launcher = None
        self._launcher_stays = False
        self._stoppers = []
        with open(self.path("stdin"), "wb") as f:
            f.write(stdin)
        self.inside = [sys.executable, "-c", _INSIDE, self.dir, question.hex(), str(PATIENCE / 3)] \
            + list(argv)

    def path(self, name):
        return os.path.join(self.dir, name)

    def env(self, **extra):
        """The terminal's environment: the display's, or none at all, and this run's marker."""
        base = self.display.env() if self.display else bare_env()
        for name in _NOT_INHERITED:
            if name != "DISPLAY":
                base.pop(name, None)
        base["CLIPTEE_E2E_TERMINAL"] = self.marker
        base.update(extra)
        return base

    def _launch(self, command, env, stays):
        self._launcher_stays = stays
        with open(self.path("terminal.log"), "wb") as log:
            self._launcher = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                              stdout=log, stderr=subprocess.STDOUT,
                                              start_new_session=True)
        return self

    def _launcher_failed(self):
        status = self._launcher.poll()
        return status is not None and (self._launcher_stays or status != 0)

    def _read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def wait(self, patience=PATIENCE):
        """The command's exit status once it has ended and its terminal has read all it wrote."""
        ended = xserver.eventually(
            lambda: os.path.exists(self.path("status")) or self._launcher_failed(), patience)
        if not os.path.exists(self.path("status")):
            raise AssertionError("the command in the terminal %s; the terminal said: %r" % (
                "never ended" if not ended else "never ran", self._read("terminal.log")[-2000:]))
        if not self.answer.endswith(b"n"):
            raise AssertionError("the terminal never answered its status report: %r"
                                 % self.answer)
        self.status = int(self._read("status"))
        return self.status

    @property
    def answer(self):
        """What the terminal answered after the command, ESC [ 0 n when it did."""
        return self._read("answer") if os.path.exists(self.path("answer")) else b""

    @property
    def stdout(self):
        return self._read("stdout")

    @property
    def stderr(self):
        return self._read("stderr")

    def paste(self, target=None):
        """(status, bytes) that xclip pastes from the X CLIPBOARD of the run's display."""
        return harness.xclip_paste(target, env=self.display.env())

    def primary(self, target=None):
        """(status, bytes) that xclip pastes from PRIMARY."""
        command = ["xclip", "-selection", "primary", "-o"] + (["-t", target] if target else [])
        done = subprocess.run(command, env=self.display.env(), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=PATIENCE)
        return done.returncode, done.stdout

    def settled(self, read, expected, patience=PATIENCE):
        """read() once it gives expected, or its last result after patience.

        Through tmux the text reaches xterm after tmux has answered, so a
        paste may need a few tries.
        """
        got = [read()]

        def matches():
            got[0] = read()
            return got[0] == expected
        xserver.eventually(matches, patience)
        return got[0]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        """Ends the terminal and all the run started; a second call does nothing."""
        stoppers, self._stoppers = self._stoppers, []
        for stopper in stoppers:
            try:
                stopper()
            except (OSError, subprocess.SubprocessError):
                pass
        for pid in xserver.processes(env=("CLIPTEE_E2E_TERMINAL", self.marker)):
            xserver.kill(pid)
        if self._launcher is not None:
            if self._launcher.poll() is None:
                self._launcher.kill()
            self._launcher.wait(timeout=PATIENCE)
            self._launcher = None
        xserver.wait_until_gone(xserver.processes(env=("CLIPTEE_E2E_TERMINAL", self.marker)))
        shutil.rmtree(self.dir, ignore_errors=True)


def _xterm_command(inner, resources):
    # +ut: a killed xterm would leave its utmp entry behind.
    command = ["xterm", "+ut"]
    for resource in resources:
        command += ["-xrm", resource]
    return command + ["-e"] + inner


def xterm(display, argv, stdin=b"", locale=UTF8, resources=(ALLOW_SET_SELECTION,), env=None):
    """argv straight inside an xterm on display (an XServer, started), DISPLAY unset for argv alone.

    env: variables xterm and argv inherit besides (TMUX or STY, as when
    xterm is opened from inside tmux or screen). By the time wait()
    returns, xterm has read all argv wrote: its CLIPBOARD (run.paste())
    holds what it will hold.
    """
    run = TerminalRun(argv, stdin, STATUS_REPORT, display)
    env = run.env(LANG=locale, LC_ALL=locale, **(env or {}))
    return run._launch(_xterm_command(run.inside, resources), env, stays=True)


def tmux(argv, stdin=b"", options=()):
    """argv in a pane of a detached tmux session, no display anywhere; run.tmux.buffer() reads it.

    options are tmux commands run before the session starts, such as
    ["set", "-s", "set-clipboard", "on"]. When wait() returns tmux has read
    all argv wrote.
    """
    run = TerminalRun(argv, stdin, STATUS_REPORT)
    run.tmux = Tmux(run.dir)
    run._stoppers.append(run.tmux.kill)
    return run._launch(run.tmux.new_session(run.inside, options), run.env(), stays=False)


def tmux_in_xterm(display, argv, stdin=b"", options=(), locale=UTF8,
                  resources=(ALLOW_SET_SELECTION, SELECT_TO_CLIPBOARD)):
    """argv in a tmux pane, tmux attached inside an xterm on display.

    tmux needs no configuration file for it: xterm*:clipboard is among its
    default terminal-features (it also knows xterm by its answer to tmux's
    query, whatever TERM says). But it sends its buffer on with an empty
    selection parameter, which xterm puts in PRIMARY and cut buffer 0:
    hence SELECT_TO_CLIPBOARD by default; without it, read run.primary().
    wait() returns once tmux has read all argv wrote; xterm may get the text
    a moment later (run.settled()).
    """
    run = TerminalRun(argv, stdin, STATUS_REPORT, display)
    run.tmux = Tmux(run.dir)
    run._stoppers.append(run.tmux.kill)
    inner = run.tmux.new_session(run.inside, options, detached=False)
    env = run.env(LANG=locale, LC_ALL=locale)
    return run._launch(_xterm_command(inner, resources), env, stays=True)


def screen_in_xterm(display, argv, stdin=b"", locale=UTF8, resources=(ALLOW_SET_SELECTION,)):
    """argv in a GNU screen window, screen attached inside an xterm on display.

    screen passes each device control string (ESC P ... ESC \\) whose content
    is at most 767 bytes to xterm as it is, and drops a longer one; a plain
    OSC 52 it keeps to itself. wait() returns once xterm, asked through
    screen, has read all argv wrote.
    """
    run = TerminalRun(argv, stdin, STATUS_REPORT_THROUGH_SCREEN, display)
    sockets = run.path("screens")
    os.mkdir(sockets, 0o700)
    name = "cliptee-" + run.marker
    env = run.env(LANG=locale, LC_ALL=locale, SCREENDIR=sockets)
    run._stoppers.append(lambda: subprocess.run(
        ["screen", "-S", name, "-X", "quit"], env=env, stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=PATIENCE))
    # -ln: no utmp entry; -c /dev/null: no .screenrc (the system's is still read).
    inner = ["screen", "-ln", "-c", "/dev/null", "-S", name] + run.inside
    return run._launch(_xterm_command(inner, resources), env, stays=True)


def without_terminal(argv, stdin=b"", env=None, timeout=PATIENCE):
    """Runs argv to its end with no controlling terminal: (status, stdout, stderr).

    As setsid -w would: a session of its own, which has no terminal. env
    defaults to bare_env(): no display either.
    """
    process = subprocess.Popen(argv, env=env or bare_env(), stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True)
    try:
        out, err = process.communicate(stdin, timeout=timeout)
    finally:
        _end_session(process)
    return process.returncode, out, err


def in_pty(argv, stdin=b"", env=None, timeout=PATIENCE, address_space=None):
    """Runs argv to its end with a raw pty of its own as controlling terminal, and no display.

    Returns (status, stdout, stderr, written): written is every byte argv
    wrote to the terminal, which answers nothing. env defaults to bare_env();
    give it TMUX or STY to make argv believe it runs inside tmux or screen.
    address_space, when given, is argv's limit on it (RLIMIT_AS) in bytes.
    """
    master, slave = os.openpty()
    tty.setraw(slave)
    # Written after the end, it comes out behind all that argv wrote.
    last = b"\0end of the recording " + secrets.token_hex(8).encode() + b"\0"
    written = bytearray()

    def record():
        while last not in written:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                return
            if not chunk:
                return
            written.extend(chunk)

    def take_terminal():
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        if address_space is not None:
            resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))

    reader = threading.Thread(target=record, daemon=True)
    reader.start()
    try:
        process = subprocess.Popen(argv, env=env or bare_env(), stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   start_new_session=True, preexec_fn=take_terminal)
        try:
            out, err = process.communicate(stdin, timeout=timeout)
        finally:
            _end_session(process)
        os.write(slave, last)
        reader.join(timeout)
    finally:
        os.close(slave)
        reader.join(timeout)
        os.close(master)
    if last not in written:
        raise AssertionError("the pty's recording did not come to its end")
    return process.returncode, out, err, bytes(written[:written.index(last)])


def after_hang_up(argv, stdin=b"", env=None, timeout=PATIENCE):
    """Runs argv to its end as nohup runs it (SIGHUP ignored), with a pty as
    controlling terminal that hangs up once argv has opened it: its master is
    closed, so that every write to it fails. Returns (status, stdout, stderr).
    """
    master, slave = os.openpty()
    tty.setraw(slave)

    def take_terminal():
        signal.signal(signal.SIGHUP, signal.SIG_IGN)
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

    try:
        with subprocess.Popen(argv, env=env or bare_env(), stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              start_new_session=True, preexec_fn=take_terminal) as process:
            try:
                # Hung up only once argv holds its terminal (/dev/tty):
                # before, it would find none at all.
                if not xserver.eventually(
                        lambda: "/dev/tty" in xserver.descriptors(process.pid).values(), timeout):
                    raise AssertionError("%s never opened its terminal" % argv[0])
                os.close(master)
                master = None
                out, err = process.communicate(stdin, timeout=timeout)
            finally:
                _end_session(process)
    finally:
        os.close(slave)
        if master is not None:
            os.close(master)
    return process.returncode, out, err


def _end_session(process):
    """Ends whatever is left of the session a finished (or timed out) process led."""
    try:
        os.killpg(process.pid, 9)
    except OSError:
        pass
    process.wait(timeout=PATIENCE)


_DCS = re.compile(rb"\033P(.*?)\033\\", re.S)


def dcs_pieces(written):
    """([content of each ESC P ... ESC \\, ...], what is left) of written."""
    return [m.group(1) for m in _DCS.finditer(written)], _DCS.sub(b"", written)
