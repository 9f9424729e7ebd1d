// Loaded into an unchanged program with LD_PRELOAD, so that a test can see
// what the program shows without the program having a switch for tests. Once
// the program's main window or an error box is on screen, it writes what they
// show into the file that TESSAROLL_PROBE_REPORT names, as JSON:
//
//   {"folder": current folder, "boxes": [texts of the message boxes shown],
//    "window": {"title": ..., "visible": ..., "texts": {object name: text}}}
//
// The program goes on running; the test ends it.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

namespace {

constexpr int kPollMilliseconds = 50;
const char kMainWindowName[] = "Form1";

QString TextOf(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    return label->text();
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    return button->text();
  }
  if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
    return combo->currentText();
  }
  if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget)) {
    return edit->toPlainText();
  }
  return QString();
}

QWidget* MainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QLatin1String(kMainWindowName)) {
      return widget;
    }
  }
  return nullptr;
}

QJsonArray ShownBoxes() {
  QJsonArray boxes;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (const auto* box = qobject_cast<const QMessageBox*>(widget); box && box->isVisible()) {
      boxes.append(box->text());
    }
  }
  return boxes;
}

QJsonObject Describe(const QWidget& window) {
  QJsonObject texts;
  for (const QWidget* child : window.findChildren<QWidget*>()) {
    if (!child->objectName().isEmpty() && !child->objectName().startsWith(QLatin1String("qt_"))) {
      texts.insert(child->objectName(), TextOf(child));
    }
  }
  return QJsonObject{
      {"title", window.windowTitle()}, {"visible", window.isVisible()}, {"texts", texts}};
}

void WriteReport(const QString& path, const QJsonObject& findings) {
  // Renamed into place whole, so the test never reads half a report.
  QFile file(path + QLatin1String(".part"));
  if (file.open(QIODevice::WriteOnly)) {
    file.write(QJsonDocument(findings).toJson());
    file.close();
    QFile::remove(path);
    file.rename(path);
  }
}

// True once there is something to report.
bool ReportWhenShown(const QString& path) {
  const QJsonArray boxes = ShownBoxes();
  const QWidget* window = MainWindow();
  if (boxes.isEmpty() && (window == nullptr || !window->isVisible())) {
    return false;
  }
  QJsonObject findings{{"folder", QDir::currentPath()}, {"boxes", boxes}};
  if (window != nullptr) {
    findings.insert("window", Describe(*window));
  }
  WriteReport(path, findings);
  return true;
}

void StartProbe() {
  const QString path = qEnvironmentVariable("TESSAROLL_PROBE_REPORT");
  if (path.isEmpty()) {
    return;
  }
  auto* timer = new QTimer(QCoreApplication::instance());
  QObject::connect(timer, &QTimer::timeout, timer, [timer, path] {
    if (ReportWhenShown(path)) {
      timer->stop();
    }
  });
  timer->start(kPollMilliseconds);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartProbe)
