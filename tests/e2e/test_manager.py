"""The text handed to a clipboard manager on X11: a real one, a silent one, one that refuses."""

import os
import signal
import struct
import subprocess
import unittest

import harness
import texts
import xproto
import xserver

SHORT = b"a short text\n\xe3\x81\x82\n"
LARGEST = texts.largest_numbered()
# What cliptee asks a manager to keep.
SAVED = ["UTF8_STRING", "STRING", "text/plain;charset=utf-8", "text/plain"]


def setUpModule():
    harness.start_x()


def tearDownModule():
    harness.stop_x()


class ManagerCase(harness.ClipboardAssertions, harness.ServerAssertions, unittest.TestCase):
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
            # Else the next case's manager may be taken for this one's window.
            self.assertTrue(xserver.eventually(
                lambda: self.conn.selection_owner("CLIPBOARD_MANAGER") == xproto.NONE),
                "the manager's window outlived it")
        self.addCleanup(stop)
        self.manager_session = process.pid
        self.wait_for_owner("CLIPBOARD_MANAGER")
        return self.conn.selection_owner("CLIPBOARD_MANAGER")

    def manager_pid(self):
        """The pid of the process that owns CLIPBOARD_MANAGER: its session's other member."""
        members = [pid for pid in xserver.processes(env=("CLIPTEE_E2E_XSERVER", harness.X.marker))
                   if xserver.session(pid) == self.manager_session and pid != self.manager_session]
        named = [pid for pid in members if xserver.command_name(pid) == "xfsettingsd"]
        self.assertEqual(len(named), 1, "the manager's process")
        return named[0]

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

    def assertServesOn(self, pid, text, manager, what):
        """pid goes on serving text, the clipboard its own and not the manager's, a while on."""
        self.assertStays(pid, what)
        self.assertClipboard(text, what)
        self.assertNotIn(self.conn.selection_owner("CLIPBOARD"), (manager, xproto.NONE), what)


class RealManagerTest(ManagerCase):
    def test_a_text_in_one_property_is_handed_to_the_manager(self):
        manager = self.start_manager(["xfsettingsd", "--disable-wm-check"])
        servers = self.copy(SHORT)
        self.assertTrue(xserver.wait_until_gone(servers), "our server stays beside the manager")
        self.assertEqual(self.conn.selection_owner("CLIPBOARD"), manager)
        self.assertClipboard(SHORT, "from the manager")

    def test_a_larger_text_is_served_by_us_and_pastes_at_once(self):
        # The manager would pull it by INCR, owning the clipboard before it
        # has the text and refusing pastes meanwhile; repeated, it crashed.
        manager = self.start_manager(["xfsettingsd", "--disable-wm-check"])
        owner_pid = self.manager_pid()
        for i in range(3):
            text = LARGEST[:-len(b"%d\n" % i)] + b"%d\n" % i
            servers = self.copy(text)
            self.assertClipboard(text, "right after copy %d" % i)
            self.assertEqual(len(servers), 1, "copy %d" % i)
            self.assertServesOn(servers[0], text, manager, "copy %d" % i)
        self.assertTrue(xserver.running(owner_pid), "the manager did not survive the copies")
        self.assertEqual(self.conn.selection_owner("CLIPBOARD_MANAGER"), manager)


class SilentManagerTest(ManagerCase):
    def test_a_manager_that_never_answers_leaves_us_serving(self):
        manager = self.start_manager(["xfce4-clipman"])
        servers = self.copy(SHORT)
        self.assertEqual(len(servers), 1)
        self.assertClipboard(SHORT)
        self.assertServesOn(servers[0], SHORT, manager, "a manager that never answers")


class FakeManagerTest(ManagerCase):
    def asked_to_save(self):
        """The SelectionRequest of cliptee's server, once it has asked a manager of ours."""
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
        return request, prop

    def take(self, conn, target):
        """What conn's client gets when it converts target from cliptee's server."""
        requestor = xproto.Requestor(conn)
        prop = requestor.request(target)
        self.assertNotEqual(prop, xproto.NONE, "the server refused %s" % target)
        return conn.get_property(requestor.window, prop, delete=True)[2]

    def test_only_a_save_of_the_text_in_answer_to_our_request_ends_the_server(self):
        # An answer with another time is a late one to an earlier server
        # whose window id this one reuses: it must not end this one. An
        # answer without the text taken first is wlroots' Xwayland window
        # manager's, which then empties the clipboard once the server ends.
        window = self.conn.create_window()
        self.conn.set_selection_owner(window, "CLIPBOARD_MANAGER")
        self.wait_for_owner("CLIPBOARD_MANAGER", window)
        other = xproto.Connection(harness.X.display)
        self.addCleanup(other.close)
        rows = [
            {"name": "refused", "takes": [], "saved": False, "time": None, "ends": False},
            {"name": "took the text, then refused", "takes": [(self.conn, "UTF8_STRING")],
             "saved": False, "time": None, "ends": False},
            {"name": "saved, for an earlier request", "takes": [(self.conn, "UTF8_STRING")],
             "saved": True, "time": -1, "ends": False},
            {"name": "saved, for a later request", "takes": [(self.conn, "UTF8_STRING")],
             "saved": True, "time": +1, "ends": False},
            {"name": "saved without taking the text", "takes": [], "saved": True, "time": None,
             "ends": False},
            {"name": "saved, having taken TARGETS only", "takes": [(self.conn, "TARGETS")],
             "saved": True, "time": None, "ends": False},
            {"name": "saved, another client took the text", "takes": [(other, "UTF8_STRING")],
             "saved": True, "time": None, "ends": False},
            {"name": "took the text, then saved",
             "takes": [(self.conn, "TARGETS"), (self.conn, "UTF8_STRING")], "saved": True,
             "time": None, "ends": True},
            {"name": "took STRING, then saved", "takes": [(other, "UTF8_STRING"),
                                                         (self.conn, "STRING")],
             "saved": True, "time": None, "ends": True},
        ]
        for row in rows:
            with self.subTest(row["name"]):
                servers = self.copy(SHORT)
                request, prop = self.asked_to_save()
                for conn, target in row["takes"]:
                    data = self.take(conn, target)
                    if target != "TARGETS":
                        self.assertEqual(data, SHORT, target)
                asked = struct.unpack_from("<I", request, 4)[0]
                when = None if row["time"] is None else asked + row["time"]
                self.conn.send_selection_notify(request, prop if row["saved"] else xproto.NONE,
                                                when=when)
                self.assertEqual(len(servers), 1)
                if row["ends"]:
                    self.assertTrue(xserver.wait_until_gone(servers), "the save did not end it")
                    continue
                self.assertServesOn(servers[0], SHORT, window, "after the answer")

    def test_a_text_over_one_property_is_not_offered(self):
        window = self.conn.create_window()
        self.conn.set_selection_owner(window, "CLIPBOARD_MANAGER")
        self.wait_for_owner("CLIPBOARD_MANAGER", window)
        servers = self.copy(LARGEST)
        self.assertEqual(len(servers), 1)
        self.assertClipboard(LARGEST)
        self.assertIsNone(self.conn.wait_event(
            lambda e: e[0] & 0x7F == xproto.SELECTION_REQUEST, 1.0),
            "the manager was asked to save a text it would pull by INCR")
        self.assertServesOn(servers[0], LARGEST, window, "a text the manager was not offered")


if __name__ == "__main__":
    unittest.main()
