// Build-time tool: turns the program's own XPM icon into the PNGs that a
// desktop's icon theme looks for, one per size, so that the icon is drawn
// once, in app/.
//
// Usage: tessaroll-icon-png ICON.xpm ICON.png [SIZE]
//
// SIZE (32 by default, the icon's own) is the width and height of the PNG.
// A whole multiple of the drawing repeats its pixels, so that its sharp
// edges stay sharp in a large launcher; any other size is smoothed.

#include <cstdio>
#include <cstdlib>

#include <QImage>
#include <QString>

namespace {

// The size the icon is drawn at.
constexpr int kIconSize = 32;
constexpr int kLargestSize = 1024;

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s ICON.xpm ICON.png [SIZE]\n",
                 argc > 0 ? argv[0] : "tessaroll-icon-png");
    return 2;
  }
  int size = kIconSize;
  if (argc == 4) {
    char* end = nullptr;
    const long asked = std::strtol(argv[3], &end, 10);
    if (end == argv[3] || *end != '\0' || asked < 1 || asked > kLargestSize) {
      std::fprintf(stderr, "%s: the size %s is not a number from 1 to %d\n", argv[0], argv[3],
                   kLargestSize);
      return 2;
    }
    size = static_cast<int>(asked);
  }
  const QImage icon(QString::fromLocal8Bit(argv[1]), "XPM");
  if (icon.isNull()) {
    std::fprintf(stderr, "%s: cannot read %s as an XPM picture\n", argv[0], argv[1]);
    return 1;
  }
  if (icon.width() != kIconSize || icon.height() != kIconSize) {
    std::fprintf(stderr, "%s: %s is %d x %d, not %d x %d\n", argv[0], argv[1], icon.width(),
                 icon.height(), kIconSize, kIconSize);
    return 1;
  }
  const QImage scaled =
      size == kIconSize
          ? icon
          : icon.convertToFormat(QImage::Format_ARGB32)
                .scaled(size, size, Qt::IgnoreAspectRatio,
                        size % kIconSize == 0 ? Qt::FastTransformation : Qt::SmoothTransformation);
  if (!scaled.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}
