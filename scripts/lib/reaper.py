"""The first process of a PID namespace: runs one command, reaps every orphan that comes to it, and ends with the command's status.

Processes whose parent ended come here, as they would to init: without it
they would stay zombies, and a test that waits for one to be gone would wait
in vain. When this process ends, the kernel ends the rest of the namespace.
"""

import os
import signal
import sys

child = os.fork()
if child == 0:
    os.execvp(sys.argv[1], sys.argv[1:])
# The first process of a namespace gets only the signals it handles.
for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    signal.signal(number, lambda signum, frame: os.kill(child, signum))
while True:
    try:
        pid, status = os.wait()
    except ChildProcessError:
        sys.exit(1)
    if pid == child:
        code = os.waitstatus_to_exitcode(status)
        sys.exit(code if code >= 0 else 128 - code)
