/*
 * Helps the install tests to run programs and to check that an installed one starts from its
 * desktop entry. ExpectStartsFromEntry leads the way: it reads the entry, splits its Exec value
 * into arguments, puts the install root before the program and the folder, and starts the result
 * with a probe library preloaded. The probe's JSON report on the window is then compared with the
 * version record built into the test and with the language file in the installed folder. RunToEnd
 * is separate from this and serves tools that finish by themselves.
 */
#include "tests/install/InstallSupport.h"

#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include "lang/LangCaptions.h"
#include "lang/LanguageFile.h"
#include "version/VersionTitle.h"

// GoogleTest finds these overloads through the namespace of the argument's type, which for Qt's
// types is the global one, so they stand outside install_support.
void PrintTo(const QString& text, std::ostream* out) {
  *out << testing::PrintToString(text.toStdString());
}
void PrintTo(const QStringList& texts, std::ostream* out) {
  *out << testing::PrintToString(texts.join(QLatin1Char('|')).toStdString());
}
void PrintTo(const QJsonArray& array, std::ostream* out) {
  *out << QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}

namespace install_support {

namespace {

// How long the program must stay up once it has shown its window.
constexpr int kStayUpMilliseconds = 500;

// The English text of each component, as the language file gives it: the
// last record for a name wins.
std::map<QString, QString> EnglishTexts(const std::string& languageFile) {
  std::vector<lang::LangCaptions> table;
  lang::LoadCaptions(languageFile, table);
  std::map<QString, QString> texts;
  for (const lang::LangCaptions& record : table) {
    if (record.language == 0) {
      texts[FromBytes(record.name)] = FromBytes(record.caption);
    }
  }
  return texts;
}

// Looks for the report every 50 milliseconds, up to kStartSeconds of waiting in all, and parses it
// as a JSON object. The caller gets nothing when no report turned up.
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

// What the window showed once up, and whether it stayed up for a while.
struct ShownWindow {
  std::optional<QJsonObject> report;  // nothing when it ended first
  bool stayedUp = false;
};

// Starts `command` in `folder` with the probe preloaded, waits for it to show
// something, then ends it.
ShownWindow StartWindow(const QStringList& command, const QString& folder, const QString& probe,
                        const QString& reportPath) {
  // Each early return below hands this back as it stands, with no report and stayedUp false, which
  // the caller takes as a failed start.
  ShownWindow result;
  if (command.isEmpty()) {
    return result;
  }
  // Starts from the test's own environment and replaces single values, so that the program still
  // finds its libraries and settings. The offscreen platform lets Qt open the window without a
  // display.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("LD_PRELOAD"), probe);
  environment.insert(QStringLiteral("TESSAROLL_PROBE_REPORT"), reportPath);
  // A sanitized build's probe is preloaded ahead of the sanitizer's runtime.
  const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
  // Options already set are kept and the new one is joined on with a colon: "a=1" becomes
  // "a=1:verify_asan_link_order=0", while an empty value gives the option alone.
  environment.insert(QStringLiteral("ASAN_OPTIONS"),
                     sanitizer + (sanitizer.isEmpty() ? "" : ":") + "verify_asan_link_order=0");
  QProcess program;
  program.setProcessEnvironment(environment);
  program.setWorkingDirectory(folder);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(command.first(), command.mid(1));
  if (!program.waitForStarted(kStartSeconds * 1000)) {
    return result;
  }
  result.report = WaitForReport(reportPath, program);
  QThread::msleep(kStayUpMilliseconds);
  result.stayedUp = program.state() == QProcess::Running;
  // The program would run on with its window open, so it is killed. The wait lets it end before
  // the QProcess is destroyed.
  program.kill();
  program.waitForFinished(kStartSeconds * 1000);
  return result;
}

// Expects what the program started in `folder` showed: its window up without
// an error box, in that folder, titled from the program's version record, with
// the English texts of the language file there.
void ExpectWindowWithEnglishTexts(const QJsonObject& shown, const QString& folder) {
  // A report without "boxes" reads as an empty array, so it counts as no error box.
  EXPECT_EQ(shown.value("boxes").toArray(), QJsonArray()) << "an error box was shown";
  // Both sides are made canonical because the same folder may be reached through symbolic links
  // and then have two spellings.
  EXPECT_EQ(QDir(shown.value("folder").toString()).canonicalPath(), QDir(folder).canonicalPath());
  const QJsonObject window = shown.value("window").toObject();
  EXPECT_TRUE(window.value("visible").toBool());

  std::string productName;
  std::string fileVersion;
  std::string legalCopyright;
  std::string companyName;
  // The test carries the program's record; an installed program that lost
  // its own would show its path in the title instead.
  version::ReadVersionInfo(productName, fileVersion, legalCopyright, companyName);
  ASSERT_EQ(productName, "Tessaroll") << "the test was built without the program's record";
  EXPECT_EQ(window.value("title").toString(),
            FromBytes(version::WindowTitle(productName, fileVersion, companyName)))
      << "the installed program lost its version record";

  const std::map<QString, QString> english =
      EnglishTexts((folder + QStringLiteral("/language.dat")).toStdString());
  // Without this, a language file that gave no English texts would leave the loop below with
  // nothing to compare, and the test would pass.
  ASSERT_TRUE(english.count(QStringLiteral("Button1")));
  const QJsonObject texts = window.value("texts").toObject();
  for (const auto& [name, text] : english) {
    // The error boxes' texts belong to no control.
    if (name.startsWith(QStringLiteral("Message"))) {
      continue;
    }
    SCOPED_TRACE(name.toStdString());
    // A name that the report lacks reads as an empty string, so a control that is gone fails here
    // unless its text is empty too.
    EXPECT_EQ(texts.value(name).toString(), text);
  }
}

}  // namespace

// The length is passed along, so a zero byte in the text does not end it.
QString FromBytes(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Gives the exit code, or -1 when the program did not start, crashed or was still running at the
// time limit. With merged channels the error output is part of the output and errors stays empty.
RunResult RunToEnd(const QString& program, const QStringList& arguments, bool separateErrors,
                   const QProcessEnvironment& environment, const QString& folder) {
  QProcess process;
  process.setProcessChannelMode(separateErrors ? QProcess::SeparateChannels
                                               : QProcess::MergedChannels);
  process.setProcessEnvironment(environment);
  if (!folder.isEmpty()) {
    process.setWorkingDirectory(folder);
  }
  process.start(program, arguments);
  process.waitForFinished(kToolEndsWithinSeconds * 1000);
  // All three are needed: exitStatus also reads NormalExit for a program that never started or has
  // not ended yet, and exitCode would then mean nothing.
  const bool ended = process.exitStatus() == QProcess::NormalExit &&
                     process.state() == QProcess::NotRunning &&
                     process.error() != QProcess::FailedToStart;
  RunResult result{ended ? process.exitCode() : -1,
                   QString::fromLocal8Bit(process.readAllStandardOutput()), QString()};
  if (separateErrors) {
    result.errors = QString::fromLocal8Bit(process.readAllStandardError());
  }
  return result;
}

// Reads the keys of the [Desktop Entry] group with the escapes in their values undone. A file that
// cannot be opened gives an empty map, and of a repeated key the last value stays.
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
      // Any other group header switches reading off again, so the Exec of an action group further
      // down cannot replace the main one.
      inGroup = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    // A position of 0 is a line without a key and -1 a line without an equals sign; both are
    // passed over.
    if (!inGroup || equals <= 0 || line.startsWith(QLatin1Char('#'))) {
      continue;
    }
    QString value;
    const QString raw = line.mid(equals + 1);
    for (qsizetype i = 0; i < raw.size(); ++i) {
      if (raw[i] == QLatin1Char('\\') && i + 1 < raw.size()) {
        const QChar next = raw[++i];
        // An escape not named here stands for its second character, which also turns a double
        // backslash into one. The value a\sb\\c becomes "a b\c". A lone backslash at the very end
        // stays.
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

// Splits an Exec value, already unescaped by ReadDesktopEntry, into the program and its arguments.
// For example, "/opt/a b/run" --x 50%% gives the three texts /opt/a b/run, --x and 50%. Field
// codes such as %f are not expanded but stay in the argument.
QStringList ExecArguments(const QString& exec) {
  QStringList arguments;
  QString current;
  bool quoted = false;
  // Tells an argument that is empty from no argument at all: a pair of quotes sets it, so ""
  // yields an empty argument, while several blanks in a row yield none.
  bool any = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    // Must come before the test for a quote, so that an escaped quote inside quotes joins the text
    // and does not close it. This is the second unescaping: four backslashes in the file are two
    // in the value and one in the argument.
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
  // The last argument has no blank after it to close it.
  if (any) {
    arguments.append(current);
  }
  return arguments;
}

void ExpectStartsFromEntry(const QString& entryPath, const QString& root, const QString& probe,
                           const QString& reportPath) {
  std::map<QString, QString> entry = ReadDesktopEntry(entryPath);
  // Looking up a missing key in the map gives an empty string, hence an empty command, which the
  // next line catches before first() is called on it.
  QStringList command = ExecArguments(entry[QStringLiteral("Exec")]);
  ASSERT_FALSE(command.isEmpty()) << entryPath.toStdString();
  // The entry names paths as they are on an installed system, but the files lie under root: with
  // root /stage, /usr/bin/run becomes /stage/usr/bin/run.
  command.first() = root + command.first();
  const QString folder = root + entry[QStringLiteral("Path")];

  const ShownWindow shown = StartWindow(command, folder, probe, reportPath);
  // Has to be an ASSERT, since the report is dereferenced below. It leaves only this function, so
  // the calling test goes on.
  ASSERT_TRUE(shown.report) << "the program ended before it showed anything";
  EXPECT_TRUE(shown.stayedUp);
  ExpectWindowWithEnglishTexts(*shown.report, folder);
}

}  // namespace install_support
