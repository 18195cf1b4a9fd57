"""cliptee and its background processes under memcheck: no memory errors, no leaks, nothing that grows."""

import collections
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import harness
import xserver
from texts import CAPACITY, cannot_open, expected, numbered_lines, stderr_of

MEMCHECK = ["valgrind", "--tool=memcheck", "--error-exitcode=97", "--leak-check=full",
            "--errors-for-leak-kinds=definite,indirect", "--child-silent-after-fork=yes",
            "--track-fds=no"]
# The background processes are forks of cliptee, not programs of their own:
# only with this does memcheck go on watching them, each into its own log.
MEMCHECK_EACH_PROCESS = [("--child-silent-after-fork=no" if a.startswith("--child-silent")
                          else a) for a in MEMCHECK]
MEMCHECK_FOUND_ERRORS = 97
# memcheck makes everything slower by an order of magnitude.
SLOW_PATIENCE = 20 * xserver.PATIENCE

Report = collections.namedtuple("Report", "errors definitely indirectly possibly in_use text")
# At exit only the argument vector may be left, kept on purpose to the end.
LEFT_AT_EXIT = 4096
# The buffer of the line under way, which the collector holds while it reads.
LINE_BUFFER = 4096
# A background process ends by _exit under the frames of the run that forked
# it, so the text's block, obtained before the first fork, is left to it too.
TEXT_BLOCK = CAPACITY + 1


def parse_report(text):
    def number(pattern):
        found = re.search(pattern, text)
        return int(found.group(1).replace(",", "")) if found else None

    errors = number(r"ERROR SUMMARY: ([\d,]+) errors")
    if "All heap blocks were freed -- no leaks are possible" in text:
        return Report(errors, 0, 0, 0, 0, text)
    return Report(errors, number(r"definitely lost: ([\d,]+) bytes"),
                  number(r"indirectly lost: ([\d,]+) bytes"),
                  number(r"possibly lost: ([\d,]+) bytes"),
                  number(r"in use at exit: ([\d,]+) bytes"), text)


def setUpModule():
    if shutil.which("valgrind") is None:
        raise unittest.SkipTest("valgrind is not installed")
    harness.start_x()


def tearDownModule():
    harness.stop_x()


def long_lines():
    # Lines longer than the line buffer, before the cut and after it.
    near_capacity = numbered_lines((CAPACITY - 100001) // 64 - 2)
    return (b"L" * 100000 + b"\n" + near_capacity + b"M" * 20000 + b"\n" + b"short\n" +
            b"N" * 300000)


class MemcheckTest(harness.ClipboardAssertions, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="cliptee-memcheck-", dir="/tmp")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def memcheck(self, args, data, inputs=None, err=b""):
        """Runs cliptee under memcheck and checks what it did; its memcheck report."""
        log = os.path.join(self.dir, "memcheck.log")
        marker = harness.new_marker()
        status, out, err_seen = harness.run_cliptee(
            args, data, prefix=MEMCHECK + ["--log-file=" + log], marker=marker,
            timeout=SLOW_PATIENCE)
        with open(log, errors="replace") as f:
            report = parse_report(f.read())
        exp = expected(inputs if inputs is not None else [data], args,
                                   echo="/n" not in args)
        try:
            self.assertNotEqual(status, MEMCHECK_FOUND_ERRORS, report.text)
            self.assertEqual(status, 0, err_seen[:300])
            self.assertEqual(err_seen, stderr_of(exp, err))
            self.assertBytes(out, exp.echo, "stdout")
            status, pasted = harness.xclip_paste(timeout=SLOW_PATIENCE)
            self.assertEqual(status, 0)
            self.assertBytes(pasted, exp.text, "xclip")
        finally:
            # Under memcheck too the background process serves until the selection is taken.
            servers = harness.servers(marker)
            harness.xclip_copy(b"taken\n")
            self.assertTrue(xserver.wait_until_gone(servers, SLOW_PATIENCE),
                            "the background process lives on")
        self.assertEqual(report.errors, 0, report.text)
        # Possibly lost too: a block reached only through an inner pointer is lost as well.
        self.assertEqual((report.definitely, report.indirectly, report.possibly), (0, 0, 0),
                         report.text)
        self.assertIsNotNone(report.in_use, report.text)
        self.assertLess(report.in_use, LEFT_AT_EXIT, report.text)
        return report

    def memcheck_each_process(self, args, data):
        """Runs cliptee and its background processes under memcheck; their reports by role.

        The roles are "cliptee", "holder" (owns the clipboard with nothing while
        cliptee waits for the input) and "server" (serves the text once
        cliptee has ended).
        """
        logs = tempfile.mkdtemp(dir=self.dir)
        marker = harness.new_marker()
        process = harness.start(
            args, stdin=subprocess.PIPE, marker=marker,
            prefix=MEMCHECK_EACH_PROCESS + ["--log-file=" + os.path.join(logs, "%p.log")])
        try:
            # The first line alone, then a wait: the holder takes the
            # clipboard's hold over from cliptee there, and comes under
            # memcheck too.
            first = data.index(b"\n") + 1
            process.stdin.write(data[:first])
            process.stdin.flush()
            held = xserver.eventually(
                lambda: [pid for pid in harness.servers(marker) if pid != process.pid],
                SLOW_PATIENCE)
            self.assertTrue(held, "no holder while cliptee waits")
            out, err = process.communicate(data[first:], timeout=SLOW_PATIENCE)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        servers = harness.servers(marker)
        exp = expected([data], args, echo="/n" not in args)
        try:
            if process.returncode == MEMCHECK_FOUND_ERRORS:
                with open(os.path.join(logs, "%d.log" % process.pid), errors="replace") as f:
                    self.fail(f.read())
            self.assertEqual(process.returncode, 0, err[:300])
            self.assertEqual(err, stderr_of(exp))
            self.assertBytes(out, exp.echo, "stdout")
            self.assertEqual(len(servers), 1, "the background process of the run")
            # Each paste goes through the server's code under memcheck.
            for name, paste in (("xclip", harness.xclip_paste), ("xsel", harness.xsel_paste)):
                status, pasted = paste(timeout=SLOW_PATIENCE)
                self.assertEqual(status, 0, name)
                self.assertBytes(pasted, exp.text, name)
        finally:
            # Copying elsewhere ends the server, and only then is its report written.
            harness.xclip_copy(b"taken\n")
            self.assertTrue(xserver.wait_until_gone(servers, SLOW_PATIENCE),
                            "the background process lives on")
        reports = {}
        for name in sorted(os.listdir(logs)):
            pid = int(name.split(".")[0])
            with open(os.path.join(logs, name), errors="replace") as f:
                text = f.read()
            if pid == process.pid:
                role = "cliptee"
            else:
                self.assertIn("Parent PID: %d\n" % process.pid, text, "not a fork of cliptee")
                role = "server" if pid in servers else "holder"
            self.assertNotIn(role, reports, "a second %s: %s" % (role, sorted(os.listdir(logs))))
            reports[role] = parse_report(text)
        self.assertEqual(sorted(reports), ["cliptee", "holder", "server"])
        return reports

    def test_the_background_processes_too(self):
        sizes = {
            "small": b"x\n",
            "8 MiB, served by INCR": numbered_lines(CAPACITY // 64),
        }
        in_use = collections.defaultdict(dict)
        for name, data in sizes.items():
            with self.subTest(name):
                for role, report in self.memcheck_each_process(["/n"], data).items():
                    what = "%s: %s" % (role, report.text)
                    self.assertEqual(report.errors, 0, what)
                    self.assertEqual((report.definitely, report.indirectly, report.possibly),
                                     (0, 0, 0), what)
                    self.assertIsNotNone(report.in_use, what)
                    # Whatever a background process adds to what it inherited
                    # is held to the bound of cliptee itself. The holder is
                    # forked while a line is read, with the line's buffer.
                    inherited = {"cliptee": 0, "server": TEXT_BLOCK,
                                 "holder": TEXT_BLOCK + LINE_BUFFER}[role]
                    self.assertLess(report.in_use, inherited + LEFT_AT_EXIT, what)
                    in_use[role][name] = report.in_use
        for role, figures in in_use.items():
            self.assertEqual(len(set(figures.values())), 1,
                             "what the %s leaves at exit depends on the input: %s"
                             % (role, figures))

    def test_small_input(self):
        self.memcheck(["/i"], b"a\r\n\r\nb\x00c\n\x1aafter")

    def test_named_files_with_a_missing_one(self):
        one = os.path.join(self.dir, "one.txt")
        two = os.path.join(self.dir, "two.txt")
        missing = os.path.join(self.dir, "missing")
        with open(one, "wb") as f:
            f.write(b"one\r\n\r\n")
        with open(two, "wb") as f:
            f.write(b"two\x1aleft out")
        self.memcheck([one, missing, "/c", two], b"stdin is not read\n",
                      inputs=[b"one\r\n\r\n", b"two"], err=cannot_open(missing))

    def test_long_lines(self):
        self.memcheck([], long_lines())

    def test_nothing_grows_with_the_input(self):
        sizes = {
            "small": b"x\n",
            "1 MiB": numbered_lines(1 << 14),
            "8 MiB": numbered_lines(CAPACITY // 64),
            "over the capacity": numbered_lines(150000),
        }
        in_use = {}
        for name, data in sizes.items():
            with self.subTest(name):
                in_use[name] = self.memcheck(["/n", "/c"], data).in_use
        self.assertEqual(len(set(in_use.values())), 1,
                         "what is left at exit depends on the input: %s" % in_use)


if __name__ == "__main__":
    unittest.main()
