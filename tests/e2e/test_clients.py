"""Real programs paste what cliptee copied, as a user's Ctrl+V does: GTK 3, GTK 4, Qt 5 and Tk, with xclip, xsel and wl-paste, on seven kinds of desktop.

CLIPTEE_E2E_CLIENTS names the world, one per run of the module:
- xvfb: a bare X server; cliptee and the clients on X11.
- sway: headless sway; cliptee on data-control, Wayland clients.
- kwin: KWin on its virtual backend; cliptee on data-control, Wayland clients.
- labwc: headless labwc; cliptee on data-control, Wayland clients.
- mutter: mutter nested in Xvfb, without data-control: cliptee on its
  Xwayland, Wayland and X11 clients.
- mutter-headless: mutter as a headless display server (mutter 49 and later
  have no nested mode), without data-control: cliptee on its Xwayland, X11
  clients (a headless mutter has no keyboard, and no Wayland window the focus).
- sway-xwayland: sway with Xwayland, cliptee made to use X11 there, Wayland and
  X11 clients; wlroots' window manager answers a clipboard manager's request.
Each text is copied once and pasted by every client of the world, after
cliptee has returned; the bytes must be the text's exactly. sway, KWin and
labwc may be seen through the tests' registry proxy (CLIPTEE_E2E_PROXY,
_HIDE, as in harness): cliptee must then have bound the preferred
data-control manager of those it let through.
"""

import collections
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import harness
import texts
import wayland
import xserver

HERE = os.path.dirname(os.path.abspath(__file__))
# The toolkits' Python bindings are Debian's, for Debian's interpreter.
TOOLKIT_PYTHON = "/usr/bin/python3"
PASTE = os.path.join(HERE, "toolkit_paste.py")
# A client that starts, shows its window and pastes 8 MiB takes a second or
# two; one that hangs is cut off here.
CLIENT_PATIENCE = 60

# Every text a line collector can give, from cliptee /n /c on the text itself:
# no empty line in them, so the copy is the input exactly.
Text = collections.namedtuple("Text", "name data")
TEXTS = [
    Text("ASCII", b"A short text, as copied from a terminal.\n\tindented line\n"),
    Text("UTF-8", "Gr\u00fc\u00dfe \u2014 \u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8,"
                  " \u0440\u0443\u0441\u0441\u043a\u0438\u0439, \u03b5\u03bb\u03bb\u03b7\u03bd"
                  "\u03b9\u03ba\u03ac\n\u00a9 \u20ac \U0001f642\n".encode()),
    Text("3 MiB", texts.numbered_lines(3 << 14)),
    Text("largest", texts.largest_numbered()),
    Text("empty", b""),
]
assert len(TEXTS[2].data) == 3 << 20

# One client: how it is started, and the environment it needs beside the world's.
Client = collections.namedtuple("Client", "name command env")
# These paste the largest text this often in a row: a bridge that cuts a
# paste short when its reader falls behind (wlroots' Xwayland did, by INCR, in
# 1 to 6 pastes of 8) shows in a run of them.
REPEATS = int(os.environ.get("CLIPTEE_E2E_CLIENT_REPEATS") or 10)
REPEATED = ("xclip", "xsel", "wl-paste", "gtk4 on wayland")


def toolkit(name, backend):
    extra = {"GDK_BACKEND": backend, "QT_QPA_PLATFORM": "xcb" if backend == "x11" else backend}
    return Client("%s on %s" % (name, backend), [TOOLKIT_PYTHON, PASTE, name], extra)


X11_CLIENTS = [toolkit(name, "x11") for name in ("gtk3", "gtk4", "qt5", "tk")] + [
    Client("xclip", harness.XCLIP_PASTE, {}),
    Client("xsel", harness.XSEL_PASTE, {}),
]
WAYLAND_CLIENTS = [toolkit(name, "wayland") for name in ("gtk3", "gtk4", "qt5")] + [
    Client("wl-paste", harness.WL_PASTE, {}),
]

# A world: its display, started; how cliptee is told to choose; its clients;
# what is done before each copy (or None).
World = collections.namedtuple("World", "start cliptee_env clients before_copy")
WORLDS = {
    "xvfb": World(lambda: xserver.XServer().start(), {}, X11_CLIENTS, None),
    # A keyboard, so that a window gets the focus, and with it the selection.
    "sway": World(lambda: harness.behind_proxy(wayland.Sway()).start().add_keyboard(), {},
                  WAYLAND_CLIENTS, None),
    "kwin": World(lambda: harness.behind_proxy(wayland.KWin()).start(), {}, WAYLAND_CLIENTS, None),
    "labwc": World(lambda: harness.behind_proxy(wayland.Labwc()).start().add_keyboard(), {},
                   WAYLAND_CLIENTS, None),
    "mutter": World(lambda: wayland.Mutter().start(), {}, WAYLAND_CLIENTS + X11_CLIENTS, None),
    # No keyboard there, and none to add: no Wayland window gets the focus to paste.
    "mutter-headless": World(lambda: wayland.HeadlessMutter().start(), {}, X11_CLIENTS, None),
    # cliptee runs in the terminal that has the focus, as a user's would.
    "sway-xwayland": World(lambda: wayland.SwayXwayland().start(), {"CLIPTEE_CLIPBOARD": "x11"},
                           WAYLAND_CLIENTS + X11_CLIENTS, lambda display: display.focus_terminal()),
}
WORLD_NAME = os.environ.get("CLIPTEE_E2E_CLIENTS") or "xvfb"
if WORLD_NAME not in WORLDS:
    raise RuntimeError("CLIPTEE_E2E_CLIENTS is %r: one of %s" % (WORLD_NAME, ", ".join(WORLDS)))
WORLD = WORLDS[WORLD_NAME]
DISPLAY = None
HOME = None


def setUpModule():
    global DISPLAY, HOME
    HOME = tempfile.mkdtemp(prefix="cliptee-e2e-clients-")
    DISPLAY = WORLD.start()


def tearDownModule():
    if DISPLAY is not None:
        harness.stop_checking_binds(DISPLAY)
    shutil.rmtree(HOME, ignore_errors=True)


def client_env(client):
    """The world's environment for a client: a home of its own, no accessibility bus."""
    return DISPLAY.env(HOME=HOME, XDG_RUNTIME_DIR=HOME, NO_AT_BRIDGE="1", GTK_A11Y="none",
                       **client.env)


def paste(client):
    """(status, bytes pasted, the end of what it said on standard error)."""
    try:
        done = subprocess.run(client.command, env=client_env(client), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=CLIENT_PATIENCE, start_new_session=True)
    except subprocess.TimeoutExpired:
        return None, b"", "no paste within %d s" % CLIENT_PATIENCE
    return done.returncode, done.stdout, done.stderr.decode(errors="replace")[-300:]


class ClientsTest(harness.ClipboardAssertions, unittest.TestCase):
    cases = 0
    passed = 0

    @classmethod
    def tearDownClass(cls):
        # Counted for the record: how many of the world's cases paste exactly.
        sys.stderr.write("\nclients on %s: %d of %d cases paste exactly\n"
                         % (WORLD_NAME, cls.passed, cls.cases))

    def copy(self, text):
        """cliptee copies text and returns, before any client pastes."""
        if WORLD.before_copy is not None:
            WORLD.before_copy(DISPLAY)
        env = DISPLAY.env(**WORLD.cliptee_env)
        status, out, err = harness.run_cliptee(["/n", "/c"], text.data, env=env)
        self.assertEqual((status, out, err), (0, b"", b""), "cliptee's run for %s" % text.name)

    def check_paste(self, text, client):
        type(self).cases += 1
        status, pasted, said = paste(client)
        self.assertEqual(status, 0, "%s: %s" % (client.name, said))
        self.assertBytes(pasted, text.data, client.name)
        type(self).passed += 1

    def test_every_client_pastes_every_text(self):
        for text in TEXTS:
            with self.subTest(text=text.name):
                self.copy(text)
            # A server that ends too soon leaves the later clients nothing.
            time.sleep(0.2)
            for client in WORLD.clients:
                with self.subTest(text=text.name, client=client.name):
                    self.check_paste(text, client)

    def test_the_largest_text_pastes_whole_each_time(self):
        text = TEXTS[3]
        self.copy(text)
        for client in [c for c in WORLD.clients if c.name in REPEATED]:
            with self.subTest(client=client.name):
                whole = 0
                for _ in range(REPEATS):
                    status, pasted, _ = paste(client)
                    whole += status == 0 and pasted == text.data
                self.assertEqual(whole, REPEATS, "%s: whole in %d of %d pastes"
                                 % (client.name, whole, REPEATS))


if __name__ == "__main__":
    unittest.main()
