// The real program, started as a user starts it and driven through Qt's own
// file dialog by the preloaded window driver: what it leaves on disk and
// where its window stands.

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

#include "TestSupport.h"

namespace {

using testing_support::Fixture;
using testing_support::ShippedLanguageFile;

// A program built with the sanitizers can take its time.
constexpr int kRunMilliseconds = 90 * 1000;

// Every place where a desktop program may keep something of a user's between
// runs: the home folder, the XDG folders in it and beside it, the runtime
// folder and the temporary folder.
const char* const kUserFolders[] = {"HOME",          "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                    "XDG_DATA_HOME", "XDG_STATE_HOME",  "XDG_RUNTIME_DIR",
                                    "TMPDIR"};

struct ProgramRun {
  bool finished = false;
  int exitCode = -1;
  std::optional<QJsonObject> report;
};

class DrivenProgram : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    QDir root(root_.path());
    for (const char* variable : kUserFolders) {
      // Owner only, as a runtime folder must be.
      ASSERT_TRUE(root.mkdir(QLatin1String(variable),
                             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    ASSERT_TRUE(root.mkdir(QStringLiteral("start")));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(ShippedLanguageFile()),
                            Folder("start") + QStringLiteral("/language.dat")));
  }

  QString Folder(const char* name) const { return root_.filePath(QLatin1String(name)); }

  // Starts the program in a folder of its own with the shipped language file,
  // every user folder pointing at an empty one, and the driver preloaded;
  // waits for it to end.
  ProgramRun LoadAndAnalyse(const std::string& file, const QStringList& extraEnvironment = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : kUserFolders) {
      environment.insert(QLatin1String(variable), Folder(variable));
    }
    const QString reportPath = root_.filePath(QStringLiteral("report.json"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TESSAROLL_WINDOW_DRIVER));
    environment.insert(QStringLiteral("TESSAROLL_DRIVE_FILE"), QString::fromStdString(file));
    environment.insert(QStringLiteral("TESSAROLL_DRIVE_REPORT"), reportPath);
    // A sanitized build's driver is preloaded ahead of the sanitizer's runtime.
    const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       sanitizer + (sanitizer.isEmpty() ? "" : ":") + "verify_asan_link_order=0");
    for (const QString& setting : extraEnvironment) {
      const qsizetype equals = setting.indexOf(QLatin1Char('='));
      environment.insert(setting.left(equals), setting.mid(equals + 1));
    }

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(Folder("start"));
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(TESSAROLL_PROGRAM), {});
    ProgramRun run;
    run.finished = program.waitForFinished(kRunMilliseconds);
    if (!run.finished) {
      program.kill();
      program.waitForFinished();
    }
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    QFile in(reportPath);
    if (in.open(QIODevice::ReadOnly)) {
      run.report = QJsonDocument::fromJson(in.readAll()).object();
    }
    return run;
  }

  // Everything below the folder, hidden entries included.
  std::vector<std::string> Contents(const char* name) const {
    std::vector<std::string> found;
    QDirIterator entries(Folder(name),
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
      found.push_back(entries.next().toStdString());
    }
    return found;
  }

  QTemporaryDir root_;
};

QRect RectOf(const QJsonValue& value) {
  const QJsonArray array = value.toArray();
  return QRect(array.at(0).toInt(), array.at(1).toInt(), array.at(2).toInt(), array.at(3).toInt());
}

TEST_F(DrivenProgram, LoadThroughTheFileDialogLeavesEveryUserFolderEmpty) {
  const std::string file = Fixture("PhotoMechanic.jpg");
  const ProgramRun run = LoadAndAnalyse(file);
  ASSERT_TRUE(run.finished) << "the program did not end";
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_TRUE(run.report) << "the driver wrote no report";
  // The real dialog ran, chose the file, and both buttons did their work.
  EXPECT_EQ(run.report->value("dialogs").toInt(), 1);
  const QString pane = run.report->value("pane").toString();
  EXPECT_TRUE(pane.startsWith(QString::fromStdString(file) + QLatin1Char(' ')))
      << pane.toStdString();
  EXPECT_TRUE(pane.contains(QStringLiteral("Photoshop has been found"))) << pane.toStdString();

  for (const char* variable : kUserFolders) {
    SCOPED_TRACE(variable);
    EXPECT_EQ(Contents(variable), std::vector<std::string>());
  }
  EXPECT_EQ(
      Contents("start"),
      std::vector<std::string>{(Folder("start") + QStringLiteral("/language.dat")).toStdString()});
}

TEST_F(DrivenProgram, WindowStandsInTheMiddleOfTheScreenByItsFrame) {
  const ProgramRun run = LoadAndAnalyse(Fixture("Nikon.jpg"));
  ASSERT_TRUE(run.report) << "the driver wrote no report";
  const QRect frame = RectOf(run.report->value("frame"));
  const QRect screen = RectOf(run.report->value("screen"));
  ASSERT_TRUE(screen.contains(frame));
  EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 1);
  EXPECT_LE(std::abs(frame.center().y() - screen.center().y()), 1);
}

TEST_F(DrivenProgram, WindowLargerThanTheScreenKeepsItsTitleBarOnIt) {
  // At three times the scale the window no longer fits the off-screen display.
  const ProgramRun run =
      LoadAndAnalyse(Fixture("Nikon.jpg"), {QStringLiteral("QT_SCALE_FACTOR=3")});
  ASSERT_TRUE(run.report) << "the driver wrote no report";
  const QRect frame = RectOf(run.report->value("frame"));
  const QRect screen = RectOf(run.report->value("screen"));
  ASSERT_GT(frame.width(), screen.width());
  ASSERT_GT(frame.height(), screen.height());
  EXPECT_EQ(frame.topLeft(), screen.topLeft());
}

}  // namespace
