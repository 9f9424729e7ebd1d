#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "jpeg/Bytes.h"

// What several of the scanner's test files share: its runs as a process
// and the lines it writes.
namespace scan_test_support {

using testing_support::Fixture;
using testing_support::ReadAll;
using testing_support::WriteAll;

QJsonObject ParseLine(const std::string& line);

std::vector<std::string> Lines(const std::string& text);

// The exact bytes of each result's name, in the order of the JSON lines.
std::vector<std::string> JsonPaths(const std::string& out);

// A file laid out so that every offset is known: APP0 at 2, APP13 at 9 with
// the needle 8 bytes into the file behind it, COM at 26 without it.
extern const jpeg::Bytes kMarkedFile;

// Seven APP1 segments of the greatest length, so that the walk lands far apart.
jpeg::Bytes LongFile(std::size_t& comment);

struct ScanRun {
  int status;
  std::string out;
  std::string err;
};

ScanRun RunScan(const QStringList& arguments, const QString& folder,
                const QString& program = QString(TESSAROLL_SCAN), const QStringList& before = {});

// The scanner started by a shell that first sets up its descriptors with
// `redirections` ("1>&-", ">/dev/full", ...).
ScanRun RunScanWith(const std::string& redirections, const QStringList& arguments,
                    const QString& folder);

// The scanner given `input` on standard input.
ScanRun RunScanFed(const QStringList& arguments, const QString& folder, const std::string& input);

class ScanProcessTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

  std::string Path(const std::string& name) const {
    return folder_.path().toStdString() + "/" + name;
  }
  void Copy(const std::string& fixture, const std::string& name) const {
    WriteAll(Path(name), ReadAll(Fixture(fixture)));
  }
  void MakeFolder(const std::string& name) const {
    ASSERT_EQ(::mkdir(Path(name).c_str(), 0755), 0);
  }
  ScanRun Scan(const QStringList& arguments) const { return RunScan(arguments, folder_.path()); }

  QTemporaryDir folder_;
};

}  // namespace scan_test_support
