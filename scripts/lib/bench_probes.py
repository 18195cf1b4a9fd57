"""What scripts/bench measures one run at a time: its time, its peak memory,
and the memory of the process it leaves serving the clipboard."""

import os
import secrets
import subprocess
import sys
import time

# The end-to-end suite's helper finds the processes a run left behind.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "tests", "e2e"))
import xserver  # noqa: E402

MARK = "CLIPTEE_BENCH_RUN"


def _start(argv, src, env, piped, stdout, stderr):
    """argv reading src, or `cat` of it when piped; returns every process started."""
    started = []
    stdin = src
    if piped:
        started.append(subprocess.Popen(["cat"], stdin=src, stdout=subprocess.PIPE))
        stdin = started[0].stdout
    started.append(subprocess.Popen(argv, stdin=stdin, stdout=stdout, stderr=stderr, env=env))
    if piped:
        # Else this process would hold the pipe open after argv has gone.
        stdin.close()
    return started


def _check(argv, processes):
    if any(p.returncode != 0 for p in processes):
        sys.exit("failed: " + " ".join(argv))


def timed(argv, stdin_path, env=None, piped=False):
    """Seconds from the start to the end of argv fed from stdin_path, or of
    `cat stdin_path | argv` when piped: a pipeline counts until both of its
    ends are done, whichever tool it feeds."""
    with open(stdin_path, "rb") as src:
        t = time.perf_counter()
        processes = _start(argv, src, env, piped, subprocess.DEVNULL, subprocess.DEVNULL)
        for p in processes:
            p.wait()
        elapsed = time.perf_counter() - t
    _check(argv, processes)
    return elapsed


def timed_into_pipe(argv, stdin_path, env=None):
    """argv's output into `cat > /dev/null`, timed to the end of both."""
    with open(stdin_path, "rb") as src, open(os.devnull, "wb") as null:
        t = time.perf_counter()
        cat = subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=null)
        proc = subprocess.Popen(argv, stdin=src, stdout=cat.stdin, stderr=subprocess.DEVNULL,
                                env=env)
        cat.stdin.close()
        proc.wait()
        cat.wait()
        elapsed = time.perf_counter() - t
    _check(argv, (proc, cat))
    return elapsed


def peak_memory(argv, stdin_path, env, piped=False):
    """argv's own peak resident size in KiB.

    Measured through GNU time, a small process: a child of this Python
    process would report Python's own size as its peak.
    """
    timed_argv = ["/usr/bin/time", "-f", "%M"] + argv
    with open(stdin_path, "rb") as src:
        processes = _start(timed_argv, src, env, piped, subprocess.DEVNULL, subprocess.PIPE)
        _, err = processes[-1].communicate()
        for p in processes:
            p.wait()
    _check(timed_argv, processes)
    return int(err.split()[-1])


def paste_time(argv, env):
    t = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, env=env, check=True)
    return time.perf_counter() - t


def _fields(path):
    """The "Name: value kB" lines of a /proc file, as {name: KiB}."""
    with open(path) as f:
        pairs = (line.split(":", 1) for line in f if ":" in line)
        return {k: int(v.split()[0]) for k, v in pairs if v.split()[1:] == ["kB"]}


def serving_memory(argv, stdin_path, env):
    """Pss, VmRSS and RssAnon in KiB of the process that argv leaves behind
    to serve, once it is idle.

    Pss is the measure that counts: VmRSS charges it the whole of every
    library page that others map too.
    """
    mark = secrets.token_hex(8)
    timed(argv, stdin_path, dict(env, **{MARK: mark}))
    # Idle by then, and the owner it replaced gone: while that one lived it
    # would share library pages with this one, and lower its Pss.
    time.sleep(0.3)
    pids = xserver.processes_with_env(MARK, mark)
    if len(pids) != 1:
        sys.exit("%s left %d processes behind" % (argv[0], len(pids)))
    status = _fields("/proc/%d/status" % pids[0])
    rollup = _fields("/proc/%d/smaps_rollup" % pids[0])
    return {"Pss": rollup["Pss"], "VmRSS": status["VmRSS"], "RssAnon": status["RssAnon"]}
