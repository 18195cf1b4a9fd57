"""cliptee end to end: what the clipboard (X11 or Wayland) holds during and after a run, large texts, other clients."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import harness
import xserver
from texts import CAPACITY, cannot_open, cut_message, echo_of, mixed_lines


def setUpModule():
    harness.start_x()


def tearDownModule():
    harness.stop_x()


class ClipboardTest(harness.ClipboardAssertions, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.largest = mixed_lines(CAPACITY, 1)
        cls.dir = tempfile.mkdtemp(prefix="cliptee-clipboard-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    @unittest.skipIf(harness.WAYLAND, "X11 targets; test_wayland checks the Wayland types")
    def test_paste_after_exit_and_targets(self):
        marker = harness.new_marker()
        status, _, _ = harness.run_cliptee([], b"first\nsecond", marker=marker)
        self.assertEqual(status, 0)
        # cliptee has ended; its server alone serves the text.
        self.assertEqual(len(harness.servers(marker)), 1)
        self.assertClipboard(b"first\nsecond\n")
        status, targets = harness.xclip_paste("TARGETS")
        self.assertEqual(status, 0)
        self.assertEqual(targets.split(b"\n"), [
            b"TARGETS", b"TIMESTAMP", b"MULTIPLE", b"UTF8_STRING", b"STRING", b"TEXT",
            b"text/plain", b"text/plain;charset=utf-8", b""])
        for target in ("STRING", "TEXT", "text/plain", "text/plain;charset=utf-8"):
            self.assertEqual(harness.xclip_paste(target), (0, b"first\nsecond\n"), target)
        status, _ = harness.xclip_paste("image/png")
        self.assertNotEqual(status, 0)

    def test_largest_text(self):
        status, out, err = harness.run_cliptee(["/n", "/c"], self.largest)
        self.assertEqual((status, out, err), (0, b"", b""))
        self.assertClipboard(self.largest)

    def test_largest_text_echoed(self):
        status, out, err = harness.run_cliptee(["/c"], self.largest)
        self.assertEqual(status, 0)
        self.assertEqual(err, b"")
        self.assertTrue(out == echo_of(self.largest) + b"\r\n", "the echo differs")
        self.assertClipboard(self.largest)

    def test_sizes_around_what_fits_in_one_property(self):
        # xsel takes a property in one read of 4,000,000 bytes, Tk in one of 400,000:
        # every chunk must fit it.
        # On Wayland the first two sit on each side of a pipe's 64 KiB.
        for size in (65535, 65536, 400000, 400001, 1 << 20, (1 << 20) + 1, 4000000, 4194303,
                     4194305):
            with self.subTest(size=size):
                text = mixed_lines(size, size)
                status, _, _ = harness.run_cliptee(["/n", "/c"], text)
                self.assertEqual(status, 0)
                self.assertClipboard(text)

    def test_text_over_capacity_is_cut_at_a_line(self):
        lines = (b"x" * 999 + b"\n") * 8400
        kept = 8388 * 1000
        status, out, err = harness.run_cliptee([], lines)
        self.assertEqual(status, 0)
        self.assertTrue(out == echo_of(lines) + b"\r\n", "every line is still echoed")
        self.assertEqual(err, cut_message(kept))
        self.assertClipboard(lines[:kept])

    def test_empty_last_line_that_does_not_fit(self):
        # The text fills the capacity; the empty line after the last LF is one byte too many.
        status, out, err = harness.run_cliptee(["/n"], self.largest)
        self.assertEqual((status, out, err), (0, b"", cut_message(CAPACITY)))
        self.assertClipboard(self.largest)

    def test_a_line_of_9_mib(self):
        line = b"z" * (9 << 20)
        status, out, err = harness.run_cliptee([], b"short\n" + line + b"\nafter\n")
        self.assertEqual(status, 0)
        self.assertTrue(out == b"short\r\n" + line + b"\r\nafter\r\n\r\n", "the echo differs")
        self.assertEqual(err, cut_message(6))
        self.assertClipboard(b"short\n")

    def test_cut_text_still_reads_every_file(self):
        path = "/tmp/cliptee-e2e-big-%d" % os.getpid()
        with open(path, "wb") as f:
            f.write(self.largest)
        try:
            status, out, err = harness.run_cliptee(["/c", path, "/tmp/cliptee-e2e-missing", path],
                                                   b"")
        finally:
            os.unlink(path)
        self.assertEqual(status, 0)
        self.assertTrue(out == (echo_of(self.largest) + b"\r\n") * 2, "the echo differs")
        self.assertEqual(err, cannot_open("/tmp/cliptee-e2e-missing") + cut_message(CAPACITY))
        self.assertClipboard(self.largest)

    def test_concurrent_pastes(self):
        status, _, _ = harness.run_cliptee(["/n", "/c"], self.largest)
        self.assertEqual(status, 0)
        pastes = [harness.paste_popen(c) for c in
                  harness.PASTE_COMMANDS * 3]
        for paste in pastes:
            out, _ = paste.communicate(timeout=xserver.PATIENCE)
            self.assertEqual(paste.returncode, 0)
            self.assertTrue(out == self.largest, "a paste differs (%d bytes)" % len(out))

    def test_paste_while_reading_gets_nothing(self):
        harness.copy_by_another_client(b"previous")
        run = harness.StartedCliptee()
        try:
            self.assertEqual(run.type_line(b"first"), b"first\r\n")
            # The earlier text is gone, and a paste returns at once with nothing.
            self.assertClipboardEmpty("while cliptee reads")
            if not harness.WAYLAND:
                # An empty text, not a refusal, which history tools take for a lost clipboard.
                for target in (None, "UTF8_STRING", "STRING", "TARGETS"):
                    self.assertEqual(harness.xclip_paste(target), (0, b""), target)
            status, out, err = run.finish()
        finally:
            run.kill()
        self.assertEqual((status, out, err), (0, b"\r\n", b""))
        self.assertClipboard(b"first\n\n")

    def sparse_file(self):
        return harness.sparse_file(self.dir)

    def start_on(self, path, stdout=subprocess.DEVNULL, args=("/n",)):
        """cliptee reading path, as a job of its own: see start_job."""
        with open(path, "rb") as f:
            return self.start_job(args, stdin=f, stdout=stdout)

    def start_job(self, args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL):
        """cliptee as a job of its own: a process group of its own in this
        session, which a stop reaches as it does a shell's job (a session of
        its own would make it an orphaned group, whose stops the system
        drops)."""
        marker = harness.new_marker()
        process = harness.start(args, stdin=stdin, stdout=stdout, marker=marker,
                                process_group=0, preexec_fn=harness.default_sigint)
        self.addCleanup(process.wait)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process, marker

    def test_a_fifo_that_waits_for_its_writer_leaves_no_paste_waiting(self):
        # Its open waits for a writer: the hold goes to a holder first, as
        # before a read that waits, and a stop meanwhile costs nothing.
        harness.copy_by_another_client(b"previous")
        fifo = os.path.join(self.dir, "waiting.fifo")
        os.mkfifo(fifo)
        self.addCleanup(os.unlink, fifo)
        process, marker = self.start_job(["/n", fifo])
        self.assertTrue(xserver.eventually(lambda: len(harness.servers(marker, process.pid)) == 1),
                        "no holder while cliptee waits for the FIFO's writer")
        self.assertEqual(harness.paste(timeout=5), (0, b""), "a paste while the FIFO waits")
        os.killpg(process.pid, signal.SIGTSTP)
        self.assertTrue(xserver.eventually(lambda: xserver.state(process.pid) == "T"),
                        "cliptee did not stop")
        self.assertEqual(harness.paste(timeout=5), (0, b""), "a paste while cliptee is stopped")
        os.killpg(process.pid, signal.SIGCONT)
        with open(fifo, "wb") as writer:
            writer.write(b"through the fifo\n")
        self.assertEqual(process.wait(timeout=xserver.PATIENCE), 0)
        self.assertEqual(process.stderr.read(), b"")
        self.assertClipboard(b"through the fifo\n\n")

    def test_held_by_cliptee_itself_while_nothing_waits(self):
        # Read from a file to /dev/null nothing waits: cliptee answers the
        # pastes itself between reads, each with nothing at once, and has no
        # process beside it until the server.
        harness.copy_by_another_client(b"previous")
        process, marker = self.start_on(self.sparse_file())
        # From the first paste that gets nothing on, cliptee holds the clipboard.
        self.assertTrue(xserver.eventually(lambda: harness.paste(timeout=5)[1] == b""))
        answered = 0
        while process.poll() is None:
            # Looked at before the paste: a paste that gets nothing came
            # before the text, and so before the server.
            beside = harness.servers(marker, process.pid)
            got = harness.paste(timeout=5)
            # The text is placed a while before cliptee's end (longer under
            # the sanitizers, whose checks come at the end).
            if got == (0, harness.SPARSE_TEXT) or process.poll() is not None:
                break
            # An empty text, not a refusal, which history tools take for a lost clipboard.
            self.assertEqual(got, (0, b""), "a paste while cliptee reads")
            self.assertEqual(beside, [], "a process beside cliptee")
            answered += 1
        self.assertGreater(answered, 0, "cliptee ended before a paste came back: the file is "
                           "too small for this machine")
        self.assertEqual(process.wait(), 0)
        self.assertClipboard(harness.SPARSE_TEXT)

    def test_ctrl_z_hands_the_hold_to_a_holder(self):
        # Stopped while it held the clipboard itself, cliptee would leave
        # every paste waiting: the hold goes to a holder first.
        harness.copy_by_another_client(b"previous")
        process, marker = self.start_on(self.sparse_file())
        # Once a paste gets nothing, cliptee holds the clipboard itself.
        self.assertTrue(xserver.eventually(lambda: harness.paste(timeout=5)[1] == b""))
        self.assertIsNone(process.poll(), "cliptee ended before it was stopped")
        os.killpg(process.pid, signal.SIGTSTP)
        self.assertTrue(xserver.eventually(lambda: xserver.state(process.pid) in ("T", None)),
                        "cliptee did not stop")
        self.assertEqual(xserver.state(process.pid), "T",
                         "cliptee ended before it was stopped: the file is too small")
        self.assertEqual(len(harness.servers(marker, process.pid)), 1,
                         "no holder while cliptee is stopped")
        self.assertClipboardEmpty("while cliptee is stopped")
        os.killpg(process.pid, signal.SIGCONT)
        self.assertEqual(process.wait(timeout=xserver.PATIENCE * 4), 0)
        self.assertClipboard(harness.SPARSE_TEXT)

    def test_a_reader_that_does_not_read_hands_the_hold_to_a_holder(self):
        # The echo's pipe fills while its reader is away: before cliptee
        # waits for it, a holder takes the hold over.
        data = mixed_lines(1 << 20, 3)
        path = os.path.join(self.dir, "lines")
        with open(path, "wb") as f:
            f.write(data)
        harness.copy_by_another_client(b"previous")
        process, marker = self.start_on(path, stdout=subprocess.PIPE, args=())
        self.assertTrue(xserver.eventually(lambda: len(harness.servers(marker, process.pid)) == 1),
                        "no holder while cliptee waits for its reader")
        self.assertIsNone(process.poll())
        self.assertClipboardEmpty("while cliptee waits for its reader")
        out, err = process.communicate(timeout=xserver.PATIENCE)
        self.assertEqual((process.returncode, err), (0, b""))
        self.assertBytes(out, echo_of(data) + b"\r\n", "the echo")
        self.assertClipboard(data + b"\n")

    def test_ctrl_c_while_reading_leaves_the_clipboard_empty(self):
        harness.copy_by_another_client(b"previous")
        run = harness.StartedCliptee()
        try:
            self.assertEqual(run.type_line(b"typed"), b"typed\r\n")
            # As the terminal does: to the whole foreground process group.
            os.killpg(run.process.pid, signal.SIGINT)
            status, out, err = run.finish()
        finally:
            run.kill()
        self.assertEqual((status, out, err), (-signal.SIGINT, b"", b""))
        self.assertTrue(xserver.wait_until_gone(harness.servers(run.marker)),
                        "the server outlived an interrupted run")
        self.assertClipboardEmpty("after Ctrl-C")

    def test_ctrl_c_while_the_display_does_not_answer(self):
        # A display that answers only after cliptee was interrupted must find
        # nobody of cliptee's to hand the clipboard to: it keeps what it had.
        own = harness.own_display()
        self.addCleanup(own.stop)
        harness.copy_by_another_client(b"precious\n", env=own.env())
        os.kill(own.process.pid, signal.SIGSTOP)
        self.addCleanup(os.kill, own.process.pid, signal.SIGCONT)
        marker = harness.new_marker()
        typed, typing = os.pipe()
        os.write(typing, b"x\n")
        os.close(typing)
        run = harness.start([], stdin=typed, env=own.env(), marker=marker,
                            preexec_fn=harness.default_sigint)
        os.close(typed)
        # Long enough for the background process to have reached the display.
        self.assertFalse(xserver.eventually(lambda: run.poll() is not None, 1.0),
                         "cliptee ended while its display was stopped")
        run.send_signal(signal.SIGINT)
        out, err = run.communicate(timeout=xserver.PATIENCE)
        self.assertEqual((run.returncode, out, err), (-signal.SIGINT, b"", b""))
        self.assertTrue(xserver.wait_until_gone(harness.servers(marker), patience=2),
                        "a process of the interrupted run waits for the display")
        os.kill(own.process.pid, signal.SIGCONT)
        time.sleep(0.5)
        self.assertEqual(harness.servers(marker), [], "a process of the interrupted run lives")
        status, pasted = harness.paste(env=own.env())
        self.assertEqual((status, pasted), (0, b"precious\n"), "the clipboard lost its text")

    def test_another_client_takes_the_selection(self):
        marker = harness.new_marker()
        status, _, _ = harness.run_cliptee(["/n"], b"mine\n", marker=marker)
        self.assertEqual(status, 0)
        server = harness.servers(marker)
        self.assertEqual(len(server), 1)
        harness.copy_by_another_client(b"other\n")
        self.assertTrue(xserver.wait_until_gone(server), "the server did not go")
        self.assertClipboard(b"other\n")

    def test_a_new_run_replaces_the_last(self):
        first = harness.new_marker()
        harness.run_cliptee(["/n"], b"one", marker=first)
        status, _, _ = harness.run_cliptee(["/n"], b"two", marker=harness.new_marker())
        self.assertEqual(status, 0)
        self.assertTrue(xserver.wait_until_gone(harness.servers(first)),
                        "the first run's server did not go")
        self.assertClipboard(b"two\n")

    def test_last_writer_wins(self):
        # A run that ends after another client copied takes the selection back.
        run = harness.StartedCliptee()
        try:
            self.assertEqual(run.type_line(b"slow"), b"slow\r\n")
            status, _, _ = harness.run_cliptee(["/n"], b"fast\n")
            self.assertEqual(status, 0)
            self.assertClipboard(b"fast\n\n")
            harness.copy_by_another_client(b"xclip\n")
            status, out, err = run.finish()
        finally:
            run.kill()
        self.assertEqual((status, out, err), (0, b"\r\n", b""))
        self.assertClipboard(b"slow\n\n")

    def test_copies_at_the_same_moment(self):
        # Neither protocol has a lock: whoever copies at the same moment, each
        # cliptee reads its input and places its text, and one of the texts wins.
        peer = ["wl-copy"] if harness.WAYLAND else ["xclip", "-selection", "clipboard", "-i"]
        paste = harness.paste

        def another_cliptee(marker, streams):
            return harness.start(["/n"], stdin=subprocess.PIPE, stdout=streams, stderr=streams,
                                 marker=marker)

        def a_peer(marker, streams):
            return subprocess.Popen(peer, stdin=subprocess.PIPE, stdout=streams, stderr=streams,
                                    env=harness.run_env(marker=marker))
        rivals = [
            # cliptee's text gains the empty last line's LF; the peers' texts do not.
            {"name": "two cliptee", "start": another_cliptee, "copied": b"\n", "checked": True},
            # Their background halves keep the standard streams: no pipes there.
            {"name": "cliptee and " + peer[0], "start": a_peer, "copied": b"", "checked": False},
        ]
        rounds = 60
        for rival in rivals:
            with self.subTest(rival["name"]):
                failures = []
                for i in range(rounds):
                    ours, theirs = b"ours %d\n" % i, b"theirs %d\n" % i
                    marker = harness.new_marker()
                    streams = subprocess.PIPE if rival["checked"] else subprocess.DEVNULL
                    other = rival["start"](marker, streams)
                    mine = harness.start(["/n"], stdin=subprocess.PIPE, marker=marker)
                    other_run = other.communicate(theirs, timeout=xserver.PATIENCE)
                    my_run = mine.communicate(ours, timeout=xserver.PATIENCE)
                    if (mine.returncode,) + my_run != (0, b"", b""):
                        failures.append("round %d: status %d, %r" % (i, mine.returncode, my_run))
                    if rival["checked"] and (other.returncode,) + other_run != (0, b"", b""):
                        failures.append("round %d: the other cliptee: status %d, %r"
                                        % (i, other.returncode, other_run))
                    winners = (ours + b"\n", theirs + rival["copied"])
                    for status, text in (paste(), paste()):
                        if status != 0 or text not in winners:
                            failures.append("round %d: pasted %r" % (i, (status, text)))
                self.assertEqual(failures, [], "%d of %d rounds failed" % (len(failures), rounds))

    def test_empty_text_is_a_text(self):
        status, _, err = harness.run_cliptee(["/c"], b"")
        self.assertEqual((status, err), (0, b""))
        self.assertClipboard(b"")
        self.assertTrue(harness.offers_types(), "the empty text names no type")


if __name__ == "__main__":
    unittest.main()
