/*
 * Runs the scanner as a separate process and turns its output into values that tests compare. The
 * run helpers return exit code and both output streams as a ScanRun, whose JSON lines JsonPaths
 * splits with Lines and reads with ParseLine. The checks are EXPECT, not ASSERT, because these
 * helpers return values and a fatal check needs a void function.
 */
#include "ScanTestSupport.h"

#include <sstream>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QProcess>

namespace scan_test_support {

namespace {

// How long a scan of the tests' few files may take before it counts as hung:
// far beyond what they take, even sanitized on a small machine that runs
// other tests beside them.
constexpr int kScanEndsWithinMilliseconds = 120000;

}  // namespace

using testing_support::Join;
using testing_support::Text;

QJsonObject ParseLine(const std::string& line) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError)
      << error.errorString().toStdString() << " in " << line;
  EXPECT_TRUE(document.isObject()) << line;
  // A document that is not an object, such as an array, gives an empty object here, so the caller
  // can go on after the failed check.
  return document.object();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> JsonPaths(const std::string& out) {
  std::vector<std::string> paths;
  for (const std::string& line : Lines(out)) {
    const QJsonObject object = ParseLine(line);
    // path_bytes wins when present: it is hexadecimal, so "ff41" becomes the two bytes FF 41, and
    // can carry names that are not valid text.
    paths.push_back(
        object.contains("path_bytes")
            ? QByteArray::fromHex(object["path_bytes"].toString().toLatin1()).toStdString()
            : object["path"].toString().toStdString());
  }
  return paths;
}

const jpeg::Bytes kMarkedFile = Join({{0xFF, 0xD8},                       // start of image, 0
                                      {0xFF, 0xE0, 0x00, 0x05, 1, 2, 3},  // APP0 at 2, skipped
                                      {0xFF, 0xED, 0x00, 0x0F},           // APP13 at 9, length 15
                                      Text("8BIMPhotoshop"),     //   needle at 9 + 4 + 4 = 17
                                      {0xFF, 0xFE, 0x00, 0x04},  // COM at 26, length 4
                                      Text("ok"),                //
                                      {0xFF, 0xD9}});            // end of image

jpeg::Bytes LongFile(std::size_t& comment) {
  jpeg::Bytes file(kMarkedFile.begin(), kMarkedFile.end() - 2);
  for (int i = 0; i < 7; ++i) {
    const jpeg::Bytes app1 = {0xFF, 0xE1, 0xFF, 0xFF};
    file.insert(file.end(), app1.begin(), app1.end());
    // The length 0xFFFF counts its own two bytes, which leaves 0xFFFD of payload and makes a
    // segment 65537 bytes long. The file starts with 32 bytes, so the comment lands at 32 + 7 *
    // 65537 = 458791.
    file.resize(file.size() + 0xFFFD, 0x00);
  }
  comment = file.size();
  const jpeg::Bytes tail = Join({{0xFF, 0xFE, 0x00, 0x0B}, Text("Photoshop"), {0xFF, 0xD9}});
  file.insert(file.end(), tail.begin(), tail.end());
  return file;
}

ScanRun RunScan(const QStringList& arguments, const QString& folder, const QString& program,
                const QStringList& before) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.start(program, before + arguments);
  EXPECT_TRUE(process.waitForFinished(kScanEndsWithinMilliseconds)) << "tessaroll-scan did not end";
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  return {process.exitCode(), process.readAllStandardOutput().toStdString(),
          process.readAllStandardError().toStdString()};
}

ScanRun RunScanWith(const std::string& redirections, const QStringList& arguments,
                    const QString& folder) {
  // After -c and its script the shell takes the next argument, here the scanner, as $0 and the
  // rest as $@; the quotes keep arguments with blanks whole. exec replaces the shell, so the exit
  // status is the scanner's own.
  QStringList shell = {"-c", QString::fromStdString("exec \"$0\" \"$@\" " + redirections),
                       QString(TESSAROLL_SCAN)};
  return RunScan(arguments, folder, "/bin/sh", shell);
}

ScanRun RunScanFed(const QStringList& arguments, const QString& folder, const std::string& input) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.start(QString(TESSAROLL_SCAN), arguments);
  EXPECT_TRUE(process.waitForStarted(kScanEndsWithinMilliseconds));
  process.write(input.data(), static_cast<qint64>(input.size()));
  // Takes effect once the pending input is written; without it a scanner reading to the end of its
  // input would wait forever.
  process.closeWriteChannel();
  EXPECT_TRUE(process.waitForFinished(kScanEndsWithinMilliseconds)) << "tessaroll-scan did not end";
  return {process.exitCode(), process.readAllStandardOutput().toStdString(),
          process.readAllStandardError().toStdString()};
}

}  // namespace scan_test_support
