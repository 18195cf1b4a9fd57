"""cliptee end to end: no display, pipelines and shells, and what its server process holds."""

import os
import signal
import subprocess
import tempfile
import unittest

import harness
import xserver

NO_CLIPBOARD = harness.CANNOT_OPEN_CLIPBOARD + b"\r\n"
# The line that says why comes first.
# Run without a controlling terminal, so that the terminal cannot be the clipboard either.
NO_TERMINAL = b", and no terminal (/dev/tty: No such device or address)\r\n"
NOTHING_SET = (b"cliptee: no clipboard: neither WAYLAND_DISPLAY nor DISPLAY is set" + NO_TERMINAL
               + NO_CLIPBOARD)
NO_X_SERVER = b"cliptee: no clipboard: DISPLAY leads to no X server" + NO_TERMINAL + NO_CLIPBOARD


def setUpModule():
    harness.start_x()


def tearDownModule():
    harness.stop_x()


def free_display_number():
    number = 500
    while os.path.exists("/tmp/.X11-unix/X%d" % number) or \
            os.path.exists("/tmp/.X%d-lock" % number):
        number += 1
    return number


class NoDisplayTest(harness.ClipboardAssertions, unittest.TestCase):
    def check_refused(self, env, why=NO_X_SERVER):
        status, out, err = harness.run_cliptee([], b"never echoed\n", env=env)
        self.assertEqual((status, out, err), (2, b"", why))

    def test_no_display_variable(self):
        env = harness.X.env()
        del env["DISPLAY"]
        self.check_refused(env, NOTHING_SET)

    def test_display_without_a_server(self):
        self.check_refused(harness.X.env(DISPLAY=":%d" % free_display_number()))

    def test_display_of_a_server_that_died(self):
        dead = xserver.XServer().start()
        env = dead.env()
        # Killed outright: its socket may stay behind, but nobody answers on it.
        dead.process.kill()
        dead.process.wait()
        dead.process = None
        self.check_refused(env)

    def test_display_that_makes_no_sense(self):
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
    def test_help_and_version_leave_the_clipboard_as_it_was(self):
        harness.xclip_copy(b"kept")
        rows = [
            {"args": ["--help"], "says": [b"Usage: cliptee [/n] [/c | /i] [FILE...]\r\n",
                                          b"CLIPTEE_CLIPBOARD=auto|wayland|x11|terminal"]},
            {"args": ["/n", "missing.txt", "--version"], "says": [b"cliptee 1."]},
        ]
        for row in rows:
            with self.subTest(row["args"]):
                marker = harness.new_marker()
                status, out, err = harness.run_cliptee(row["args"], b"never read\n",
                                                       marker=marker)
                self.assertEqual((status, err), (0, b""))
                for said in row["says"]:
                    self.assertIn(said, out)
                self.assertNotIn(b"never read", out)
                self.assertEqual(harness.servers(marker), [], "a process of the run stays")
                self.assertClipboard(b"kept")


class ProcessTest(harness.ClipboardAssertions, unittest.TestCase):
    def test_command_substitution_returns(self):
        # The shell waits for EOF on the pipe: a server that kept it would hang here.
        done = subprocess.run(
            ["sh", "-c", 'x=$(echo hi | "$CLIPTEE"); printf "[%s]" "$x"'],
            env=harness.X.env(CLIPTEE=harness.CLIPTEE), stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, timeout=xserver.PATIENCE)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"[hi\r\n\r]", b""))
        self.assertClipboard(b"hi\n\n")

    def test_pipes_reach_eof_while_the_server_lives_on(self):
        marker = harness.new_marker()
        process = subprocess.Popen(
            [harness.CLIPTEE, "/tmp/cliptee-e2e-missing"],
            env=harness.X.env(CLIPTEE_E2E_RUN=marker), stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            out = process.stdout.read()
            err = process.stderr.read()
            status = process.wait(timeout=xserver.PATIENCE)
            self.assertEqual((status, out, err),
                             (0, b"", b"/tmp/cliptee-e2e-missing cannot open!\r\n"))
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
        marker = harness.new_marker()
        with tempfile.TemporaryDirectory(dir="/tmp") as cwd:
            status, _, _ = harness.run_cliptee(["/n"], b"held\n", cwd=cwd, marker=marker)
        self.assertEqual(status, 0)
        servers = harness.servers(marker)
        self.assertEqual(len(servers), 1)
        pid = servers[0]
        self.assertEqual(os.readlink("/proc/%d/cwd" % pid), "/")
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        self.assertEqual(int(fields[3]), pid, "not in a session of its own")
        self.assertEqual(int(fields[4]), 0, "it still has a controlling terminal")
        fds = {int(fd): os.readlink("/proc/%d/fd/%s" % (pid, fd))
               for fd in os.listdir("/proc/%d/fd" % pid)}
        self.assertEqual([fds.get(fd) for fd in (0, 1, 2)], ["/dev/null"] * 3)
        others = [target for fd, target in fds.items() if fd > 2]
        # The X connection and nothing else: the pipes from cliptee are closed.
        self.assertEqual(len(others), 1, others)
        self.assertTrue(others[0].startswith("socket:"), others)
        with open("/proc/%d/status" % pid) as f:
            status_lines = dict(line.split(":", 1) for line in f if ":" in line)
        ignored = int(status_lines["SigIgn"], 16)
        for sig in (signal.SIGINT, signal.SIGHUP, signal.SIGPIPE):
            self.assertTrue(ignored & (1 << (sig - 1)), "%s is not ignored" % sig.name)
        self.assertClipboard(b"held\n\n")

    def test_sigpipe_on_stdout_does_not_cost_the_text(self):
        lines = b"".join(b"line %d of a long file\n" % i for i in range(200000))
        with tempfile.NamedTemporaryFile(dir="/tmp") as f:
            f.write(lines)
            f.flush()
            process = subprocess.Popen([harness.CLIPTEE, f.name], env=harness.X.env(),
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       restore_signals=True)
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
            done = subprocess.run(
                ["sh", "-c", '"$CLIPTEE" /c "$1" | head -1', "sh", f.name],
                env=harness.X.env(CLIPTEE=harness.CLIPTEE), stdout=subprocess.PIPE,
                stderr=subprocess.PIPE, timeout=xserver.PATIENCE)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"000000\r\n", b""))
        self.assertClipboard(lines)

    def test_closed_standard_descriptors(self):
        # Started with stdout and stderr closed: the server's pipes must not land on 1 and 2.
        done = subprocess.run(
            ["sh", "-c", 'printf "closed\\n" | "$CLIPTEE" >&- 2>&-; echo "status $?"'],
            env=harness.X.env(CLIPTEE=harness.CLIPTEE), stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, timeout=xserver.PATIENCE)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"status 0\n", b""))
        self.assertClipboard(b"closed\n\n")


if __name__ == "__main__":
    unittest.main()
