#!/usr/bin/python3
"""Files per second of tessaroll-dask on a local cluster against tessaroll-scan
alone, over the same 20,000 real files (copies of the shared corpus).

    bench/dask_cluster.py BUILD_FOLDER [ROUNDS [OUTPUT OPTION...]]
    bench/dask_cluster.py --camera BUILD_FOLDER [ROUNDS [MEGABYTES...]]

The output options are given to both (--json by default; --json --no-traces
shows what the size of the results costs the cluster).

Both run on all the machine's processors: the scanner with its default of one
job per processor, tessaroll-dask with its default local cluster. Rounds are
interleaved (scanner, cluster, scanner, cluster ...), warm (files in the page
cache) and cold (every file evicted with POSIX_FADV_DONTNEED before each run).
A third command, tessaroll-dask over an empty list, gives what the cluster's
start and end cost alone. Each run's output is checked against the scanner's.

With --camera: over 2,088 files of camera pictures' sizes (2 to 24 MB, most
of them small, 9 GB in all), tessaroll-dask with its tasks cut by count alone
(500 files, as before they were cut by size too) against its default, and
against tasks of MEGABYTES if given, interleaved, warm and cold, with the
scanner alone beside them. Each file is a real picture behind APP1 segments
of the greatest length whose contents are holes: the walk reads a block from
the disk at each segment, as it lands in a camera picture's scan data, while
the files take 0.6 GB of disk.

    bench/dask_cluster.py --camera BUILD_FOLDER [ROUNDS [MEGABYTES...]]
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
# Beside the repository, or where TESSAROLL_CORPUS says.
CORPUS = pathlib.Path(os.environ.get("TESSAROLL_CORPUS") or REPO.parent / "shared" / "corpus")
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


# Sizes of camera pictures in MB and how many of the files have each: a heavy
# tail of large ones.
CAMERA_SIZES = ((2, 520), (3, 480), (4, 400), (5, 280), (6, 200), (8, 120), (12, 60), (24, 28))


def make_camera_files(root):
    """2,088 files, each of its own, their padding left as holes."""
    picture = (CORPUS / "Canon.jpg").read_bytes()
    marker = b"\xff\xe1\xff\xff"
    step = 0xFFFF + 2
    made = 0
    for megabytes, count in CAMERA_SIZES:
        folder = root / "pictures" / ("%dM" % megabytes)
        folder.mkdir(parents=True)
        segments = (megabytes * 1000000 - len(picture)) // step
        for number in range(count):
            with open(folder / ("IMG_%04d.jpg" % number), "wb") as out:
                out.write(picture[:2])
                for segment in range(segments):
                    out.seek(2 + segment * step)
                    out.write(marker)
                out.seek(2 + segments * step)
                out.write(picture[2:])
            made += 1
    return made


def summarise(cache, label, values, files):
    least, median = min(values), statistics.median(values)
    print("%s, %-46s min %.3f s, median %.3f s, %.0f files/s (median)" % (
        cache, label + ":", least, median, files / median))
    return median


def camera(build, rounds, limits):
    scanner = build / "app" / "tessaroll-scan"
    program = REPO / "cluster" / "tessaroll-dask"
    environment = dict(os.environ, PATH="%s:%s" % (scanner.parent, os.environ["PATH"]))
    with tempfile.TemporaryDirectory(prefix="tessaroll-dask-bench-") as temporary:
        root = pathlib.Path(temporary)
        files = make_camera_files(root)
        alone = [str(scanner), "--json", "pictures"]
        by_count = ["/usr/bin/python3", str(program), "--json", "--megabytes-per-task",
                    "1000000", "pictures"]
        contenders = [("tasks of 500 files", by_count),
                      ("tasks of 500 files or 64 MB (default)",
                       ["/usr/bin/python3", str(program), "--json", "pictures"])]
        for limit in limits:
            contenders.append(("tasks of 500 files or %s MB" % limit,
                               ["/usr/bin/python3", str(program), "--json",
                                "--megabytes-per-task", limit, "pictures"]))
        contenders.append(("tessaroll-scan alone", alone))
        expected = timed(alone, root, environment)[1]
        for _, command in contenders:
            timed(command, root, environment, expected)
        print("%d files of %d MB, %d processors, %d rounds of each, interleaved, --json" % (
            files, sum(size * count for size, count in CAMERA_SIZES), os.cpu_count(), rounds))
        for cache in ("warm", "cold"):
            cold_root = root if cache == "cold" else None
            times = [[] for _ in contenders]
            for _ in range(rounds):
                for index, (_, command) in enumerate(contenders):
                    times[index].append(timed(command, root, environment, expected,
                                              cold_root)[0])
            medians = [summarise(cache, label, values, files)
                       for (label, _), values in zip(contenders, times)]
            for (label, _), median in zip(contenders[1:-1], medians[1:-1]):
                print("%s, %s / tasks of 500 files: %.2f (medians)" % (cache, label,
                                                                     median / medians[0]))


USAGE = ("usage: bench/dask_cluster.py BUILD_FOLDER [ROUNDS [OUTPUT OPTION...]]\n"
         "       bench/dask_cluster.py --camera BUILD_FOLDER [ROUNDS [MEGABYTES...]]")


def check_inputs(build, camera_files):
    """Ends the run at once, with a message, when the build has no scanner or
    the corpus has nothing to copy: copying from an empty corpus would make
    folders of nothing for ever."""
    scanner = build / "app" / "tessaroll-scan"
    if not os.access(scanner, os.X_OK):
        sys.exit("dask_cluster.py: no tessaroll-scan in %s; pass the folder the project was "
                 "built in\n%s" % (scanner.parent, USAGE))
    if camera_files:
        if not os.access(CORPUS / "Canon.jpg", os.R_OK):
            sys.exit("dask_cluster.py: cannot read %s; set TESSAROLL_CORPUS to the folder of "
                     "real files that holds it" % (CORPUS / "Canon.jpg"))
    elif not any(CORPUS.glob("*.jpg")):
        sys.exit("dask_cluster.py: no .jpg files in %s; set TESSAROLL_CORPUS to a folder of "
                 "real files" % CORPUS)


def main():
    if len(sys.argv) < 2 or (sys.argv[1] == "--camera" and len(sys.argv) < 3):
        sys.exit(USAGE)
    check_inputs(pathlib.Path(sys.argv[2 if sys.argv[1] == "--camera" else 1]).resolve(),
                 sys.argv[1] == "--camera")
    if sys.argv[1] == "--camera":
        camera(pathlib.Path(sys.argv[2]).resolve(), int(sys.argv[3]) if len(sys.argv) > 3 else 5,
               sys.argv[4:])
        return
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
