"""cliptee end to end under faults: hostile input, broken outputs, odd sources, a misbehaving X11 world."""

import dataclasses
import fcntl
import os
import resource
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest
from collections import Counter

import harness
import messages
import texts
import xproto
import xserver
from harness import pending, start
from messages import kCannotRead, kCannotStart, kStandardInput
from texts import MODES, cannot_open, expected, numbered_lines, stderr_of


def run(args, data=None, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, env=None,
        marker=None):
    """Runs cliptee to its end: (status, stdout or b"", stderr)."""
    if data is not None:
        stdin = subprocess.PIPE
    process = start(args, stdin=stdin, stdout=stdout, env=env, marker=marker)
    out, err = process.communicate(data, timeout=xserver.PATIENCE)
    return process.returncode, out or b"", err


def sockets_of(pid):
    """The sockets a process holds, by inode."""
    return {t for t in xserver.descriptors(pid).values() if t.startswith("socket:")}


# cliptee's status when a read failed: the clipboard holds what came before.
READ_FAILED = 4


def write_slowly(fd, data, piece=16384):
    """Writes data to fd in pieces with pauses between, then closes it."""
    try:
        for at in range(0, len(data), piece):
            os.write(fd, data[at:at + piece])
            time.sleep(0.0005)
    finally:
        os.close(fd)


_copies = iter(range(1, 1 << 30))


def copy_elsewhere(what):
    """Another client owns the selection, with a text of its own, once this returns."""
    data = b"%s %d\n" % (what, next(_copies))
    harness.xclip_copy(data)
    return data


class FaultCase(harness.ClipboardAssertions, harness.ServerAssertions, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="cliptee-faults-", dir="/tmp")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def path(self, name, data=None):
        path = os.path.join(self.dir, name)
        if data is not None:
            with open(path, "wb") as f:
                f.write(data)
        return path

    def assertRun(self, got, exp, err=b"", echo=True):
        status, out, stderr = got
        self.assertEqual(status, 0, "exit status; stderr %r" % stderr[:300])
        self.assertEqual(stderr, stderr_of(exp, err), "stderr")
        if echo:
            self.assertBytes(out, exp.echo, "stdout")
        self.assertClipboard(exp.text)


def setUpModule():
    harness.start_x()


def tearDownModule():
    harness.stop_x()


class HostileInputTest(FaultCase):
    def random_input(self, name, size=20 << 20):
        """Random bytes in a file: stdin from a file, so no writer can meet EPIPE."""
        data = os.urandom(size)
        return data, self.path(name, data)

    def test_random_bytes_end_at_the_first_ctrl_z(self):
        # A fresh sample for each mode: the first Ctrl-Z falls somewhere else each time.
        for mode in MODES:
            data, path = self.random_input("random.bin")
            exp = expected([data], mode.args)
            self.assertLess(len(exp.echo), len(data) // 2, "the sample has a Ctrl-Z early on")
            with self.subTest(mode.name), open(path, "rb") as stdin:
                self.assertRun(run(mode.args, stdin=stdin), exp)

    def test_random_bytes_without_ctrl_z_reach_the_capacity(self):
        data = os.urandom(20 << 20).replace(b"\x1a", b"")
        path = self.path("random-no-ctrl-z.bin", data)
        for mode in MODES:
            # Without the echo once: the text alone reaches the capacity too.
            args = mode.args + (["/n"] if mode is texts.DROP else [])
            exp = expected([data], args, echo="/n" not in args)
            self.assertIsNotNone(exp.held, "the sample does not reach the capacity")
            self.assertIn(b"\r", data)
            self.assertIn(b"\0", data)
            with self.subTest(args=args), open(path, "rb") as stdin:
                self.assertRun(run(args, stdin=stdin), exp)

    def test_random_bytes_as_named_files(self):
        # Each file ends at its own Ctrl-Z; the text goes on with the next.
        first, path1 = self.random_input("random1.bin", 1 << 20)
        second, path2 = self.random_input("random2.bin", 1 << 20)
        self.assertRun(run([path1, "/i", path2, path1]), expected([first, second, first], ["/i"]))

    def test_one_line_over_the_capacity(self):
        line = b"w" * (9 << 20)
        cases = [
            ("no LF", [], line),
            ("then LF", [], line + b"\n"),
            ("then LF, /i", ["/i"], line + b"\n"),
            ("then LF and more lines", ["/c"], line + b"\nmore\n\nlines\n"),
        ]
        for name, args, data in cases:
            with self.subTest(name):
                exp = expected([data], args)
                self.assertEqual((exp.text, exp.held), (b"", 0))
                self.assertRun(run(args, data), exp)


class SourceTest(FaultCase):
    def test_stdin_closed(self):
        for mode in MODES:
            for args, echo in ((mode.args, b"\r\n"), (["/n"] + mode.args, b"")):
                with self.subTest(args=args):
                    got = harness.run_cliptee(args, closed=(0,))
                    self.assertEqual(got, (0, echo, b""))
                    self.assertClipboard(mode.blank)

    def test_stdin_a_directory(self):
        # Reading it fails at once: the input ends there, with its empty
        # line, and the failure is reported.
        for mode in MODES:
            with self.subTest(mode.name):
                fd = os.open("/", os.O_RDONLY | os.O_DIRECTORY)
                try:
                    got = run(mode.args, stdin=fd)
                finally:
                    os.close(fd)
                self.assertEqual(got, (READ_FAILED, b"\r\n", messages.line(
                    kCannotRead, kStandardInput, "Is a directory")))
                self.assertClipboard(mode.blank)

    def test_read_error_of_a_named_file(self):
        # What was read before stays, the files after are read, and the
        # status says the text is not all there.
        after = self.path("after.txt", b"after\n")
        got = run(["/n", "/proc/self/mem", after])
        self.assertEqual(got, (READ_FAILED, b"", messages.line(kCannotRead, "/proc/self/mem",
                                                               "Input/output error")))
        self.assertClipboard(b"\nafter\n\n")

    def test_socket_reset_by_its_peer(self):
        # The peer sends a part and resets the connection: what came before
        # the reset is the text, and the reset is reported.
        data = numbered_lines((4 << 20) // 64)
        listener = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(listener.close)
        client = socket.create_connection(listener.getsockname())
        peer, _ = listener.accept()
        process = start(["/n"], stdin=client.fileno())
        client.close()
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        try:
            peer.sendall(data[:len(data) // 2])
        except OSError:
            pass
        # A close with unread data and a zero linger sends RST.
        peer.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        peer.close()
        out, err = process.communicate(timeout=xserver.PATIENCE)
        self.assertEqual((process.returncode, out, err),
                         (READ_FAILED, b"", messages.line(kCannotRead, kStandardInput,
                                                          "Connection reset by peer")))
        status, got = harness.paste()
        self.assertEqual(status, 0)
        self.assertTrue(got.endswith(b"\n") and data.startswith(got[:-1]),
                        "the clipboard holds no start of the input: %r" % got[-40:])

    def test_two_readers_of_one_pipe(self):
        # cliptee and cat read the same pipe: each byte goes to one of them,
        # however the pipe's bytes are shared out.
        data = numbered_lines((2 << 20) // 64)
        rounds = 10
        faults = []
        for round in range(rounds):
            read_end, write_end = os.pipe()
            try:
                process = start(["/n", "/c"], stdin=read_end)
                cat = subprocess.Popen(["cat"], stdin=read_end, stdout=subprocess.PIPE)
            finally:
                os.close(read_end)
            self.addCleanup(process.kill)
            self.addCleanup(cat.kill)
            writer = threading.Thread(target=write_slowly, args=(write_end, data))
            writer.start()
            theirs = cat.communicate(timeout=xserver.PATIENCE)[0]
            _, err = process.communicate(timeout=xserver.PATIENCE)
            writer.join()
            self.assertEqual((process.returncode, err), (0, b""))
            status, ours = harness.paste()
            self.assertEqual(status, 0)
            # /c leaves out the empty lines: each piece of cliptee's ends in
            # one LF, so that the bytes but the LFs add up to the input's.
            if Counter(ours.replace(b"\n", b"")) + Counter(theirs.replace(b"\n", b"")) != \
                    Counter(data.replace(b"\n", b"")):
                faults.append(round)
        self.assertEqual(faults, [], "rounds of %d with bytes lost or twice" % rounds)

    def test_named_device(self):
        for mode in MODES:
            with self.subTest(mode.name):
                got = run(mode.args + ["/dev/null"], b"stdin is not read\n")
                self.assertEqual(got, (0, b"\r\n", b""))
                self.assertClipboard(mode.blank)

    def feed_by_echo(self, process, writer, pieces):
        """Writes the pieces, each only once every line before it has been echoed.

        So the echo of a line must come out before cliptee waits for more.
        Closes the writer; returns the bytes sent and the echo so far.
        """
        sent = b""
        echoed = b""
        try:
            for piece in pieces:
                os.write(writer, piece)
                sent += piece
                if not sent.endswith(b"\n"):
                    continue
                # The empty line after the last LF is not done until the input ends.
                done = expected([sent]).echo[:-2]
                echoed += harness.read_exactly(process.stdout.fileno(), len(done) - len(echoed))
                self.assertEqual(echoed, done, "echo after %r" % piece)
        finally:
            os.close(writer)
        return sent, echoed

    SLOW_PIECES = [b"first line\n", b"split ", b"across writes\r", b"\n", b"\n",
                   b"\x00after a NUL\n", b"cr\r\r", b"\r\nlf\n", b"no LF at the end"]

    def test_named_fifo_written_slowly(self):
        fifo = self.path("slow.fifo")
        os.mkfifo(fifo)
        self.addCleanup(os.unlink, fifo)
        process = start([fifo])
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        sent, echoed = self.feed_by_echo(process, self.open_fifo_writer(fifo, process),
                                         self.SLOW_PIECES)
        out, err = process.communicate(timeout=xserver.PATIENCE)
        self.assertRun((process.returncode, echoed + out, err), expected([sent]))

    def test_stdin_a_non_blocking_pipe(self):
        # Inherited in non-blocking mode: a read that finds nothing yet is not the end.
        read_end, write_end = os.pipe()
        os.set_blocking(read_end, False)
        try:
            process = start([], stdin=read_end)
        finally:
            os.close(read_end)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        sent, echoed = self.feed_by_echo(process, write_end, self.SLOW_PIECES)
        out, err = process.communicate(timeout=xserver.PATIENCE)
        self.assertRun((process.returncode, echoed + out, err), expected([sent]))

    def test_many_named_files_with_few_descriptors(self):
        # Each file is closed once read: with a few descriptors free, all are read.
        path = self.path("few.txt", b"f\r\n")
        names = [path, "/dev/null"] * 100
        process = start(names, preexec_fn=lambda: resource.setrlimit(
            resource.RLIMIT_NOFILE, (32, 32)))
        out, err = process.communicate(timeout=xserver.PATIENCE)
        self.assertRun((process.returncode, out, err), expected([b"f\r\n", b""] * 100))

    def open_fifo_writer(self, fifo, process):
        # Non-blocking until cliptee opens its end, so a run that never does fails the test.
        opened = []

        def try_open():
            try:
                opened.append(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                pass
            return opened or process.poll() is not None
        xserver.eventually(try_open, pause=0.01)
        if not opened:
            raise AssertionError("cliptee did not open the FIFO")
        os.set_blocking(opened[0], True)
        return opened[0]

    def start_on_big_file(self, name, data):
        """cliptee reading a named file, held back after its first line by a full stdout pipe."""
        path = self.path(name, data)
        process = start([path])
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        first = harness.read_exactly(process.stdout.fileno(), 65)
        self.assertEqual(first, data[:63] + b"\r\n")
        return path, process

    def test_file_removed_while_read(self):
        data = numbered_lines(1 << 16)
        path, process = self.start_on_big_file("removed.txt", data)
        os.unlink(path)
        out, err = process.communicate(timeout=xserver.PATIENCE)
        self.assertRun((process.returncode, data[:63] + b"\r\n" + out, err), expected([data]))

    def test_file_that_grows_while_read(self):
        # 64-byte lines on a page-aligned file: every append lands whole in one page,
        # so a read sees each appended line whole or not at all.
        data = numbered_lines(1 << 16)
        appended = numbered_lines(4000, tag=b"appended")
        path, process = self.start_on_big_file("growing.txt", data)

        def append():
            with open(path, "ab", buffering=0) as f:
                for i in range(0, len(appended), 64):
                    f.write(appended[i:i + 64])
                    time.sleep(0.0002)

        appender = threading.Thread(target=append)
        appender.start()
        out, err = process.communicate(timeout=xserver.PATIENCE)
        appender.join()
        out = data[:63] + b"\r\n" + out
        status, text = harness.xclip_paste()
        self.assertEqual((process.returncode, err, status), (0, b"", 0))
        extra = len(text) - len(data) - 1
        self.assertTrue(0 <= extra <= len(appended) and extra % 64 == 0,
                        "%d bytes after the original content" % extra)
        read = data + appended[:extra]
        self.assertRun((process.returncode, out, err), expected([read]))


class BrokenOutputTest(FaultCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.inputs = {
            "small": b"small\r\ntext\n",
            "large": numbered_lines(1 << 16),
            "over the capacity": numbered_lines(150000),
        }

    def each_input(self):
        """(name, bytes, path) of every input, each in a file."""
        return [(name, data, self.path(name.replace(" ", "-"), data))
                for name, data in self.inputs.items()]

    def test_stdout_to_dev_full(self):
        missing = self.path("missing")
        for name, data, path in self.each_input():
            with self.subTest(name), open("/dev/full", "wb") as full:
                got = run([path, missing], stdout=full)
                self.assertRun(got, expected([data]), cannot_open(missing), echo=False)

    def test_stdout_closed(self):
        missing = self.path("missing")
        for name, data, path in self.each_input():
            with self.subTest(name):
                got = harness.run_cliptee([missing, path], closed=(1,))
                self.assertRun(got, expected([data]), cannot_open(missing), echo=False)
                self.assertEqual(got[1], b"", "the echo reached the pipe of a closed stdout")

    def test_stdout_pipe_closed_before_the_start(self):
        for name, data, path in self.each_input():
            with self.subTest(name):
                read_end, write_end = os.pipe()
                os.close(read_end)
                try:
                    got = run([path], stdout=write_end)
                finally:
                    os.close(write_end)
                self.assertRun(got, expected([data]), echo=False)

    def test_stdout_a_non_blocking_pipe_read_late(self):
        # Inherited in non-blocking mode: a full pipe means wait, not drop the echo.
        data = self.inputs["large"]
        path = self.path("late-reader.txt", data)
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        try:
            process = start([path], stdout=write_end)
        finally:
            os.close(write_end)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        with os.fdopen(read_end, "rb") as reader:
            # Read nothing until the pipe is full (to its last page): cliptee finds it so.
            full = fcntl.fcntl(read_end, fcntl.F_GETPIPE_SZ) - 4096
            self.assertTrue(xserver.eventually(lambda: pending(read_end) >= full, pause=0.01),
                            "the pipe did not fill up")
            out = reader.read()
        err = process.stderr.read()
        process.stderr.close()
        status = process.wait(timeout=xserver.PATIENCE)
        self.assertRun((status, out, err), expected([data]))

    def test_stdout_pipe_reader_takes_one_byte(self):
        for name, data, path in self.each_input():
            with self.subTest(name):
                process = start([path])
                head = subprocess.Popen(["head", "-c1"], stdin=process.stdout,
                                        stdout=subprocess.PIPE)
                process.stdout.close()
                first, _ = head.communicate(timeout=xserver.PATIENCE)
                err = process.stderr.read()
                process.stderr.close()
                status = process.wait(timeout=xserver.PATIENCE)
                self.assertEqual(first, data[:1])
                self.assertRun((status, b"", err), expected([data]), echo=False)


class SelectionServerTest(FaultCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.largest = texts.largest_numbered()
        # Several chunks, but small enough for fifty pastes at once.
        cls.medium = numbered_lines(40000)

    def test_reader_disconnects_in_the_middle_of_incr(self):
        pid = self.serve(self.largest)
        for taken in (0, 1, 3):
            with self.subTest(chunks=taken):
                r = xproto.IncrRequestor(harness.X.display)
                r.chunks(taken)
                self.assertTrue(self.largest.startswith(r.received))
                r.close()
                self.assertIdle(pid, "after a reader left in the middle")
                self.assertBytes(harness.xclip_paste()[1], self.largest, "xclip after it")
        self.assertTrue(xserver.running(pid))

    def test_stalled_reader_blocks_no_other(self):
        # The stalled reader takes one chunk between stretches, each of which
        # holds one paste beside it or one idle check (a second): every paste
        # is served while another waits, and the stalled one goes on where it
        # stopped.
        text = self.largest
        pid = self.serve(text)

        def idle():
            self.assertIdle(pid, "a reader that does not take its chunk")

        def paste_beside(command):
            paste = harness.paste_popen(command)
            out, _ = paste.communicate(timeout=xserver.PATIENCE)
            self.assertEqual(paste.returncode, 0)
            self.assertBytes(out, text, "%s beside a stalled paste" % command[0])

        stretches = ([("idle", idle),
                      ("xclip", lambda: paste_beside(harness.XCLIP_PASTE)),
                      ("idle", idle),
                      ("xsel", lambda: paste_beside(harness.XSEL_PASTE))]
                     + [("idle", idle)] * 3)
        r = xproto.IncrRequestor(harness.X.display)
        self.addCleanup(r.close)
        r.chunks(1)
        # A chunk still waiting in each stretch, and the end after the last.
        self.assertGreater(len(text), len(stretches) * len(r.received),
                           "too few chunks for the stretches")
        for i, (name, stretch) in enumerate(stretches):
            if i > 0:
                self.resumeStalled(r, r.advance, "before stretch %d (%s)" % (i + 1, name))
            stretch()
        # It goes on where it stopped, whatever was served meanwhile.
        self.assertBytes(self.resumeStalled(r, r.rest, "at the end"), text,
                         "the stalled paste, resumed")
        self.assertIdle(pid, "after the pastes")
        self.assertTrue(xserver.running(pid))

    def resumeStalled(self, requestor, step, where):
        """step() of a requestor that took nothing for a while; a stop, explained."""
        stalled = time.monotonic() - requestor.taken_at
        try:
            return step()
        except AssertionError as stopped:
            self.fail("the stalled paste could not be resumed %s: %s, %.1f s after its last "
                      "take" % (where, stopped, stalled))

    def test_fifty_readers_at_once(self):
        pid = self.serve(self.medium)
        pastes = [harness.paste_popen(harness.XCLIP_PASTE) for _ in range(50)]
        results = [p.communicate(timeout=4 * xserver.PATIENCE) + (p.returncode,) for p in pastes]
        for i, (out, _, status) in enumerate(results):
            self.assertEqual(status, 0, "paste %d" % i)
            self.assertBytes(out, self.medium, "paste %d" % i)
        self.assertIdle(pid, "after fifty pastes")
        self.assertClipboard(self.medium)

    def test_selection_taken_in_the_middle_of_a_transfer(self):
        # The paste under way still gets the whole text, to its end, though
        # its reader pauses (within the end grace), and only then does the
        # server end.
        for state in ("chunk waiting", "next chunk asked for"):
            with self.subTest(state):
                pid = self.serve(self.largest)
                r = xproto.IncrRequestor(harness.X.display)
                self.addCleanup(r.close)
                r.chunks(2)
                if state == "next chunk asked for":
                    r.take()
                taken = copy_elsewhere(b"taken")
                if state == "next chunk asked for":
                    r.received += r.wait_chunk()
                self.assertStays(pid, "a paste under way pauses after the selection was taken",
                                 harness.READER_PAUSE)
                self.assertBytes(r.rest(), self.largest, "the paste under way")
                self.assertGone(pid, "the selection was taken and the paste done")
                self.assertClipboard(taken)

    def test_x_server_killed_in_the_middle_of_a_transfer(self):
        own = xserver.XServer().start()
        self.addCleanup(own.stop)
        pid = self.serve(self.largest, env=own.env())
        r = xproto.IncrRequestor(own.display)
        self.addCleanup(r.close)
        r.chunks(1)
        self.assertIdle(pid, "a transfer waits")
        own.process.kill()
        own.process.wait()
        own.process = None
        self.assertGone(pid, "its X server was killed")

    def test_connection_made_for_the_server(self):
        # cliptee connects for its server while it starts, so that the server
        # only takes the selection; if the display closes that connection
        # during the read, the server makes its own.
        # On a display of its own, where no other client goes away meanwhile:
        # the display hands a departed client's id, and so its window ids, to
        # the next connection, which would hide cliptee's window among those
        # seen before.
        own = xserver.XServer().start()
        self.addCleanup(own.stop)
        conn = xproto.Connection(own.display)
        self.addCleanup(conn.close)
        for dropped in (False, True):
            with self.subTest(dropped=dropped):
                before = set(conn.children())
                run, holder = self.reading(env=own.env())
                made = sockets_of(run.process.pid)
                self.assertEqual(len(made), 1, "cliptee's own connection while it reads")
                windows = set(conn.children()) - before - {conn.selection_owner("CLIPBOARD")}
                self.assertEqual(len(windows), 1, "one window besides the holder's")
                if dropped:
                    conn.kill_client(windows.pop())
                self.assertTrue(xserver.running(holder))
                self.assertEqual(run.finish(b"more\n"), (0, b"more\r\n\r\n", b""))
                for target in (None, "UTF8_STRING"):
                    self.assertEqual(harness.xclip_paste(target, env=own.env()),
                                     (0, b"typed\nmore\n\n"), target)
                (server,) = harness.servers(run.marker)
                if dropped:
                    self.assertNotEqual(sockets_of(server), made)
                else:
                    self.assertEqual(sockets_of(server), made,
                                     "the server connected anew instead of taking cliptee's")
                # Gone, window and all, before the next round looks.
                window = conn.selection_owner("CLIPBOARD")
                os.kill(server, signal.SIGKILL)
                self.assertTrue(xserver.wait_until_gone([server]))
                self.assertTrue(xserver.eventually(lambda: window not in conn.children()),
                                "the killed server's window stays")

    def test_x_server_killed_while_cliptee_reads(self):
        own = xserver.XServer().start()
        self.addCleanup(own.stop)
        run, pid = self.reading(env=own.env())
        own.process.kill()
        own.process.wait()
        own.process = None
        self.assertGone(pid, "its X server was killed")
        # Reaped while cliptee still reads, not left a zombie to the end.
        self.assertTrue(xserver.eventually(lambda: xserver.state(pid) is None),
                        "the ended holder stays a zombie")
        # The text has nowhere to go: a failure, not a success.
        self.assertEqual(run.finish(b"more\n"), (2, b"more\r\n\r\n", harness.SERVER_ENDED))


# The reasons are the system's texts for EMFILE and EAGAIN.
NO_PIPE = messages.line(kCannotStart, messages.kMakePipe, "Too many open files")
NO_FORK = messages.line(kCannotStart, messages.kFork, "Resource temporarily unavailable")
NOBODY = 65534


@dataclasses.dataclass
class Limit:
    """A row of the limits table: the limits, the input, and what the run gives."""
    name: str
    descriptors: int = None
    processes: int = None
    waits: bool = False      # the input waits, so that a holder takes the hold
    named: bool = False      # the line comes from a named file, not standard input
    inherited: int = 0       # descriptors open besides the standard ones
    status: int = 0
    err: bytes = b""         # standard output and error
    clipboard: str = "text"  # "text", "before" (left as it was) or "empty"


def processes_of(uid):
    """The pids of uid's processes, zombies included: a limit on processes counts them."""
    return xserver.processes(uid=uid, zombies=True)


class BackgroundStartTest(FaultCase):
    """The background processes under tight limits: they start, or one line says what failed."""

    def run_limited(self, descriptors=None, processes=None, waits=False, named=False,
                    inherited=0):
        """(status, stdout and stderr, marker) of a run of one line under the limits.

        The line comes on standard input, or from the file named (named), with
        inherited descriptors open besides the standard ones. Where the input waits, the line's echo comes before cliptee waits for
        the rest, and so after it has moved the clipboard's hold elsewhere.
        """
        def limit():
            if descriptors is not None:
                resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, descriptors))
            if processes is not None:
                # Counted per user, and not enforced for root: nobody runs it.
                os.setgroups([])
                os.setgid(NOBODY)
                os.setuid(NOBODY)
                resource.setrlimit(resource.RLIMIT_NPROC, (processes, processes))
        binary = harness.CLIPTEE
        if processes is not None:
            # Where nobody may run it from, whatever the build directory's modes.
            binary = os.path.join(self.dir, "cliptee-for-nobody")
            shutil.copy(harness.CLIPTEE, binary)
            os.chmod(self.dir, 0o755)
            os.chmod(binary, 0o755)
            # The limit counts every process of nobody's, zombies too: what
            # other runs as nobody left must be gone, or the wrong fork fails.
            xserver.eventually(lambda: not processes_of(NOBODY))
            self.assertEqual(processes_of(NOBODY), [], "processes of nobody's before the run")
        marker = harness.new_marker()
        if not waits:
            # A file: all of it there before cliptee reads, so that nothing waits.
            line = os.path.join(self.dir, "line")
            with open(line, "wb") as f:
                f.write(b"hi\n")
            extra = [os.open("/dev/null", os.O_RDONLY) for _ in range(inherited)]
            try:
                with open(line, "rb") as f:
                    args, stdin = (["/n", line], subprocess.DEVNULL) if named else (["/n"], f)
                    status, out, err = harness.run_cliptee(
                        args, stdin=stdin, binary=binary, marker=marker, preexec_fn=limit,
                        pass_fds=extra)
            finally:
                for fd in extra:
                    os.close(fd)
            return status, out + err, marker
        process = harness.start([], stdin=subprocess.PIPE, binary=binary, marker=marker,
                                preexec_fn=limit)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        process.stdin.write(b"hi\n")
        process.stdin.flush()
        echo = harness.read_exactly(process.stdout.fileno(), 4)
        out, err = process.communicate(timeout=xserver.PATIENCE)
        return process.returncode, echo + out + err, marker

    def test_limits(self):
        # What the clipboard holds after: the text, what was there before (the
        # run failed before it touched it), or nothing (it was emptied first).
        # cliptee holds the clipboard itself while nothing waits; a holder
        # takes the hold over at the first wait.
        echo = b"hi\r\n\r\n"
        Row = Limit
        cases = [
            # 0-2, the connection the clipboard was chosen on and two pipes to
            # the holder: eight at once. With descriptors for the pipes alone the
            # connection is let go, and the holder and the server connect by
            # themselves.
            Row("descriptors for everything", descriptors=8),
            Row("descriptors for everything, waiting", descriptors=8, waits=True, err=echo),
            Row("descriptors for the pipes and no more", descriptors=7),
            Row("descriptors for the pipes and no more, waiting", descriptors=7, waits=True, err=echo),
            Row("no descriptor for the second pipe", descriptors=6, status=2,
                err=NO_PIPE + harness.REFUSED, clipboard="before"),
            Row("no descriptor for the first pipe", descriptors=4, status=2,
                err=NO_PIPE + harness.REFUSED, clipboard="before"),
            # A named file: one descriptor is kept for it from the start, so
            # that the clipboard's pipes cannot take its place.
            Row("a named file, descriptors for the pipes and it", descriptors=8, named=True),
            Row("a named file, 56 inherited", descriptors=64, inherited=56, named=True),
            Row("a named file, no descriptor for it beside the pipes", descriptors=7, named=True,
                status=2, err=NO_PIPE + harness.REFUSED, clipboard="before"),
            # Only the server needs a process of its own where nothing waits.
            Row("no process for the server", processes=1, status=2, err=NO_FORK,
                clipboard="empty"),
            Row("one process, nothing waiting", processes=2),
            # The hold is let go where no holder can be had; the server then
            # cannot be had either.
            Row("no process for the holder", processes=1, waits=True, status=2,
                err=echo + NO_FORK, clipboard="empty"),
            Row("the holder takes the server's process", processes=2, waits=True, status=2,
                err=echo + NO_FORK, clipboard="empty"),
            Row("a process for each, waiting", processes=3, waits=True, err=echo),
        ]
        if os.environ.get("ASAN_OPTIONS") or os.environ.get("UBSAN_OPTIONS"):
            # Their runtime makes pipes of its own (to probe memory) and
            # writes its logs where nobody may not.
            self.skipTest("under the sanitizers the limits hit their runtime, not cliptee")
        for c in cases:
            with self.subTest(c.name):
                if c.processes is not None and os.getuid() != 0:
                    self.skipTest("running cliptee as another user needs root")
                before = copy_elsewhere(b"before")
                got = self.run_limited(c.descriptors, c.processes, c.waits, c.named, c.inherited)
                self.assertEqual(got[:2], (c.status, c.err))
                if c.clipboard == "text":
                    self.assertClipboard(b"hi\n\n")
                    self.assertEqual(len(harness.servers(got[2])), 1)
                    continue
                if c.clipboard == "before":
                    self.assertClipboard(before)
                else:
                    self.assertClipboardEmpty(c.name)
                self.assertEqual(harness.servers(got[2]), [], "a background process stays")


class InterruptTest(FaultCase):
    def test_sigint_while_waiting_on_stdin(self):
        cases = [("one line", b"typed\n"),
                 ("after many lines", numbered_lines(50000))]
        for name, typed in cases:
            with self.subTest(name):
                copy_elsewhere(b"previous")
                marker = harness.new_marker()
                process = start([], stdin=subprocess.PIPE, marker=marker,
                                preexec_fn=harness.default_sigint)
                self.addCleanup(process.wait)
                self.addCleanup(process.kill)
                # Read while writing: the echo must not fill its pipe and stop cliptee.
                echo = expected([typed]).echo[:-2]
                echoed = []
                reader = threading.Thread(target=lambda: echoed.append(
                    harness.read_exactly(process.stdout.fileno(), len(echo))))
                reader.start()
                process.stdin.write(typed)
                process.stdin.flush()
                reader.join()
                self.assertBytes(echoed[0], echo, "the echo before Ctrl-C")
                pid = self.assertOneServer(marker, process.pid)
                process.send_signal(signal.SIGINT)
                out, err = process.communicate(timeout=xserver.PATIENCE)
                self.assertEqual((process.returncode, out, err), (-signal.SIGINT, b"", b""))
                self.assertGone(pid, "cliptee was interrupted")
                self.assertClipboardEmpty("after Ctrl-C")


if __name__ == "__main__":
    unittest.main()
