"""What the benchmark scripts share: timing one child process, and reading the figures of
../shared/bench/mosaic_quality.py."""
import os
import re
import subprocess
import sys
import time

QUALITY = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                       "shared", "bench", "mosaic_quality.py")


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


def mosaic_quality(picture, mosaic, tiles_across=80, scales="1,4,8", script=QUALITY):
    """{"SxS": (dE76, SSIM(L*), tile detail, the input's detail)} for each scale, as
    mosaic_quality.py prints them."""
    out = subprocess.run(["/usr/bin/python3", script, picture, mosaic, "--tiles-across",
                          str(tiles_across), "--scales", scales], check=True, capture_output=True,
                         text=True).stdout
    result = {}
    for line in out.splitlines():
        m = re.match(r"\s*(\dx\d)\s+\S+\s+([\d.]+)\s+([\d.]+)(?:\s+([\d.]+)\s+([\d.]+))?",
                     line)
        if m:
            result[m.group(1)] = tuple(float(v) if v else None for v in m.groups()[1:])
    return result
