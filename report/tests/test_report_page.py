"""tessaroll-report's page in a real browser: every file there, the counts,
filters, search, sort and the detail view against the scanner's JSON, no
console error, and nothing from the data run (a window.__pwned probe)."""

import json
import os
import shutil
import struct
import subprocess
import urllib.parse
from pathlib import Path

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

REPO = Path(__file__).resolve().parents[2]
REPORT = os.environ["TESSAROLL_REPORT"]
SCAN = os.environ["TESSAROLL_SCAN"]
SHOTS = Path(os.environ.get("TESSAROLL_SHOTS", "."))
# The shared corpus lies beside the repository, in CI too; the project's own
# fixtures stand in where it does not.
CORPUS = next(folder for folder in (Path(os.environ.get("TESSAROLL_CORPUS", "/nonexistent")),
                                    REPO.parent / "shared" / "corpus", REPO / "tests" / "fixtures")
              if folder.is_dir())

PWN = "window.__pwned=1"
HOSTILE_TEXT = "</script><script>" + PWN + "</script><img src=x onerror=" + PWN + ">"


def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def exif_with_software(software):
    """An APP1 EXIF segment whose IFD0 holds only Software (0x0131)."""
    value = software.encode() + b"\0"
    ifd = struct.pack("<H", 1) + struct.pack("<HHII", 0x0131, 2, len(value), 26) + struct.pack("<I", 0)
    tiff = b"II*\0" + struct.pack("<I", 8) + ifd + value
    return segment(0xE1, b"Exif\0\0" + tiff)


def xmp_with_creator(creator):
    escaped = creator.replace("&", "&amp;").replace("<", "&lt;").replace('"', "&quot;")
    packet = ('<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
              '<rdf:Description xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:CreatorTool="' + escaped + '"/>'
              '</rdf:RDF></x:xmpmeta>')
    return segment(0xE1, b"http://ns.adobe.com/xap/1.0/\0" + packet.encode())


def picture(path, width, height, quality=90):
    """A real JPEG of a gradient, made by cjpeg from a PPM."""
    ppm = path.with_suffix(".ppm")
    rows = bytearray()
    for y in range(height):
        rows += bytes(((x * 255 // width), (y * 255 // height), ((x + y) * 255 // (width + height)))
                      [c] for x in range(width) for c in range(3))
    ppm.write_bytes(b"P6 %d %d 255\n" % (width, height) + bytes(rows))
    subprocess.run(["cjpeg", "-quality", str(quality), "-outfile", str(path), str(ppm)], check=True)
    ppm.unlink()
    return path.read_bytes()


def with_segments(jpeg, *segments):
    return jpeg[:2] + b"".join(segments) + jpeg[2:]


def make_page(tmp_path, name, arguments, stdin=None):
    page = tmp_path / name
    subprocess.run([REPORT, "-o", str(page), *arguments], input=stdin, check=True, cwd=tmp_path)
    return page


def scan_json(*paths, cwd=None):
    done = subprocess.run([SCAN, "--json", "--", *paths], capture_output=True, cwd=cwd)
    assert done.returncode in (0, 1, 2), done.stderr
    return [json.loads(line) for line in done.stdout.decode().splitlines()]


def printable(text):
    out = []
    for c in text:
        code = ord(c)
        if c == "\n":
            out.append("\\n")
        elif c == "\r":
            out.append("\\r")
        elif c == "\t":
            out.append("\\t")
        elif code < 0x20 or code == 0x7F:
            out.append("\\x%02x" % code)
        elif 0x80 <= code <= 0x9F:
            out.append("\\xc2\\x%02x" % code)
        else:
            out.append(c)
    return "".join(out)


def open_page(browser, page):
    browser.get_log("browser")  # what an earlier page said is not this one's
    browser.get(page.as_uri())
    WebDriverWait(browser, 30).until(
        lambda driver: driver.execute_script("return document.documentElement.dataset.ready") == "true")


def shown_indices(browser):
    """The files the grid shows, in its order, read from the DOM by scrolling
    through it: only the rows in view are in the document."""
    seen = {}
    browser.execute_script("window.scrollTo(0, 0)")
    while True:
        cells = browser.execute_script(
            "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
            "return [...document.querySelectorAll('#grid .cell')].map(c => "
            "[c.querySelector('button').dataset.index, c.style.transform]);")
        for index, transform in cells:
            x, y = (float(v.strip().rstrip("px")) for v in transform[len("translate("):-1].split(","))
            seen[int(index)] = (y, x)
        at_end = browser.execute_script(
            "const before = window.scrollY; window.scrollBy(0, window.innerHeight * 0.8);"
            "return window.scrollY === before;")
        if at_end:
            break
    browser.execute_script("window.scrollTo(0, 0)")
    return [index for index, _ in sorted(seen.items(), key=lambda item: item[1])]


def wait_frames(browser):
    browser.execute_script("await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));")


def assert_clean(browser):
    errors = [entry for entry in browser.get_log("browser") if entry["level"] in ("SEVERE", "WARNING")]
    assert errors == []
    assert browser.execute_script("return typeof window.__pwned") == "undefined"


def group_of(scan):
    if scan.get("readable") is False:
        return "unreadable"
    if scan.get("jpeg") is not True:
        return "not-jpeg"
    assessment = scan.get("assessment")
    if isinstance(assessment, dict) and assessment.get("class") in ("edited", "likely-edited", "no-evidence"):
        return assessment["class"]
    return "trace" if scan.get("found") else "no-trace"


def chip_counts(browser, selector, attribute):
    return {chip.get_attribute(attribute): int(chip.find_element(By.CSS_SELECTOR, ".n").text)
            for chip in browser.find_elements(By.CSS_SELECTOR, selector)}


def trace_rows(traces):
    return [[printable(t["kind"]), printable(t["where"]), "0x%X" % t["offset"], printable(t["text"]),
             {True: "an editor", False: "no editor"}.get(t.get("editor"), "")] for t in traces]


def table_rows(browser, table_id):
    return browser.execute_script(
        "return [...document.querySelectorAll('#' + arguments[0] + ' tr')].slice(1)"
        ".map(row => [...row.querySelectorAll('td')].map(cell => cell.textContent));", table_id)


def open_detail(browser, index):
    """Scrolls the file's cell into the document and clicks it."""
    browser.execute_script("window.scrollTo(0, 0)")
    for _ in range(200):
        wait_frames(browser)
        there = browser.execute_script(
            "const b = document.querySelector('#grid button[data-index=\"' + arguments[0] + '\"]');"
            "if (b) b.scrollIntoView({block: 'center'}); return b !== null;", index)
        if there:
            wait_frames(browser)
            browser.find_element(By.CSS_SELECTOR, '#grid button[data-index="%d"]' % index).click()
            WebDriverWait(browser, 30).until(
                lambda d: d.find_element(By.ID, "detail").is_displayed())
            return
        browser.execute_script("window.scrollBy(0, window.innerHeight * 0.8)")
        wait_frames(browser)
    raise AssertionError("file %d is never shown" % index)


def close_detail(browser):
    browser.find_element(By.ID, "d-close").click()
    assert not browser.find_element(By.ID, "detail").is_displayed()


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    """The corpus, with two large pictures of our own: one whose EXIF
    thumbnail is of the right shape, and one that must be decoded."""
    root = tmp_path_factory.mktemp("corpus")
    shutil.copytree(CORPUS, root / "corpus")
    picture(root / "corpus" / "large-gradient.jpg", 3000, 2000)
    return root


def test_corpus_page_shows_every_file_with_counts_filters_and_details(browser, corpus):
    page = make_page(corpus, "corpus.html", ["corpus"])
    expected = scan_json("corpus", cwd=corpus)
    open_page(browser, page)
    browser.save_screenshot(str(SHOTS / "report-corpus.png"))
    assert_clean(browser)

    # Every file, in the order of the names.
    order = shown_indices(browser)
    assert sorted(order) == list(range(len(expected)))
    names = [scan["path"] for scan in expected]
    assert order == sorted(range(len(expected)), key=lambda i: (names[i].lower(), i))

    # The counts of each class and of each trace kind.
    groups = {}
    kinds = {}
    for scan in expected:
        groups[group_of(scan)] = groups.get(group_of(scan), 0) + 1
        for kind in {t["kind"] for t in scan.get("traces", [])}:
            kinds[kind] = kinds.get(kind, 0) + 1
    assert chip_counts(browser, "#counts .chip", "data-group") == groups
    assert chip_counts(browser, "#kinds .chip", "data-kind") == kinds

    # A class filter, then a trace kind on top of it, then off again: the
    # files assessed as edited, or, from a scanner that does not assess, those
    # with the trace.
    group = "edited" if "edited" in groups else "trace"
    found = browser.find_element(By.CSS_SELECTOR, '#counts .chip[data-group="%s"]' % group)
    found.click()
    wait_frames(browser)
    assert set(shown_indices(browser)) == {i for i, s in enumerate(expected) if group_of(s) == group}
    kind = sorted(kinds)[0]
    browser.find_element(By.CSS_SELECTOR, '#kinds .chip[data-kind="%s"]' % kind).click()
    wait_frames(browser)
    assert set(shown_indices(browser)) == {
        i for i, s in enumerate(expected)
        if group_of(s) == group and kind in {t["kind"] for t in s.get("traces", [])}}
    browser.find_element(By.CSS_SELECTOR, '#counts .chip[data-group="%s"]' % group).click()
    browser.find_element(By.CSS_SELECTOR, '#kinds .chip[data-kind="%s"]' % kind).click()
    wait_frames(browser)
    assert len(shown_indices(browser)) == len(expected)

    # The search by name, in any letter case.
    search = browser.find_element(By.ID, "search")
    search.send_keys("NIKON")
    wait_frames(browser)
    assert set(shown_indices(browser)) == {i for i, n in enumerate(names) if "nikon" in n.lower()}
    assert "of %d files shown" % len(expected) in browser.find_element(By.ID, "shown").text
    search.clear()
    search.send_keys("no such name at all")
    wait_frames(browser)
    assert shown_indices(browser) == []
    assert browser.find_element(By.ID, "empty").is_displayed()
    search.clear()
    browser.execute_script("arguments[0].dispatchEvent(new Event('input'))", search)

    # Sorted by size, largest first.
    browser.find_element(By.CSS_SELECTOR, '#sort option[value="size"]').click()
    wait_frames(browser)
    sizes = [os.path.getsize(corpus / n) for n in names]
    by_size = shown_indices(browser)
    assert [sizes[i] for i in by_size] == sorted(sizes, reverse=True)
    browser.find_element(By.CSS_SELECTOR, '#sort option[value="name"]').click()

    # The detail view of every file with traces holds the JSON's traces and
    # segments, and a link to the file.
    for index, scan in enumerate(expected):
        if not scan.get("traces") and index != names.index("corpus/large-gradient.jpg"):
            continue
        open_detail(browser, index)
        assert browser.execute_script("return document.getElementById('d-name').textContent") == printable(scan["path"])
        assert table_rows(browser, "d-traces") == trace_rows(scan["traces"])
        assert table_rows(browser, "d-segments") == [
            [s["marker"], "0x%X" % s["offset"], str(s["size"]),
             "" if s["first_hit"] is None else "0x%X" % s["first_hit"]] for s in scan["segments"]]
        link = browser.find_element(By.ID, "d-link").get_attribute("href")
        assert link == "file://" + urllib.parse.quote(str(corpus / scan["path"]), safe="/")
        close_detail(browser)
    assert_clean(browser)

    # The large picture's thumbnail was decoded at a reduced scale.
    large = names.index("corpus/large-gradient.jpg")
    open_detail(browser, large)
    detail = browser.find_element(By.ID, "d-body").text
    assert "decoded at 1/8, 200 x 133" in detail
    width = browser.execute_script("return document.querySelector('#d-body img').naturalWidth")
    assert width == 200
    close_detail(browser)


@pytest.fixture(scope="module")
def hostile(tmp_path_factory):
    root = tmp_path_factory.mktemp("hostile")
    folder = root / "in"
    folder.mkdir()
    base = picture(root / "base.jpg", 64, 48)
    files = {
        b"<img src=x onerror=" + PWN.encode() + b">.jpg":
            with_segments(base, exif_with_software(HOSTILE_TEXT), segment(0xFE, b"Photoshop " + HOSTILE_TEXT.encode())),
        b"\"><svg onload=" + PWN.encode() + b">.jpg": with_segments(base, xmp_with_creator(HOSTILE_TEXT)),
        b"javascript:" + PWN.encode() + b".jpg": base,
        b"line\nfeed and \x1b[31mescape.jpg": base,
        b"caf\xe9 not utf-8.jpg": base,
        b"<!-- <script>" + PWN.encode() + b" comment.jpg": b"not a jpeg at all",
    }
    for name, content in files.items():
        Path(os.fsdecode(os.fsencode(folder) + b"/" + name)).write_bytes(content)
    return root


def test_hostile_names_and_texts_show_as_text_and_run_nothing(browser, hostile):
    page = make_page(hostile, "hostile.html", ["--title", HOSTILE_TEXT, "in"])
    expected = scan_json("in", cwd=hostile)
    html = page.read_bytes()
    assert b"<img src=x" not in html and b"<svg" not in html and html.count(b"</script>") == html.count(b"<script")
    open_page(browser, page)
    assert_clean(browser)
    assert browser.title == HOSTILE_TEXT
    assert browser.find_element(By.ID, "title").text == HOSTILE_TEXT
    order = shown_indices(browser)
    assert sorted(order) == list(range(len(expected)))
    for index, scan in enumerate(expected):
        open_detail(browser, index)
        name = os.fsencode(hostile) + b"/" + bytes.fromhex(scan["path_bytes"]) if "path_bytes" in scan else None
        shown = browser.execute_script("return document.getElementById('d-name').textContent")
        if "path_bytes" in scan:
            assert shown == "in/caf\\xe9 not utf-8.jpg"
            assert browser.find_element(By.ID, "d-link").get_attribute("href") == \
                "file://" + urllib.parse.quote(name, safe="/")
        else:
            assert shown == printable(scan["path"])
        assert table_rows(browser, "d-traces") == trace_rows(scan.get("traces", [])) or "traces" not in scan
        close_detail(browser)
    names = [browser.execute_script(
        "return document.querySelector('#grid button[data-index=\"%d\"] .name').textContent" % i) for i in order]
    assert any("\\n" in n and "\\x1b" in n for n in names)
    browser.save_screenshot(str(SHOTS / "report-hostile.png"))
    assert_clean(browser)


def test_assessments_and_hostile_trace_texts_from_json_lines(browser, tmp_path):
    """JSON lines as the scanner writes them with assessments: the classes,
    their counts, the reasons in the detail view, and hostile texts in every
    field, even the trace kind that names a filter."""
    reason = {"kind": "software", "where": "EXIF Software", "offset": 240, "text": HOSTILE_TEXT,
              "editor": True}
    odd = {"kind": "<b onmouseover=" + PWN + ">kind", "where": "\u2028where\x1b", "offset": 16, "text": "a\u0085b"}
    lines = [
        {"path": "a/edited.jpg", "readable": True, "jpeg": True, "found": False, "score": 95,
         "segments": [], "traces": [reason, odd], "assessment": {"class": "edited", "reasons": [reason]}},
        {"path": "a/likely.jpg", "readable": True, "jpeg": True, "found": True, "score": 15,
         "segments": [{"marker": "FFED", "offset": 20, "size": 402, "first_hit": 24}],
         "traces": [], "assessment": {"class": "likely-edited", "reasons": []}},
        {"path": "a/none.jpg", "readable": True, "jpeg": True, "found": False, "score": 95,
         "segments": [], "traces": [], "assessment": {"class": "no-evidence", "reasons": []}},
        {"path": "a/unknown-class.jpg", "readable": True, "jpeg": True, "found": False, "score": 95,
         "segments": [], "traces": [], "assessment": {"class": "<i>new</i>", "reasons": []}},
        {"path": "a/gone.jpg", "readable": False, "jpeg": False, "found": None, "score": None,
         "error": "cannot open \"a/gone.jpg\": " + HOSTILE_TEXT, "segments": [], "assessment": None},
    ]
    text = "".join(json.dumps(line) + "\n" for line in lines) + "not json\n"
    page = tmp_path / "lines.html"
    done = subprocess.run([REPORT, "-o", str(page)], input=text.encode(), capture_output=True, cwd=tmp_path)
    assert done.returncode == 2 and b"line 6 of the input is left out" in done.stderr
    open_page(browser, page)
    assert_clean(browser)
    assert chip_counts(browser, "#counts .chip", "data-group") == {
        "edited": 1, "likely-edited": 1, "no-evidence": 1, "no-trace": 1, "unreadable": 1}
    assert "1 input lines could not be read" in browser.find_element(By.ID, "facts").text
    open_detail(browser, 0)
    assert table_rows(browser, "d-reasons") == trace_rows([reason])
    assert table_rows(browser, "d-traces") == trace_rows([reason, odd])
    close_detail(browser)
    browser.find_element(By.CSS_SELECTOR, '#counts .chip[data-group="edited"]').click()
    wait_frames(browser)
    assert shown_indices(browser) == [0]
    assert_clean(browser)


def test_an_interrupted_run_leaves_no_part_of_a_page(tmp_path):
    """A run stopped by a signal while the page is written removes what it
    had written, and keeps an older page as it was."""
    import signal
    import time
    page = tmp_path / "page.html"
    page.write_text("the old page")
    child = subprocess.Popen([REPORT, "-o", str(page)], stdin=subprocess.PIPE, cwd=tmp_path)
    child.stdin.write(b'{"path":"a.jpg","jpeg":false}\n' * 600)
    child.stdin.flush()
    # A busy machine may take its time to start the program.
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        if any(p.name.startswith(".page.html.") for p in tmp_path.iterdir()):
            break
        time.sleep(0.05)
    assert any(p.name.startswith(".page.html.") for p in tmp_path.iterdir())
    child.send_signal(signal.SIGTERM)
    assert child.wait(timeout=10) == -signal.SIGTERM
    child.stdin.close()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["page.html"]
    assert page.read_text() == "the old page"


def test_a_closed_standard_output_is_told_not_written_into_a_file(tmp_path):
    done = subprocess.run([REPORT, "--help"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          close_fds=True, preexec_fn=lambda: os.close(1), cwd=tmp_path)
    assert done.returncode == 2
    assert b"cannot write the help" in done.stderr
    # With stdout closed, the page goes to -o and nowhere else.
    done = subprocess.run([REPORT, "-o", "page.html"], input=b'{"path":"a.jpg","jpeg":false}\n',
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          preexec_fn=lambda: os.close(1), cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["page.html"]
    assert b"1 files scanned" in (tmp_path / "page.html").read_bytes()
