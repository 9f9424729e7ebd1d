#!/usr/bin/python3
"""Files per second of tessaroll-dask on a local cluster against tessaroll-scan
alone, over the same 20,000 real files (copies of the shared corpus).

    bench/dask_cluster.py BUILD_FOLDER [ROUNDS [OUTPUT OPTION...]]

The output options are given to both (--json by default; --json --no-traces
shows what the size of the results costs the cluster).

Both run on all the machine's processors: the scanner with its default of one
job per processor, tessaroll-dask with its default local cluster. Rounds are
interleaved (scanner, cluster, scanner, cluster ...), warm (files in the page
cache) and cold (every file evicted with POSIX_FADV_DONTNEED before each run).
A third command, tessaroll-dask over an empty list, gives what the cluster's
start and end cost alone. Each run's output is checked against the scanner's.
"""

import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO = pathlib.Path(__file__).resolve().parents[1]
CORPUS = REPO.parent / "shared" / "corpus"
FILES = 20000


def make_files(root):
    source = sorted(CORPUS.glob("*.jpg"))
    made = 0
    copy = 0
    while made < FILES:
        folder = root / ("copy%04d" % copy)
        folder.mkdir()
        for picture in source[:FILES - made]:
            shutil.copyfile(picture, folder / picture.name)
            made += 1
        copy += 1
    return made


def evict(root):
    for folder, _, names in os.walk(root):
        for name in names:
            descriptor = os.open(os.path.join(folder, name), os.O_RDONLY)
            try:
                os.fsync(descriptor)
                os.posix_fadvise(descriptor, 0, 0, os.POSIX_FADV_DONTNEED)
            finally:
                os.close(descriptor)


def timed(command, cwd, environment, expected=None, cold_root=None):
    if cold_root is not None:
        evict(cold_root)
    started = time.monotonic()
    done = subprocess.run(command, cwd=cwd, env=environment, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    elapsed = time.monotonic() - started
    if done.returncode not in (0, 1) or (expected is not None and done.stdout != expected):
        sys.exit("%s: wrong output or status %d: %s" % (command[0], done.returncode,
                                                         done.stderr.decode(errors="replace")))
    return elapsed, done.stdout


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    output = sys.argv[3:] or ["--json"]
    scanner = build / "app" / "tessaroll-scan"
    program = REPO / "cluster" / "tessaroll-dask"
    environment = dict(os.environ, PATH="%s:%s" % (scanner.parent, os.environ["PATH"]))
    with tempfile.TemporaryDirectory(prefix="tessaroll-dask-bench-") as temporary:
        root = pathlib.Path(temporary)
        files = make_files(root)
        alone = [str(scanner), *output, "."]
        cluster = ["/usr/bin/python3", str(program), *output, "."]
        empty = ["/usr/bin/python3", str(program), *output, "--files-from", os.devnull]
        expected = timed(alone, root, environment)[1]
        timed(cluster, root, environment, expected)  # warm-up of both, and a check
        print("%d files, %d processors, %d rounds of each, interleaved, %s" % (
            files, os.cpu_count(), rounds, " ".join(output)))
        for cache in ("warm", "cold"):
            cold_root = root if cache == "cold" else None
            times = {"scanner": [], "cluster": [], "start": []}
            for _ in range(rounds):
                times["scanner"].append(timed(alone, root, environment, expected, cold_root)[0])
                times["cluster"].append(timed(cluster, root, environment, expected, cold_root)[0])
                times["start"].append(timed(empty, root, environment, b"")[0])
            for name, label in (("scanner", "tessaroll-scan alone"),
                                ("cluster", "tessaroll-dask, local cluster"),
                                ("start", "tessaroll-dask, no files (start and end)")):
                least, median = min(times[name]), statistics.median(times[name])
                rate = "" if name == "start" else ", %.0f files/s (median)" % (files / median)
                print("%s, %-42s min %.3f s, median %.3f s%s" % (cache, label + ":", least,
                                                                median, rate))
            beyond = statistics.median(times["cluster"]) - statistics.median(times["start"])
            print("%s, the cluster's scan beyond its start: %.3f s, %.0f files/s" % (
                cache, beyond, files / beyond if beyond > 0 else float("inf")))


if __name__ == "__main__":
    main()
