"""The selection server as an X11 requestor sees it: targets, types, INCR, stalled and vanished pastes."""

import os
import platform
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest

import harness
import texts
import xproto
import xserver

SMALL = b"small text\n\xe3\x81\x82\n"
# Over the largest single property, so it goes by INCR in several chunks.
LARGE = b"".join(b"%07d large line\n" % i for i in range(200000))[:3 * (1 << 20) + 12345] + b"\n"
# Tk reads a property in one request of 400,000 bytes ("selection property
# too large" past it), xsel in one of 4,000,000: no property, whole text or
# chunk, may be larger.
TK_READ = 400000
TARGETS = ["TARGETS", "TIMESTAMP", "MULTIPLE", "UTF8_STRING", "STRING", "TEXT", "text/plain",
           "text/plain;charset=utf-8"]


def setUpModule():
    harness.start_x()


def tearDownModule():
    harness.stop_x()



def vanish_during_incr(vanish):
    """A requestor that takes the first part of an INCR paste, then goes
    away: its window destroyed first, or only its connection closed."""
    conn = xproto.Connection(harness.X.display)
    r = xproto.Requestor(conn)
    prop = r.begin_incr("UTF8_STRING", "P1")[0]
    r.next_chunk(prop)
    if vanish == "destroy the window":
        conn.destroy_window(r.window)
    conn.close()

class ProtocolTest(harness.ClipboardAssertions, unittest.TestCase):
    def setUp(self):
        self.conn = xproto.Connection(harness.X.display)
        self.addCleanup(self.conn.close)

    def copy(self, text):
        status, _, _ = harness.run_cliptee(["/n", "/c"], text)
        self.assertEqual(status, 0)

    def test_targets(self):
        self.copy(SMALL)
        r = xproto.Requestor(self.conn)
        prop = r.request("TARGETS")
        self.assertEqual(prop, self.conn.atom("CLIPTEE_E2E_PROP"))
        kind, fmt, data = self.conn.get_property(r.window, prop, delete=True)
        self.assertEqual((kind, fmt), (xproto.ATOM_ATOM, 32))
        atoms = struct.unpack("<%dI" % (len(data) // 4), data)
        self.assertEqual([self.conn.atom_name(a) for a in atoms], TARGETS)

    def test_timestamp_is_the_time_of_acquisition(self):
        r = xproto.Requestor(self.conn)
        before = r.conn.server_time(r.window)
        self.copy(SMALL)
        after = r.conn.server_time(r.window)
        prop = r.request("TIMESTAMP")
        kind, fmt, data = self.conn.get_property(r.window, prop, delete=True)
        self.assertEqual((kind, fmt, len(data)), (xproto.ATOM_INTEGER, 32, 4))
        acquired, = struct.unpack("<I", data)
        self.assertTrue(before <= acquired <= after, (before, acquired, after))

    def test_text_targets_and_their_types(self):
        self.copy(SMALL)
        r = xproto.Requestor(self.conn)
        expected_types = {"UTF8_STRING": "UTF8_STRING", "TEXT": "UTF8_STRING",
                          "STRING": "STRING", "text/plain": "text/plain",
                          "text/plain;charset=utf-8": "text/plain;charset=utf-8"}
        for target, type_name in expected_types.items():
            with self.subTest(target):
                prop = r.request(target)
                self.assertNotEqual(prop, xproto.NONE)
                kind, fmt, data = self.conn.get_property(r.window, prop, delete=True)
                self.assertEqual((self.conn.atom_name(kind), fmt, data), (type_name, 8, SMALL))

    def test_other_targets_are_refused(self):
        self.copy(SMALL)
        r = xproto.Requestor(self.conn)
        for target in ("image/png", "text/html", "COMPOUND_TEXT", "SAVE_TARGETS"):
            with self.subTest(target):
                self.assertEqual(r.request(target), xproto.NONE)
                kind, _, _ = self.conn.get_property(r.window, self.conn.atom("CLIPTEE_E2E_PROP"),
                                                    delete=True)
                self.assertEqual(kind, xproto.NONE, "a refused target left a property")

    def multiple(self, r, pairs, prop_name="CLIPTEE_E2E_PAIRS", kind="ATOM_PAIR"):
        """Asks for MULTIPLE with (target, property name) pairs; the pairs as answered."""
        prop = self.conn.atom(prop_name)
        atoms = [self.conn.atom(name) if name else xproto.NONE for pair in pairs for name in pair]
        self.conn.change_property(r.window, prop, self.conn.atom(kind), 32,
                                  struct.pack("<%dI" % len(atoms), *atoms))
        answered = r.request("MULTIPLE", prop_name)
        if answered == xproto.NONE:
            return None
        self.assertEqual(answered, prop)
        kind, fmt, data = self.conn.get_property(r.window, prop, delete=True)
        self.assertEqual((self.conn.atom_name(kind), fmt), ("ATOM_PAIR", 32))
        return list(struct.unpack("<%dI" % (len(data) // 4), data))

    def test_multiple(self):
        self.copy(SMALL)
        r = xproto.Requestor(self.conn)
        pairs = [("UTF8_STRING", "M1"), ("STRING", "M2"), ("image/png", "M3"),
                 ("TARGETS", "M4"), ("MULTIPLE", "M5"), ("UTF8_STRING", None)]
        answered = self.multiple(r, pairs)
        atom = self.conn.atom
        self.assertEqual(answered, [atom("UTF8_STRING"), atom("M1"), xproto.ATOM_STRING, atom("M2"),
                                    atom("image/png"), xproto.NONE, atom("TARGETS"), atom("M4"),
                                    atom("MULTIPLE"), xproto.NONE, atom("UTF8_STRING"),
                                    xproto.NONE])
        for prop, type_name in (("M1", "UTF8_STRING"), ("M2", "STRING")):
            kind, fmt, data = self.conn.get_property(r.window, atom(prop), delete=True)
            self.assertEqual((self.conn.atom_name(kind), fmt, data), (type_name, 8, SMALL))
        kind, _, data = self.conn.get_property(r.window, atom("M4"), delete=True)
        self.assertEqual(kind, xproto.ATOM_ATOM)
        self.assertEqual([self.conn.atom_name(a)
                          for a in struct.unpack("<%dI" % (len(data) // 4), data)], TARGETS)
        for prop in ("M3", "M5"):
            self.assertEqual(self.conn.get_property(r.window, atom(prop), delete=True)[0],
                             xproto.NONE, "a failed pair left a property")

    def test_multiple_that_cannot_be_read_is_refused(self):
        self.copy(SMALL)
        r = xproto.Requestor(self.conn)
        self.assertIsNone(self.multiple(r, [("UTF8_STRING", "M1")], kind="STRING"),
                          "pairs of the wrong type")
        self.assertIsNone(self.multiple(r, []), "no pairs")
        self.assertEqual(r.request("MULTIPLE", "CLIPTEE_E2E_ABSENT"), xproto.NONE,
                         "no property of pairs")
        self.assertEqual(r.request("MULTIPLE", None), xproto.NONE, "property None")

    def test_multiple_with_incr_members(self):
        self.copy(LARGE)
        r = xproto.Requestor(self.conn)
        answered = self.multiple(r, [("UTF8_STRING", "P1"), ("STRING", "P2")])
        props = [self.conn.atom("P1"), self.conn.atom("P2")]
        self.assertEqual(answered[1::2], props)
        received = {}
        for prop in props:
            # INCR was written before the notify: only later writes are chunks.
            self.conn.forget_property_events(r.window, prop)
        for prop in props:
            kind, fmt, data = self.conn.get_property(r.window, prop, delete=True)
            self.assertEqual((self.conn.atom_name(kind), fmt), ("INCR", 32))
            self.assertEqual(struct.unpack("<I", data)[0], len(LARGE))
        for prop in props:
            received[prop] = b"".join(c[2] for c in r.take_incr(prop))
        for prop in props:
            self.assertTrue(received[prop] == LARGE, "an INCR member differs")

    def test_request_without_property_uses_the_target(self):
        self.copy(SMALL)
        r = xproto.Requestor(self.conn)
        prop = r.request("UTF8_STRING", prop_name=None)
        self.assertEqual(prop, self.conn.atom("UTF8_STRING"))
        _, _, data = self.conn.get_property(r.window, prop, delete=True)
        self.assertEqual(data, SMALL)

    def test_request_from_before_the_acquisition_is_refused(self):
        r = xproto.Requestor(self.conn)
        before = r.conn.server_time(r.window)
        self.copy(SMALL)
        self.assertEqual(r.request("UTF8_STRING", when=before), xproto.NONE)
        now = r.conn.server_time(r.window)
        self.assertNotEqual(r.request("UTF8_STRING", when=now), xproto.NONE)

    def test_request_from_while_cliptee_read_gets_the_empty_text(self):
        # A request that crossed the change from the empty text cliptee held
        # while it read to the text, on the same window: it gets what the
        # clipboard held at its time. A refusal would make a clipboard manager
        # put its last entry back, over the text.
        harness.copy_by_another_client(b"previous")
        r = xproto.Requestor(self.conn)
        before = r.conn.server_time(r.window)
        previous = self.conn.selection_owner("CLIPBOARD")
        directory = tempfile.mkdtemp(prefix="cliptee-protocol-")
        self.addCleanup(shutil.rmtree, directory)
        with open(harness.sparse_file(directory), "rb") as f:
            process = harness.start(["/n"], stdin=f, stdout=subprocess.DEVNULL)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        self.assertTrue(xserver.eventually(
            lambda: self.conn.selection_owner("CLIPBOARD") not in (previous, xproto.NONE)))
        during = r.conn.server_time(r.window)
        self.assertIsNone(process.poll(), "cliptee ended before it was asked")
        _, err = process.communicate(timeout=xserver.PATIENCE)
        self.assertEqual((process.returncode, err), (0, b""))
        prop = r.request("UTF8_STRING", when=during)
        self.assertEqual(prop, self.conn.atom("CLIPTEE_E2E_PROP"), "refused")
        self.assertEqual(self.conn.get_property(r.window, prop, delete=True)[2], b"")
        self.assertEqual(r.request("UTF8_STRING", when=before), xproto.NONE)
        prop = r.request("UTF8_STRING")
        self.assertEqual(self.conn.get_property(r.window, prop, delete=True)[2],
                         harness.SPARSE_TEXT)

    def test_request_at_the_time_of_the_empty_take_gets_the_empty_text(self):
        # The rule above at its boundary: a request of the very time cliptee
        # took the clipboard with nothing on offer gets the empty text, one of
        # a moment before is refused. That time is the one the SelectionClear
        # to the owner before carries (the selection's last-change time).
        owner = xproto.Requestor(self.conn)
        self.conn.set_selection_owner(owner.window, "CLIPBOARD")
        directory = tempfile.mkdtemp(prefix="cliptee-protocol-")
        self.addCleanup(shutil.rmtree, directory)
        with open(harness.sparse_file(directory), "rb") as f:
            process = harness.start(["/n"], stdin=f, stdout=subprocess.DEVNULL)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        clear = self.conn.wait_event(lambda e: e[0] & 0x7F == xproto.SELECTION_CLEAR)
        self.assertIsNotNone(clear, "cliptee did not take the clipboard")
        taken, = struct.unpack_from("<I", clear, 4)
        self.assertIsNone(process.poll(), "cliptee ended before it was asked")
        _, err = process.communicate(timeout=xserver.PATIENCE)
        self.assertEqual((process.returncode, err), (0, b""))
        r = xproto.Requestor(self.conn)
        prop = r.request("UTF8_STRING", when=taken)
        self.assertEqual(prop, self.conn.atom("CLIPTEE_E2E_PROP"), "refused at the boundary")
        self.assertEqual(self.conn.get_property(r.window, prop, delete=True)[2], b"")
        self.assertEqual(r.request("UTF8_STRING", when=taken - 1), xproto.NONE)

    def start_reading_a_pipe(self, r):
        """cliptee reading a pipe, with the holder holding the clipboard, and the window of the
        connection it made for the text. The clipboard is r's before, so that no other
        client's window comes or goes meanwhile: the owner before, a server of cliptee's
        say, ends, and its window goes (a new one may get its id)."""
        previous = self.conn.selection_owner("CLIPBOARD")
        self.conn.set_selection_owner(r.window, "CLIPBOARD")
        self.assertTrue(xserver.eventually(lambda: previous not in self.conn.children()),
                        "the owner before stays")
        before = set(self.conn.children())
        process = harness.start(["/n", "/c"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        self.addCleanup(lambda: process.poll() is None and process.kill())

        def text_window():
            made = set(self.conn.children()) - before
            holder = self.conn.selection_owner("CLIPBOARD")
            return len(made) == 2 and holder in made and (made - {holder}).pop()

        window = xserver.eventually(text_window)
        self.assertTrue(window, "no holder and second connection of cliptee's")
        return process, window

    def test_a_copy_between_the_time_and_the_take_is_tried_again(self):
        # A SetSelectionOwner of a time before the selection's last change is
        # ignored (ICCCM 2.1). Another client copies between the moment
        # cliptee learns the server's time and its SetSelectionOwner with the
        # text: cliptee asks for the time anew and takes the clipboard on
        # that connection (were it given up, a server of its own would
        # connect and take it instead, and that connection would close). The
        # moment is made: the server grabbed while cliptee asks for the time,
        # cliptee stopped while the answer comes, the copy, then cliptee goes on.
        if platform.machine() != "x86_64":
            self.skipTest("what cliptee waits for is read as x86-64 shows it")
        r = xproto.Requestor(self.conn)
        process, window = self.start_reading_a_pipe(r)
        asked_time = self.conn.atom("CLIPTEE_TIME")
        self.conn.select_events(window, xproto.PROPERTY_CHANGE_MASK | xproto.STRUCTURE_NOTIFY_MASK)
        grabber = xproto.Connection(harness.X.display)
        self.addCleanup(grabber.close)
        grabber.grab_server()
        process.stdin.write(SMALL)
        process.stdin.close()

        def waits_for_the_display():
            fd = xserver.polled_descriptor(process.pid)
            return fd not in (None, 0) and xserver.descriptors(process.pid).get(fd, "").startswith(
                "socket:")

        self.assertTrue(xserver.eventually(waits_for_the_display),
                        "cliptee does not wait for the server's time")
        os.kill(process.pid, signal.SIGSTOP)
        try:
            grabber.close()
            notify = self.conn.wait_event(
                xproto.property_notify(window, asked_time, xproto.NEW_VALUE))
            self.assertIsNotNone(notify, "cliptee did not ask for the server's time")
            told, = struct.unpack_from("<I", notify, 12)
            self.assertTrue(xserver.eventually(lambda: self.conn.server_time(r.window) > told))
            self.conn.set_selection_owner(r.window, "CLIPBOARD")
        finally:
            os.kill(process.pid, signal.SIGCONT)
        status = process.wait(timeout=xserver.PATIENCE)
        self.assertEqual((status, process.stderr.read()), (0, b""))
        self.assertClipboard(SMALL)
        # Were it given up, that connection would be closed and its window gone.
        self.conn.sync()
        self.assertEqual([e for e in self.conn.events if e[0] & 0x7F == xproto.DESTROY_NOTIFY and
                          struct.unpack_from("<I", e, 8)[0] == window], [],
                         "not taken on the connection that asked for the time")

    def test_a_request_while_cliptee_waits_for_the_time_is_kept(self):
        # cliptee waits for the server's time (a PropertyNotify) before it
        # takes the clipboard with the text; a request that comes first on
        # that connection is kept, and answered once the text is there. The
        # request goes straight to the window of the connection made for
        # the text (the one that is not the holder's, which owns the
        # clipboard meanwhile) before the input ends, so that nothing reads
        # it before that wait. The clipboard is this client's before, so that
        # no other client's window comes or goes meanwhile.
        r = xproto.Requestor(self.conn)
        process, window = self.start_reading_a_pipe(r)
        prop = self.conn.atom("CLIPTEE_E2E_PROP")
        self.conn.send_selection_request(window, r.window, "UTF8_STRING", prop)
        _, err = process.communicate(SMALL, timeout=xserver.PATIENCE)
        self.assertEqual((process.returncode, err), (0, b""))
        event = self.conn.wait_event(xproto.selection_notify(r.window))
        self.assertIsNotNone(event, "the request was lost")
        self.assertEqual(xproto.notify_fields(event)[4], prop, "refused")
        self.assertEqual(self.conn.get_property(r.window, prop, delete=True)[2], SMALL)

    def test_incr_transfer(self):
        self.copy(LARGE)
        r = xproto.Requestor(self.conn)
        prop, kind, fmt, data = r.begin_incr("UTF8_STRING", "P1")
        self.assertEqual((self.conn.atom_name(kind), fmt), ("INCR", 32))
        self.assertEqual(struct.unpack("<I", data)[0], len(LARGE))
        chunks = r.take_incr(prop)
        self.assertGreater(len(chunks), 1)
        for kind, fmt, data in chunks:
            self.assertEqual((self.conn.atom_name(kind), fmt), ("UTF8_STRING", 8))
            self.assertLessEqual(len(data), TK_READ)
        self.assertTrue(b"".join(c[2] for c in chunks) == LARGE, "the chunks differ")

    def test_no_property_is_larger_than_tk_reads(self):
        # Around a plain request's quarter and Tk's read, the size of a piece.
        for size in (65535, 65536, TK_READ, TK_READ + 1, 2 * TK_READ + 1, 1 << 20):
            with self.subTest(size=size):
                text = texts.mixed_lines(size, size)
                self.copy(text)
                r = xproto.Requestor(self.conn)
                prop, kind, fmt, data = r.begin_incr("UTF8_STRING", "P1")
                if self.conn.atom_name(kind) == "INCR":
                    self.assertEqual(struct.unpack("<I", data)[0], size)
                    chunks = [c[2] for c in r.take_incr(prop)]
                else:
                    chunks = [data]
                self.assertLessEqual(max(len(c) for c in chunks), TK_READ)
                self.assertTrue(b"".join(chunks) == text, "the text differs")

    def test_a_wayland_bridge_gets_the_text_in_one_property(self):
        # wlroots' Xwayland bridge asks into _WL_SELECTION and gives a paste
        # up when its reader's pipe is full as an INCR piece comes.
        text = texts.largest_numbered()
        self.copy(text)
        r = xproto.Requestor(self.conn)
        for prop_name, kind_name in (("_WL_SELECTION", "UTF8_STRING"), ("P1", "INCR")):
            with self.subTest(prop_name):
                prop, kind, fmt, data = r.begin_incr("UTF8_STRING", prop_name)
                self.assertEqual(self.conn.atom_name(kind), kind_name)
                if kind_name == "INCR":
                    data = b"".join(c[2] for c in r.take_incr(prop))
                self.assertTrue(data == text, "the text differs")

    def test_two_transfers_on_one_window(self):
        self.copy(LARGE)
        r = xproto.Requestor(self.conn)
        one = r.begin_incr("UTF8_STRING", "P1")[0]
        two = r.begin_incr("STRING", "P2")[0]
        received = {one: [], two: []}
        open_ = {one, two}
        while open_:
            for prop in sorted(open_):
                chunk = r.next_chunk(prop)
                self.assertIsNotNone(chunk, "a transfer stopped")
                if not chunk[2]:
                    open_.discard(prop)
                received[prop].append(chunk[2])
        self.assertTrue(b"".join(received[one]) == LARGE, "UTF8_STRING differs")
        self.assertTrue(b"".join(received[two]) == LARGE, "STRING differs")

    def test_paused_paste_blocks_no_other_and_gets_the_rest(self):
        # A requestor may pause as long as it likes (a pager, a debugger):
        # while the clipboard is ours its transfer waits for it.
        self.copy(LARGE)
        r = xproto.Requestor(self.conn)
        prop = r.begin_incr("UTF8_STRING", "P1")[0]
        first = r.next_chunk(prop)
        self.assertIsNotNone(first)
        self.assertIsNotNone(r.conn.wait_event(
            xproto.property_notify(r.window, prop, xproto.NEW_VALUE)))
        # The second chunk waits, untaken; meanwhile others paste the whole text.
        self.assertClipboard(LARGE)
        time.sleep(harness.READER_PAUSE)
        second = r.conn.get_property(r.window, prop, delete=True)
        rest = r.take_incr(prop)
        self.assertTrue(b"".join(c[2] for c in [first, second] + rest) == LARGE,
                        "the paused paste did not get the whole text")

    def test_requestor_destroyed_during_a_transfer(self):
        marker = harness.new_marker()
        status, _, _ = harness.run_cliptee(["/n", "/c"], LARGE, marker=marker)
        self.assertEqual(status, 0)
        for vanish in ("destroy the window", "close the connection"):
            with self.subTest(vanish):
                vanish_during_incr(vanish)
                self.assertClipboard(LARGE)
                self.assertEqual(len(harness.servers(marker)), 1, "the server ended")

    def test_a_destroyed_requestor_holds_no_server(self):
        # The pastes of a requestor that went away are dropped at once: once
        # another client copies, the server has none left to finish and
        # ends, rather than giving each its grace.
        for vanish in ("destroy the window", "close the connection"):
            with self.subTest(vanish):
                marker = harness.new_marker()
                status, _, _ = harness.run_cliptee(["/n", "/c"], LARGE, marker=marker)
                self.assertEqual(status, 0)
                vanish_during_incr(vanish)
                self.assertEqual(len(harness.servers(marker)), 1, "the server ended")
                harness.copy_by_another_client(b"next")
                self.assertTrue(xserver.eventually(lambda: harness.servers(marker) == []),
                                "the server waits for a requestor that went away")

    def test_server_ends_with_the_x_server(self):
        own = xserver.XServer().start()
        try:
            marker = harness.new_marker()
            status, _, _ = harness.run_cliptee(["/n"], b"x", env=own.env(), marker=marker)
            self.assertEqual(status, 0)
            servers = harness.servers(marker)
            self.assertEqual(len(servers), 1)
            own.process.kill()
            own.process.wait()
            own.process = None
            self.assertTrue(xserver.wait_until_gone(servers), "the server outlived its display")
        finally:
            own.stop()


if __name__ == "__main__":
    unittest.main()
