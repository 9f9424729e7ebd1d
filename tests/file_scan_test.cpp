#include <string>

#include <gtest/gtest.h>

#include "ScanTestSupport.h"
#include "TestSupport.h"
#include "scan/FileScan.h"

namespace {

using scan_test_support::kMarkedFile;
using scan_test_support::LongFile;
using testing_support::Fixture;
using testing_support::WriteAll;

// Without the segments the walk may end at the first that holds the needle;
// the verdict is still the full walk's.
TEST(ScanFile, WithoutTheSegmentsGivesTheVerdictOfTheFullWalk) {
  QTemporaryDir folder;
  const std::string marked = folder.path().toStdString() + "/marked.jpg";
  WriteAll(marked, kMarkedFile);
  const std::string longFile = folder.path().toStdString() + "/long.jpg";
  std::size_t comment = 0;
  WriteAll(longFile, LongFile(comment));
  scan::ScanWants verdictOnly;
  verdictOnly.segments = false;
  int found = 0;
  for (const std::string& path :
       {Fixture("ExifTool.jpg"), Fixture("PhotoMechanic.jpg"), Fixture("XMP.jpg"),
        Fixture("Nikon.jpg"), Fixture("GE.jpg"), marked, longFile}) {
    const scan::FileResult full =
        scan::ScanFile(scan::ScanTarget{path, ""}, scan::ScanContext("Photoshop"));
    const scan::FileResult quick =
        scan::ScanFile(scan::ScanTarget{path, ""}, scan::ScanContext("Photoshop", verdictOnly));
    ASSERT_TRUE(full.Readable() && quick.Readable()) << path;
    EXPECT_EQ(quick.jpeg, full.jpeg) << path;
    EXPECT_EQ(quick.found, full.found) << path;
    EXPECT_TRUE(quick.segments.empty()) << path;
    found += full.found ? 1 : 0;
  }
  // Four of them hold the needle, three do not.
  EXPECT_EQ(found, 4);
}

}  // namespace
