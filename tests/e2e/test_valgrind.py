"""cliptee under valgrind's memcheck: no memory errors, no leaks, and nothing left that grows with the input."""

import collections
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import harness
import test_faults
import xserver

MEMCHECK = ["valgrind", "--tool=memcheck", "--error-exitcode=97", "--leak-check=full",
            "--errors-for-leak-kinds=definite,indirect", "--child-silent-after-fork=yes",
            "--track-fds=no"]
MEMCHECK_FOUND_ERRORS = 97
# memcheck makes everything slower by an order of magnitude.
SLOW_PATIENCE = 20 * xserver.PATIENCE

Report = collections.namedtuple("Report", "errors definitely indirectly possibly in_use text")
# At exit only the argument vector may be left, kept on purpose to the end.
LEFT_AT_EXIT = 4096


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
    near_capacity = test_faults.numbered_lines((harness.CAPACITY - 100001) // 64 - 2)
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
        done = subprocess.run(
            MEMCHECK + ["--log-file=" + log, harness.CLIPTEE] + args, input=data,
            env=harness.X.env(CLIPTEE_E2E_RUN=marker), stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, timeout=SLOW_PATIENCE)
        with open(log, errors="replace") as f:
            report = parse_report(f.read())
        exp = test_faults.expected(inputs if inputs is not None else [data], args,
                                   echo="/n" not in args)
        try:
            self.assertNotEqual(done.returncode, MEMCHECK_FOUND_ERRORS, report.text)
            self.assertEqual(done.returncode, 0, done.stderr[:300])
            self.assertEqual(done.stderr, test_faults.stderr_of(exp, err))
            self.assertBytes(done.stdout, exp.echo, "stdout")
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
                      inputs=[b"one\r\n\r\n", b"two"], err=missing.encode() + b" cannot open!\r\n")

    def test_long_lines(self):
        self.memcheck([], long_lines())

    def test_nothing_grows_with_the_input(self):
        sizes = {
            "small": b"x\n",
            "1 MiB": test_faults.numbered_lines(1 << 14),
            "8 MiB": test_faults.numbered_lines(harness.CAPACITY // 64),
            "over the capacity": test_faults.numbered_lines(150000),
        }
        in_use = {}
        for name, data in sizes.items():
            with self.subTest(name):
                in_use[name] = self.memcheck(["/n", "/c"], data).in_use
        self.assertEqual(len(set(in_use.values())), 1,
                         "what is left at exit depends on the input: %s" % in_use)


if __name__ == "__main__":
    unittest.main()
