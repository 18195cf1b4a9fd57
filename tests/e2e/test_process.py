"""cliptee end to end: no display, pipelines and shells, and what its server process holds."""

import os
import re
import subprocess
import tempfile
import unittest

import harness
import xserver
from harness import NO_TERMINAL, no_clipboard
from messages import kNeitherDisplaySet, kX11NothingThere
from texts import cannot_open

# The line that says why comes first.
# Run without a controlling terminal, so that the terminal cannot be the clipboard either.
NOTHING_SET = no_clipboard(kNeitherDisplaySet, NO_TERMINAL)
NO_X_SERVER = no_clipboard(kX11NothingThere, NO_TERMINAL)


def project_version():
    """The version that project() in CMakeLists.txt gives: the one cliptee was built with."""
    with open(os.path.join(harness.HERE, "..", "..", "CMakeLists.txt")) as f:
        found = re.search(r"^project\(cliptee VERSION ([0-9.]+)", f.read(), re.M)
    return found.group(1).encode()


def setUpModule():
    harness.start_x()


def tearDownModule():
    harness.stop_x()


class NoDisplayTest(harness.ClipboardAssertions, unittest.TestCase):
    def check_refused(self, env, why=NO_X_SERVER):
        status, out, err = harness.run_cliptee([], b"never echoed\n", env=env)
        self.assertEqual((status, out, err), (2, b"", why))

    def test_no_display_variable(self):
        env = harness.X.env()
        del env["DISPLAY"]
        self.check_refused(env, NOTHING_SET)

    def test_display_without_a_server(self):
        self.check_refused(harness.X.env(DISPLAY=":%d" % xserver.free_display_number()))

    def test_display_of_a_server_that_died(self):
        # Killed outright: its socket may stay behind, but nobody answers on it.
        dead = xserver.DeadDisplay()
        self.addCleanup(dead.close)
        self.check_refused(dead.env())

    def test_display_that_names_no_server(self):
        self.check_refused(harness.X.env(DISPLAY="no display here"))

    def test_files_are_not_opened_without_a_clipboard(self):
        env = harness.X.env()
        del env["DISPLAY"]
        status, out, err = harness.run_cliptee(["/tmp/cliptee-e2e-missing"], b"", env=env)
        self.assertEqual((status, out, err), (2, b"", NOTHING_SET))

    def test_the_other_display_keeps_its_text(self):
        harness.xclip_copy(b"kept")
        env = harness.X.env()
        del env["DISPLAY"]
        self.check_refused(env, NOTHING_SET)
        self.assertClipboard(b"kept")


class InfoTest(harness.ClipboardAssertions, unittest.TestCase):
    def assertHelp(self, out):
        self.assertTrue(out.startswith(b"Usage: cliptee [/n] [/c | /i] [FILE...]\r\n"), out[:80])
        self.assertTrue(out.endswith(b"\r\n"), out[-80:])
        self.assertNotRegex(out.replace(b"\r\n", b""), b"[\r\n]", "a line end without CR LF")
        for said in (b" /n ", b" /c ", b" /i ", b" --help ", b"--version",
                     b"CLIPTEE_CLIPBOARD=auto|wayland|x11|terminal", b"CLIPTEE_OSC52_MAX=BYTES"):
            self.assertIn(said, out)

    def test_help_and_version_leave_the_clipboard_as_it_was(self):
        harness.xclip_copy(b"kept")
        version = b"cliptee " + project_version() + b"\r\n"
        rows = [
            {"args": ["--help"], "check": self.assertHelp},
            {"args": ["/n", "missing.txt", "--version"],
             "check": lambda out: self.assertEqual(out, version)},
        ]
        for row in rows:
            with self.subTest(row["args"]):
                marker = harness.new_marker()
                status, out, err = harness.run_cliptee(row["args"], b"never read\n",
                                                       marker=marker)
                self.assertEqual((status, err), (0, b""))
                row["check"](out)
                self.assertNotIn(b"never read", out)
                self.assertEqual(harness.servers(marker), [], "a process of the run stays")
                self.assertClipboard(b"kept")


class ProcessTest(harness.ProcessChecks, harness.ClipboardAssertions, unittest.TestCase):
    def test_command_substitution_returns(self):
        self.check_command_substitution_returns()

    def test_pipes_reach_eof_while_the_server_lives_on(self):
        marker = harness.new_marker()
        process = harness.start(["/tmp/cliptee-e2e-missing"], stdin=subprocess.PIPE,
                                marker=marker)
        try:
            out = process.stdout.read()
            err = process.stderr.read()
            status = process.wait(timeout=xserver.PATIENCE)
            self.assertEqual((status, out, err), (0, b"", cannot_open("/tmp/cliptee-e2e-missing")))
            self.assertEqual(len(harness.servers(marker)), 1, "the server is gone")
            # Nothing reads the standard input any more: not cliptee, not its server.
            with self.assertRaises(BrokenPipeError):
                process.stdin.write(b"x" * 65536)
                process.stdin.flush()
        finally:
            try:
                process.stdin.close()
            except BrokenPipeError:
                pass
            if process.poll() is None:
                process.kill()
            process.wait()
            process.stdout.close()
            process.stderr.close()

    def test_server_holds_nothing_of_its_caller(self):
        self.check_server_holds_nothing_of_its_caller()

    def test_sigterm_ends_the_server_whatever_its_caller_did(self):
        self.check_sigterm_ends_the_server_whatever_its_caller_did()

    def test_sigterm_ends_the_holder_whatever_its_caller_did(self):
        self.check_sigterm_ends_the_holder_whatever_its_caller_did()

    def test_sigpipe_on_stdout_does_not_cost_the_text(self):
        lines = b"".join(b"line %d of a long file\n" % i for i in range(200000))
        with tempfile.NamedTemporaryFile(dir="/tmp") as f:
            f.write(lines)
            f.flush()
            process = harness.start([f.name], stdin=None, restore_signals=True)
            first = process.stdout.readline()
            process.stdout.close()  # as head -1 does
            err = process.stderr.read()
            status = process.wait(timeout=xserver.PATIENCE)
            process.stderr.close()
        self.assertEqual((status, first, err), (0, b"line 0 of a long file\r\n", b""))
        self.assertClipboard(lines + b"\n")

    def test_pipeline_into_head(self):
        with tempfile.NamedTemporaryFile(dir="/tmp") as f:
            lines = b"".join(b"%06d\n" % i for i in range(300000))
            f.write(lines)
            f.flush()
            done = harness.run_shell('"$CLIPTEE" /c "$1" | head -1', f.name, stdin=None)
        self.assertEqual(done, (0, b"000000\r\n", b""))
        self.assertClipboard(lines)

    def test_closed_standard_descriptors(self):
        # Started with stdout and stderr closed: the server's pipes must not land on 1 and 2.
        done = harness.run_shell('printf "closed\\n" | "$CLIPTEE" >&- 2>&-; echo "status $?"',
                                 stdin=None)
        self.assertEqual(done, (0, b"status 0\n", b""))
        self.assertClipboard(b"closed\n\n")


if __name__ == "__main__":
    unittest.main()
