#!/usr/bin/env bash
# Makes, with common tools, the files the tests of the thumbnail's look at the
# pixels read: camera-like originals whose EXIF thumbnail is made from the
# image itself, fitted into 160 x 120 with bands as cameras fit it, and those
# files cropped, painted over, turned and cut short with their EXIF kept.
# Usage: make_thumbnails.sh OUT_FOLDER FIXTURES_FOLDER
set -euo pipefail
out=$1
fixtures=$(cd "$2" && pwd)
mkdir -p "$out"
cd "$out"
# Debian installs ImageMagick's convert here; another one earlier on PATH may
# be something else of the same name.
convert=/usr/bin/convert

# Gives FILE an EXIF thumbnail made from its own pixels, letter-boxed into
# 160 x 120 with bands of COLOUR, as a camera makes it, and EXIF first.
thumbnail() {
  local file=$1 colour=$2
  "$convert" "$file" -resize 160x120 -background "$colour" -gravity center -extent 160x120 \
    -quality 88 "$file.thumb.jpg"
  exiftool -q -overwrite_original -JFIF:all= -Make=Canon '-Model=Canon EOS 5D' \
    "-ThumbnailImage<=$file.thumb.jpg" "$file"
  rm "$file.thumb.jpg"
}

# A scene with soft texture and sharp shapes, in the shapes cameras give.
scene() {
  local name=$1 width=$2 height=$3 seed=$4
  "$convert" -seed "$seed" -size "${width}x$height" plasma:fractal -blur 0x1 \
    -fill '#204080' -draw "rectangle $((width / 10)),$((height * 6 / 10)) $((width / 3)),$((height * 9 / 10))" \
    -fill '#f0e0a0' -draw "circle $((width * 3 / 4)),$((height / 3)) $((width * 3 / 4 + width / 12)),$((height / 3))" \
    -quality 90 "$name"
}

scene scene.jpg 1200 800 1
thumbnail scene.jpg black
scene portrait.jpg 600 900 2
thumbnail portrait.jpg black
scene wide.jpg 1280 720 3
thumbnail wide.jpg '#808080'
# A camera that records its pictures on their side, and says so.
scene sideways.jpg 900 600 4
thumbnail sideways.jpg black
exiftool -q -overwrite_original -Orientation#=6 sideways.jpg
# The test images' camera files, given thumbnails of their own pixels.
cp "$fixtures/Nikon.jpg" nikon.jpg
cp "$fixtures/GPS.jpg" gps.jpg
chmod u+w nikon.jpg gps.jpg
thumbnail nikon.jpg black
thumbnail gps.jpg black

# The edits, each keeping EXIF and its thumbnail as it was.
jpegtran -copy all -crop 960x640+120+80 scene.jpg > cropped.jpg
jpegtran -copy all -crop 1080x800+0+0 scene.jpg > cropped-side.jpg
"$convert" scene.jpg -fill '#c03020' -draw 'rectangle 600,400 840,560' -quality 90 painted.jpg
# The thumbnail of the original, over the painted pixels: ImageMagick keeps
# the EXIF block as it was, which is what is tested; written again in case
# another version drops it.
exiftool -q -overwrite_original -tagsFromFile scene.jpg -ThumbnailImage painted.jpg
# Re-saved at another quality: the same picture.
"$convert" scene.jpg -quality 70 resaved.jpg
exiftool -q -overwrite_original -tagsFromFile scene.jpg -ThumbnailImage resaved.jpg
# Written progressively: decoded in several scans, every coefficient held.
jpegtran -copy all -progressive scene.jpg > progressive.jpg
# Cut short in its scan: its pixels cannot all be decoded.
head -c 60000 scene.jpg > truncated.jpg
touch made.stamp
