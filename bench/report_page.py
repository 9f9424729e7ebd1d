#!/usr/bin/python3
"""tessaroll-report over 20,000 files: what its thumbnails cost beside the
scan alone, whether its memory stays bounded as the number of files grows,
and how the page behaves in a real browser (headless chromium).

    bench/report_page.py BUILD_FOLDER [ROUNDS [CORPUS]]

The tree is like a user's: 20,000 files in 40 folders, most of them small
(copies of the shared corpus, or of the project's fixtures where it is not
beside the worktree), one in ten a photo-sized JPEG made by cjpeg from 0.3
to 24 megapixels, with a heavy tail (hard links of 24 distinct pictures, so
the tree costs a few hundred MB and not gigabytes).

Timed in interleaved rounds, warm (files in the page cache) and cold (every
distinct file evicted with POSIX_FADV_DONTNEED before each run), min and
median: `tessaroll-scan --json .` alone, and `tessaroll-report -o page.html .`
(the same scan, plus a thumbnail of each file). Both use one thread per
processor. The thumbnails' own work is timed against libjpeg-turbo's djpeg
doing the least a thumbnail needs, `djpeg -scale 1/8` of each file to
/dev/null, over the photos alone (2,000 of them, where a process start is
small beside a decode), `xargs -P` one per processor, against
`tessaroll-report -o page.html` over the same photos, warm, in the same
rounds. Peak memory (ru_maxrss) of the report over 2,000 and over 20,000
files of the same mix shows whether it grows with the number of files.

Then the page of the 20,000 files is opened in headless chromium (Debian's
chromium and chromium-driver, python3-selenium), ROUNDS times: the time from
the start of navigation to the first contentful paint and to the page's end
(all files read, `data-ready`), and, once open, how long a search, a class
filter, a sort and a scroll to the end take to their next drawn frame.

Goals: the page ready in under 2 s; each interaction under 100 ms; the
report's peak memory over 20,000 files at most 1.5 times that over 2,000;
the report over the photos at most 1.3 times djpeg's reduced decodes.
"""

import os
import pathlib
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO = pathlib.Path(__file__).resolve().parents[1]
CORPUS = next(folder for folder in (pathlib.Path(sys.argv[3]) if len(sys.argv) > 3 else None,
                                    REPO.parent / "shared" / "corpus", REPO / "tests" / "fixtures")
              if folder is not None and folder.is_dir())
FILES = 20000
FOLDERS = 40
# Photo sizes in megapixels-ish (width, height), the large ones rare.
PHOTOS = [(640, 480)] * 8 + [(1600, 1200)] * 6 + [(2048, 1536)] * 4 + [(3000, 2000)] * 3 + \
         [(4000, 3000)] * 2 + [(6000, 4000)]


def make_photo(path, width, height, seed):
    """A JPEG of a smooth picture with grain, so it compresses as a photo does."""
    grain = bytearray(os.urandom(width * 3))
    base = bytes(((x * 7 + seed * 31) % 256 // 2 + (grain[x] & 0x3F)) % 256 for x in range(width * 3))
    rows = []
    for y in range(height):
        shift = (y * 255 // height + seed) % 256
        table = bytes(((v + shift) % 256) for v in range(256))
        rows.append(base.translate(table))
    ppm = path.with_suffix(".ppm")
    with open(ppm, "wb") as out:
        out.write(b"P6 %d %d 255\n" % (width, height))
        out.writelines(rows)
    subprocess.run(["cjpeg", "-quality", "90", "-outfile", str(path), str(ppm)], check=True)
    ppm.unlink()


def make_tree(root, files):
    pictures = root / "pictures"
    pictures.mkdir(exist_ok=True)
    distinct = []
    for seed, (width, height) in enumerate(PHOTOS):
        photo = pictures / ("photo%02d-%dx%d.jpg" % (seed, width, height))
        if not photo.exists():
            make_photo(photo, width, height, seed)
        distinct.append(photo)
    small = sorted(CORPUS.glob("*.jpg"))
    distinct += small
    tree = root / ("tree%d" % files)
    if tree.exists():
        return tree, distinct
    tree.mkdir()
    photos = root / ("photos%d" % files)
    photos.mkdir()
    for index in range(files):
        folder = tree / ("folder%02d" % (index % FOLDERS))
        folder.mkdir(exist_ok=True)
        source = distinct[index // 10 % len(PHOTOS)] if index % 10 == 0 else small[index % len(small)]
        os.link(source, folder / ("%05d-%s" % (index, source.name)))
        if index % 10 == 0:
            os.link(source, photos / ("%05d-%s" % (index, source.name)))
    return tree, distinct


def evict(paths):
    for path in paths:
        descriptor = os.open(path, os.O_RDONLY)
        try:
            os.posix_fadvise(descriptor, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(descriptor)


def run(command, cwd, stdin=None):
    """Elapsed seconds and peak memory (KiB) of one run."""
    started = time.monotonic()
    child = subprocess.Popen(command, cwd=cwd, stdin=stdin, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.monotonic() - started
    errors = child.stderr.read()
    child.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code not in (0, 1):
        sys.exit("%s: status %d: %s" % (command[0], code, errors.decode(errors="replace")))
    return elapsed, usage.ru_maxrss


def figures(values, unit="s", scale=1.0):
    return "%.3f / %.3f %s" % (min(values) * scale, statistics.median(values) * scale, unit)


def browser_rounds(page, rounds):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.support.ui import WebDriverWait

    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1400,1000",
                     "--disable-dev-shm-usage"):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_page_load_timeout(120)
    results = {"first paint": [], "ready": [], "search": [], "class filter": [], "sort by size": [],
               "scroll to the end": []}
    frame = ("const t0 = performance.now(); %s;"
             "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
             "return performance.now() - t0;")
    try:
        for _ in range(rounds):
            driver.get("about:blank")
            driver.get(page.as_uri())
            WebDriverWait(driver, 120).until(
                lambda d: d.execute_script("return document.documentElement.dataset.ready") == "true")
            timings = driver.execute_script(
                "const paint = performance.getEntriesByName('first-contentful-paint')[0];"
                "return [paint ? paint.startTime : -1, window.TR.readyAt, window.TR.files()];")
            if timings[2] != FILES:
                sys.exit("the page holds %d files, not %d" % (timings[2], FILES))
            results["first paint"].append(timings[0] / 1000)
            results["ready"].append(timings[1] / 1000)
            results["search"].append(driver.execute_script(frame % (
                "const s = document.getElementById('search'); s.value = '00042';"
                "s.dispatchEvent(new Event('input'))")) / 1000)
            driver.execute_script(
                "const s = document.getElementById('search'); s.value = '';"
                "s.dispatchEvent(new Event('input'))")
            results["class filter"].append(driver.execute_script(frame % (
                "document.querySelector('#counts .chip').click()")) / 1000)
            driver.execute_script("document.querySelector('#counts .chip').click()")
            results["sort by size"].append(driver.execute_script(frame % (
                "const s = document.getElementById('sort'); s.value = 'size';"
                "s.dispatchEvent(new Event('change'))")) / 1000)
            results["scroll to the end"].append(driver.execute_script(frame % (
                "window.scrollTo(0, document.body.scrollHeight)")) / 1000)
    finally:
        driver.quit()
    return results


def built_programs(usage, *names):
    """The paths of the named programs in the build folder that the first
    argument names; a run without it, or whose folder lacks one of them, ends
    at once with a message saying so and how to pass one, before minutes go
    into making its tree."""
    if len(sys.argv) < 2:
        sys.exit("usage: " + usage)
    build = pathlib.Path(sys.argv[1]).resolve()
    programs = [build / "app" / name for name in names]
    for program in programs:
        if not os.access(program, os.X_OK):
            sys.exit("%s: no %s in %s; pass the folder the project was built in\nusage: %s"
                     % (pathlib.Path(sys.argv[0]).name, program.name, program.parent, usage))
    return [str(program) for program in programs]


def main():
    scanner, report = built_programs("bench/report_page.py BUILD_FOLDER [ROUNDS [CORPUS]]",
                                     "tessaroll-scan", "tessaroll-report")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with tempfile.TemporaryDirectory(prefix="tessaroll-report-bench-") as temporary:
        root = pathlib.Path(temporary)
        tree, distinct = make_tree(root, FILES)
        small_tree, _ = make_tree(root, FILES // 10)
        page = root / "page.html"
        times = {"scan": {"warm": [], "cold": []}, "report": {"warm": [], "cold": []}}
        photos = root / ("photos%d" % FILES)
        listing = root / "photos.list"
        listing.write_bytes(b"".join(bytes(p) + b"\0" for p in sorted(photos.iterdir())))
        reduced = {"djpeg": [], "report": []}
        memory = {FILES: [], FILES // 10: []}
        for _ in range(rounds):
            for state in ("warm", "cold"):
                for name, command in (("scan", [scanner, "--json", "."]),
                                      ("report", [report, "-o", str(page), "."])):
                    if state == "cold":
                        evict(distinct)
                    elapsed, peak = run(command, tree)
                    times[name][state].append(elapsed)
                    if name == "report" and state == "warm":
                        memory[FILES].append(peak)
            memory[FILES // 10].append(run([report, "-o", str(root / "small.html"), "."], small_tree)[1])
            with open(listing, "rb") as names:
                reduced["djpeg"].append(run(["xargs", "-0", "-P", str(os.cpu_count()), "-n", "1",
                                             "djpeg", "-scale", "1/8", "-outfile", "/dev/null"],
                                            root, names)[0])
            reduced["report"].append(run([report, "-o", str(root / "photos.html"), str(photos)], root)[0])
        run([report, "-o", str(page), "."], tree)
        size = page.stat().st_size
        print("%d files (%d distinct, %.0f MB of distinct bytes), %d processors, %d rounds" % (
            FILES, len(distinct), sum(p.stat().st_size for p in distinct) / 1e6, os.cpu_count(), rounds))
        print("\n| 20,000 files | warm: min / median | cold: min / median |\n| --- | --- | --- |")
        for name, label in (("scan", "`tessaroll-scan --json .`"), ("report", "`tessaroll-report -o page.html .`")):
            print("| %s | %s | %s |" % (label, figures(times[name]["warm"]), figures(times[name]["cold"])))
        print("| 2,000 photos: `djpeg -scale 1/8`, xargs -P %d | %s | |" % (os.cpu_count(), figures(reduced["djpeg"])))
        print("| 2,000 photos: `tessaroll-report -o page.html` | %s | |" % figures(reduced["report"]))
        decode_ratio = statistics.median(reduced["report"]) / statistics.median(reduced["djpeg"])
        print("\nthe report over the photos against djpeg's reduced decodes: %.2f (goal 1.3)" % decode_ratio)
        ratio = statistics.median(memory[FILES]) / statistics.median(memory[FILES // 10])
        print("\npeak memory of the report: %d files %.1f MB, %d files %.1f MB (median), ratio %.2f (goal 1.5)" % (
            FILES // 10, statistics.median(memory[FILES // 10]) / 1024, FILES,
            statistics.median(memory[FILES]) / 1024, ratio))
        print("page: %.1f MB" % (size / 1e6))
        results = browser_rounds(page, rounds)
        print("\n| in headless chromium | min / median | goal |\n| --- | --- | --- |")
        missed = ratio > 1.5 or decode_ratio > 1.3
        for name, values in results.items():
            goal = 2.0 if name in ("first paint", "ready") else 0.1
            met = statistics.median(values) <= goal
            missed = missed or not met
            print("| %s | %s | %s s%s |" % (name, figures(values, "ms", 1000), goal,
                                            "" if met else ", missed"))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
