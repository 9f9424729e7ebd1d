// Build-time tool: turns the program's own XPM icon into the PNG that a
// desktop's icon theme looks for, so that the icon is drawn once, in app/.
//
// Usage: tessaroll-icon-png ICON.xpm ICON.png

#include <cstdio>

#include <QImage>
#include <QString>

namespace {

// The size of the theme folder the icon is installed into.
constexpr int kIconSize = 32;

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ICON.xpm ICON.png\n",
                 argc > 0 ? argv[0] : "tessaroll-icon-png");
    return 2;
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
  if (!icon.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}
