// Installs the build into a fresh prefix, as `cmake --install` does for a
// user, and checks what a desktop finds there: the files, a menu entry that the
// validator accepts, and a program that the entry starts with its texts.

#include <map>

#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "tests/install/InstallSupport.h"

namespace {

using install_support::ExecArguments;
using install_support::ReadDesktopEntry;
using install_support::RunResult;
using install_support::RunToEnd;

// Runs one real install for the whole suite and lets each test inspect the resulting tree. The
// suite setup makes a temporary folder, installs into a prefix below it and keeps the run's result
// in static members, since each test gets a fixture object of its own. SetUp then checks that
// shared result before each test body, so a failed install is reported with its output and not as
// a string of missing files. The tests only read the prefix, so they do not depend on their order.
class InstalledProgram : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new QTemporaryDir();
    // A failed assertion only leaves this function; install_ then keeps its default exit code of
    // -1, which SetUp rejects.
    ASSERT_TRUE(root_->isValid());
    // A blank in the prefix, as in a folder a user may choose.
    prefix_ = root_->filePath(QStringLiteral("my programs"));
    // Standard error is merged by default, so the output that SetUp prints includes what the
    // install wrote there.
    install_ = RunToEnd(QStringLiteral(TESSAROLL_CMAKE_COMMAND),
                        {QStringLiteral("--install"), QStringLiteral(TESSAROLL_BUILD_DIR),
                         QStringLiteral("--prefix"), prefix_});
  }

  static void TearDownTestSuite() {
    // Deleting the QTemporaryDir also removes the folder on disk, with the installed tree and the
    // window report in it.
    delete root_;
    root_ = nullptr;
  }

  void SetUp() override { ASSERT_EQ(install_.exitCode, 0) << install_.output.toStdString(); }

  // `relative` takes no leading slash, as the separator is added here.
  static QString Installed(const QString& relative) {
    return prefix_ + QLatin1Char('/') + relative;
  }
  static QString EntryPath() {
    return Installed(QStringLiteral("share/applications/tessaroll.desktop"));
  }

  static QTemporaryDir* root_;
  static QString prefix_;
  static RunResult install_;
};

QTemporaryDir* InstalledProgram::root_ = nullptr;
QString InstalledProgram::prefix_;
RunResult InstalledProgram::install_;

TEST_F(InstalledProgram, FilesLieWhereADesktopLooksForThem) {
  for (const QString& program :
       {QStringLiteral("bin/tessaroll"), QStringLiteral("bin/tessaroll-scan"),
        QStringLiteral("bin/tessaroll-report")}) {
    SCOPED_TRACE(program.toStdString());
    EXPECT_TRUE(QFileInfo(Installed(program)).isExecutable());
  }

  QFile installed(Installed(QStringLiteral("share/tessaroll/language.dat")));
  QFile shipped(QStringLiteral(TESSAROLL_LANGUAGE_FILE));
  ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
  ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
  EXPECT_EQ(installed.readAll(), shipped.readAll());

  const QImage drawn = QImage(QStringLiteral(TESSAROLL_ICON_XPM));
  // The pixel comparison below divides by 32 and reads this image at the result, so any other size
  // must end the test here.
  ASSERT_EQ(drawn.size(), QSize(32, 32));
  // Each size a launcher asks for, so that none blurs a small picture up.
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    const QString icon =
        Installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/tessaroll.png").arg(size));
    QImage picture;
    ASSERT_TRUE(picture.load(icon, "PNG")) << icon.toStdString();
    EXPECT_EQ(picture.size(), QSize(size, size));
    // True for 32, 64, 128 and 256; the sizes 16, 22, 24 and 48 are no whole multiple and have
    // only their dimensions checked.
    if (size % 32 == 0) {
      // Whole multiples repeat the drawing's pixels: its edges stay sharp.
      const QImage source = drawn.convertToFormat(QImage::Format_ARGB32);
      // Both images are brought to one format, so that pixel() values can be compared whatever
      // format each file was stored in.
      const QImage shown = picture.convertToFormat(QImage::Format_ARGB32);
      const int factor = size / 32;
      int differing = 0;
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          // Integer division maps each block back to its source pixel: at size 64 the factor is 2,
          // so x = 10 and x = 11 both read source column 5. Counting gives one failure per icon
          // where a check per pixel could give 65536 at size 256.
          differing += shown.pixel(x, y) != source.pixel(x / factor, y / factor) ? 1 : 0;
        }
      }
      EXPECT_EQ(differing, 0);
    }
  }
  // The screenshot that the AppStream entry names, of the window's size.
  QImage screenshot;
  ASSERT_TRUE(screenshot.load(Installed(QStringLiteral("share/tessaroll/screenshot.png")), "PNG"));
  EXPECT_EQ(screenshot.size(), QSize(659, 312));

  EXPECT_TRUE(QFileInfo::exists(EntryPath()));
  for (const QString& document :
       {QStringLiteral("share/man/man1/tessaroll.1.gz"),
        QStringLiteral("share/man/man1/tessaroll-scan.1.gz"),
        QStringLiteral("share/bash-completion/completions/tessaroll-scan"),
        QStringLiteral("share/zsh/vendor-completions/_tessaroll-scan"),
        QStringLiteral("share/man/man1/tessaroll-report.1.gz"),
        QStringLiteral("share/metainfo/com.brenmoor.tessaroll.metainfo.xml"),
        QStringLiteral("share/doc/tessaroll/copyright")}) {
    SCOPED_TRACE(document.toStdString());
    // QFileInfo gives size 0 for a file that does not exist, so this catches a missing file as
    // well as an empty one.
    EXPECT_GT(QFileInfo(Installed(document)).size(), 0);
  }
}

TEST_F(InstalledProgram, DesktopEntryPassesTheValidator) {
  const RunResult validated =
      RunToEnd(QStringLiteral(TESSAROLL_DESKTOP_FILE_VALIDATE), {EntryPath()});
  EXPECT_EQ(validated.exitCode, 0);
  // Warnings and hints count too.
  EXPECT_EQ(validated.output.toStdString(), "");
}

TEST_F(InstalledProgram, DesktopEntryNamesTheProgramItsIconAndTheFolderOfItsTexts) {
  // Not const, because operator[] inserts an empty string for an absent key; the comparison then
  // fails and shows the empty value.
  std::map<QString, QString> entry = ReadDesktopEntry(EntryPath());
  EXPECT_EQ(entry[QStringLiteral("Type")], QStringLiteral("Application"));
  EXPECT_EQ(entry[QStringLiteral("Name")], QStringLiteral("Tessaroll"));
  EXPECT_EQ(entry[QStringLiteral("Icon")], QStringLiteral("tessaroll"));
  // The prefix holds a blank, so Exec must quote the path: unquoted, it would split at "my
  // programs" into two arguments and differ from this list of one.
  EXPECT_EQ(ExecArguments(entry[QStringLiteral("Exec")]),
            QStringList{Installed(QStringLiteral("bin/tessaroll"))});
  // TryExec and Path are compared whole, without the splitting and unquoting that Exec needs.
  EXPECT_EQ(entry[QStringLiteral("TryExec")], Installed(QStringLiteral("bin/tessaroll")));
  EXPECT_EQ(entry[QStringLiteral("Path")], Installed(QStringLiteral("share/tessaroll")));
  EXPECT_TRUE(QFileInfo::exists(entry[QStringLiteral("Path")] + QStringLiteral("/language.dat")));
}

TEST_F(InstalledProgram, StartsFromItsEntryWithItsEnglishTextsAndTitle) {
  // The root is empty because this entry already names absolute paths inside the prefix. The
  // report goes beside the prefix, not into it, so the installed tree stays as the install left
  // it.
  install_support::ExpectStartsFromEntry(EntryPath(), QString(),
                                         QStringLiteral(TESSAROLL_WINDOW_PROBE),
                                         root_->filePath(QStringLiteral("window.json")));
}

}  // namespace
