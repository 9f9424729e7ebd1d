// Loaded into an unchanged program with LD_PRELOAD, so that a test can drive
// the program as a user would, through Qt's own file dialog, without the
// program having a switch for tests and without a dialog that waits for a
// person. Once the main window is shown it presses "Load file", picks the
// file that TESSAROLL_DRIVE_FILE names in the dialog, presses "Analyse
// image", writes what the window then shows into the file that
// TESSAROLL_DRIVE_REPORT names, as JSON, and closes the window, so that the
// program ends as it does for a user:
//
//   {"frame": [x, y, w, h], "client": [x, y, w, h], "screen": [x, y, w, h],
//    "dialogs": number of file dialogs met, "pane": text of the report pane}

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <utility>

namespace {

constexpr int kPollMilliseconds = 20;
const char kMainWindowName[] = "Form1";

QWidget* MainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QLatin1String(kMainWindowName) && widget->isVisible()) {
      return widget;
    }
  }
  return nullptr;
}

QFileDialog* ShownFileDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
      return dialog;
    }
  }
  return nullptr;
}

QJsonArray ToJson(const QRect& rect) {
  return QJsonArray{rect.x(), rect.y(), rect.width(), rect.height()};
}

// Pressed from a timer of its own, so that the poll goes on inside the
// dialog's event loop.
void PressLater(QWidget& window, const char* name) {
  QPushButton* button = window.findChild<QPushButton*>(QLatin1String(name));
  if (button != nullptr) {
    QTimer::singleShot(0, button, &QPushButton::click);
  }
}

class Driver : public QObject {
 public:
  Driver(QString file, QString reportPath)
      : QObject(QCoreApplication::instance()),
        file_(std::move(file)),
        report_(std::move(reportPath)) {
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &Driver::Step);
    timer->start(kPollMilliseconds);
  }

 private:
  enum class Stage { kWaitForWindow, kWaitForDialog, kAnalyse, kReport, kDone };

  void Step() {
    QWidget* window = MainWindow();
    switch (stage_) {
      case Stage::kWaitForWindow:
        if (window != nullptr) {
          report_object_.insert("frame", ToJson(window->frameGeometry()));
          report_object_.insert("client", ToJson(window->geometry()));
          if (QScreen* screen = window->screen()) {
            report_object_.insert("screen", ToJson(screen->availableGeometry()));
          }
          PressLater(*window, "Button1");
          stage_ = Stage::kWaitForDialog;
        }
        break;
      case Stage::kWaitForDialog:
        if (QFileDialog* dialog = ShownFileDialog()) {
          ++dialogs_;
          // Typed into the name field, as a user would: a selection made in
          // the list waits for the folder to be read.
          if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            name->setText(file_);
          }
          // Through the dialog base, where accepting is public; the file dialog checks
          // the choice as it does for a user.
          static_cast<QDialog*>(dialog)->accept();
          stage_ = Stage::kAnalyse;
        }
        break;
      case Stage::kAnalyse:
        if (window != nullptr && ShownFileDialog() == nullptr) {
          PressLater(*window, "Button2");
          stage_ = Stage::kReport;
        }
        break;
      case Stage::kReport:
        if (window != nullptr) {
          const auto* pane = window->findChild<QPlainTextEdit*>(QLatin1String("RichEdit1"));
          report_object_.insert("pane", pane != nullptr ? pane->toPlainText() : QString());
          report_object_.insert("dialogs", dialogs_);
          Write();
          stage_ = Stage::kDone;
          window->close();
        }
        break;
      case Stage::kDone:
        break;
    }
  }

  void Write() {
    QFile out(report_);
    if (out.open(QIODevice::WriteOnly)) {
      out.write(QJsonDocument(report_object_).toJson());
    }
  }

  QString file_;
  QString report_;
  Stage stage_ = Stage::kWaitForWindow;
  int dialogs_ = 0;
  QJsonObject report_object_;
};

void StartDriver() {
  const QString file = qEnvironmentVariable("TESSAROLL_DRIVE_FILE");
  const QString reportPath = qEnvironmentVariable("TESSAROLL_DRIVE_REPORT");
  if (!file.isEmpty() && !reportPath.isEmpty()) {
    new Driver(file, reportPath);
  }
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartDriver)
