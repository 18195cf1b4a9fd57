"""cliptee end to end against displays that take a connection and never answer: the deadline, the line that says so, the next clipboard."""

import base64
import collections
import concurrent.futures
import os
import resource
import socket
import subprocess
import tempfile
import unittest

import harness
import messages
import silent
import terminal
import wayland
import xserver
from harness import NO_TERMINAL, no_clipboard
from messages import kPassedOver, kWaylandNoAnswer, kX11NoAnswer
from texts import expected

# A display that answers, one stopped, one grabbed by another client; a sway stopped.
LIVE = xserver.XServer()
STOPPED = xserver.XServer()
GRABBED = xserver.XServer()
STOPPED_SWAY = wayland.Sway()
SILENT_UNIX = silent.SilentListener("x11")
SILENT_TCP = silent.SilentListener("x11-tcp")
SILENT_WAYLAND = silent.SilentListener("wayland")
_started = []
_grab = []

# The line of a display passed over for the next clipboard.
PASSED_OVER_X = messages.line(kPassedOver, kX11NoAnswer)
PASSED_OVER_WAYLAND = messages.line(kPassedOver, kWaylandNoAnswer)


def setUpModule():
    if not os.access(harness.CLIPTEE, os.X_OK):
        raise RuntimeError("no cliptee binary at %s (set CLIPTEE)" % harness.CLIPTEE)
    try:
        for display in (LIVE, STOPPED, GRABBED, STOPPED_SWAY, SILENT_UNIX, SILENT_TCP,
                        SILENT_WAYLAND):
            display.start()
            _started.append(display)
        for process in (STOPPED.process, STOPPED_SWAY.process):
            stop = silent.stopped(process.pid)
            stop.__enter__()
            _started.append(stop)
        grab = silent.grabbed(GRABBED.display)
        grab.__enter__()
        _started.append(grab)
    except BaseException:
        tearDownModule()
        raise


def tearDownModule():
    while _started:
        item = _started.pop()
        if hasattr(item, "__exit__"):
            item.__exit__(None, None, None)
        else:
            item.stop()


# Where each display variable leads, by name.
def silent_x():
    return {"a unix socket that never answers": SILENT_UNIX.display,
            "a TCP port that never answers": SILENT_TCP.display,
            "a stopped X server": STOPPED.display,
            "a grabbed X server": GRABBED.display}


def silent_wayland():
    return {"a socket that never answers": SILENT_WAYLAND.display,
            "a stopped sway": STOPPED_SWAY.display}


def osc52(data):
    return b"\033]52;c;" + base64.b64encode(data) + b"\033\\"


# variables: what the run's environment sets besides no display at all;
# terminal: the run has a pty of its own for a terminal (else none, and it
# runs as x=$(echo hi | cliptee)); displays: how many silent ones it meets.
Row = collections.namedtuple("Row", "name variables terminal status err displays",
                             defaults=(1,))

TEXT = b"hi\n"
COPIED = expected([TEXT], []).text


def rows():
    table = []
    for name, display in silent_x().items():
        table.append(Row("x11 forced, " + name, {"DISPLAY": display, "CLIPTEE_CLIPBOARD": "x11"},
                         False, 2, no_clipboard(kX11NoAnswer)))
        table.append(Row("auto, %s, then the terminal" % name, {"DISPLAY": display}, True, 0,
                         PASSED_OVER_X))
    for name, display in silent_wayland().items():
        table.append(Row("wayland forced, " + name,
                         {"WAYLAND_DISPLAY": display, "CLIPTEE_CLIPBOARD": "wayland"},
                         False, 2, no_clipboard(kWaylandNoAnswer)))
        table.append(Row("auto, %s, then the terminal" % name, {"WAYLAND_DISPLAY": display},
                         True, 0, PASSED_OVER_WAYLAND))
    table.append(Row("auto, a compositor that never answers, then X11",
                     {"WAYLAND_DISPLAY": SILENT_WAYLAND.display, "DISPLAY": LIVE.display},
                     False, 0, PASSED_OVER_WAYLAND))
    table.append(Row("auto, neither display answers, no terminal",
                     {"WAYLAND_DISPLAY": STOPPED_SWAY.display, "DISPLAY": STOPPED.display},
                     False, 2, no_clipboard(kWaylandNoAnswer, kX11NoAnswer, NO_TERMINAL), 2))
    return table


def in_parallel(function, items):
    """function(item) for every item at once, as a list: each run waits out its deadline beside the others."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(items)) as pool:
        return list(pool.map(function, items))


class SilentDisplayTest(harness.ClipboardAssertions, unittest.TestCase):
    def run_row(self, row):
        """(status, stdout, stderr, written to the terminal or None, marker) of the row's run.

        A run that outlives the deadline and the margin, once for each
        silent display, fails by its timeout.
        """
        marker = harness.new_marker()
        env = terminal.bare_env(CLIPTEE_E2E_RUN=marker, **row.variables)
        env.pop("XDG_RUNTIME_DIR", None)
        timeout = row.displays * silent.DEADLINE + silent.MARGIN
        try:
            if row.terminal:
                status, out, err, written = terminal.in_pty([harness.CLIPTEE, "/n"], TEXT, env,
                                                            timeout=timeout)
                return status, out, err, written, marker
            _, printed, err = harness.run_shell(
                'x=$(echo hi | "$CLIPTEE"); status=$?; printf "%s[%s]" $status "$x"',
                env=env, marker=marker, timeout=timeout, start_new_session=True)
        except subprocess.TimeoutExpired:
            return "no end within %.0f s" % timeout, b"", b"", None, marker
        status, _, out = printed.partition(b"[")
        return int(status), out[:-1], err, None, marker

    def test_a_display_that_never_answers_is_given_up(self):
        table = rows()
        for row, (status, out, err, written, marker) in zip(table, in_parallel(self.run_row,
                                                                               table)):
            with self.subTest(row.name):
                # Whatever the run left, the shell's cliptee after a timeout too, goes.
                stays = harness.servers(marker)
                self.addCleanup(lambda pids=stays: [xserver.kill(pid) for pid in pids])
                self.assertEqual((status, err), (row.status, row.err))
                if row.terminal:
                    self.assertEqual(out, b"")
                    self.assertEqual(written, osc52(COPIED), "the terminal")
                elif row.status == 0:
                    self.assertEqual(out, b"hi\r\n\r", "the echo, less its last line ends")
                    self.assertEqual(harness.xclip_paste(env=LIVE.env()), (0, COPIED))
                else:
                    self.assertEqual(out, b"")
                self.assertEqual(len(stays), 1 if row.status == 0 and not row.terminal else 0,
                                 "the processes of the run that stay")

    def test_descriptors_open_before_are_left_alone(self):
        # Its standard streams are sockets shared with its caller: at the
        # deadline only what the connection made is shut down, and the run
        # reads and echoes through them after it.
        marker = harness.new_marker()
        env = terminal.bare_env(WAYLAND_DISPLAY=SILENT_WAYLAND.display, DISPLAY=LIVE.display,
                                CLIPTEE_E2E_RUN=marker)
        ours_in, theirs_in = socket.socketpair()
        ours_out, theirs_out = socket.socketpair()
        with ours_in, ours_out:
            with theirs_in, theirs_out:
                process = harness.start([], stdin=theirs_in, stdout=theirs_out, env=env,
                                        marker=marker, start_new_session=True)
            self.addCleanup(lambda: [xserver.kill(pid) for pid in harness.servers(marker)])
            skipped = PASSED_OVER_WAYLAND
            err = harness.read_exactly(process.stderr.fileno(), len(skipped),
                                       silent.DEADLINE + silent.MARGIN)
            # Only now, past the deadline, does the input come.
            ours_in.sendall(TEXT)
            ours_in.shutdown(socket.SHUT_WR)
            echo = harness.read_exactly(ours_out.fileno(), 1 << 10)
        err += process.stderr.read()
        process.stderr.close()
        status = process.wait(timeout=xserver.PATIENCE)
        self.assertEqual((status, echo, err), (0, b"hi\r\n\r\n", skipped))
        self.assertEqual(harness.xclip_paste(env=LIVE.env()), (0, COPIED))


# cliptee's own descriptors, the clipboard's two pipes and no connection
# beside them: the holder, and then the server, connect by themselves.
ROOM_FOR_THE_PIPES = 7

# forwarded: how many connections reach the display before silence falls;
# limit: RLIMIT_NOFILE, or None; waits: the input comes from a pipe, and
# cliptee waits for it after the first line; connections: how many it
# makes in all; echo: what it writes.
Connect = collections.namedtuple("Connect", "name forwarded limit waits connections echo err")


class OwnConnectionTest(unittest.TestCase):
    """The connections made after the choice, by the holder, the server and cliptee itself for the server."""

    def run_case(self, case, listener):
        marker = harness.new_marker()
        env = terminal.bare_env(DISPLAY=listener.display, CLIPTEE_E2E_RUN=marker)

        def limit():
            if case.limit is not None:
                resource.setrlimit(resource.RLIMIT_NOFILE, (case.limit, case.limit))
        timeout = (case.connections - case.forwarded) * silent.DEADLINE + silent.MARGIN
        with tempfile.TemporaryFile() as file:
            file.write(TEXT)
            file.seek(0)
            process = harness.start([] if case.waits else ["/n"],
                                    stdin=subprocess.PIPE if case.waits else file, env=env,
                                    marker=marker, preexec_fn=limit, start_new_session=True)
        echo = b""
        try:
            if case.waits:
                process.stdin.write(TEXT)
                process.stdin.flush()
                echo = harness.read_exactly(process.stdout.fileno(), len(TEXT) + 1)
            out, err = process.communicate(timeout=timeout)
            status = process.returncode
        except subprocess.TimeoutExpired:
            out, err, status = b"", b"", "no end within %.0f s" % timeout
        finally:
            for pid in harness.servers(marker):
                xserver.kill(pid)
            process.wait()
            for pipe in (process.stdin, process.stdout, process.stderr):
                if pipe is not None:
                    pipe.close()
        return status, echo + out, err, listener.accepted, marker

    def test_later_connections_to_a_display_gone_silent(self):
        # The display answered the run, then fell silent for its background processes.
        reason = messages.line(messages.kNoClipboard, kX11NoAnswer)
        cases = [
            Connect("the holder connects by itself", 1, ROOM_FOR_THE_PIPES, False, 2, b"",
                    reason + harness.REFUSED),
            Connect("the server connects by itself", 2, ROOM_FOR_THE_PIPES, False, 3, b"", reason),
            Connect("cliptee connects for the server while it waits, then the server", 1, None,
                    True, 3, b"hi\r\n\r\n", reason),
        ]
        listeners = []
        for case in cases:
            listeners.append(silent.SilentListener("x11", forward=(
                "/tmp/.X11-unix/X%s" % LIVE.display.lstrip(":"), case.forwarded)).start())
            self.addCleanup(listeners[-1].stop)
        results = in_parallel(lambda pair: self.run_case(*pair), list(zip(cases, listeners)))
        for case, (status, out, err, accepted, marker) in zip(cases, results):
            with self.subTest(case.name):
                self.assertEqual((status, out, err), (2, case.echo, case.err))
                self.assertEqual(accepted, case.connections, "the connections made")
                self.assertEqual(harness.servers(marker), [], "a process of the run stays")


if __name__ == "__main__":
    unittest.main()
