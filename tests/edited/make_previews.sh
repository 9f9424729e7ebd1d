#!/usr/bin/env bash
# Makes, with common tools, the JPEGs of the preview's tests: one picture in
# every way an encoder stores it (sampling, progressive, grey, CMYK, restart
# markers, arithmetic coding, EXIF orientation, densities), in sizes below
# and above the preview box, and copies of it cut short or damaged.
# Usage: make_previews.sh OUT_FOLDER
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
# Debian installs ImageMagick's convert here; another one earlier on PATH may
# be something else of the same name.
convert=/usr/bin/convert

# Soft texture with sharp edges, wider and taller than the box, in sizes that
# are no multiple of an MCU.
"$convert" -seed 5 -size 901x503 plasma:fractal -blur 0x1 \
  -fill '#204080' -draw 'rectangle 90,300 300,450' \
  -fill '#f0e0a0' -draw 'circle 640,90 700,90' scene.ppm
"$convert" scene.ppm -resize 100x400! narrow.ppm
"$convert" scene.ppm -resize 2000x1300! large.ppm
"$convert" scene.ppm -resize 17x9! tiny.ppm
"$convert" scene.ppm -resize 1x1! pixel.ppm

cjpeg -quality 90 -sample 2x2 scene.ppm >sampled-420.jpg
cjpeg -quality 90 -sample 2x1 scene.ppm >sampled-422.jpg
cjpeg -quality 90 -sample 1x2 scene.ppm >sampled-440.jpg
cjpeg -quality 90 -sample 1x1 scene.ppm >sampled-444.jpg
cjpeg -quality 90 -sample 4x1 scene.ppm >sampled-411.jpg
cjpeg -quality 90 -progressive scene.ppm >progressive.jpg
cjpeg -quality 90 -progressive -sample 1x1 scene.ppm >progressive-444.jpg
cjpeg -quality 90 -grayscale scene.ppm >grey.jpg
cjpeg -quality 90 -grayscale -progressive scene.ppm >grey-progressive.jpg
cjpeg -quality 90 -restart 1 scene.ppm >restart-every-row.jpg
cjpeg -quality 90 -restart 5B scene.ppm >restart-every-5-blocks.jpg
cjpeg -quality 90 -arithmetic scene.ppm >arithmetic.jpg
cjpeg -quality 90 -rgb scene.ppm >rgb.jpg
cjpeg -quality 90 -optimize narrow.ppm >narrow.jpg
cjpeg -quality 95 large.ppm >large.jpg
cjpeg -quality 90 tiny.ppm >tiny.jpg
cjpeg -quality 90 pixel.ppm >pixel.jpg
cjpeg -quality 100 -sample 1x1 -dct float scene.ppm >quality-100.jpg
# CMYK as Adobe's programs write it (inverted, with APP14), and the same data
# without the APP14 segment, which leaves libjpeg to guess.
"$convert" scene.ppm -colorspace CMYK -quality 90 cmyk-adobe.jpg
python3 - cmyk-adobe.jpg cmyk-bare.jpg <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
at, out = 2, bytearray(data[:2])
while data[at + 1] != 0xDA:
    length = int.from_bytes(data[at + 2:at + 4], "big")
    if data[at + 1] != 0xEE:
        out += data[at:at + 2 + length]
    at += 2 + length
open(sys.argv[2], "wb").write(out + data[at:])
PY
# Turned by EXIF, which the preview does not apply; and densities in inches
# and centimetres.
cp sampled-420.jpg orientation-6.jpg
exiftool -q -overwrite_original -Orientation#=6 orientation-6.jpg
cp grey.jpg orientation-8.jpg
exiftool -q -overwrite_original -Orientation#=8 orientation-8.jpg
cp sampled-420.jpg density-300-dpi.jpg
exiftool -q -overwrite_original -JFIF:ResolutionUnit=inches -JFIF:XResolution=300 \
  -JFIF:YResolution=300 density-300-dpi.jpg
cp sampled-420.jpg density-118-per-cm.jpg
exiftool -q -overwrite_original -JFIF:ResolutionUnit=cm -JFIF:XResolution=118 \
  -JFIF:YResolution=59 density-118-per-cm.jpg

# Cut short: in the rows the box shows, below them, and in the header; a
# progressive picture cut in its later scans.
size=$(stat -c %s sampled-420.jpg)
head -c $((size / 20)) sampled-420.jpg >cut-in-the-box.jpg
head -c $((size / 2)) sampled-420.jpg >cut-below-the-box.jpg
head -c 400 sampled-420.jpg >cut-in-the-header.jpg
size=$(stat -c %s progressive.jpg)
head -c $((size * 2 / 3)) progressive.jpg >progressive-cut.jpg
# Damaged: the scan data overwritten in the rows the box shows, a marker that
# no decoder knows in the middle of it, a frame header that says 0 rows, and
# a Huffman table that lies.
damage() {
  local from=$1 to=$2 offset=$3 bytes=$4
  cp "$from" "$to"
  printf "$bytes" | dd of="$to" bs=1 seek="$offset" conv=notrunc status=none
}
damage sampled-420.jpg damaged-scan.jpg 3000 '\x12\x34\x56\x78\x9a\xbc\xde\xf0\x00\x11\x22\x33'
damage sampled-420.jpg damaged-marker.jpg 5000 '\xff\xd3\xff\xc8'
# Where the first segment of a code begins.
offset_of() {
  python3 -c 'import sys; print(open(sys.argv[1], "rb").read().index(bytes([0xFF, int(sys.argv[2], 16)])))' "$1" "$2"
}
sof=$(offset_of sampled-420.jpg c0)
damage sampled-420.jpg no-rows.jpg $((sof + 5)) '\x00\x00'
dht=$(offset_of sampled-420.jpg c4)
damage sampled-420.jpg damaged-huffman-table.jpg $((dht + 5)) '\xff\xff\xff\xff\xff\xff\xff\xff'
damage progressive.jpg progressive-damaged.jpg 20000 '\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00'
rm -f ./*.ppm
touch made.stamp
