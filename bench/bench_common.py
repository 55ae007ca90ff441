"""What the benchmark scripts share: timing one child process."""
import os
import sys
import time


def run(cmd):
    """Runs a command; returns (wall seconds, peak RSS in KiB) of that child alone."""
    wall, peak, _ = run_timed(cmd)
    return wall, peak


def run_timed(cmd):
    """As run, and the child's processor time (user + system, every thread) in seconds: on a
    machine shared with other work it tells how much work a run did, whatever cores it got."""
    before = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        os.dup2(devnull, 2)
        os.execvp(cmd[0], cmd)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - before
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(cmd)}")
    return wall, usage.ru_maxrss, usage.ru_utime + usage.ru_stime
