#!/usr/bin/env bash
# Makes, with common tools, the files the tests of the file's structure read:
# a camera file made consistent (its EXIF size the image's, as a camera writes
# it), and that file resized, re-saved, turned and cropped the way a user's
# tools do it, each with its EXIF kept.
# Usage: make_edited.sh OUT_FOLDER FIXTURES_FOLDER
set -euo pipefail
out=$1
fixtures=$2
mkdir -p "$out"
cd "$out"
# Debian installs ImageMagick's convert here; another one earlier on PATH may
# be something else of the same name.
convert=/usr/bin/convert

# GPS.jpg: a real camera file's EXIF over a 120 x 80 picture; its EXIF says
# 2400 x 1600, as the test images' maker shrank it. Told the truth again, it
# stands for the camera's original: EXIF first, its size the frame's.
cp "$fixtures/GPS.jpg" original.jpg
chmod u+w original.jpg
exiftool -q -overwrite_original -ExifImageWidth=120 -ExifImageHeight=80 \
  -Software= -ModifyDate= -Photoshop:All= -XMP:All= -IPTC:All= -Adobe:All= original.jpg

"$convert" original.jpg -resize 50% resized.jpg
"$convert" original.jpg -quality 90 resaved.jpg
jpegtran -copy all -rotate 90 original.jpg > turned.jpg
jpegtran -copy all -crop 64x48+16+16 original.jpg > cropped.jpg
# A file with bytes after its end of image, as some tools append their data.
cp original.jpg appended.jpg
printf 'appended data that no viewer shows' >> appended.jpg
# The IJG library's own tables, at a quality whose values all fit in 8 bits
# and at one that needs 16.
djpeg original.jpg > original.ppm
cjpeg -quality 50 original.ppm > cjpeg-q50.jpg
cjpeg -quality 10 original.ppm > cjpeg-q10-16bit.jpg 2>/dev/null
rm original.ppm
touch made.stamp
