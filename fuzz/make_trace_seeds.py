#!/usr/bin/env python3
"""Writes the APP1, APP13, APP14, DQT and frame segments of JPEG files, each as a file of
its bytes after the length field, to seed the fuzz targets of the trace
readers; and a few XMP packets that hold what the XMP reader looks for, which
the project's real files do not.

Usage: make_trace_seeds.py OUT_FOLDER JPEG...
"""
import os
import sys

WANTED = {0xE1, 0xED, 0xEE, 0xDB, 0xC0, 0xC1, 0xC2}

XMP_SIGNATURE = b"http://ns.adobe.com/xap/1.0/\0"
XMP_PACKETS = [
    b"<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
    b"<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    b"<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'"
    b" xmlns:xmpMM='http://ns.adobe.com/xap/1.0/mm/'"
    b" xmlns:stEvt='http://ns.adobe.com/xap/1.0/sType/ResourceEvent#'"
    b" xmp:CreatorTool='Editor'><xmpMM:History><rdf:Seq>"
    b"<rdf:li stEvt:action='created' stEvt:softwareAgent='Editor 1'/>"
    b"<rdf:li rdf:parseType='Resource'><stEvt:softwareAgent>Editor 2</stEvt:softwareAgent>"
    b"</rdf:li></rdf:Seq></xmpMM:History></rdf:Description></rdf:RDF></x:xmpmeta>"
    b"<?xpacket end='w'?>",
    b"<a xmlns:p='http://ns.adobe.com/xap/1.0/'><p:CreatorTool>Editor &amp; Co</p:CreatorTool></a>",
]


def segments(data):
    """The wanted segments of a file, walked as the standard lays them out."""
    if data[:2] != b"\xff\xd8":
        return
    at = 2
    while at + 4 <= len(data) and data[at] == 0xFF:
        while at + 1 < len(data) and data[at + 1] == 0xFF:
            at += 1
        code = data[at + 1]
        if code in (0x00, 0xD9, 0xDA):
            return
        if code == 0x01 or 0xD0 <= code <= 0xD8:
            at += 2
            continue
        length = int.from_bytes(data[at + 2:at + 4], "big")
        if length < 2:
            return
        if code in WANTED:
            yield code, data[at + 4:at + 2 + length]
        at += 2 + length


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for path in sys.argv[2:]:
        with open(path, "rb") as f:
            data = f.read()
        name = os.path.splitext(os.path.basename(path))[0]
        for index, (code, segment) in enumerate(segments(data)):
            with open(os.path.join(out, "%s-%d-%02X" % (name, index, code)), "wb") as f:
                f.write(segment)
    for index, packet in enumerate(XMP_PACKETS):
        with open(os.path.join(out, "xmp-packet-%d" % index), "wb") as f:
            f.write(XMP_SIGNATURE + packet)


if __name__ == "__main__":
    main()
