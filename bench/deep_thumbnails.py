#!/usr/bin/python3
"""What `tessaroll-scan --deep` costs: the scan that decodes each EXIF
thumbnail and its image at a reduced size, against libjpeg-turbo's djpeg
doing the least such a look needs, `djpeg -scale 1/8` of each file to
/dev/null, on the same files and the same cores.

    bench/deep_thumbnails.py BUILD_FOLDER [ROUNDS [FILES]]

The tree is of camera-like photos: FILES (default 2,000) JPEGs in 20
folders, made by cjpeg from 0.3 to 24 megapixels with a heavy tail (hard
links of 24 distinct pictures, so the tree costs a few hundred MB), each
given an EXIF thumbnail of its own pixels, letter-boxed into 160 x 120, as a
camera writes it. A photo is large beside a process start, so one djpeg per
file (`xargs -0 -P` one per processor) is not handicapped by it.

In each round, in turn: `tessaroll-scan --deep --json .` (one thread per
processor), the djpeg run, ExifTool asked for what the look starts from (the
thumbnail's bytes, the orientation and the sizes: `exiftool -fast2 -json -b
-ThumbnailImage -Orientation -ImageWidth -ImageHeight`, one process per
processor, each with its share of the list, as a careful user would give it
the cores; it decodes no pixels, so it is a yardstick of reading, not of the
comparison), and `tessaroll-scan --json .` (the header alone, for scale); warm (files in the page cache) and cold (every distinct file
evicted with POSIX_FADV_DONTNEED before each run). Min and median of each.

Goal: --deep at most 1.2 times djpeg's reduced decodes, warm and cold, by
the median.
"""

import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from report_page import PHOTOS, built_programs, evict, figures, make_photo, run  # noqa: E402

FOLDERS = 20
GOAL = 1.2


def give_thumbnail(photo):
    """An EXIF thumbnail of the photo's own pixels, letter-boxed as cameras
    do it; the JFIF segment goes, so that EXIF comes first."""
    thumbnail = photo.with_suffix(".thumb.jpg")
    subprocess.run(["/usr/bin/convert", "-define", "jpeg:size=320x240", str(photo), "-thumbnail",
                    "160x120", "-background", "black", "-gravity", "center", "-extent", "160x120",
                    "-quality", "88", str(thumbnail)], check=True)
    subprocess.run(["exiftool", "-q", "-overwrite_original", "-JFIF:all=", "-Make=Bench",
                    "-Model=Camera", "-ThumbnailImage<=" + str(thumbnail), str(photo)], check=True)
    thumbnail.unlink()


EXIFTOOL_TAGS = ["-fast2", "-json", "-b", "-ThumbnailImage", "-Orientation", "-ImageWidth",
                 "-ImageHeight"]


def run_at_once(commands, cwd):
    """Elapsed seconds of several commands started together, to the last."""
    started = time.monotonic()
    children = [subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL) for command in commands]
    codes = [child.wait() for child in children]
    elapsed = time.monotonic() - started
    if any(code not in (0, 1) for code in codes):
        sys.exit("%s: status %s" % (commands[0][0], codes))
    return elapsed


def make_tree(root, files):
    pictures = root / "pictures"
    pictures.mkdir()
    distinct = []
    for seed, (width, height) in enumerate(PHOTOS):
        photo = pictures / ("photo%02d-%dx%d.jpg" % (seed, width, height))
        make_photo(photo, width, height, seed)
        give_thumbnail(photo)
        distinct.append(photo)
    tree = root / "tree"
    tree.mkdir()
    names = []
    for index in range(files):
        folder = tree / ("folder%02d" % (index % FOLDERS))
        folder.mkdir(exist_ok=True)
        source = distinct[index % len(distinct)]
        name = folder / ("%05d-%s" % (index, source.name))
        os.link(source, name)
        names.append(name)
    return tree, distinct, names


def main():
    scanner, = built_programs("bench/deep_thumbnails.py BUILD_FOLDER [ROUNDS [FILES]]",
                              "tessaroll-scan")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    files = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
    processors = os.cpu_count()
    for tool in ("djpeg", "cjpeg", "exiftool", "/usr/bin/convert"):
        if shutil.which(tool) is None:
            sys.exit("%s is needed: scripts/install-deps.sh --tests installs it" % tool)
    with tempfile.TemporaryDirectory(prefix="tessaroll-deep-bench-") as temporary:
        root = pathlib.Path(temporary)
        tree, distinct, names = make_tree(root, files)
        listing = root / "names.list"
        listing.write_bytes(b"".join(bytes(name) + b"\0" for name in names))
        # The same files, and the deep scan finds each thumbnail.
        check = subprocess.run([scanner, "--deep", "--json", "."], cwd=tree, capture_output=True)
        lines = check.stdout.splitlines()
        if len(lines) != files or b"thumbnail-unchecked" in check.stdout:
            sys.exit("the deep scan did not look at every file: %s" % check.stderr.decode())
        shares = []
        for share in range(processors):
            part = root / ("exiftool-%02d.list" % share)
            part.write_bytes(b"".join(bytes(name) + b"\n" for name in names[share::processors]))
            shares.append(["exiftool", *EXIFTOOL_TAGS, "-@", str(part)])
        contenders = {
            "deep": lambda: run([scanner, "--deep", "--json", "."], tree)[0],
            "djpeg": lambda: run(["xargs", "-0", "-P", str(processors), "-n", "1", "djpeg",
                                  "-scale", "1/8", "-outfile", "/dev/null"], root,
                                 open(listing, "rb"))[0],
            "exiftool": lambda: run_at_once(shares, root),
            "header": lambda: run([scanner, "--json", "."], tree)[0],
        }
        times = {name: {"warm": [], "cold": []} for name in contenders}
        for _ in range(rounds):
            for state in ("warm", "cold"):
                for name, contender in contenders.items():
                    if state == "cold":
                        evict(distinct)
                    times[name][state].append(contender())
        print("%d photos (%d distinct, %.0f MB of distinct bytes), %d processors, %d rounds" % (
            files, len(distinct), sum(p.stat().st_size for p in distinct) / 1e6, processors, rounds))
        print("\n| %d photos | warm: min / median | cold: min / median |\n| --- | --- | --- |" % files)
        for name, label in (("deep", "`tessaroll-scan --deep --json .`"),
                            ("djpeg", "`djpeg -scale 1/8`, xargs -P %d" % processors),
                            ("exiftool", "ExifTool, the thumbnail and the sizes, %d at once" %
                             processors),
                            ("header", "`tessaroll-scan --json .`")):
            print("| %s | %s | %s |" % (label, figures(times[name]["warm"]),
                                        figures(times[name]["cold"])))
        missed = False
        for state in ("warm", "cold"):
            medians = statistics.median(times["deep"][state]) / statistics.median(times["djpeg"][state])
            minimums = min(times["deep"][state]) / min(times["djpeg"][state])
            met = medians <= GOAL
            missed = missed or not met
            print("\n--deep against djpeg -scale 1/8, %s: %.2f by the median, %.2f by the minimum "
                  "(goal %.1f%s)" % (state, medians, minimums, GOAL, "" if met else ", missed"))
        exiftool = {state: statistics.median(times["deep"][state]) /
                    statistics.median(times["exiftool"][state]) for state in ("warm", "cold")}
        print("\n--deep against ExifTool reading the same tags: %.2f warm, %.2f cold, by the "
              "median (no goal: ExifTool decodes no pixels)" % (exiftool["warm"], exiftool["cold"]))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
