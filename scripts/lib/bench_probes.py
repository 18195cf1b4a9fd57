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


def _spawn(argv, stdin, stdout, env):
    """argv started by posix_spawn, with stdin and stdout on those
    descriptors and its errors to /dev/null; its process id.

    Straight from posix_spawn, as a shell starts a command: subprocess's own
    work before and after would be counted in every run, and would bring the
    ratios of a few-millisecond run towards 1.
    """
    null = os.open(os.devnull, os.O_WRONLY)
    try:
        return os.posix_spawnp(argv[0], argv, os.environ if env is None else env,
                               file_actions=[(os.POSIX_SPAWN_DUP2, stdin, 0),
                                             (os.POSIX_SPAWN_DUP2, stdout, 1),
                                             (os.POSIX_SPAWN_DUP2, null, 2)])
    finally:
        os.close(null)


def _wait(argv, pids):
    """Waits for every one of pids; a failure of any ends the bench."""
    codes = [os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]) for pid in pids]
    if any(codes):
        sys.exit("failed: " + " ".join(argv))


def _timed_spawn(argv, stdin, env, feeder=None):
    """Seconds from the first posix_spawn to the exit of the last process:
    argv reading the descriptor stdin, or when feeder is given, reading a
    pipe that feeder (an argv) writes from stdin."""
    with open(os.devnull, "wb") as null:
        t = time.perf_counter()
        pids = []
        if feeder is not None:
            r, w = os.pipe()
            pids.append(_spawn(feeder, stdin, w, None))
            os.close(w)
            stdin = r
        pids.append(_spawn(argv, stdin, null.fileno(), env))
        if feeder is not None:
            # Else this process would hold the pipe open after argv has gone.
            os.close(r)
        _wait(argv, pids)
        return time.perf_counter() - t


def timed(argv, stdin_path, env=None, piped=False):
    """Seconds from the start to the end of argv fed from stdin_path, or of
    `cat stdin_path | argv` when piped: a pipeline counts until both of its
    ends are done, whichever tool it feeds."""
    with open(stdin_path, "rb") as src:
        return _timed_spawn(argv, src.fileno(), env, ["cat"] if piped else None)


def timed_from_pipe(argv, data, env=None):
    """Seconds of argv reading data from a pipe that holds all of it, its
    writing end closed: `echo hi | argv` without the cost of the echo."""
    r, w = os.pipe()
    try:
        os.write(w, data)
        os.close(w)
        return _timed_spawn(argv, r, env)
    finally:
        os.close(r)


def timed_into_pipe(argv, stdin_path, env=None):
    """argv's output into `cat > /dev/null`, timed to the end of both."""
    with open(stdin_path, "rb") as src, open(os.devnull, "wb") as null:
        t = time.perf_counter()
        r, w = os.pipe()
        cat = _spawn(["cat"], r, null.fileno(), None)
        os.close(r)
        proc = _spawn(argv, src.fileno(), w, env)
        os.close(w)
        _wait(argv, (proc, cat))
        return time.perf_counter() - t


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
    """Seconds of one paste by argv, its output to /dev/null."""
    with open(os.devnull, "r+b") as null:
        t = time.perf_counter()
        _wait(argv, [_spawn(argv, null.fileno(), null.fileno(), env)])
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
