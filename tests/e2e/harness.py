"""Running cliptee and the clipboard clients against the module's private X server."""

import itertools
import os
import subprocess
import time

import xserver

HERE = os.path.dirname(os.path.abspath(__file__))
CLIPTEE = os.environ.get("CLIPTEE") or os.path.join(HERE, "..", "..", "build", "cliptee")
CANNOT_OPEN_CLIPBOARD = "クリップボードを開くことができません".encode("utf-8")
CAPACITY = 8388607

X = xserver.XServer()
_runs = itertools.count(1)


def start_x():
    if not os.access(CLIPTEE, os.X_OK):
        raise RuntimeError("no cliptee binary at %s (set CLIPTEE)" % CLIPTEE)
    X.start()


def stop_x():
    X.stop()


def new_marker():
    """A value that tells the processes of one run (and its server) from all others."""
    return "%s-%d" % (X.marker, next(_runs))


def run_cliptee(args, stdin_bytes=b"", env=None, merge_stderr=False, cwd=None,
                marker=None, timeout=xserver.PATIENCE):
    """Runs cliptee to its end: (status, stdout, stderr); stderr is b"" when merged.

    The pipes are read to EOF, so a server that kept one would show as a timeout.
    """
    if env is None:
        env = X.env()
    env = dict(env, CLIPTEE_E2E_RUN=marker or new_marker())
    done = subprocess.run(
        [CLIPTEE] + list(args), input=stdin_bytes, env=env, cwd=cwd,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT if merge_stderr else subprocess.PIPE,
        timeout=timeout)
    return done.returncode, done.stdout, done.stderr or b""


def servers(marker):
    """The live processes of the run with this marker (after it ended: its server)."""
    return xserver.processes_with_env("CLIPTEE_E2E_RUN", marker)


def xclip_paste(target=None, timeout=xserver.PATIENCE):
    """(status, bytes) of a paste by xclip; status is non-zero when nothing was there."""
    command = ["xclip", "-selection", "clipboard", "-o"]
    if target:
        command += ["-t", target]
    done = subprocess.run(command, env=X.env(), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout)
    return done.returncode, done.stdout


def xsel_paste(timeout=xserver.PATIENCE):
    done = subprocess.run(["xsel", "-b", "-o"], env=X.env(), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout)
    return done.returncode, done.stdout


def xclip_copy(data):
    """Another client owns the selection with data once this returns.

    xclip returns before its background half has taken the selection, so
    this waits until a paste gives data.
    """
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=data, env=X.env(),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=xserver.PATIENCE, check=True)
    deadline = time.monotonic() + xserver.PATIENCE
    while xclip_paste() != (0, data):
        if time.monotonic() > deadline:
            raise AssertionError("xclip did not take the selection")
        time.sleep(0.01)


def paste_popen(command):
    return subprocess.Popen(command, env=X.env(), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)


XCLIP_PASTE = ["xclip", "-selection", "clipboard", "-o"]
XSEL_PASTE = ["xsel", "-b", "-o"]


def difference(got, expected):
    """Where two byte strings part, in a line short enough to read."""
    if got == expected:
        return "equal"
    at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b),
              min(len(got), len(expected)))
    return "%d bytes instead of %d, first difference at %d: %r instead of %r" % (
        len(got), len(expected), at, got[at:at + 20], expected[at:at + 20])


class ClipboardAssertions:
    """Mixed into a TestCase: the clipboard as both peers paste it."""

    def assertBytes(self, got, expected, what):
        if len(expected) < 2000 and len(got) < 2000:
            self.assertEqual(got, expected, what)
        else:
            self.assertTrue(got == expected, "%s: %s" % (what, difference(got, expected)))

    def assertClipboard(self, expected, msg=None):
        for name, paste in (("xclip", xclip_paste), ("xsel", xsel_paste),
                            ("xclip UTF8_STRING", lambda: xclip_paste("UTF8_STRING"))):
            status, pasted = paste()
            what = "%s %s" % (name, msg or "")
            self.assertEqual(status, 0, what)
            self.assertBytes(pasted, expected, what)

    def assertClipboardEmpty(self, msg=None):
        # With no owner, or an owner that refuses, there is nothing to paste.
        status, pasted = xclip_paste()
        self.assertEqual(pasted, b"", "xclip: %s" % (msg or ""))
        self.assertNotEqual(status, 0, "xclip found a text: %s" % (msg or ""))
        status, pasted = xsel_paste()
        self.assertEqual(pasted, b"", "xsel: %s" % (msg or ""))
        status, pasted = xclip_paste("TARGETS")
        self.assertEqual(pasted, b"", "xclip TARGETS: %s" % (msg or ""))
