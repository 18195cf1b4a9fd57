"""A private Xvfb for one test module, and the processes a run leaves: found in /proc, waited for, ended."""

import os
import platform
import secrets
import signal
import socket
import struct
import subprocess
import time

# Generous: only a hung process makes a test wait this long.
PATIENCE = 30.0
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


class XServer:
    """Xvfb on a display it picks itself, reachable only through its local socket."""

    def __init__(self):
        self.display = None
        self.process = None
        # Every client started through env() carries it, so whatever is left
        # at the end can be found and ended, and nothing else.
        self.marker = secrets.token_hex(8)

    def start(self):
        read_end, write_end = os.pipe()
        try:
            # -noreset: else the server resets once the probe below hangs up, its
            # last client, and closes a connection that comes in meanwhile.
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset",
                 "-screen", "0", "640x480x24"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                start_new_session=True)
            os.close(write_end)
            write_end = -1
            number = self._read_display_number(read_end)
        finally:
            os.close(read_end)
            if write_end >= 0:
                os.close(write_end)
        self.display = ":%d" % number
        self._wait_until_it_answers(number)
        return self

    def _read_display_number(self, fd):
        text = b""
        while not text.endswith(b"\n"):
            chunk = os.read(fd, 64)
            if not chunk:
                raise RuntimeError("Xvfb ended before it named its display")
            text += chunk
        return int(text)

    def _wait_until_it_answers(self, number):
        path = "/tmp/.X11-unix/X%d" % number

        def answers():
            try:
                with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                    s.connect(path)
                return "answers"
            except OSError:
                return "ended" if self.process.poll() is not None else None
        if eventually(answers, pause=0.05) != "answers":
            raise RuntimeError("Xvfb on %s does not answer" % self.display)

    def env(self, **extra):
        """The environment for a client of this display, and nothing of the desktop's."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY")}
        env["DISPLAY"] = self.display
        env["CLIPTEE_E2E_XSERVER"] = self.marker
        env.update(extra)
        return env

    def stop(self):
        for pid in processes(env=("CLIPTEE_E2E_XSERVER", self.marker)):
            kill(pid)
        if self.process is not None:
            self.process.kill()
            self.process.wait()
            self.process = None


class DeadDisplay:
    """A display whose server has died: its socket is still there, and nobody answers on it.

    The number stays ours for as long as this lives: its lock names this
    process, which an X server starting meanwhile takes for a live one.
    (Killing a real server instead frees the number for the next one.)
    """

    def __init__(self):
        while True:
            number = free_display_number()
            self.lock = "/tmp/.X%d-lock" % number
            try:
                fd = os.open(self.lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
            except FileExistsError:
                continue
            break
        with os.fdopen(fd, "w") as f:
            f.write("%10d\n" % os.getpid())
        os.makedirs("/tmp/.X11-unix", exist_ok=True)
        self.path = "/tmp/.X11-unix/X%d" % number
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.bind(self.path)  # and never listens: every connect is refused
        self.display = ":%d" % number

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY")}
        env["DISPLAY"] = self.display
        env.update(extra)
        return env

    def close(self):
        self.socket.close()
        for path in (self.path, self.lock):
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass


def free_display_number(start=500):
    """A display number from start on that no X server uses, nor has left its lock or socket behind."""
    number = start
    while os.path.exists("/tmp/.X11-unix/X%d" % number) or \
            os.path.exists("/tmp/.X%d-lock" % number):
        number += 1
    return number


def _read(pid, name, mode="rb"):
    """The content of /proc/PID/name, or None once the process has gone."""
    try:
        with open("/proc/%d/%s" % (pid, name), mode) as f:
            return f.read()
    except OSError:
        return None


def stat(pid):
    """The fields of /proc/PID/stat after the command name, from the state on, or None.

    [0] is the state, [3] the session, [4] the controlling terminal, [11]
    and [12] the user and system time in clock ticks.
    """
    text = _read(pid, "stat")
    return None if text is None else text.rsplit(b")", 1)[1].split()


def state(pid):
    """The one-letter state of a process ("T" while stopped, "Z" once ended), or None once reaped."""
    fields = stat(pid)
    return None if fields is None else fields[0].decode()


def running(pid):
    """True while pid is a live process (a zombie has ended)."""
    return state(pid) not in (None, "Z")


def cpu_seconds(pid):
    """User and system time a process has used so far."""
    fields = stat(pid)
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def session(pid):
    """The process's session id, or None once it has gone (as it may, between a scan's listing and reading)."""
    fields = stat(pid)
    return None if fields is None else int(fields[3])


def command_name(pid):
    """The process's command name, or None once it has gone."""
    name = _read(pid, "comm", "r")
    return None if name is None else name.strip()


def cwd(pid):
    """The process's working directory."""
    return os.readlink("/proc/%d/cwd" % pid)


def signal_set(pid, field):
    """The signals of one mask of /proc/PID/status (SigIgn, SigBlk, SigCgt, ...), as numbers."""
    for line in _read(pid, "status", "r").splitlines():
        if line.startswith(field + ":"):
            mask = int(line.split(":", 1)[1], 16)
            return {number for number in range(1, mask.bit_length() + 1)
                    if mask & (1 << (number - 1))}
    return set()


def ignored_signals(pid):
    """The signals the process ignores."""
    return signal_set(pid, "SigIgn")


# poll(2) and ppoll(2) on x86-64: the only calls polled_descriptor knows.
_POLL_CALLS = (7, 271)


def polled_descriptor(pid):
    """The one descriptor a process waits for in poll(2) now (read from its memory); None when
    it waits for no single one, or on a machine other than x86-64."""
    if platform.machine() != "x86_64":
        return None
    call = _read(pid, "syscall", "r")
    fields = call.split() if call else []
    if len(fields) < 3 or int(fields[0]) not in _POLL_CALLS or int(fields[2], 16) != 1:
        return None
    try:
        fd = os.open("/proc/%d/mem" % pid, os.O_RDONLY)
    except OSError:
        return None
    try:
        entry = os.pread(fd, 4, int(fields[1], 16))
    except OSError:
        return None
    finally:
        os.close(fd)
    return struct.unpack("<i", entry)[0] if len(entry) == 4 else None


def descriptors(pid):
    """{fd: what it leads to} of a process's open descriptors ("pipe:[...]", "socket:[...]", paths)."""
    found = {}
    try:
        names = os.listdir("/proc/%d/fd" % pid)
    except OSError:
        return found
    for fd in names:
        try:
            found[int(fd)] = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            pass
    return found


def processes(env=None, uid=None, zombies=False):
    """The pids of the processes that match, this one left out.

    env is (name, value): the environment sets name=value, as a forked child
    keeps its parent's; uid: the process belongs to that user. A zombie has
    ended and counts only with zombies=True (a limit on processes counts it).
    """
    entry = None if env is None else ("%s=%s" % env).encode()
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        pid = int(name)
        if pid == os.getpid():
            continue
        if uid is not None:
            try:
                if os.stat("/proc/%d" % pid).st_uid != uid:
                    continue
            except OSError:
                continue
        if entry is not None and entry not in (_read(pid, "environ") or b"").split(b"\0"):
            continue
        if zombies or running(pid):
            found.append(pid)
    return found


def processes_with_env(name, value):
    """Live processes whose environment sets name=value (as scripts/bench asks)."""
    return processes(env=(name, value))


def kill(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except OSError:
        pass


def kill_group(process):
    """Ends a process started in a session of its own, with all it started, and reaps it."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except OSError:
        pass
    process.wait()


def eventually(condition, patience=PATIENCE, pause=0.02):
    """condition()'s first true value, tried until patience runs out; its last (false) one then."""
    deadline = time.monotonic() + patience
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(pause)


def wait_until_gone(pids, patience=PATIENCE):
    """True once none of pids runs any more."""
    return eventually(lambda: not any(running(pid) for pid in pids), patience)
