# Shared by the bench scripts that time short whole processes (imported, not
# run): each command runs in turn, `runs` times, its wall time from a
# monotonic clock and its CPU time (user + system), peak memory and page
# faults from wait4(), in microseconds: GNU time's hundredths are too coarse
# for runs this short.
import os, statistics, subprocess, sys, time


def measure(argv, label):
    start = time.perf_counter()
    with open(os.devnull, "wb") as sink:
        child = subprocess.Popen(argv, stdout=sink, stderr=sink)
        _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{label}: {' '.join(argv)} failed (status {status})")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, usage.ru_minflt + usage.ru_majflt


def median_turns(commands, runs, label):
    """[wall s, CPU s, peak MB, faults] medians of each command, the commands in turn."""
    samples = [[] for _ in commands]
    for _ in range(runs):
        for index, argv in enumerate(commands):
            samples[index].append(measure(argv, label))
    return [[statistics.median(s[k] for s in column) for k in range(4)] for column in samples]
