"""The text handed to a clipboard manager on X11: a real one, a silent one, one that refuses."""

import os
import signal
import struct
import subprocess
import unittest

import harness
import xproto
import xserver
from test_faults import CAPACITY, numbered_lines

SHORT = b"a short text\n\xe3\x81\x82\n"
LARGEST = numbered_lines(CAPACITY // 64) + b"x" * (CAPACITY % 64 - 1) + b"\n"
# What cliptee asks a manager to keep.
SAVED = ["UTF8_STRING", "STRING", "text/plain;charset=utf-8", "text/plain"]


def setUpModule():
    harness.start_x()


def tearDownModule():
    harness.stop_x()


class ManagerCase(harness.ClipboardAssertions, unittest.TestCase):
    def setUp(self):
        self.conn = xproto.Connection(harness.X.display)
        self.addCleanup(self.conn.close)

    def start_manager(self, command):
        """A desktop's manager in a D-Bus session of its own, once it owns CLIPBOARD_MANAGER."""
        process = subprocess.Popen(
            ["dbus-run-session", "--"] + command, env=harness.X.env(NO_AT_BRIDGE="1"),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)

        def stop():
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
        self.addCleanup(stop)
        self.wait_for_owner("CLIPBOARD_MANAGER")
        return self.conn.selection_owner("CLIPBOARD_MANAGER")

    def wait_for_owner(self, selection, owner=None):
        ok = xserver.eventually(lambda: (self.conn.selection_owner(selection) == owner) if owner
                        else self.conn.selection_owner(selection) != xproto.NONE)
        self.assertTrue(ok, "%s has no owner%s" % (selection, "" if owner is None else " %x" % owner))

    def copy(self, text):
        """The pids left serving after cliptee copied text."""
        marker = harness.new_marker()
        status, out, err = harness.run_cliptee(["/n", "/c"], text, marker=marker)
        self.assertEqual((status, out, err), (0, b"", b""))
        return harness.servers(marker)


class RealManagerTest(ManagerCase):
    def test_the_manager_takes_the_text_and_nothing_of_ours_stays(self):
        manager = self.start_manager(["xfsettingsd", "--disable-wm-check"])
        for name, text in (("short", SHORT), ("largest", LARGEST)):
            with self.subTest(name):
                servers = self.copy(text)
                self.assertTrue(xserver.wait_until_gone(servers), "our server stays beside the manager")
                self.assertEqual(self.conn.selection_owner("CLIPBOARD"), manager)
                self.assertClipboard(text, "from the manager")


class SilentManagerTest(ManagerCase):
    def test_a_manager_that_never_answers_leaves_us_serving(self):
        manager = self.start_manager(["xfce4-clipman"])
        servers = self.copy(SHORT)
        self.assertEqual(len(servers), 1)
        self.assertClipboard(SHORT)
        self.assertNotEqual(self.conn.selection_owner("CLIPBOARD"), manager)
        self.assertTrue(xserver.running(servers[0]))


class RefusingManagerTest(ManagerCase):
    def test_a_refusal_leaves_us_serving(self):
        window = self.conn.create_window()
        self.conn.set_selection_owner(window, "CLIPBOARD_MANAGER")
        self.wait_for_owner("CLIPBOARD_MANAGER", window)
        servers = self.copy(SHORT)
        request = self.conn.wait_event(
            lambda e: e[0] & 0x7F == xproto.SELECTION_REQUEST, xserver.PATIENCE)
        self.assertIsNotNone(request, "cliptee did not ask the manager to save")
        _, _, requestor, selection, target, prop = struct.unpack_from("<IIIIII", request, 4)
        self.assertEqual([self.conn.atom_name(a) for a in (selection, target)],
                         ["CLIPBOARD_MANAGER", "SAVE_TARGETS"])
        kind, fmt, data = self.conn.get_property(requestor, prop, delete=False)
        self.assertEqual((kind, fmt), (xproto.ATOM_ATOM, 32))
        self.assertEqual([self.conn.atom_name(a)
                          for a in struct.unpack("<%dI" % (len(data) // 4), data)], SAVED)
        self.conn.send_selection_notify(request, xproto.NONE)
        self.assertClipboard(SHORT, "after the refusal")
        self.assertEqual(len(servers), 1)
        self.assertTrue(xserver.running(servers[0]), "the server ended on a refusal")


if __name__ == "__main__":
    unittest.main()
