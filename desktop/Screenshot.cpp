// Takes the picture of the window that a software centre shows: the window as
// a user sees it after loading a picture and analysing it, in the language
// asked for. Run by the build on a virtual screen. The picture is drawn here
// and saved with a comment that names an editor, so that the report shows its
// warning too; it lies in a folder of its own, named by a short relative path,
// so that no build folder shows in the report.
//
//   tessaroll-screenshot OUTPUT.png LANGUAGE-FILE EN|RU [--screen]
//
// With --screen it waits a moment for the window manager and takes the whole
// screen, frame and all, instead of the window alone.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include "app/Startup.h"
#include "ui/Application.h"
#include "ui/Widgets.h"

namespace {

void Settle(int milliseconds) {
  for (int waited = 0; waited < milliseconds; waited += 10) {
    QApplication::processEvents();
    QThread::msleep(10);
  }
}

constexpr char kPictureName[] = "Pictures/harbour.jpg";

// A harbour at dusk, as wide as the preview.
bool DrawPicture(const QString& path) {
  QImage picture(654, 147, QImage::Format_RGB32);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 90);
  sky.setColorAt(0, QColor(0x2B, 0x3A, 0x67));
  sky.setColorAt(1, QColor(0xF2, 0x9E, 0x4C));
  painter.fillRect(0, 0, 654, 90, sky);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xFF, 0xD8, 0x7A));
  painter.drawEllipse(QPointF(470, 84), 26, 26);
  QPainterPath hills;
  hills.moveTo(0, 90);
  hills.cubicTo(120, 40, 220, 70, 320, 60);
  hills.cubicTo(420, 50, 520, 80, 654, 55);
  hills.lineTo(654, 90);
  hills.closeSubpath();
  painter.setBrush(QColor(0x3C, 0x4A, 0x3A));
  painter.drawPath(hills);
  QLinearGradient sea(0, 90, 0, 147);
  sea.setColorAt(0, QColor(0x4F, 0x6D, 0x8C));
  sea.setColorAt(1, QColor(0x1E, 0x2F, 0x45));
  painter.fillRect(0, 90, 654, 57, sea);
  painter.setBrush(QColor(0xF5, 0xF0, 0xE6));
  painter.drawPolygon(
      QPolygonF({QPointF(150, 118), QPointF(205, 118), QPointF(195, 128), QPointF(160, 128)}));
  painter.drawPolygon(QPolygonF({QPointF(176, 116), QPointF(176, 78), QPointF(200, 114)}));
  painter.end();
  QImageWriter writer(path, "jpeg");
  writer.setQuality(90);
  writer.setText(QStringLiteral("Comment"), QStringLiteral("Retouched in Photoshop"));
  return writer.write(picture);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: tessaroll-screenshot OUTPUT.png LANGUAGE-FILE EN|RU [--screen]\n");
    return 2;
  }
  const std::string output = std::filesystem::absolute(argv[1]).native();
  const QString languageFile = QString::fromLocal8Bit(argv[2]);
  const bool russian = std::string(argv[3]) == "RU";
  const bool wholeScreen = argc > 4 && std::string(argv[4]) == "--screen";

  ui::Application::KeepNoSettings();
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication application(qtArgc, qtArgv);
  // The window reads its texts from the folder it starts in.
  QTemporaryDir folder;
  const QDir place(folder.path());
  if (!folder.isValid() || !QFile::copy(languageFile, place.filePath("language.dat")) ||
      !place.mkpath(QStringLiteral("Pictures")) ||
      !DrawPicture(place.filePath(QString::fromLatin1(kPictureName))) ||
      !QDir::setCurrent(folder.path())) {
    std::fprintf(stderr, "tessaroll-screenshot: cannot make the picture and its folder\n");
    return 1;
  }
  const std::string picture = kPictureName;
  bool failed = false;
  ui::Application::SetReporter([&failed](const std::string& message) {
    std::fprintf(stderr, "tessaroll-screenshot: %s\n", message.c_str());
    failed = true;
  });
  ui::OpenDialog::SetChooser(
      [&picture](const ui::OpenDialog&) { return std::optional<std::string>(picture); });

  std::unique_ptr<app::TForm1> window = app::StartMainWindow();
  if (russian) {
    window->ComboBox1->Pick(1);
  }
  window->Button1->Click();
  window->Button2->Click();
  Settle(wholeScreen ? 1500 : 300);
  if (failed) {
    return 1;
  }
  QPixmap shot =
      wholeScreen ? QGuiApplication::primaryScreen()->grabWindow(0) : window->Widget()->grab();
  if (!shot.save(QString::fromStdString(output), "PNG")) {
    std::fprintf(stderr, "tessaroll-screenshot: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
