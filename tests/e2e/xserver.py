"""A private Xvfb for one test module, and the cliptee servers left on it."""

import os
import secrets
import signal
import socket
import subprocess
import time

# Generous: only a hung process makes a test wait this long.
PATIENCE = 30.0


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
        deadline = time.monotonic() + PATIENCE
        while True:
            try:
                with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                    s.connect(path)
                return
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise RuntimeError("Xvfb on %s does not answer" % self.display)
                time.sleep(0.05)

    def env(self, **extra):
        """The environment for a client of this display, and nothing of the desktop's."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY")}
        env["DISPLAY"] = self.display
        env["CLIPTEE_E2E_XSERVER"] = self.marker
        env.update(extra)
        return env

    def stop(self):
        for pid in processes_with_env("CLIPTEE_E2E_XSERVER", self.marker):
            kill(pid)
        if self.process is not None:
            self.process.kill()
            self.process.wait()
            self.process = None


def _environ(pid):
    try:
        with open("/proc/%d/environ" % pid, "rb") as f:
            return f.read().split(b"\0")
    except OSError:
        return []


def running(pid):
    """True while pid is a live process (a zombie has ended)."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rindex(b")") + 2:][:1] != b"Z"


def command_name(pid):
    """The process's command name, or None once it has gone."""
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return None


def processes_with_env(name, value):
    """Live processes whose environment sets name=value; a forked child keeps its parent's."""
    entry = ("%s=%s" % (name, value)).encode()
    found = []
    for name_ in os.listdir("/proc"):
        if not name_.isdigit():
            continue
        pid = int(name_)
        if pid != os.getpid() and entry in _environ(pid) and running(pid):
            found.append(pid)
    return found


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


def eventually(condition, patience=PATIENCE):
    """True once condition() is, False if it never was within patience."""
    deadline = time.monotonic() + patience
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def wait_until_gone(pids, patience=PATIENCE):
    """True once none of pids runs any more."""
    return eventually(lambda: not any(running(pid) for pid in pids), patience)
