"""Displays that never answer: a listener that takes connections and says nothing (or passes the first few on), a stopped process, a grabbed X server."""

import contextlib
import os
import select
import signal
import socket
import tempfile
import threading

import xproto
import xserver

# cliptee's kConnectPatience: how long it waits for a display to answer its
# connection and its first round trip.
DEADLINE = 5.0
# Past the deadline, what a run may take to say so and end on a busy machine;
# a run that does not end within it hangs.
MARGIN = 10.0
# The listeners' display numbers begin here, far from those other suites take
# as free (500 on) for a display that leads nowhere: a listener that came
# there meanwhile would answer for it, by never answering.
LISTENER_DISPLAYS = 900


class SilentListener:
    """A socket that accepts every connection and never answers, as a stalled ssh -X forward does.

    kind is "x11" (a display's unix socket, DISPLAY=:n), "x11-tcp" (port
    6000+n on the loopback, DISPLAY=127.0.0.1:n) or "wayland" (a socket in
    a directory of its own, WAYLAND_DISPLAY its path). With forward=(path,
    count) the first count connections are passed on, byte for byte both
    ways, to the display listening on the unix socket at path, and only the
    later ones get silence. display is the variable's value; accepted counts
    the connections so far.
    """

    def __init__(self, kind, forward=None):
        self.kind = kind
        self.forward = forward
        self.accepted = 0
        self.display = None
        self._path = None
        self._dir = None
        self._held = []
        self._lock = threading.Lock()
        self._listener = None

    def start(self):
        if self.kind == "x11":
            os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
            self._listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            while True:
                # Another test may take the same free number at the same moment.
                number = xserver.free_display_number(LISTENER_DISPLAYS)
                try:
                    self._listener.bind("/tmp/.X11-unix/X%d" % number)
                    break
                except OSError:
                    continue
            self._path = "/tmp/.X11-unix/X%d" % number
            self.display = ":%d" % number
        elif self.kind == "x11-tcp":
            self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            number = LISTENER_DISPLAYS
            while True:
                try:
                    self._listener.bind(("127.0.0.1", 6000 + number))
                    break
                except OSError:
                    number += 1
            self.display = "127.0.0.1:%d" % number
        elif self.kind == "wayland":
            self._dir = tempfile.mkdtemp(prefix="cliptee-e2e-silent-", dir="/tmp")
            self._path = os.path.join(self._dir, "wayland-silent")
            self._listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self._listener.bind(self._path)
            self.display = self._path
        else:
            raise ValueError(self.kind)
        self._listener.listen(64)
        threading.Thread(target=self._accept, daemon=True).start()
        return self

    def _accept(self):
        while True:
            try:
                connection, _ = self._listener.accept()
            except OSError:
                return
            with self._lock:
                self._held.append(connection)
                self.accepted += 1
                passed = self.forward is not None and self.accepted <= self.forward[1]
            if passed:
                threading.Thread(target=self._pass_on, args=(connection,), daemon=True).start()

    def _pass_on(self, connection):
        display = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        with self._lock:
            self._held.append(display)
        try:
            display.connect(self.forward[0])
        except OSError:
            connection.close()
            return
        ends = {connection: display, display: connection}
        while ends:
            try:
                ready, _, _ = select.select(list(ends), [], [])
                for side in ready:
                    data = side.recv(1 << 16)
                    if data:
                        ends[side].sendall(data)
                        continue
                    # One side ended: so does the other's way there.
                    ends[side].shutdown(socket.SHUT_WR)
                    del ends[side]
            except (OSError, ValueError, KeyError):
                return

    def stop(self):
        if self._listener is not None:
            self._listener.close()
            self._listener = None
        with self._lock:
            held, self._held = self._held, []
        for connection in held:
            connection.close()
        if self._path is not None and self.kind == "x11":
            try:
                os.unlink(self._path)
            except OSError:
                pass
        if self._dir is not None:
            try:
                os.unlink(self._path)
                os.rmdir(self._dir)
            except OSError:
                pass


@contextlib.contextmanager
def stopped(pid):
    """The process stopped (SIGSTOP) for the with block, as by a debugger or kill -STOP."""
    os.kill(pid, signal.SIGSTOP)
    try:
        yield
    finally:
        os.kill(pid, signal.SIGCONT)


@contextlib.contextmanager
def grabbed(display):
    """The X server grabbed by a client of its own for the with block: it serves no other client meanwhile."""
    conn = xproto.Connection(display)
    try:
        conn.grab_server()
        yield conn
    finally:
        conn.close()
