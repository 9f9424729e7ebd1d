// Installs the build into a fresh prefix, as `cmake --install` does for a
// user, and checks what a desktop finds there: the files, a menu entry that the
// validator accepts, and a program that the entry starts with its texts.

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "lang/LangCaptions.h"
#include "lang/LanguageFile.h"
#include "version/VersionTitle.h"

// Readable failure messages for the Qt values compared below.
void PrintTo(const QString& text, std::ostream* out) {
  *out << testing::PrintToString(text.toStdString());
}
void PrintTo(const QStringList& texts, std::ostream* out) {
  *out << testing::PrintToString(texts.join(QLatin1Char('|')).toStdString());
}
void PrintTo(const QJsonArray& array, std::ostream* out) {
  *out << QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}

namespace {

// A program built with the sanitizers can take its time to start.
constexpr int kStartSeconds = 60;
// How long the program must stay up once it has shown its window.
constexpr int kStayUpMilliseconds = 500;

QString FromBytes(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

struct RunResult {
  int exitCode = -1;
  QString output;
};

RunResult RunToEnd(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  process.waitForFinished(kStartSeconds * 1000);
  const bool ended = process.exitStatus() == QProcess::NormalExit;
  return {ended ? process.exitCode() : -1, QString::fromLocal8Bit(process.readAll())};
}

// The keys of the [Desktop Entry] group, their values unescaped from the
// string type (\s, \n, \t, \r, \\).
std::map<QString, QString> ReadDesktopEntry(const QString& path) {
  std::map<QString, QString> keys;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return keys;
  }
  bool inGroup = false;
  for (const QByteArray& rawLine : file.readAll().split('\n')) {
    const QString line = QString::fromUtf8(rawLine);
    if (line.startsWith(QLatin1Char('['))) {
      inGroup = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (!inGroup || equals <= 0 || line.startsWith(QLatin1Char('#'))) {
      continue;
    }
    QString value;
    const QString raw = line.mid(equals + 1);
    for (qsizetype i = 0; i < raw.size(); ++i) {
      if (raw[i] == QLatin1Char('\\') && i + 1 < raw.size()) {
        const QChar next = raw[++i];
        value += next == QLatin1Char('s')   ? QStringLiteral(" ")
                 : next == QLatin1Char('n') ? QStringLiteral("\n")
                 : next == QLatin1Char('t') ? QStringLiteral("\t")
                 : next == QLatin1Char('r') ? QStringLiteral("\r")
                                            : QString(next);
      } else {
        value += raw[i];
      }
    }
    keys[line.left(equals).trimmed()] = value;
  }
  return keys;
}

// The arguments of an Exec value: split at blanks outside double quotes;
// inside them a backslash takes the next character as it stands; %% is %.
QStringList ExecArguments(const QString& exec) {
  QStringList arguments;
  QString current;
  bool quoted = false;
  bool any = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (quoted && c == QLatin1Char('\\') && i + 1 < exec.size()) {
      current += exec[++i];
    } else if (c == QLatin1Char('"')) {
      quoted = !quoted;
      any = true;
    } else if (!quoted && c == QLatin1Char(' ')) {
      if (any) {
        arguments.append(current);
      }
      current.clear();
      any = false;
    } else if (c == QLatin1Char('%') && i + 1 < exec.size() && exec[i + 1] == QLatin1Char('%')) {
      current += c;
      ++i;
      any = true;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) {
    arguments.append(current);
  }
  return arguments;
}

// The English text of each component, as the installed language file gives it:
// the last record for a name wins.
std::map<QString, QString> EnglishTexts(const std::string& languageFile) {
  std::vector<LangCaptions> table;
  LoadCaptions(languageFile, table);
  std::map<QString, QString> texts;
  for (const LangCaptions& record : table) {
    if (record.language == 0) {
      texts[FromBytes(record.name)] = FromBytes(record.caption);
    }
  }
  return texts;
}

std::optional<QJsonObject> WaitForReport(const QString& path, QProcess& program) {
  for (int waited = 0; waited < kStartSeconds * 1000; waited += 50) {
    if (QFile::exists(path)) {
      QFile file(path);
      if (file.open(QIODevice::ReadOnly)) {
        return QJsonDocument::fromJson(file.readAll()).object();
      }
    }
    if (program.state() == QProcess::NotRunning) {
      return std::nullopt;
    }
    QThread::msleep(50);
  }
  return std::nullopt;
}

class InstalledProgram : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new QTemporaryDir();
    ASSERT_TRUE(root_->isValid());
    // A blank in the prefix, as in a folder a user may choose.
    prefix_ = root_->filePath(QStringLiteral("my programs"));
    install_ = RunToEnd(QStringLiteral(TESSAROLL_CMAKE_COMMAND),
                        {QStringLiteral("--install"), QStringLiteral(TESSAROLL_BUILD_DIR),
                         QStringLiteral("--prefix"), prefix_});
  }

  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }

  void SetUp() override { ASSERT_EQ(install_.exitCode, 0) << install_.output.toStdString(); }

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
       {QStringLiteral("bin/tessaroll"), QStringLiteral("bin/tessaroll-scan")}) {
    SCOPED_TRACE(program.toStdString());
    EXPECT_TRUE(QFileInfo(Installed(program)).isExecutable());
  }

  QFile installed(Installed(QStringLiteral("share/tessaroll/language.dat")));
  QFile shipped(QStringLiteral(TESSAROLL_LANGUAGE_FILE));
  ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
  ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
  EXPECT_EQ(installed.readAll(), shipped.readAll());

  const QString icon = Installed(QStringLiteral("share/icons/hicolor/32x32/apps/tessaroll.png"));
  QImage picture;
  ASSERT_TRUE(picture.load(icon, "PNG")) << icon.toStdString();
  EXPECT_EQ(picture.size(), QSize(32, 32));
  EXPECT_EQ(picture, QImage(QStringLiteral(TESSAROLL_ICON_XPM)).convertToFormat(picture.format()));

  EXPECT_TRUE(QFileInfo::exists(EntryPath()));
}

TEST_F(InstalledProgram, DesktopEntryPassesTheValidator) {
  const RunResult validated =
      RunToEnd(QStringLiteral(TESSAROLL_DESKTOP_FILE_VALIDATE), {EntryPath()});
  EXPECT_EQ(validated.exitCode, 0);
  // Warnings and hints count too.
  EXPECT_EQ(validated.output.toStdString(), "");
}

TEST_F(InstalledProgram, DesktopEntryNamesTheProgramItsIconAndTheFolderOfItsTexts) {
  std::map<QString, QString> entry = ReadDesktopEntry(EntryPath());
  EXPECT_EQ(entry[QStringLiteral("Type")], QStringLiteral("Application"));
  EXPECT_EQ(entry[QStringLiteral("Name")], QStringLiteral("Tessaroll"));
  EXPECT_EQ(entry[QStringLiteral("Icon")], QStringLiteral("tessaroll"));
  EXPECT_EQ(ExecArguments(entry[QStringLiteral("Exec")]),
            QStringList{Installed(QStringLiteral("bin/tessaroll"))});
  EXPECT_EQ(entry[QStringLiteral("TryExec")], Installed(QStringLiteral("bin/tessaroll")));
  EXPECT_EQ(entry[QStringLiteral("Path")], Installed(QStringLiteral("share/tessaroll")));
  EXPECT_TRUE(QFileInfo::exists(entry[QStringLiteral("Path")] + QStringLiteral("/language.dat")));
}

TEST_F(InstalledProgram, StartsFromItsEntryWithItsEnglishTextsAndTitle) {
  std::map<QString, QString> entry = ReadDesktopEntry(EntryPath());
  const QStringList command = ExecArguments(entry[QStringLiteral("Exec")]);
  ASSERT_FALSE(command.isEmpty());
  const QString folder = entry[QStringLiteral("Path")];
  const QString report = root_->filePath(QStringLiteral("window.json"));

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TESSAROLL_WINDOW_PROBE));
  environment.insert(QStringLiteral("TESSAROLL_PROBE_REPORT"), report);
  // A sanitized build's probe is preloaded ahead of the sanitizer's runtime.
  const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
  environment.insert(QStringLiteral("ASAN_OPTIONS"),
                     sanitizer + (sanitizer.isEmpty() ? "" : ":") + "verify_asan_link_order=0");
  QProcess program;
  program.setProcessEnvironment(environment);
  program.setWorkingDirectory(folder);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(command.first(), command.mid(1));
  ASSERT_TRUE(program.waitForStarted(kStartSeconds * 1000));

  const std::optional<QJsonObject> shown = WaitForReport(report, program);
  QThread::msleep(kStayUpMilliseconds);
  const bool stayedUp = program.state() == QProcess::Running;
  program.kill();
  program.waitForFinished(kStartSeconds * 1000);
  ASSERT_TRUE(shown) << "the program ended before it showed anything";
  EXPECT_TRUE(stayedUp);

  EXPECT_EQ(shown->value("boxes").toArray(), QJsonArray()) << "an error box was shown";
  EXPECT_EQ(QDir(shown->value("folder").toString()).canonicalPath(), QDir(folder).canonicalPath());
  const QJsonObject window = shown->value("window").toObject();
  EXPECT_TRUE(window.value("visible").toBool());

  std::string productName;
  std::string fileVersion;
  std::string legalCopyright;
  std::string companyName;
  // This test carries the program's record; a program that lost its own
  // would show its path in the title instead.
  ReadVersionInfo(productName, fileVersion, legalCopyright, companyName);
  ASSERT_EQ(productName, "Tessaroll") << "the test was built without the program's record";
  EXPECT_EQ(window.value("title").toString(),
            FromBytes(WindowTitle(productName, fileVersion, companyName)))
      << "the installed program lost its version record";

  const std::map<QString, QString> english =
      EnglishTexts((folder + QStringLiteral("/language.dat")).toStdString());
  ASSERT_TRUE(english.count(QStringLiteral("Button1")));
  const QJsonObject texts = window.value("texts").toObject();
  for (const auto& [name, text] : english) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(texts.value(name).toString(), text);
  }
}

}  // namespace
