/*
 * Checks the scanner's progress line, first as plain text and then as it is drawn while time
 * passes. The tables call Progress::Line with fixed counts, seconds and widths, so their results
 * depend on no clock. The last test runs a live Progress on string streams and polls what it has
 * drawn, taking the lock from Hold() for each look.
 */
#include <chrono>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "scan/Progress.h"

namespace {

struct ProgressLineRow {
  const char* name;
  std::string path;
  // The terminal's width; 0 means unknown and is treated as 80.
  unsigned columns;
  std::string line;
};

// The text before the path takes 53 characters, and a shortened line stops one short of the width:
// at 80 columns, 53 + 3 dots + 23 = 79; at 66, 53 + 3 + 9 = 65. The path loses its start, so the
// file name stays in view.
const ProgressLineRow kProgressLineRows[] = {
    {"fits", "in/a.jpg", 80, "tessaroll-scan: 120 files, 7 with trace, 60 files/s: in/a.jpg"},
    {"unknown width is 80", std::string(100, 'x'), 0,
     "tessaroll-scan: 120 files, 7 with trace, 60 files/s: ..." + std::string(23, 'x')},
    {"start of the path dropped", "folder/deeper/picture.jpg", 66,
     "tessaroll-scan: 120 files, 7 with trace, 60 files/s: ...cture.jpg"},
    {"never half a character", "\xD1\x84\xD1\x84\xD1\x84.jpg", 63,
     "tessaroll-scan: 120 files, 7 with trace, 60 files/s: ...\xD1\x84.jpg"},
    {"control bytes escaped", "a\x1b.jpg", 80,
     "tessaroll-scan: 120 files, 7 with trace, 60 files/s: a\\x1b.jpg"},
    {"narrow terminal", "a.jpg", 12, "tessaroll-scan: 120"},
};

void PrintTo(const ProgressLineRow& row, std::ostream* out) {
  *out << row.name;
}

class ProgressLineTable : public testing::TestWithParam<ProgressLineRow> {};

TEST_P(ProgressLineTable, StaysOnOneRowOfTheTerminal) {
  const ProgressLineRow& row = GetParam();
  // 120 files in 2.0 seconds make the 60 files/s. Without a total the line says "120 files", not
  // "120 of".
  EXPECT_EQ(scan::Progress::Line(120, 7, 2.0, row.path, row.columns), row.line);
}

struct TimeLeftRow {
  const char* name;
  std::uint64_t done;
  std::uint64_t total;
  double seconds;
  std::string line;
};

// Once the walk is done the total is known, and with the rate so far the time
// left, rounded up.
const TimeLeftRow kTimeLeftRows[] = {
    {"seconds", 120, 500, 2.0,
     "tessaroll-scan: 120 of 500 files, 7 with trace, 60 files/s, 7 s left: a.jpg"},
    {"minutes", 120, 9000, 2.0,
     "tessaroll-scan: 120 of 9000 files, 7 with trace, 60 files/s, 3 min left: a.jpg"},
    {"hours", 120, 300000, 2.0,
     "tessaroll-scan: 120 of 300000 files, 7 with trace, 60 files/s, 1 h 24 min left: a.jpg"},
    {"all done", 500, 500, 2.0,
     "tessaroll-scan: 500 of 500 files, 7 with trace, 250 files/s, 0 s left: a.jpg"},
    {"no rate yet", 0, 500, 0.0, "tessaroll-scan: 0 of 500 files, 7 with trace, 0 files/s: a.jpg"},
};

void PrintTo(const TimeLeftRow& row, std::ostream* out) {
  *out << row.name;
}

class TimeLeftTable : public testing::TestWithParam<TimeLeftRow> {};

TEST_P(TimeLeftTable, ShowsTheTotalAndTheTimeLeft) {
  const TimeLeftRow& row = GetParam();
  // At 60 files/s, 380 files left take 6.3 s, shown as 7 s; 8880 take 148 s, shown as 3 min;
  // 299880 take 4998 s or 83.3 min, shown as 1 h 24 min. With nothing done there is no rate to
  // divide by, so the time is left out. The width of 200 keeps these lines from being cut.
  EXPECT_EQ(scan::Progress::Line(row.done, 7, row.seconds, "a.jpg", 200, row.total), row.line);
}

INSTANTIATE_TEST_SUITE_P(Totals, TimeLeftTable, testing::ValuesIn(kTimeLeftRows),
                         testing_support::RowName());

// The line drawn on the terminal takes the total once it is given.
TEST(Progress, DrawsTheTotalOnceItIsKnown) {
  // Both streams are declared outside the block because they must outlive the Progress that holds
  // on to them for drawing.
  std::ostringstream out;
  std::ostringstream terminal;
  {
    scan::Progress progress(out, terminal, 200);
    progress.Reading("in/a.jpg");
    // One file done gives the rate that the time left is worked out from, and both the "1 of 4"
    // and the "1 with trace" looked for below.
    progress.Done(true);
    progress.Total(4);
    // The line is first drawn after half a second, then every tenth; a busy
    // machine may draw it later, so it is waited for, read under the lock
    // that its drawing holds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        // The lock lives only in this inner block. Held through the sleep as well, it would keep
        // the line from being drawn for most of the wait.
        const std::unique_lock<std::mutex> lock = progress.Hold();
        if (terminal.str().find(" s left: ") != std::string::npos) {
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Read without the lock, as the Progress has been destroyed by now.
  const std::string shown = terminal.str();
  const std::size_t drawn = shown.find("tessaroll-scan: 1 of 4 files, 1 with trace, ");
  ASSERT_NE(drawn, std::string::npos) << "not drawn within a minute: " << shown;
  // Searching from the drawing found above keeps an earlier one, made before the total was known,
  // from counting.
  EXPECT_NE(shown.find(" s left: in/a.jpg", drawn), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(Paths, ProgressLineTable, testing::ValuesIn(kProgressLineRows),
                         testing_support::RowName());

}  // namespace
