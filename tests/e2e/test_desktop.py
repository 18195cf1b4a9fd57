"""cliptee beside the clipboard managers and history tools of real desktops: each keeps cliptee's text, and none puts an older one back over it."""

import collections
import itertools
import json
import os
import random
import shutil
import sqlite3
import struct
import subprocess
import tempfile
import time
import unittest

import harness
import xserver
from harness import StartedCliptee

# The slowest manager here looks at a new owner about 0.2 s after it came
# (parcellite): what it puts back has come by then.
REACTION = 0.6
# A race run: another client copies, cliptee gets its input after a delay of
# DELAYS_MS and returns, and the clipboard is pasted at once and SETTLE later.
# The managers that put the older text back over cliptee's did so in 1 to 4
# runs of 100, at any of these delays, within 20 ms: the race is run often,
# and what makes it is checked on its own (the older text while cliptee reads).
RACE_RUNS = int(os.environ.get("CLIPTEE_E2E_RACE_RUNS") or 40)
DELAYS_MS = range(20)
SETTLE = 0.4
# One manager's race stops after this, with the runs it made by then.
RACE_BUDGET = float(os.environ.get("CLIPTEE_E2E_RACE_BUDGET") or 30)
FEWEST_RUNS = 10

# The texts of other clients end in no line end, so that every manager
# keeps them as they are (clipman drops line ends at the end).
PROBE = b"probe from another client"
# cliptee's texts: (name, arguments, input, text); what every history keeps
# whole, well within every manager's size limit.
TEXTS = [
    ("one line", ["/n"], b"one line of text", b"one line of text\n"),
    ("lines and UTF-8", ["/n"], "a\n\u3042\u3044\u3046\nlast".encode(),
     "a\n\u3042\u3044\u3046\nlast\n".encode()),
    ("blank lines dropped", ["/n", "/c"], b"x\n\n\ny\n", b"x\ny\n"),
]


def parcellite_history(desktop):
    """The texts of parcellite's history file, newest first."""
    with open(desktop.path(".local/share/parcellite/history"), "rb") as f:
        data = f.read()
    texts, at = [], 32  # a header of a magic and padding
    while at + 12 <= len(data):
        size, length, kind = struct.unpack_from("<iii", data, at)
        if size <= 0:
            break
        if kind == 1:
            # The text ends the record.
            texts.append(data[at + size - length:at + size])
        at += size
    return texts


def clipit_history(desktop):
    """The texts of clipit's history file, newest first: records of (length, kind, bytes)."""
    with open(desktop.path(".local/share/clipit/history"), "rb") as f:
        data = f.read()
    texts, at = [], 68  # a header of 0xFF bytes
    while at + 8 <= len(data):
        length, kind = struct.unpack_from("<ii", data, at)
        if length < 0:
            break
        if kind == 1:
            texts.append(data[at + 8:at + 8 + length])
        at += 8 + length
    # clipit keeps the holder's empty text too, on top when cliptee's text
    # came while clipit was still taking it. Or it keeps bytes of its freed
    # copy of it instead (as clipit 1.4.5 on Debian 13 does in about one race
    # run of ten): its owner-change handler runs again inside the nested main
    # loop of gtk_clipboard_wait_for_uris and frees the string that the outer
    # call is still adding. Neither is a text anyone copied; the newest text
    # that was copied is what a user picks from.
    return [text for text in texts if text in desktop.copied]


def diodon_history(desktop):
    """What diodon has logged to zeitgeist, newest first."""
    path = desktop.path(".local/share/zeitgeist/activity.sqlite")
    if not os.path.exists(path):
        return None
    with sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=xserver.PATIENCE) as db:
        rows = db.execute("SELECT subj_text FROM event_view WHERE actor_uri = ? ORDER BY id DESC",
                          ("application://diodon.desktop",)).fetchall()
    return [row[0].encode() for row in rows if row[0] is not None]


def copyq_history(desktop):
    script = 'for (var i = 0; i < size(); ++i) { print(read(i)); print("\\0"); }'
    status, out = desktop.client(["copyq", "eval", "--", script])
    return out.split(b"\0")[:-1] if status == 0 else None


def gpaste_history(desktop):
    status, out = desktop.client(["gpaste-client", "--raw", "--zero", "history"])
    return out.split(b"\0")[:-1] if status == 0 else None


def key_file_list(value):
    """The strings of a GKeyFile list value: ';' between them, backslash escapes within."""
    escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\", ";": ";"}
    items, item, at = [], [], 0
    while at < len(value):
        c = value[at]
        if c == "\\" and at + 1 < len(value):
            item.append(escapes.get(value[at + 1], value[at + 1]))
            at += 2
            continue
        if c == ";":
            items.append("".join(item))
            item = []
        else:
            item.append(c)
        at += 1
    if item:
        items.append("".join(item))
    return items


def xfce4_clipman_history(desktop):
    """The texts that xfce4-clipman keeps in its cache, newest first."""
    with open(desktop.path(".cache/xfce4/clipman/textsrc"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("texts="):
                return [t.encode() for t in reversed(key_file_list(line[len("texts="):].rstrip("\n")))]
    return []


# wl-paste --watch runs this once per selection: it appends the bytes it was given.
LOGGER = ("import json, sys\n"
          "data = sys.stdin.buffer.read()\n"
          "with open(sys.argv[1], 'a') as log:\n"
          "    log.write(json.dumps(data.decode('latin-1')) + '\\n')\n")


def watch_log_history(desktop):
    """The non-empty clips logged, newest first: a history tool keeps no empty text.

    The logger runs once per selection, the empty one of cliptee's holder
    too, and two runs may end in either order.
    """
    with open(desktop.path("watch.log"), encoding="utf-8") as f:
        clips = [json.loads(line).encode("latin-1") for line in reversed(f.read().splitlines())]
    return [clip for clip in clips if clip]


def clipman_history(desktop):
    with open(desktop.path(".local/share/clipman.json"), encoding="utf-8") as f:
        return [t.encode() for t in reversed(json.load(f))]


def as_is(text):
    return text


def without_final_line_ends(text):
    return text.rstrip(b"\r\n")


# Each as a fresh user's login starts it, with its defaults. kept: the text as
# the manager keeps it; serves: it takes the clipboard over with that text.
Manager = collections.namedtuple("Manager", "name package program command history kept serves")

X11_MANAGERS = [
    Manager("parcellite", "parcellite", "/usr/bin/parcellite", ["parcellite", "-n"],
            parcellite_history, as_is, False),
    # Debian's /usr/bin/clipit only shows that it is deprecated.
    Manager("clipit", "clipit", "/usr/bin/clipit.real", ["clipit.real", "-n"], clipit_history,
            as_is, False),
    Manager("diodon", "diodon", "/usr/bin/diodon", ["diodon"], diodon_history, as_is, False),
    Manager("copyq", "copyq", "/usr/bin/copyq", ["copyq"], copyq_history, as_is, False),
    # Started by D-Bus, as GNOME starts it: a daemon started by hand loses the
    # bus name to the one that the first client's call has D-Bus start.
    Manager("gpaste", "gpaste-2", "/usr/libexec/gpaste/gpaste-daemon",
            ["sh", "-c", "gpaste-client start && exec sleep infinity"], gpaste_history, as_is, False),
    Manager("xfce4-clipman", "xfce4-clipman", "/usr/bin/xfce4-clipman", ["xfce4-clipman"],
            xfce4_clipman_history, as_is, False),
]

WAYLAND_MANAGERS = [
    Manager("wl-paste --watch", "wl-clipboard", "/usr/bin/wl-paste",
            ["wl-paste", "--watch", "python3", "-c", LOGGER, "{home}/watch.log"], watch_log_history,
            as_is, False),
    # It serves each text it stores itself, so that the text outlives its
    # writer, and an emptied clipboard gets the last one back.
    Manager("clipman", "clipman", "/usr/bin/clipman",
            ["wl-paste", "-t", "text", "--watch", "clipman", "store"], clipman_history,
            without_final_line_ends, True),
]


class Desktop:
    """One manager in a D-Bus session and a home of its own, as a user's login would start it."""

    def __init__(self, manager):
        self.manager = manager
        self.home = tempfile.mkdtemp(prefix="cliptee-e2e-desktop-")
        self.marker = harness.new_marker()
        self.process = None
        self.bus = None
        self.copier = None  # the marker of the last other client's copy
        self.copied = set()  # every text copied beside this manager, by cliptee too

    def path(self, relative):
        return os.path.join(self.home, relative)

    def env(self):
        env = {k: v for k, v in harness.X.env().items()
               if not k.startswith("XDG_") and k not in ("DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER")}
        runtime = self.path("run")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env.update(HOME=self.home, XDG_RUNTIME_DIR=runtime, NO_AT_BRIDGE="1",
                   CLIPTEE_E2E_DESKTOP=self.marker)
        if self.bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        return env

    def start(self):
        # What a user's home has: clipman, for one, makes none of them.
        for relative in (".config", ".cache", ".local/share"):
            os.makedirs(self.path(relative), exist_ok=True)
        command = [a.replace("{home}", self.home) for a in self.manager.command]
        # The address lets the clients that read the history reach the manager.
        bus_file = self.path("bus")
        self.process = subprocess.Popen(
            ["dbus-run-session", "--", "sh", "-c",
             'printf %s "$DBUS_SESSION_BUS_ADDRESS" >"$0.new" && mv "$0.new" "$0" && exec "$@"',
             bus_file] + command,
            env=self.env(), cwd=self.home, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        if not xserver.eventually(lambda: os.path.exists(bus_file) or self.process.poll() is not None):
            raise AssertionError("%s: its D-Bus session never started" % self.manager.name)
        with open(bus_file) as f:
            self.bus = f.read()
        return self

    def stop(self):
        if self.process is not None:
            xserver.kill_group(self.process)
            self.process = None
        # What D-Bus started for it (zeitgeist, xfconfd, dconf) carries the marker too.
        for pid in xserver.processes(env=("CLIPTEE_E2E_DESKTOP", self.marker)):
            xserver.kill(pid)
        xserver.wait_until_gone(xserver.processes(env=("CLIPTEE_E2E_DESKTOP", self.marker)))
        shutil.rmtree(self.home, ignore_errors=True)

    def running(self):
        return self.process is not None and self.process.poll() is None

    def client(self, command):
        """(status, stdout) of a client of the manager's in its session."""
        try:
            done = subprocess.run(command, env=self.env(), cwd=self.home, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  timeout=xserver.PATIENCE)
        except subprocess.TimeoutExpired:
            return None, b""
        return done.returncode, done.stdout

    def history(self):
        """The texts the manager has kept, newest first; None while it cannot be read."""
        try:
            return self.manager.history(self)
        except (OSError, ValueError, UnicodeDecodeError, sqlite3.Error, struct.error):
            return None

    def newest(self):
        texts = self.history()
        return texts[0] if texts else None

    def keeps(self, text, patience=xserver.PATIENCE):
        """True once text is the newest of the history."""
        return xserver.eventually(lambda: self.newest() == text, patience)

    def copy_elsewhere(self, data):
        """Another client copies data, once the manager has settled the last copy.

        A manager that copies each text it keeps anew itself (clipman) does so
        some time after keeping it, and a copy made before that loses to it:
        so the last other client's copy must have gone first, taken over.
        """
        if self.manager.serves and self.copier is not None:
            xserver.wait_until_gone(harness.servers(self.copier), 5.0)
        self.copied.add(data)
        self.copier = copy_elsewhere(data)

    def settle(self):
        """Waits until a manager that serves each kept text has taken the last copy over."""
        if self.manager.serves and self.copier is not None:
            xserver.wait_until_gone(harness.servers(self.copier), 5.0)

    def wait_until_ready(self):
        """True once a copy by another client shows in the history.

        A manager that is still starting misses a copy made meanwhile, and
        none says when it has started: the copies go on until one is kept.
        """
        attempts = itertools.count()

        def probe_kept():
            if not self.running():
                return "ended"
            probe = PROBE + b" %d" % next(attempts)
            self.copy_elsewhere(probe)
            return "kept" if self.keeps(probe, 1.0) else None
        return xserver.eventually(probe_kept, pause=0) == "kept"


def paste():
    return harness.wl_paste() if harness.WAYLAND else harness.xclip_paste()


def copy_elsewhere(data):
    """Another client copies data; the manager's history tells when it has come.

    Not harness.copy_by_another_client: that waits until a paste gives data,
    and a manager that serves each text itself (clipman) may have replaced it
    by then, or be replacing it whenever it is pasted. Returns the marker of
    the copying client's processes.
    """
    command = ["wl-copy"] if harness.WAYLAND else ["xclip", "-selection", "clipboard", "-i"]
    marker = harness.new_marker()
    # Its background half keeps the standard streams: they must be no pipes.
    subprocess.run(command, input=data, env=harness.X.env(CLIPTEE_E2E_RUN=marker),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=xserver.PATIENCE, check=True)
    return marker


Outcome = collections.namedtuple("Outcome", "status delay_ms at_once later kept")


def race_once(desktop, index, delay_ms):
    """One run: another client copies, then cliptee gets its input delay_ms after it started.

    (older text, cliptee's text, Outcome).
    """
    old = b"older text %d" % index
    new = b"cliptee's text %d\n" % index
    desktop.copy_elsewhere(old)
    # Only a manager that has the older text can put it back; one that
    # serves each text itself must have taken it over, or it would put it
    # back over any copy of anyone's.
    desktop.keeps(old, 5.0)
    desktop.settle()
    desktop.copied.add(new)
    cliptee = StartedCliptee(["/n"])
    try:
        time.sleep(delay_ms / 1000.0)
        # Without its LF: an input's final LF leaves an empty last line.
        cliptee.process.stdin.write(new[:-1])
        cliptee.process.stdin.flush()
        status, _, _ = cliptee.finish()
    except BaseException:
        cliptee.kill()
        raise
    at_once = paste()[1]
    time.sleep(SETTLE)
    later = paste()[1]
    kept = desktop.keeps(desktop.manager.kept(new), 8.0)
    return old, new, Outcome(status, delay_ms, at_once, later, kept)


def race(desktop, runs=RACE_RUNS, budget=RACE_BUDGET, seed=None):
    """The outcomes of up to runs race runs, as many as budget seconds allow."""
    rng = random.Random(seed)
    results = []
    deadline = time.monotonic() + budget
    for index in range(runs):
        if time.monotonic() > deadline or not desktop.running():
            break
        results.append(race_once(desktop, index, rng.choice(DELAYS_MS)))
    return results


def race_failures(desktop, results):
    """{what went wrong: [delay in ms of each run]}."""
    failures = collections.defaultdict(list)
    for old, new, outcome in results:
        # However the copies cross, cliptee places its text: a copy by another
        # client at the same moment is no refusal.
        if outcome.status != 0:
            failures["cliptee returned %d" % outcome.status].append(outcome.delay_ms)
            continue
        # A manager that serves each text itself may have taken over at once.
        good = {new, desktop.manager.kept(new)} if desktop.manager.serves else {new}
        pastes = (outcome.at_once, outcome.later)
        if old in pastes:
            failures["the older text won"].append(outcome.delay_ms)
        elif outcome.at_once not in good or outcome.later not in good:
            failures["the clipboard held neither"].append(outcome.delay_ms)
        elif not outcome.kept:
            failures["the history missed cliptee's text"].append(outcome.delay_ms)
    return dict(failures)


def setUpModule():
    harness.start_x()


def tearDownModule():
    harness.stop_x()


class DesktopTests(harness.ClipboardAssertions):
    """Mixed into a TestCase with MANAGERS, the managers of its world."""

    MANAGERS = ()

    def for_each_manager(self, check):
        """check(desktop) with each installed manager started and ready, one subtest each."""
        for manager in self.MANAGERS:
            with self.subTest(manager=manager.name):
                if not os.access(manager.program, os.X_OK):
                    if harness.release_has(manager.package):
                        self.fail("%s is not installed: install the Debian package %s" % (
                            manager.program, manager.package))
                    self.skipTest("this release has no Debian package %s" % manager.package)
                desktop = Desktop(manager).start()
                try:
                    self.assertTrue(desktop.wait_until_ready(),
                                    "%s never kept a copy by another client" % manager.name)
                    desktop.settle()
                    check(desktop)
                finally:
                    desktop.stop()

    def assertCopied(self, desktop, text, what):
        """cliptee has just returned 0 after copying text: the clipboard and the history hold it."""
        manager = desktop.manager
        if manager.serves:
            # cliptee's server, or the manager that has taken over already.
            self.assertIn(paste(), [(0, text), (0, manager.kept(text))], what)
        else:
            self.assertClipboard(text, what)
        self.assertTrue(desktop.keeps(manager.kept(text)),
                        "%s: the history's newest is %r" % (what, desktop.newest()))
        if manager.serves:
            self.assertTrue(xserver.eventually(lambda: paste() == (0, manager.kept(text))),
                            "%s: %s does not serve the text it kept" % (what, manager.name))
        else:
            self.assertClipboard(text, "%s, once the manager has kept it" % what)

    def test_each_copy_is_on_the_clipboard_and_in_the_history(self):
        def check(desktop):
            for name, args, data, text in TEXTS:
                desktop.copied.add(text)
                status, out, err = harness.run_cliptee(args, data)
                self.assertEqual((status, out, err), (0, b"", b""), name)
                self.assertCopied(desktop, text, name)
        self.for_each_manager(check)

    def test_the_older_text_stays_gone_while_cliptee_reads(self):
        def check(desktop):
            old = b"older text"
            desktop.copy_elsewhere(old)
            self.assertTrue(desktop.keeps(old))
            desktop.settle()
            desktop.copied.add(b"typed\n\n")
            cliptee = StartedCliptee()
            try:
                self.assertEqual(cliptee.type_line(b"typed"), b"typed\r\n")
                # A manager that takes the clipboard for empty puts the older
                # text back within REACTION.
                time.sleep(REACTION)
                # Nothing to paste: a refusal or an empty text, never the older text.
                for command in harness.PASTE_COMMANDS:
                    pasted = harness.paste_popen(command).communicate(timeout=xserver.PATIENCE)[0]
                    self.assertEqual(pasted, b"", "%s while cliptee reads beside %s" % (
                        " ".join(command), desktop.manager.name))
                status, _, err = cliptee.finish()
            except BaseException:
                cliptee.kill()
                raise
            self.assertEqual((status, err), (0, b""))
            # The input's final LF leaves an empty last line.
            self.assertCopied(desktop, b"typed\n\n", "after the input")
        self.for_each_manager(check)

    def test_no_older_text_wins_over_a_copy_in_a_race(self):
        def check(desktop):
            results = race(desktop)
            self.assertGreaterEqual(len(results), FEWEST_RUNS, "the race ran too few times")
            failures = race_failures(desktop, results)
            self.assertFalse(failures, "%s, in %d runs: %s" % (
                desktop.manager.name, len(results),
                "; ".join("%s in %d (input after %s ms)" % (what, len(delays), delays)
                          for what, delays in failures.items())))
        self.for_each_manager(check)


@unittest.skipIf(harness.WAYLAND, "the X11 managers run in the X11 world")
class X11DesktopTest(DesktopTests, unittest.TestCase):
    MANAGERS = X11_MANAGERS


@unittest.skipUnless(harness.WAYLAND, "the Wayland history tools run in the Wayland world")
class WaylandDesktopTest(DesktopTests, unittest.TestCase):
    MANAGERS = WAYLAND_MANAGERS


if __name__ == "__main__":
    unittest.main()
