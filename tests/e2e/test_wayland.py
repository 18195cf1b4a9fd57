"""cliptee end to end on Wayland (headless sway): the data-control manager bound, offered types, other clients, many and stalled readers, the compositor's end, the background process."""

import fcntl
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import tty
import unittest

import harness
import wayland
import xserver
from harness import pending
from texts import CAPACITY, mixed_lines


def setUpModule():
    if not harness.WAYLAND:
        raise RuntimeError("test_wayland runs in the Wayland world: set CLIPTEE_E2E_WORLD=wayland")
    harness.start_x()


def tearDownModule():
    harness.stop_x()


def other_fds(pid):
    """{fd: target} of the descriptors above the standard three."""
    return {fd: target for fd, target in xserver.descriptors(pid).items() if fd > 2}


def pipes_of(pid):
    return {target for target in other_fds(pid).values() if target.startswith("pipe:")}


def pipe_name(fd):
    return "pipe:[%d]" % os.fstat(fd).st_ino


def children(pid):
    """The live processes whose parent is pid."""
    return [child for child in xserver.processes() if (xserver.stat(child) or [b"", b"0"])[1]
            == str(pid).encode()]


def wait_for(condition, what):
    if not xserver.eventually(condition, pause=0.01):
        raise AssertionError("waited in vain: %s" % what)


def read_all_at_once(processes):
    """Every paste's (status, bytes), read side by side: none waits for another's reader."""
    results = [None] * len(processes)

    def read(i):
        try:
            out, _ = processes[i].communicate(timeout=4 * xserver.PATIENCE)
            results[i] = (processes[i].returncode, out)
        except subprocess.TimeoutExpired:
            processes[i].kill()
            processes[i].communicate()
            results[i] = ("no end", b"")

    threads = [threading.Thread(target=read, args=(i,)) for i in range(len(processes))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


class WaylandCase(harness.ClipboardAssertions, harness.ProcessChecks, unittest.TestCase):
    def stall(self, pid, env=None):
        """A wl-paste whose output nobody reads, once the server writes to it and waits.

        Returns the paste and the name of the server's end of its pipe.
        """
        before = pipes_of(pid)
        paste = harness.paste_popen(harness.WL_PASTE, env=env)
        self.addCleanup(lambda: (paste.kill(), paste.wait(), paste.stdout.close()))

        # The pipe the server now shares with this paste (wl-paste or the
        # cat it starts): a pipe that another client's paste brings at the
        # same moment is not this one.
        # Taken from the one look that found it: wl-paste lets its end go
        # once its cat has it, so a second look may find neither.
        found = []

        def shared_pipe():
            ours = set()
            for p in [paste.pid] + children(paste.pid):
                ours |= {t for t in xserver.descriptors(p).values() if t.startswith("pipe:")}
            found[:] = (pipes_of(pid) - before) & ours
            return found

        wait_for(shared_pipe, "the server writes to the paste")
        (pipe,) = found
        # Our end fills first; then the paste stops reading the server's pipe.
        wait_for(lambda: pending(paste.stdout.fileno()) >= 65536, "the paste's output is full")
        return paste, pipe


class TypesTest(WaylandCase):
    def test_every_type_gives_the_same_bytes(self):
        cases = [("bytes of every value but CR, Ctrl-Z and NUL", mixed_lines(100000, 3)),
                 ("an empty text", b"")]
        for name, text in cases:
            with self.subTest(name):
                pid = self.serve(text)
                status, types = harness.wl_types()
                self.assertEqual(status, 0)
                self.assertEqual(sorted(types), sorted(harness.WAYLAND_TYPES))
                for mime in harness.WAYLAND_TYPES:
                    status, pasted = harness.wl_paste(mime)
                    self.assertEqual(status, 0, mime)
                    self.assertBytes(pasted, text, mime)
                for mime in ("image/png", "text/html", "text/plain;charset=UTF-16"):
                    status, pasted = harness.wl_paste(mime)
                    self.assertEqual((status != 0, pasted), (True, b""), mime)
                self.assertTrue(xserver.running(pid), "the server ended after the pastes")


class DataControlTest(WaylandCase):
    def test_the_preferred_data_control_is_bound(self):
        # A proxy of the test's own in front of the world's compositor records
        # each bind. Every connection of the run (the hold's while it reads,
        # the text's) takes the preferred manager of those offered, and no other.
        proxy = wayland.RegistryProxy(harness.X, owned=False).start()
        self.addCleanup(proxy.stop)
        wanted = wayland.preferred_data_control(proxy.globals)
        self.assertIsNotNone(wanted, "the compositor offers no data-control")
        run, _ = self.reading(env=proxy.env())
        self.assertEqual(run.finish(), (0, b"\r\n", b""))
        self.assertClipboard(b"typed\n\n")
        connections = proxy.bound_by(harness.CLIPTEE)
        self.assertGreaterEqual(len(connections), 2, "the hold's and the text's: %r" % connections)
        self.assertEqual({c: [i for i in bound if i in wayland.DATA_CONTROLS]
                          for c, bound in connections.items()},
                         {c: [wanted] for c in connections})


class OtherClientsTest(WaylandCase):
    def test_an_empty_text_while_cliptee_reads_then_the_text(self):
        copier = harness.new_marker()
        harness.wl_copy(b"previous\n", env=harness.X.env(CLIPTEE_E2E_RUN=copier))
        # wl-copy serves each paste from a child of its own, which may still be
        # ending after the paste that wl_copy waited for.
        xserver.eventually(lambda: len(harness.servers(copier)) <= 1)
        self.assertEqual(len(harness.servers(copier)), 1, "wl-copy's background half")
        run = harness.StartedCliptee()
        try:
            self.assertEqual(run.type_line(b"typed"), b"typed\r\n")
            self.assertClipboardEmpty("while cliptee reads")
            # A selection of ours: an empty text in every type, no lost clipboard.
            status, types = harness.wl_types()
            self.assertEqual((status, sorted(types)), (0, sorted(harness.WAYLAND_TYPES)),
                             "the selection while cliptee reads")
            for mime in harness.WAYLAND_TYPES:
                self.assertEqual(harness.wl_paste(mime), (0, b""), mime)
            self.assertTrue(xserver.wait_until_gone(harness.servers(copier)),
                            "wl-copy still serves after cliptee took the selection")
            status, out, err = run.finish()
        finally:
            run.kill()
        self.assertEqual((status, out, err), (0, b"\r\n", b""))
        self.assertClipboard(b"typed\n\n")

    def test_copies_replace_each_other(self):
        ours = self.serve(b"ours\n")
        theirs = harness.new_marker()
        harness.wl_copy(b"theirs\n", env=harness.X.env(CLIPTEE_E2E_RUN=theirs))
        self.assertGone(ours, "wl-copy copied")
        self.assertClipboard(b"theirs\n")
        again = self.serve(b"ours again\n")
        self.assertTrue(xserver.wait_until_gone(harness.servers(theirs)),
                        "wl-copy still serves after cliptee copied")
        self.assertClipboard(b"ours again\n")
        self.assertTrue(xserver.running(again))


class ReadersTest(WaylandCase):
    @classmethod
    def setUpClass(cls):
        cls.largest = mixed_lines(CAPACITY, 1)

    def test_many_readers_at_once_on_the_largest_text(self):
        pid = self.serve(self.largest)
        commands = [harness.wl_paste_command(mime) for mime in harness.WAYLAND_TYPES] * 2 + \
            [harness.WL_PASTE] * 2
        for i, (status, out) in enumerate(read_all_at_once(
                [harness.paste_popen(c) for c in commands])):
            self.assertEqual(status, 0, commands[i])
            self.assertBytes(out, self.largest, "paste %d, %s" % (i, commands[i]))
        self.assertIdle(pid, "after the pastes")
        # Every reader's pipe is closed again: only the compositor connection is left.
        self.assertEqual(len(other_fds(pid)), 1, other_fds(pid))

    def test_paused_readers_side_by_side_get_everything(self):
        # wl-paste -n | a reader that pauses: before its first byte, after the
        # first 64 KiB, or three times. Many at once, over rounds: the second
        # while another client copies, so that the server ends only once
        # each paste is whole. A race is tested by repeating it.
        pause = harness.READER_PAUSE
        readers = ["sleep %s; cat" % pause, "head -c 65536; sleep %s; cat" % pause,
                   "for i in 1 2 3; do head -c 65536; sleep %s; done; cat" % (pause / 3)]
        paste = " ".join(harness.WL_PASTE)
        for replaced in (False, True):
            with self.subTest(replaced=replaced):
                pid = self.serve(self.largest)
                pastes = [harness.paste_popen(["sh", "-c", "%s | { %s; }" % (paste, reader)])
                          for reader in readers * 4]
                if replaced:
                    wait_for(lambda: len(pipes_of(pid)) == len(pastes), "every paste under way")
                    harness.wl_copy(b"theirs\n",
                                    env=harness.X.env(CLIPTEE_E2E_RUN=harness.new_marker()))
                for i, (status, out) in enumerate(read_all_at_once(pastes)):
                    self.assertEqual(status, 0, "paste %d" % i)
                    self.assertBytes(out, self.largest, "paste %d, its reader: %s"
                                     % (i, readers[i % len(readers)]))
                if replaced:
                    self.assertGone(pid, "another client copied and the pastes are done")
                else:
                    self.assertIdle(pid, "after the pastes")

    def test_reader_that_leaves_early(self):
        pid = self.serve(self.largest)
        for taken in (0, 10, 1 << 20):
            with self.subTest(taken=taken):
                paste = harness.paste_popen(harness.WL_PASTE)
                got = harness.read_exactly(paste.stdout.fileno(), taken) if taken else b""
                self.assertTrue(self.largest.startswith(got))
                paste.stdout.close()   # as head -c does
                paste.wait(timeout=xserver.PATIENCE)
                wait_for(lambda: not pipes_of(pid), "the server lets go of the left paste")
                self.assertIdle(pid, "after a reader left")
                self.assertTrue(xserver.running(pid), "a reader that left ended the server")
        self.assertClipboard(self.largest)

    def test_paused_reader_blocks_no_other_and_gets_everything(self):
        # wl-paste | less: a reader may pause as long as it likes, and is
        # never cut short for it, nor does it hold up anyone else.
        pid = self.serve(self.largest)
        paused, pipe = self.stall(pid)
        others = [harness.paste_popen(c) for c in (harness.WL_PASTE, harness.WL_PASTE_TEXT_PLAIN)]
        for status, out in read_all_at_once(others):
            self.assertEqual(status, 0)
            self.assertBytes(out, self.largest, "a paste beside a paused one")
        self.assertIdle(pid, "a reader that stopped reading")
        time.sleep(harness.READER_PAUSE)
        self.assertIn(pipe, pipes_of(pid), "the paused paste was let go")
        out = paused.stdout.read()
        self.assertEqual(paused.wait(timeout=xserver.PATIENCE), 0)
        self.assertBytes(out, self.largest, "the paused paste, resumed")
        self.assertIdle(pid, "after the pastes")
        self.assertTrue(xserver.running(pid))

    def test_the_flags_of_a_shared_description_stay_as_they_are(self):
        # The reader hands over a descriptor it goes on using itself (its own
        # standard output, say): the description is shared, and must not be
        # left non-blocking for the reader.
        text = mixed_lines(1 << 20, 6)
        self.serve(text)
        for kind in ("pipe", "terminal"):
            with self.subTest(kind):
                reader = wayland.DataControlReader(harness.X.display)
                self.addCleanup(reader.close)
                offer = reader.wait_selection(lambda types: harness.UTF8_TEXT in types)
                if kind == "pipe":
                    ours, theirs = os.pipe()
                else:
                    ours, theirs = os.openpty()
                    tty.setraw(theirs)
                reader.receive(offer, harness.UTF8_TEXT, theirs)
                got = harness.read_exactly(ours, len(text))
                flags = fcntl.fcntl(theirs, fcntl.F_GETFL)
                os.close(theirs)
                os.close(ours)
                self.assertBytes(got, text, "the paste into a %s" % kind)
                self.assertEqual(flags & os.O_NONBLOCK, 0, "the %s was left non-blocking" % kind)

    def test_a_reader_that_reads_nothing_of_what_it_handed_over_blocks_no_paste(self):
        # A reader may hand over whatever descriptor it likes and read none of
        # it, a pty slave nobody reads among them: a plain paste beside it
        # still gets the whole text, the handed description keeps the
        # reader's flags, and the handed paste is not cut short either.
        text = mixed_lines(1 << 20, 7)
        pid = self.serve(text)
        directory = tempfile.mkdtemp(prefix="cliptee-e2e-handed-", dir="/tmp")
        self.addCleanup(shutil.rmtree, directory, True)
        for kind in wayland.HANDED_KINDS:
            with self.subTest(kind):
                handed = wayland.HandedDescriptor(harness.X.display, kind, directory)
                self.addCleanup(handed.close)
                status, pasted = harness.wl_paste()
                self.assertEqual(status, 0)
                self.assertBytes(pasted, text, "wl-paste beside a %s nobody reads" % kind)
                self.assertEqual(handed.current_flags(), handed.flags,
                                 "the flags of the %s handed over" % kind)
                self.assertIdle(pid, "a %s handed over and not read" % kind)
                got = handed.rest(len(text))
                if got is not None:
                    self.assertBytes(got, text, "the %s, read at last" % kind)
                handed.close()
        self.assertTrue(xserver.running(pid))

    def test_a_process_writing_for_one_reader_ends_with_the_server(self):
        # A pty's master cannot be opened anew: a process of the server's
        # writes to it, waiting as long as the reader does, and goes when the
        # server goes, however that ends.
        text = mixed_lines(1 << 20, 8)
        pid = self.serve(text)
        handed = wayland.HandedDescriptor(harness.X.display, "pty master", None)
        self.addCleanup(handed.close)
        wait_for(lambda: children(pid), "a process of the server's writes the paste")
        (writer,) = children(pid)
        self.assertIdle(writer, "the process of a paste that nobody reads")
        os.kill(pid, signal.SIGKILL)
        self.assertGone(writer, "its server was killed")

    def test_a_watcher_gets_every_copy(self):
        # Clipboard history tools paste each new selection as soon as it is
        # announced: often while cliptee is still taking the clipboard.
        log = tempfile.NamedTemporaryFile(prefix="cliptee-e2e-watch-")
        self.addCleanup(log.close)
        watcher = subprocess.Popen(
            ["wl-paste", "-n", "--watch", "sh", "-c", 'printf "<%s>" "$(cat)"'],
            env=harness.X.env(), stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (watcher.kill(), watcher.wait()))
        def logged():
            with open(log.name, "rb") as f:
                return f.read()
        copies = 40
        missed = []
        for i in range(copies):
            status, _, err = harness.run_cliptee(["/n"], b"copy %d" % i)
            self.assertEqual((status, err), (0, b""))
            # $(cat) drops the text's line ends.
            if not xserver.eventually(lambda: b"<copy %d>" % i in logged(), 5):
                missed.append(i)
        seen = logged()
        self.assertEqual(missed, [], "%d of %d copies never reached the watcher: %r"
                         % (len(missed), copies, seen[-400:]))

    def test_copy_elsewhere_while_a_paste_is_under_way(self):
        # The paste that had begun gets the whole text, though its reader
        # pauses (within the end grace); only then does the server end, and
        # the new copy is what pastes give.
        pid = self.serve(self.largest)
        paused, _ = self.stall(pid)
        harness.wl_copy(b"theirs\n", env=harness.X.env(CLIPTEE_E2E_RUN=harness.new_marker()))
        self.assertClipboard(b"theirs\n")
        self.assertStays(pid, "a paste under way pauses after another client copied",
                         harness.READER_PAUSE)
        out = paused.stdout.read()
        self.assertEqual(paused.wait(timeout=xserver.PATIENCE), 0)
        self.assertBytes(out, self.largest, "the paste under way")
        self.assertGone(pid, "another client copied and the paste is done")


class CompositorEndTest(WaylandCase):
    @classmethod
    def setUpClass(cls):
        # Over what the pipes on the way to a stalled reader hold.
        cls.large = mixed_lines(1 << 20, 5)

    def own_sway(self):
        own = wayland.chosen().start()
        self.addCleanup(own.stop)
        return own

    def test_compositor_killed_while_serving(self):
        # The pastes under way still get the whole text; then the server goes.
        for state in ("nobody reads", "a transfer waits"):
            with self.subTest(state):
                own = self.own_sway()
                pid = self.serve(self.large, env=own.env())
                paste = self.stall(pid, env=own.env())[0] if state == "a transfer waits" else None
                self.assertIdle(pid, state)
                own.kill()
                if paste is not None:
                    self.assertIdle(pid, "its compositor was killed while a transfer waits")
                    self.assertTrue(xserver.running(pid), "the paste under way was let go")
                    self.assertBytes(paste.stdout.read(), self.large, "the paste under way")
                self.assertGone(pid, "its compositor was killed")

    def test_compositor_killed_while_cliptee_reads(self):
        own = self.own_sway()
        run, holder = self.reading(env=own.env())
        own.kill()
        self.assertGone(holder, "its compositor was killed")
        # The text has nowhere to go: a failure, not a success.
        self.assertEqual(run.finish(b"more\n"), (2, b"more\r\n\r\n", harness.SERVER_ENDED))


class ProcessTest(WaylandCase):
    # The same checks as on X11, in the Wayland world.
    def test_command_substitution_returns(self):
        self.check_command_substitution_returns()

    # Detached, with the compositor connection and nothing else of cliptee's.
    def test_server_holds_nothing_of_its_caller(self):
        self.check_server_holds_nothing_of_its_caller()

    def test_sigterm_ends_the_server_whatever_its_caller_did(self):
        self.check_sigterm_ends_the_server_whatever_its_caller_did()

    def test_sigterm_ends_the_holder_whatever_its_caller_did(self):
        self.check_sigterm_ends_the_holder_whatever_its_caller_did()

    def test_holder_keeps_none_of_the_callers_streams(self):
        run, holder = self.reading()
        self.assertDetached(holder, "the holder")
        caller = {pipe_name(p.fileno()) for p in
                  (run.process.stdin, run.process.stdout, run.process.stderr)}
        self.assertEqual(caller & set(other_fds(holder).values()), set(),
                         "the holder keeps a pipe of its caller")
        self.assertEqual(run.finish(), (0, b"\r\n", b""))
        self.assertClipboard(b"typed\n\n")


if __name__ == "__main__":
    unittest.main()
