/*
 * Checks text trimming, integer-to-text conversion and the copying of an exception. The trimming
 * cases are table rows that each carry the function to run, so one test body serves the three
 * trimmers. The other two tests stand alone.
 */
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "support/CustomException.h"
#include "support/Text.h"

namespace {

using support::CustomException;
using support::IntToText;
using support::Trim;
using support::TrimLeft;
using support::TrimRight;

// The trimmer changes its argument in place, so the test hands it a copy of the input. Strings are
// std::string so that a row can hold NUL bytes.
struct TrimRow {
  const char* name;
  std::string input;
  void (*trim)(std::string&);
  std::string expected;
};

void PrintTo(const TrimRow& row, std::ostream* out) {
  *out << row.name;
}

class TrimTest : public testing::TestWithParam<TrimRow> {};

TEST_P(TrimTest, GivesExpectedText) {
  std::string text = GetParam().input;
  GetParam().trim(text);
  EXPECT_EQ(text, GetParam().expected);
}

// The rows with NUL bytes pass a length of 3, because a string built from the bare literal would
// stop at the first NUL and be empty. Row names become test names, so they must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Trimmers, TrimTest,
    testing::Values(TrimRow{"NeedleInWhiteSpace", "  Photoshop\t\r\n", Trim, "Photoshop"},
                    TrimRow{"InnerBlankSurvives", " two words ", Trim, "two words"},
                    TrimRow{"OnlyWhiteSpace", " \t\n\v\f\r", Trim, ""},
                    TrimRow{"Empty", "", Trim, ""}, TrimRow{"LeftOnly", " a ", TrimLeft, "a "},
                    TrimRow{"RightOnly", " a ", TrimRight, " a"},
                    TrimRow{"NoBreakSpaceIsNotWhite", "\xA0x\xA0", Trim, "\xA0x\xA0"},
                    TrimRow{"HighByteIsNotWhite", "\xFFx", Trim, "\xFFx"},
                    TrimRow{"NulIsNotWhite", std::string("\0x\0", 3), Trim,
                            std::string("\0x\0", 3)}),
    [](const testing::TestParamInfo<TrimRow>& info) { return std::string(info.param.name); });

TEST(IntToText, GivesShortestDecimal) {
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(IntToText(95), "95");
  EXPECT_EQ(IntToText(15), "15");
  EXPECT_EQ(IntToText(-80), "-80");
  // The minimum has no positive counterpart in 32 bits, so negating it first would overflow.
  EXPECT_EQ(IntToText(std::numeric_limits<std::int32_t>::min()), "-2147483648");
  EXPECT_EQ(IntToText(std::numeric_limits<std::int32_t>::max()), "2147483647");
}

TEST(CustomException, ThrownCopyKeepsMessage) {
  try {
    auto original = std::make_unique<CustomException>("Unknown language");
    CustomException copy = *original;
    // Destroying the original before the throw shows that the copy does not lean on the original's
    // storage.
    original.reset();
    throw copy;
  } catch (const CustomException& caught) {
    EXPECT_EQ(caught.Message(), "Unknown language");
    return;
  }
  FAIL() << "nothing was thrown";
}

}  // namespace
