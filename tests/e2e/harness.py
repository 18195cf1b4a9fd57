"""Running cliptee and pasting on the module's private display (Xvfb or sway), and what the suites assert of a run and its background processes."""

import fcntl
import itertools
import os
import select
import signal
import struct
import subprocess
import tempfile
import termios
import time

import messages
import texts
import wayland
import xserver

HERE = os.path.dirname(os.path.abspath(__file__))
CLIPTEE = os.environ.get("CLIPTEE") or os.path.join(HERE, "..", "..", "build", "cliptee")
# The refusal's line, after the line that says why.
REFUSED = messages.line(messages.kCannotOpenClipboard)
# The reason's last part in a run without a controlling terminal: the system's text for ENXIO.
NO_TERMINAL = messages.fill(messages.kNoTerminal, "No such device or address")
SERVER_ENDED = messages.line(messages.kServerEnded)


def reasons(*phrases):
    """The phrases of why no clipboard was had, joined as cliptee joins them."""
    return messages.kPhraseJoin.join(phrases)


def no_clipboard(*phrases):
    """What a run that had no clipboard writes on standard error: why, then the refusal."""
    return messages.line(messages.kNoClipboard, reasons(*phrases)) + REFUSED


# cliptee's kEndGrace: once its background process must end, a paste under
# way that then takes nothing for this long is given up.
END_GRACE = 5 * 60
# How long a paused reader takes nothing before it reads on: past any short
# timeout that would cut it off, and far within END_GRACE.
READER_PAUSE = 7.0
assert READER_PAUSE < END_GRACE

# The same tables run in either world: CLIPTEE_E2E_WORLD=x11 (the default), on a
# private Xvfb read back by xclip and xsel, or =wayland, on a private headless
# compositor read back by wl-paste (sway, or the one CLIPTEE_E2E_COMPOSITOR
# names). X is the display of the world either way.
# In the Wayland world, CLIPTEE_E2E_PROXY=1 puts the tests' registry proxy
# between the compositor and its clients, CLIPTEE_E2E_HIDE=NAME[,NAME...] has it hide
# those globals, and CLIPTEE_E2E_ALIAS=REAL=OTHER[,...] offer each global REAL
# also as OTHER: every connection of cliptee must then have bound the
# preferred data-control manager of those offered (checked as the world stops).
WORLD = os.environ.get("CLIPTEE_E2E_WORLD") or "x11"


def _names(variable):
    return [name for name in os.environ.get(variable, "").split(",") if name]


HIDDEN = _names("CLIPTEE_E2E_HIDE")
ALIASES = dict(alias.split("=", 1) for alias in _names("CLIPTEE_E2E_ALIAS"))
PROXIED = bool(HIDDEN or ALIASES or os.environ.get("CLIPTEE_E2E_PROXY"))
if WORLD not in ("x11", "wayland"):
    raise RuntimeError("CLIPTEE_E2E_WORLD is %r: x11 or wayland" % WORLD)
WAYLAND = WORLD == "wayland"
if PROXIED and not WAYLAND:
    raise RuntimeError("the registry proxy (CLIPTEE_E2E_PROXY, _HIDE, _ALIAS) is for the Wayland world")
_runs = itertools.count(1)


def behind_proxy(compositor):
    """compositor, behind the registry proxy where the variables above ask for one."""
    return wayland.RegistryProxy(compositor, HIDDEN, aliases=ALIASES) if PROXIED else compositor


def _world_display():
    if not WAYLAND:
        return xserver.XServer()
    return behind_proxy(wayland.chosen())


X = _world_display()


def own_display():
    """A display of the world's kind for one test alone, started; stop() it when done."""
    return _world_display().start()


def start_x():
    """Starts the world's display: Xvfb, or sway in the Wayland world."""
    if not os.access(CLIPTEE, os.X_OK):
        raise RuntimeError("no cliptee binary at %s (set CLIPTEE)" % CLIPTEE)
    X.start()


def stop_x():
    stop_checking_binds(X)


def stop_checking_binds(display):
    """Stops display; then, behind the proxy, fails unless cliptee bound only the preferred manager."""
    wrong = display.wrong_data_control(CLIPTEE) if PROXIED and display.dir is not None else {}
    display.stop()
    if wrong:
        first = min(wrong)
        raise AssertionError("%d connections of cliptee bound other than the preferred "
                             "data-control manager; connection %d bound %r"
                             % (len(wrong), first, wrong[first]))


def new_marker():
    """A value that tells the processes of one run (and its server) from all others."""
    return "%s-%d" % (X.marker, next(_runs))


def default_sigint():
    """For preexec_fn: a suite started in the background may have inherited SIGINT ignored."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)


# What cliptee's background processes ignore, whatever their caller ignored
# or blocked: the terminal's signals (they are in a session of their own) and
# SIGPIPE (a reader that leaves). Every other signal is at its default and
# none is blocked, so that SIGTERM ends them.
BACKGROUND_IGNORED = {signal.SIGINT, signal.SIGHUP, signal.SIGQUIT, signal.SIGTSTP,
                      signal.SIGTTIN, signal.SIGTTOU, signal.SIGPIPE}
CATCHABLE = signal.valid_signals() - {signal.SIGKILL, signal.SIGSTOP}


def caller_signals(ignored=(), blocked=()):
    """For preexec_fn: a caller that ignores the signals ignored and blocks those blocked."""
    def set_up():
        for number in ignored:
            try:
                signal.signal(number, signal.SIG_IGN)
            except (OSError, ValueError):
                pass  # the C library's own
        signal.pthread_sigmask(signal.SIG_BLOCK, blocked)
    return set_up


# The callers a background process must take nothing from: (name, ignored, blocked).
HOSTILE_CALLERS = [
    ("plain", (), ()),
    ("ignoring SIGTERM", (signal.SIGTERM,), ()),
    ("blocking SIGTERM", (), (signal.SIGTERM,)),
    ("ignoring SIGTERM, SIGINT and SIGHUP", (signal.SIGTERM, signal.SIGINT, signal.SIGHUP), ()),
    ("ignoring and blocking every signal", CATCHABLE, CATCHABLE),
]


# How a standard descriptor that cliptee is to find closed is closed: by the
# shell that then runs it.
_CLOSE = {0: "<&-", 1: ">&-", 2: "2>&-"}


def command(args, binary=None, prefix=(), closed=()):
    """The command line that runs cliptee (or another binary of it) with args.

    prefix goes before it (a tool that runs it, such as memcheck, or setpriv);
    closed names the standard descriptors (0, 1, 2) it starts with closed.
    """
    argv = list(prefix) + [binary or CLIPTEE] + list(args)
    if closed:
        shut = " ".join(_CLOSE[fd] for fd in sorted(closed))
        argv = ["sh", "-c", 'exec "$0" "$@" ' + shut] + argv
    return argv


def run_env(env=None, marker=None, **variables):
    """One run's environment: env (the world's display by default), its marker, variables."""
    return dict(env if env is not None else X.env(), CLIPTEE_E2E_RUN=marker or new_marker(),
                **variables)


def start(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
          env=None, marker=None, binary=None, prefix=(), closed=(), **popen):
    """cliptee started with args (see command()), its standard error a pipe unless told.

    popen goes on to Popen (pass_fds, preexec_fn, start_new_session, ...).
    """
    return subprocess.Popen(command(args, binary, prefix, closed), stdin=stdin, stdout=stdout,
                            stderr=stderr, env=run_env(env, marker), **popen)


def run_cliptee(args, stdin_bytes=b"", env=None, merge_stderr=False, cwd=None,
                marker=None, timeout=xserver.PATIENCE, stdin=None, stdout=subprocess.PIPE,
                binary=None, prefix=(), closed=(), **popen):
    """Runs cliptee to its end: (status, stdout, stderr); stderr is b"" when merged.

    Standard input holds stdin_bytes, unless stdin names what it is (a
    descriptor, a file); stdout may be another file than the pipe, which then
    gives b"". binary, prefix and closed are command()'s; popen goes on to
    subprocess.run.

    The pipes are read to EOF, so a server that kept one would show as a timeout.
    It runs in a session of its own, without a controlling terminal: where no
    display is reached, the terminal of whoever runs the tests is no
    clipboard either.
    """
    if stdin is None and 0 in closed:
        stdin = subprocess.DEVNULL
    feed = {"input": stdin_bytes} if stdin is None else {"stdin": stdin}
    done = subprocess.run(
        command(args, binary, prefix, closed), env=run_env(env, marker), cwd=cwd,
        stdout=stdout, stderr=subprocess.STDOUT if merge_stderr else subprocess.PIPE,
        timeout=timeout, start_new_session=True, **feed, **popen)
    return done.returncode, done.stdout or b"", done.stderr or b""


def run_shell(script, *args, env=None, marker=None, timeout=xserver.PATIENCE,
              stdin=subprocess.DEVNULL, **popen):
    """Runs sh -c script to its end: (status, stdout, stderr). "$CLIPTEE" is cliptee, args $1 ...

    For the runs that only a shell makes: in a pipeline, in a command
    substitution, after another command on the same input, with descriptors
    closed around it. The environment is run_env(env, marker).
    """
    done = subprocess.run(["sh", "-c", script, "sh"] + list(args), stdin=stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=run_env(env, marker, CLIPTEE=CLIPTEE), timeout=timeout, **popen)
    return done.returncode, done.stdout, done.stderr


def row_tests(prefix, rows, check):
    """A class decorator: for each row (a tuple with a name), a method test_PREFIX_NAME.

    Each calls check(self, row); one row runs alone by its name, as in
    python3 -m unittest test_run.RunTest.test_line_CR_LF_lines.
    """
    def add(cls):
        for row in rows:
            name = "test_%s_%s" % (prefix, texts.test_name(row.name))
            if hasattr(cls, name):
                raise ValueError("%s: a second row named %s" % (cls.__name__, name))
            setattr(cls, name, lambda self, row=row: check(self, row))
        return cls
    return add


def read_exactly(fd, size, patience=xserver.PATIENCE):
    """size bytes from fd, or fewer if it ends or nothing comes for a long while."""
    got = b""
    while len(got) < size:
        ready, _, _ = select.select([fd], [], [], patience)
        if not ready:
            break
        chunk = os.read(fd, size - len(got))
        if not chunk:
            break
        got += chunk
    return got


# A file of holes, which read as NUL bytes as fast as the system hands them
# out and never make a read wait: a run on it holds the clipboard in cliptee
# itself for a second or two. A line that begins with NUL is an empty one.
# Where each paste takes longer (a registry proxy in front of the
# compositor), CLIPTEE_E2E_SPARSE_SIZE makes the run last long enough.
SPARSE_SIZE = int(os.environ.get("CLIPTEE_E2E_SPARSE_SIZE") or 1 << 30)
SPARSE_TEXT = b"head\n\n\n"


def sparse_file(directory):
    """The path of the sparse file in directory, made on first use."""
    path = os.path.join(directory, "sparse")
    if not os.path.exists(path):
        with open(path, "wb") as f:
            f.write(b"head\n")
            f.truncate(SPARSE_SIZE)
            f.seek(0, os.SEEK_END)
            f.write(b"tail\n")
    return path


def servers(marker, foreground=None):
    """The live processes of the run with this marker, but foreground (after it ended: its server)."""
    return [pid for pid in xserver.processes(env=("CLIPTEE_E2E_RUN", marker)) if pid != foreground]


def pending(fd):
    """Bytes waiting in a pipe."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


class StartedCliptee:
    """cliptee with standard input left open, as while a user types."""

    def __init__(self, args=(), env=None, preexec_fn=default_sigint):
        self.marker = new_marker()
        self.process = start(args, stdin=subprocess.PIPE, env=env, marker=self.marker,
                             start_new_session=True, preexec_fn=preexec_fn)

    def type_line(self, line):
        """Sends one line and waits for its echo: by then the clipboard has been emptied."""
        self.process.stdin.write(line + b"\n")
        self.process.stdin.flush()
        return read_exactly(self.process.stdout.fileno(), len(line) + 2)

    def finish(self, more=None):
        """Ends the input (after more, if given) and waits for the end: (status, stdout, stderr)."""
        out, err = self.process.communicate(more, timeout=xserver.PATIENCE)
        return self.process.returncode, out, err

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        for pipe in (self.process.stdin, self.process.stdout, self.process.stderr):
            pipe.close()


def xclip_paste(target=None, timeout=xserver.PATIENCE, env=None):
    """(status, bytes) of a paste by xclip; status is non-zero when nothing was there."""
    command = ["xclip", "-selection", "clipboard", "-o"]
    if target:
        command += ["-t", target]
    done = subprocess.run(command, env=env or X.env(), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout)
    return done.returncode, done.stdout


def xsel_paste(timeout=xserver.PATIENCE):
    done = subprocess.run(["xsel", "-b", "-o"], env=X.env(), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout)
    return done.returncode, done.stdout


def xclip_copy(data, env=None):
    """Another client owns the selection with data once this returns.

    xclip returns before its background half has taken the selection, so
    this waits until a paste gives data.
    """
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=data, env=env or X.env(),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=xserver.PATIENCE, check=True)
    if not xserver.eventually(lambda: xclip_paste(env=env) == (0, data), pause=0.01):
        raise AssertionError("xclip did not take the selection")


def paste_popen(command, env=None):
    return subprocess.Popen(command, env=env or X.env(), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)


XCLIP_PASTE = ["xclip", "-selection", "clipboard", "-o"]
XSEL_PASTE = ["xsel", "-b", "-o"]

UTF8_TEXT = "text/plain;charset=utf-8"
# The types cliptee offers on Wayland, each the same bytes.
WAYLAND_TYPES = [UTF8_TEXT, "text/plain", "UTF8_STRING", "STRING", "TEXT"]


def wl_paste_command(mime=None):
    # Without -n wl-paste adds an LF to every text (one that ends in LF too).
    return ["wl-paste", "-n"] + (["-t", mime] if mime else [])


WL_PASTE = wl_paste_command()
WL_PASTE_TEXT_PLAIN = wl_paste_command("text/plain")


def wl_paste(mime=None, env=None, timeout=xserver.PATIENCE):
    """(status, bytes) of a paste by wl-paste; status is non-zero when nothing was there."""
    done = subprocess.run(wl_paste_command(mime), env=env or X.env(), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout)
    return done.returncode, done.stdout


def wl_types(env=None, timeout=xserver.PATIENCE):
    """(status, [type, ...]) that wl-paste -l lists: status 0 and no type for a typeless selection."""
    done = subprocess.run(["wl-paste", "-l"], env=env or X.env(), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout)
    return done.returncode, done.stdout.decode(errors="replace").splitlines()


def wl_copy(data, env=None):
    """Another client owns the Wayland selection with data once this returns.

    wl-copy returns before its background half has set the selection, so
    this waits until a paste gives data.
    """
    env = env or X.env()
    # Its background half keeps the standard streams: they must be no pipes.
    subprocess.run(["wl-copy"], input=data, env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=xserver.PATIENCE, check=True)
    if not xserver.eventually(lambda: wl_paste(env=env) == (0, data), pause=0.01):
        raise AssertionError("wl-copy did not take the selection")


# What the world-neutral tests call: another client copies, readers paste at once.
if WAYLAND:
    copy_by_another_client = wl_copy
    paste = wl_paste
    PASTE_COMMANDS = [WL_PASTE, WL_PASTE_TEXT_PLAIN]
else:
    copy_by_another_client = xclip_copy
    paste = xclip_paste
    PASTE_COMMANDS = [XCLIP_PASTE, XSEL_PASTE]


def offers_types():
    """True when the clipboard owner names what it offers (an empty text is still a text)."""
    if WAYLAND:
        status, types = wl_types()
        return status == 0 and types != []
    return xclip_paste("TARGETS")[0] == 0


def release_has(package):
    """True when the release's archive (apt's view of it) has the Debian package to install.

    A test whose program is missing is skipped only where the release ships
    no such package; where it does, the program's absence is a failure.
    """
    try:
        done = subprocess.run(["apt-cache", "policy", package], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=xserver.PATIENCE)
    except (OSError, subprocess.TimeoutExpired):
        return True
    return any(line.startswith(b"  Candidate: ") and not line.endswith(b"(none)")
               for line in done.stdout.splitlines())


def unprivileged_ids():
    """(uid, gid) of a user who reads none of root's closed files but reaches the display.

    Xvfb lets every local user in; the 0700 directory of sway's socket lets in
    only sway's own user.
    """
    if WAYLAND:
        return X.client_ids()
    return 65534, 65534


def difference(got, expected):
    """Where two byte strings part, in a line short enough to read."""
    if got == expected:
        return "equal"
    at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b),
              min(len(got), len(expected)))
    return "%d bytes instead of %d, first difference at %d: %r instead of %r" % (
        len(got), len(expected), at, got[at:at + 20], expected[at:at + 20])


class ClipboardAssertions:
    """Mixed into a TestCase: the clipboard as both peers paste it."""

    def assertBytes(self, got, expected, what):
        if len(expected) < 2000 and len(got) < 2000:
            self.assertEqual(got, expected, what)
        else:
            self.assertTrue(got == expected, "%s: %s" % (what, difference(got, expected)))

    def assertClipboard(self, expected, msg=None):
        if WAYLAND:
            pastes = (("wl-paste", wl_paste),
                      ("wl-paste " + UTF8_TEXT, lambda: wl_paste(UTF8_TEXT)),
                      ("wl-paste text/plain", lambda: wl_paste("text/plain")))
        else:
            pastes = (("xclip", xclip_paste), ("xsel", xsel_paste),
                      ("xclip UTF8_STRING", lambda: xclip_paste("UTF8_STRING")))
        for name, paste in pastes:
            status, pasted = paste()
            what = "%s %s" % (name, msg or "")
            self.assertEqual(status, 0, what)
            self.assertBytes(pasted, expected, what)

    def assertClipboardEmpty(self, msg=None):
        if WAYLAND:
            self.assertWaylandEmpty(msg)
            return
        # No owner, or cliptee's holder with its empty text: nothing to paste,
        # no type named.
        for name, paste in (("xclip", xclip_paste), ("xsel", xsel_paste),
                            ("xclip UTF8_STRING", lambda: xclip_paste("UTF8_STRING")),
                            ("xclip TARGETS", lambda: xclip_paste("TARGETS"))):
            self.assertEqual(paste()[1], b"", "%s: %s" % (name, msg or ""))

    def assertWaylandEmpty(self, msg=None, env=None):
        # No selection, or cliptee's holder with its empty text: nothing to paste.
        for mime in (None, UTF8_TEXT, "text/plain"):
            status, pasted = wl_paste(mime, env=env)
            self.assertEqual(pasted, b"", "wl-paste %s: %s" % (mime or "", msg or ""))


# CPU time the background process may use over a second in which it has
# nothing to do but wait; a busy loop burns the whole second.
IDLE_CPU = 0.5
# How long a background process that must go on serving is watched: far
# longer than it takes to act on whatever it was just sent.
STAYS = 3.0


class ServerAssertions:
    """Mixed into a TestCase: cliptee's background processes, the holder and the server."""

    def assertIdle(self, pid, what):
        before = xserver.cpu_seconds(pid)
        time.sleep(1)
        used = xserver.cpu_seconds(pid) - before
        self.assertLess(used, IDLE_CPU, "the background process spins (%s): %.2f s of CPU in 1 s"
                        % (what, used))

    def assertGone(self, pid, what):
        self.assertTrue(xserver.wait_until_gone([pid]),
                        "the background process lives on (%s)" % what)

    def assertStays(self, pid, what, patience=STAYS):
        """pid runs throughout patience: watched, not looked at once."""
        if xserver.eventually(lambda: not xserver.running(pid), patience):
            self.fail("the background process ended within %.1f s (%s)" % (patience, what))

    def assertOneServer(self, marker, foreground=None):
        """The pid of the run's one background process; while the run goes on, its own is left out."""
        pids = servers(marker, foreground)
        self.assertEqual(len(pids), 1, "the background process of the run")
        return pids[0]

    def serve(self, text, env=None):
        """The text copied by a finished run; the pid of the process that serves it."""
        marker = new_marker()
        status, out, err = run_cliptee(["/n", "/c"], text, env=env, marker=marker)
        self.assertEqual((status, out, err), (0, b"", b""))
        return self.assertOneServer(marker)

    def reading(self, env=None):
        """cliptee with one line typed and echoed, still reading: (the run, its holder's pid)."""
        run = StartedCliptee(env=env)
        self.addCleanup(run.kill)
        self.assertEqual(run.type_line(b"typed"), b"typed\r\n")
        return run, self.assertOneServer(run.marker, run.process.pid)


class ProcessChecks(ServerAssertions):
    """Mixed into a TestCase with ClipboardAssertions: what the background processes hold."""

    def assertDetached(self, pid, what):
        """A session of its own without a terminal, in /, its standard streams on /dev/null."""
        self.assertEqual(xserver.cwd(pid), "/", what)
        fields = xserver.stat(pid)
        self.assertEqual(int(fields[3]), pid, "%s: not in a session of its own" % what)
        self.assertEqual(int(fields[4]), 0, "%s: it still has a controlling terminal" % what)
        fds = xserver.descriptors(pid)
        self.assertEqual([fds.get(fd) for fd in (0, 1, 2)], ["/dev/null"] * 3, what)

    def check_command_substitution_returns(self):
        # The shell waits for EOF on the pipe: a server that kept it would hang here.
        done = run_shell('x=$(echo hi | "$CLIPTEE"); printf "[%s]" "$x"', stdin=None)
        self.assertEqual(done, (0, b"[hi\r\n\r]", b""))
        self.assertClipboard(b"hi\n\n")

    def check_server_holds_nothing_of_its_caller(self):
        marker = new_marker()
        with tempfile.TemporaryDirectory(dir="/tmp") as cwd:
            status, _, _ = run_cliptee(["/n"], b"held\n", cwd=cwd, marker=marker)
        self.assertEqual(status, 0)
        pid = self.assertOneServer(marker)
        self.assertDetached(pid, "the server")
        others = [target for fd, target in xserver.descriptors(pid).items() if fd > 2]
        # The display's connection and nothing else: the pipes from cliptee are closed.
        self.assertEqual(len(others), 1, others)
        self.assertTrue(others[0].startswith("socket:"), others)
        ignored = xserver.ignored_signals(pid)
        for sig in (signal.SIGINT, signal.SIGHUP, signal.SIGPIPE):
            self.assertIn(sig, ignored, "%s is not ignored" % sig.name)
        self.assertClipboard(b"held\n\n")

    def assertTerminated(self, pid, what):
        """SIGTERM ends the background process; it ignored and blocked only its own signals."""
        own = (xserver.signal_set(pid, "SigIgn"), xserver.signal_set(pid, "SigBlk"))
        os.kill(pid, signal.SIGTERM)
        if not xserver.wait_until_gone([pid], patience=10):
            xserver.kill(pid)
            self.fail("%s lives on after SIGTERM" % what)
        self.assertEqual(own, (BACKGROUND_IGNORED, set()), "%s: (ignored, blocked)" % what)

    def check_sigterm_ends_the_server_whatever_its_caller_did(self):
        for name, ignored, blocked in HOSTILE_CALLERS:
            with self.subTest(name):
                marker = new_marker()
                status, out, err = run_cliptee(
                    ["/n"], b"served\n", marker=marker,
                    preexec_fn=caller_signals(ignored, blocked))
                self.assertEqual((status, out, err), (0, b"", b""))
                pid = self.assertOneServer(marker)
                self.assertTerminated(pid, "the server of a caller " + name)
                # Its display let go of the selection as its connection closed.
                self.assertClipboardEmpty("the server was ended by SIGTERM")

    def check_sigterm_ends_the_holder_whatever_its_caller_did(self):
        for name, ignored, blocked in HOSTILE_CALLERS:
            with self.subTest(name):
                run = StartedCliptee(preexec_fn=caller_signals(ignored, blocked))
                self.addCleanup(run.kill)
                self.assertEqual(run.type_line(b"typed"), b"typed\r\n")
                holder = self.assertOneServer(run.marker, run.process.pid)
                self.assertTerminated(holder, "the holder of a caller " + name)
                # The run goes on, and its server serves the text.
                self.assertEqual(run.finish(), (0, b"\r\n", b""))
                self.assertClipboard(b"typed\n\n")
