#!/usr/bin/env python3
"""Writes the hostile JPEG files into a folder, with hostile.tsv beside them.

Each entry is a file that no camera or editor writes, built to sit on one guard
of the marker walk or of the search. hostile.tsv gives, one line per file: its
name, the verdict the analysis must give ("95", "15", or "not a JPEG" for a
file without the start-of-image marker), the number of segments the walk keeps,
and the sentence saying what the file pins.

Usage: make_hostile.py OUTPUT_FOLDER
"""

import pathlib
import sys

SOI = b"\xFF\xD8"
EOI = b"\xFF\xD9"
NEEDLE = b"Photoshop"


def segment(code, body):
    """A marker segment whose length field counts itself and the body."""
    return bytes([0xFF, code]) + (len(body) + 2).to_bytes(2, "big") + body


def app13(body):
    return segment(0xED, body)


def comment(body):
    return segment(0xFE, body)


def many_scans(scans):
    """A grey progressive picture of 256 x 256 that Qt's reader shows as flat
    grey: one DC scan, then the same AC band again and again, each a single
    run of end-of-bands over all 1024 blocks (EOB10 with ten zero bits)."""
    frame = segment(0xC2, bytes([8, 1, 0, 1, 0, 1, 1, 0x11, 0]))
    tables = segment(0xDB, bytes([0]) + bytes([1]) * 64)
    # One symbol a table, each coded as the single bit 0.
    dc_table = segment(0xC4, bytes([0x00, 1]) + bytes(15) + bytes([0x00]))
    ac_table = segment(0xC4, bytes([0x10, 1]) + bytes(15) + bytes([0xA0]))
    dc_scan = segment(0xDA, bytes([1, 1, 0x00, 0, 0, 0x00])) + bytes(128)
    ac_scan = segment(0xDA, bytes([1, 1, 0x00, 1, 63, 0x00])) + b"\x00\x1F"
    return (SOI + tables + frame + dc_table + ac_table + dc_scan +
            ac_scan * (scans - 1) + EOI)


def scan_of_ff_ed_pairs():
    # A start-of-scan segment with six parameter bytes, then 100000 pairs.
    return SOI + segment(0xDA, bytes(6)) + b"\xFF\xED" * 100000 + EOI


ENTRIES = [
    ("length-0-at-the-end.jpg",
     SOI + app13(NEEDLE) + b"\xFF\xFE\x00\x00",
     "15", 2,
     "A last comment of length 0 is kept empty, the next code is read from its "
     "own length field, and the APP13 before it is still searched."),
    ("length-1-at-the-end.jpg",
     SOI + b"\xFF\xED\x00\x01" + NEEDLE,
     "95", 1,
     "An APP13 of length 1 keeps only the first byte of its length field; the "
     "needle right behind it is walked as codes and lengths, never searched."),
    ("length-ffff-at-the-end.jpg",
     SOI + b"\xFF\xED\xFF\xFF" + b"8BIM" + NEEDLE,
     "15", 1,
     "An APP13 whose length 0xFFFF runs past the end of the file keeps the "
     "bytes up to the end, and those are searched."),
    ("kept-segment-cut-after-its-code.jpg",
     SOI + app13(NEEDLE) + b"\xFF\xFE",
     "15", 2,
     "A comment code that the file ends on gives an empty kept segment and "
     "takes nothing from the APP13 before it."),
    ("needle-runs-past-its-segment.jpg",
     SOI + comment(b"Photo") + b"shop" + EOI,
     "95", 1,
     "A needle that starts inside a comment and runs on past its length is "
     "not found: only the segment's own bytes are searched."),
    ("needle-runs-past-the-end.jpg",
     SOI + b"\xFF\xED\x00\x20" + b"Photosh",
     "95", 1,
     "A needle that the end of the file cuts short is not found, and no byte "
     "past the end is compared."),
    ("thousands-of-tiny-comments.jpg",
     SOI + comment(b"") * 30000 + app13(NEEDLE) + EOI,
     "15", 30001,
     "Thirty thousand empty comments are each kept, and the needle in the "
     "APP13 after them is still found."),
    ("thousands-of-tiny-skipped-segments.jpg",
     SOI + segment(0xE0, b"") * 30000 + comment(NEEDLE) + EOI,
     "15", 1,
     "Thirty thousand empty APP0 segments are stepped over one by one, and "
     "the comment after them is kept and searched."),
    ("nothing-but-ff.jpg",
     b"\xFF" * 65536,
     "not a JPEG", 0,
     "A file of nothing but FF bytes lacks the start-of-image marker, so it is "
     "no JPEG; walked all the same, it keeps nothing."),
    ("signature-then-nothing-but-ff.jpg",
     SOI + b"\xFF" * 65536,
     "95", 0,
     "Fill bytes after the signature are read as the code FFFF with the "
     "length 0xFFFF, which carries the walk out of the file at once."),
    ("scan-data-full-of-ff-ed.jpg",
     scan_of_ff_ed_pairs(),
     "95", 2,
     "Scan data made of FF ED pairs is walked by code and length: every "
     "126448 bytes the walk lands on FF ED and keeps an APP13 of 65517 "
     "bytes, two in all, and neither holds the needle."),
    ("thousands-of-scans.jpg",
     many_scans(3000),
     "95", 0,
     "A progressive picture of 3000 scans, each a pass over all its "
     "coefficients, is refused by the preview's decoder past its limit of "
     "scans, not decoded for as long as the scans take."),
]


def main():
    folder = pathlib.Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    lines = []
    for name, content, verdict, kept, pins in ENTRIES:
        (folder / name).write_bytes(content)
        lines.append(f"{name}\t{verdict}\t{kept}\t{pins}\n")
    (folder / "hostile.tsv").write_text("".join(lines), encoding="utf-8")


if __name__ == "__main__":
    main()
