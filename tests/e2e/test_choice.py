"""cliptee end to end: which clipboard a run picks from WAYLAND_DISPLAY and DISPLAY (and which data-control manager it binds), and the refusal when neither can be reached."""

import collections
import os
import shutil
import tempfile
import unittest

import harness
import messages
import wayland
import xserver
from harness import NO_TERMINAL, reasons
from messages import (kNeitherDisplaySet, kNeitherDisplayThere, kNoDataControl, kNoSeat,
                      kWaylandNotSet, kWaylandNothingThere, kX11NotSet, kX11NothingThere)

X = xserver.XServer()
SWAY = wayland.chosen()
WESTON = wayland.Weston()
# Killed at the start: its socket file stays, and nobody answers on it.
DEAD = wayland.chosen()
# The same compositor through the tests' registry proxy: as it is, offering its
# data-control also as the standard manager (as wlroots 0.19 does) or as that
# alone (as KWin 6 does), with neither manager, and without its seat.
PROXIED = wayland.RegistryProxy(SWAY, owned=False)
BOTH = wayland.RegistryProxy(SWAY, owned=False, aliases=wayland.EXT_ALIAS)
EXT_ONLY = wayland.RegistryProxy(SWAY, [wayland.DATA_CONTROL], owned=False,
                                 aliases=wayland.EXT_ALIAS)
NO_DATA_CONTROL = wayland.RegistryProxy(SWAY, wayland.DATA_CONTROLS, owned=False)
NO_SEAT = wayland.RegistryProxy(SWAY, [wayland.SEAT], owned=False)
PROXIES = {"proxied": PROXIED, "both managers": BOTH, "the standard manager alone": EXT_ONLY,
           "no data-control": NO_DATA_CONTROL, "no seat": NO_SEAT}
STARTED = []
# A folder for paths to sway's socket of every length around what a socket's
# path can hold: 108 bytes with its terminator.
LONG = {}
SOCKET_PATH_SIZE = 108

# wayland and display name what to set, None leaves the variable unset;
# picks is "x11", "wayland" or None for a refusal, and why the refusal's
# reasons, joined; forced is CLIPTEE_CLIPBOARD's value (None: unset). No run here has
# a controlling terminal.
Case = collections.namedtuple("Case", "name wayland display picks why forced",
                              defaults=(None, None))


def setUpModule():
    if not os.access(harness.CLIPTEE, os.X_OK):
        raise RuntimeError("no cliptee binary at %s (set CLIPTEE)" % harness.CLIPTEE)
    try:
        for display in (X, SWAY, WESTON, DEAD) + tuple(PROXIES.values()):
            display.start()
            STARTED.append(display)
        DEAD.kill()
        LONG["dir"] = tempfile.mkdtemp(prefix="cliptee-e2e-long-", dir="/tmp")
        for length in (SOCKET_PATH_SIZE - 1, SOCKET_PATH_SIZE, 120):
            os.symlink(SWAY.display, long_path(length))
    except BaseException:
        tearDownModule()
        raise


def tearDownModule():
    while STARTED:
        STARTED.pop().stop()
    if "dir" in LONG:
        shutil.rmtree(LONG.pop("dir"), ignore_errors=True)


def long_path(length):
    """A path of length bytes in LONG's folder (sway's socket, where one was made there)."""
    folder = LONG["dir"]
    return os.path.join(folder, "s" * (length - len(folder) - 1))


# The names looked up in XDG_RUNTIME_DIR, and that folder for each.
def runtime_dirs():
    return {"sway by name": SWAY.dir, **{name: LONG["dir"] for name in LONG_NAMES}}


# Names that make a path of so many bytes in XDG_RUNTIME_DIR, the socket's
# path itself being the same bytes as an absolute name.
LONG_NAMES = {"a name making 107 bytes": 107, "a name making 108 bytes": 108,
              "a name of 10,000 bytes": 10000}
LONG_PATHS = {"a path of 107 bytes": 107, "a path of 108 bytes": 108,
              "a path of 120 bytes": 120}


def places():
    """What the variables of the cases stand for, once the displays run."""
    return {
        "sway": SWAY.display,
        "sway by name": os.path.basename(SWAY.display),
        "a name alone": os.path.basename(SWAY.display),
        "weston": WESTON.display,
        "no socket": os.path.join(SWAY.dir, "wayland-none"),
        "dead": DEAD.display,
        "x": X.display,
        "no x": ":%d" % xserver.free_display_number(),
        **{place: proxy.display for place, proxy in PROXIES.items()},
        **{place: long_path(length) for place, length in LONG_PATHS.items()},
        **{place: os.path.basename(long_path(length)) for place, length in LONG_NAMES.items()},
    }


CASES = [
    Case("weston (no data-control) and an X server", "weston", "x", "x11"),
    Case("no socket at WAYLAND_DISPLAY and an X server", "no socket", "x", "x11"),
    Case("a compositor that died and an X server", "dead", "x", "x11"),
    Case("WAYLAND_DISPLAY unset and an X server", None, "x", "x11"),
    Case("sway and an X server", "sway", "x", "wayland"),
    Case("sway named in XDG_RUNTIME_DIR and an X server", "sway by name", "x", "wayland"),
    # libwayland says on its own that a name needs XDG_RUNTIME_DIR; cliptee's line says it.
    Case("a name without XDG_RUNTIME_DIR and an X server", "a name alone", "x", "x11"),
    Case("a name without XDG_RUNTIME_DIR, DISPLAY unset", "a name alone", None, None,
         reasons(kWaylandNothingThere, kX11NotSet, NO_TERMINAL)),
    Case("sway, DISPLAY unset", "sway", None, "wayland"),
    Case("sway, DISPLAY leads to no X server", "sway", "no x", "wayland"),
    Case("no socket at WAYLAND_DISPLAY, DISPLAY unset", "no socket", None, None,
         reasons(kWaylandNothingThere, kX11NotSet, NO_TERMINAL)),
    Case("no socket at WAYLAND_DISPLAY, DISPLAY leads to no X server", "no socket", "no x", None,
         reasons(kNeitherDisplayThere, NO_TERMINAL)),
    Case("a compositor that died, DISPLAY unset", "dead", None, None,
         reasons(kWaylandNothingThere, kX11NotSet, NO_TERMINAL)),
    Case("weston (no data-control), DISPLAY unset", "weston", None, None,
         reasons(kNoDataControl, kX11NotSet, NO_TERMINAL)),
    Case("weston (no data-control), DISPLAY leads to no X server", "weston", "no x", None,
         reasons(kNoDataControl, kX11NothingThere, NO_TERMINAL)),
    Case("sway through the proxy, DISPLAY unset", "proxied", None, "wayland"),
    Case("both data-control managers, DISPLAY unset", "both managers", None, "wayland"),
    Case("the standard manager alone, DISPLAY unset", "the standard manager alone", None,
         "wayland"),
    Case("wayland forced, the standard manager alone", "the standard manager alone", "x",
         "wayland", forced="wayland"),
    Case("neither data-control manager and an X server", "no data-control", "x", "x11"),
    Case("neither data-control manager, DISPLAY unset", "no data-control", None, None,
         reasons(kNoDataControl, kX11NotSet, NO_TERMINAL)),
    Case("no seat, DISPLAY unset", "no seat", None, None,
         reasons(kNoSeat, kX11NotSet, NO_TERMINAL)),
    Case("neither variable set", None, None, None, reasons(kNeitherDisplaySet, NO_TERMINAL)),
    Case("WAYLAND_DISPLAY unset, DISPLAY leads to no X server", None, "no x", None,
         reasons(kX11NothingThere, NO_TERMINAL)),
    # CLIPTEE_CLIPBOARD: one clipboard, and no other where it cannot be had.
    Case("auto, as unset", "sway", "x", "wayland", forced="auto"),
    Case("empty, as unset", "weston", "x", "x11", forced=""),
    Case("x11 forced beside sway", "sway", "x", "x11", forced="x11"),
    Case("wayland forced beside an X server", "sway", "x", "wayland", forced="wayland"),
    Case("x11 forced, DISPLAY unset", "sway", None, None, kX11NotSet, forced="x11"),
    Case("wayland forced, weston", "weston", "x", None, kNoDataControl, forced="wayland"),
    Case("wayland forced, neither data-control manager", "no data-control", "x", None,
         kNoDataControl, forced="wayland"),
    Case("wayland forced, no seat", "no seat", "x", None, kNoSeat, forced="wayland"),
    Case("wayland forced, WAYLAND_DISPLAY unset", None, "x", None, kWaylandNotSet,
         forced="wayland"),
    Case("terminal forced, no terminal", "sway", "x", None, NO_TERMINAL, forced="terminal"),
    # A path that fits a socket's address with its terminator reaches sway; one a byte
    # longer cannot, though it leads there too: libwayland would say so on its own, the
    # whole path in its line; cliptee's line says it, or nothing where X11 is there.
    Case("a path of 107 bytes to sway and an X server", "a path of 107 bytes", "x", "wayland"),
    Case("a path of 108 bytes to sway and an X server", "a path of 108 bytes", "x", "x11"),
    Case("a path of 120 bytes to sway, DISPLAY unset", "a path of 120 bytes", None, None,
         reasons(kWaylandNothingThere, kX11NotSet, NO_TERMINAL)),
    Case("a name making a path of 107 bytes to sway and an X server", "a name making 107 bytes",
         "x", "wayland"),
    Case("a name making a path of 108 bytes to sway and an X server", "a name making 108 bytes",
         "x", "x11"),
    Case("a name of 10,000 bytes and an X server", "a name of 10,000 bytes", "x", "x11"),
    Case("a name of 10,000 bytes, DISPLAY unset", "a name of 10,000 bytes", None, None,
         reasons(kWaylandNothingThere, kX11NotSet, NO_TERMINAL)),
    Case("wayland forced, a path of 108 bytes to sway", "a path of 108 bytes", "x", None,
         kWaylandNothingThere, forced="wayland"),
    Case("wayland forced, a name of 10,000 bytes", "a name of 10,000 bytes", "x", None,
         kWaylandNothingThere, forced="wayland"),
]


class ChoiceTest(harness.ClipboardAssertions, unittest.TestCase):
    def setUp(self):
        self.markers = []

    def tearDown(self):
        self.clear()

    def clear(self):
        """Ends what earlier runs left, so that both clipboards are empty again."""
        for marker in self.markers:
            pids = harness.servers(marker)
            for pid in pids:
                xserver.kill(pid)
            self.assertTrue(xserver.wait_until_gone(pids))
        self.markers = []

    def env_of(self, case):
        at = places()
        # Every run carries the X server's and sway's markers: what it leaves ends with them.
        env = X.env(**{wayland.Compositor.MARKER_VARIABLE: SWAY.marker})
        for variable, value in (("WAYLAND_DISPLAY", case.wayland), ("DISPLAY", case.display)):
            env.pop(variable, None)
            if value is not None:
                env[variable] = at[value]
        env.pop("XDG_RUNTIME_DIR", None)
        if case.wayland in runtime_dirs():
            env["XDG_RUNTIME_DIR"] = runtime_dirs()[case.wayland]
        env.pop("CLIPTEE_CLIPBOARD", None)
        if case.forced is not None:
            env["CLIPTEE_CLIPBOARD"] = case.forced
        return env

    def assertBothEmpty(self, what):
        status, pasted = harness.xclip_paste(env=X.env())
        self.assertEqual((status != 0, pasted), (True, b""), "xclip %s" % what)
        self.assertWaylandEmpty(what, env=SWAY.env())
        self.assertWaylandEmpty(what, env=WESTON.env())

    def test_the_clipboard_picked(self):
        # The world's compositor offers data-control of either kind (KWin only the standard one).
        self.assertIsNotNone(wayland.preferred_data_control(SWAY.globals))
        self.assertIn(wayland.SEAT, SWAY.globals)
        self.assertIsNone(wayland.preferred_data_control(WESTON.globals))
        for display, hidden in ((NO_DATA_CONTROL, wayland.DATA_CONTROLS), (NO_SEAT, [wayland.SEAT])):
            self.assertEqual(set(display.globals), set(SWAY.globals) - set(hidden))
        self.assertEqual(set(BOTH.globals), set(SWAY.globals) | {wayland.EXT_DATA_CONTROL})
        self.assertEqual(wayland.preferred_data_control(EXT_ONLY.globals), wayland.EXT_DATA_CONTROL)
        self.assertNotIn(wayland.DATA_CONTROL, EXT_ONLY.globals)
        for number, case in enumerate(CASES):
            with self.subTest(case.name):
                self.clear()
                text = b"case %d: %s\n" % (number, case.name.encode())
                self.assertBothEmpty("before the run")
                marker = harness.new_marker()
                self.markers.append(marker)
                proxy = PROXIES.get(case.wayland)
                binds = len(proxy.binds()) if proxy is not None else 0
                status, out, err = harness.run_cliptee(["/c"], text, env=self.env_of(case),
                                                       marker=marker)
                if proxy is not None:
                    # What each connection of the run bound, as the proxy saw it: the manager
                    # preferred of those offered where Wayland was taken, else none.
                    managers = {tuple(i for i in interfaces if i in wayland.DATA_CONTROLS)
                                for interfaces in proxy.bound_by(harness.CLIPTEE, binds).values()}
                    if case.picks == "wayland":
                        wanted = wayland.preferred_data_control(proxy.globals)
                        self.assertEqual(managers, {(wanted,)}, "the managers bound")
                    else:
                        self.assertLessEqual(managers, {()}, "managers bound, Wayland not taken")
                if case.picks is None:
                    self.assertRefused(status, out, err,
                                       messages.line(messages.kNoClipboard, case.why))
                    self.assertEqual(harness.servers(marker), [], "a refused run left a process")
                    self.assertBothEmpty("after a refused run")
                    continue
                self.assertEqual((status, out, err), (0, text.replace(b"\n", b"\r\n") + b"\r\n", b""))
                if case.picks == "x11":
                    self.assertEqual(harness.xclip_paste(env=X.env()), (0, text), "xclip")
                    self.assertEqual(harness.xclip_paste("UTF8_STRING", env=X.env()), (0, text))
                    self.assertWaylandEmpty("sway, after a run on X11", env=SWAY.env())
                    self.assertWaylandEmpty("weston, after a run on X11", env=WESTON.env())
                else:
                    for mime in (None, harness.UTF8_TEXT, "text/plain"):
                        self.assertEqual(harness.wl_paste(mime, env=SWAY.env()), (0, text),
                                         "wl-paste %s" % mime)
                    status, pasted = harness.xclip_paste(env=X.env())
                    self.assertEqual((status != 0, pasted), (True, b""),
                                     "xclip, after a run on Wayland")

    def assertRefused(self, status, out, err, why):
        """A refusal: why (a line), then the refusal's, and nothing echoed."""
        self.assertEqual((status, out, err), (2, b"", why + harness.REFUSED))

    def test_an_unknown_clipboard_is_refused(self):
        marker = harness.new_marker()
        env = self.env_of(Case("sway and X", "sway", "x", "wayland", forced="xorg"))
        status, out, err = harness.run_cliptee([], b"never read\n", env=env, marker=marker)
        # The clipboards it knows of follow the table's words.
        self.assertRefused(status, out, err,
                           messages.fill(messages.kUnknownClipboard, "CLIPTEE_CLIPBOARD", "xorg")
                           + b" auto, wayland, x11, terminal" + messages.LINE_END)
        self.assertEqual(harness.servers(marker), [])
        self.assertBothEmpty("after an unknown clipboard")


if __name__ == "__main__":
    unittest.main()
