// Keeps `tessaroll-scan --help`, `tessaroll-report --help` and their manual
// pages from drifting apart: the
// options each lists are compared both ways, so an option added to one must
// be written into the other too.

#include <ostream>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <QFile>
#include <QRegularExpression>

#include "tests/install/InstallSupport.h"

namespace {

using Options = std::set<std::string>;

// The option names in the tag of one option's entry, such as
// "-j, --jobs N": each word that begins with one or two dashes and a letter
// or digit, up to an "=" or a blank.
Options OptionsInTag(const QString& tag) {
  static const QRegularExpression option(
      QStringLiteral(R"((?:^|[\s,\[|])(--?[A-Za-z0-9][A-Za-z0-9_-]*))"));
  Options options;
  for (const QRegularExpressionMatch& match : option.globalMatch(tag)) {
    options.insert(match.captured(1).toStdString());
  }
  return options;
}

// The options the help text lists: each line that starts with two blanks and
// a dash, up to the two blanks that start its description.
Options HelpOptions(const QString& help) {
  Options options;
  for (const QString& line : help.split(QLatin1Char('\n'))) {
    if (!line.startsWith(QStringLiteral("  -"))) {
      continue;
    }
    const qsizetype description = line.indexOf(QStringLiteral("  "), 2);
    const Options listed = OptionsInTag(description < 0 ? line : line.left(description));
    options.insert(listed.begin(), listed.end());
  }
  return options;
}

// A roff line as text: font changes, zero-width marks and the quotes of a
// macro's arguments dropped, escaped dashes and blanks as they print.
QString RoffText(QString line) {
  static const QRegularExpression macro(QStringLiteral(R"(^\.[A-Za-z]+\s*)"));
  static const QRegularExpression font(QStringLiteral(R"(\\f(\[[^\]]*\]|\(..|.))"));
  line.remove(macro);
  line.remove(font);
  line.replace(QStringLiteral("\\-"), QStringLiteral("-"));
  line.replace(QStringLiteral("\\ "), QStringLiteral(" "));
  line.remove(QStringLiteral("\\&"));
  line.remove(QLatin1Char('"'));
  return line;
}

// The options the manual page lists: the tag line of each .TP entry under
// OPTIONS.
Options ManualPageOptions(const QString& roff) {
  Options options;
  bool inOptions = false;
  bool tagNext = false;
  for (const QString& line : roff.split(QLatin1Char('\n'))) {
    if (line.startsWith(QStringLiteral(".SH"))) {
      inOptions = RoffText(line).trimmed() == QLatin1String("OPTIONS");
      tagNext = false;
    } else if (inOptions && line.startsWith(QStringLiteral(".TP"))) {
      tagNext = true;
    } else if (tagNext) {
      const Options listed = OptionsInTag(RoffText(line));
      options.insert(listed.begin(), listed.end());
      tagNext = false;
    }
  }
  return options;
}

std::string Listed(const Options& options) {
  std::string text;
  for (const std::string& option : options) {
    text += (text.empty() ? "" : " ") + option;
  }
  return text;
}

// What `listed` holds that `other` lacks.
Options Missing(const Options& listed, const Options& other) {
  Options missing;
  for (const std::string& option : listed) {
    if (other.count(option) == 0) {
      missing.insert(option);
    }
  }
  return missing;
}

struct HelpCase {
  const char* name;
  const char* help;
  const char* options;
};

void PrintTo(const HelpCase& row, std::ostream* out) {
  *out << row.name;
}

class HelpOptionsTest : public testing::TestWithParam<HelpCase> {};

TEST_P(HelpOptionsTest, FindsTheOptionsOfEachEntry) {
  EXPECT_EQ(Listed(HelpOptions(QString::fromUtf8(GetParam().help))), GetParam().options);
}

INSTANTIATE_TEST_SUITE_P(
    , HelpOptionsTest,
    testing::Values(HelpCase{"Flag", "Options:\n  --json           one line per file\n", "--json"},
                    HelpCase{"ShortAndLongWithValue", "  -j, --jobs N     files at once\n",
                             "--jobs -j"},
                    HelpCase{"ValueWithBar", "  --lang EN|RU     the language\n", "--lang"},
                    // A dash in a description, or its continuation, is no option.
                    HelpCase{"DescriptionIsNotRead",
                             "  --color WHEN     red, as for --json -x\n"
                             "                   --not-an-option\n",
                             "--color"},
                    HelpCase{"UsageLineIsNotAnEntry",
                             "Usage: prog [OPTIONS] PATH...\n  --help  this\n", "--help"}),
    [](const testing::TestParamInfo<HelpCase>& info) { return std::string(info.param.name); });

struct RoffCase {
  const char* name;
  const char* roff;
  const char* options;
};

void PrintTo(const RoffCase& row, std::ostream* out) {
  *out << row.name;
}

class ManualPageOptionsTest : public testing::TestWithParam<RoffCase> {};

TEST_P(ManualPageOptionsTest, FindsTheOptionsOfEachEntry) {
  EXPECT_EQ(Listed(ManualPageOptions(QString::fromUtf8(GetParam().roff))), GetParam().options);
}

INSTANTIATE_TEST_SUITE_P(
    , ManualPageOptionsTest,
    testing::Values(
        RoffCase{"BoldMacro", ".SH OPTIONS\n.TP\n.B \\-\\-json\nOne line.\n", "--json"},
        RoffCase{"AlternatingMacroWithQuotes", ".SH OPTIONS\n.TP\n.BR \\-h \", \" \\-\\-help\nx\n",
                 "--help -h"},
        RoffCase{"FontEscapes", ".SH OPTIONS\n.TP\n\\fB\\-j\\fP \\fIN\\fP, \\fB\\-\\-jobs\\fR N\n",
                 "--jobs -j"},
        RoffCase{"ItalicValue", ".SH OPTIONS\n.TP\n.BI \\-\\-lang \" LANG\"\nx\n", "--lang"},
        // Only the tag: an option named in the text, or an entry of another
        // section, is no option of the list.
        RoffCase{"TextIsNotRead", ".SH OPTIONS\n.TP\n.B \\-\\-a\nas \\-\\-b does\n.B \\-\\-c\n",
                 "--a"},
        RoffCase{"OtherSectionsAreNotRead",
                 ".SH DESCRIPTION\n.TP\n.B \\-\\-x\n.SH OPTIONS\n.TP\n.B \\-\\-y\n"
                 ".SH ENVIRONMENT\n.TP\n.B \\-\\-z\n",
                 "--y"},
        RoffCase{"EndOfOptionsIsNoName", ".SH OPTIONS\n.TP\n.B \\-\\-\nPaths after it.\n", ""}),
    [](const testing::TestParamInfo<RoffCase>& info) { return std::string(info.param.name); });

struct ProgramPage {
  const char* name;
  const char* program;
  const char* page;
  const char* helpSource;
};

void PrintTo(const ProgramPage& row, std::ostream* out) {
  *out << row.name;
}

class ManualPageTest : public testing::TestWithParam<ProgramPage> {};

TEST_P(ManualPageTest, ListsTheSameOptionsAsHelp) {
  const ProgramPage& row = GetParam();
  const install_support::RunResult help =
      install_support::RunToEnd(QString::fromUtf8(row.program), {QStringLiteral("--help")}, true);
  ASSERT_EQ(help.exitCode, 0) << help.errors.toStdString();
  QFile page(QString::fromUtf8(row.page));
  ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << row.page;

  const Options helpOptions = HelpOptions(help.output);
  const Options pageOptions = ManualPageOptions(QString::fromUtf8(page.readAll()));
  // Either list found empty would make the comparison say nothing.
  ASSERT_TRUE(helpOptions.count("--help")) << Listed(helpOptions);
  ASSERT_TRUE(pageOptions.count("--help")) << Listed(pageOptions);
  EXPECT_EQ(Listed(Missing(helpOptions, pageOptions)), "")
      << "listed by --help but not under OPTIONS in man/" << row.name << ".1.in";
  EXPECT_EQ(Listed(Missing(pageOptions, helpOptions)), "")
      << "listed in man/" << row.name << ".1.in but not by --help (" << row.helpSource << ")";
}

INSTANTIATE_TEST_SUITE_P(
    , ManualPageTest,
    testing::Values(ProgramPage{"tessaroll-scan", TESSAROLL_SCAN, TESSAROLL_SCAN_MANUAL_PAGE,
                                "scan/ScanTexts.h"},
                    ProgramPage{"tessaroll-report", TESSAROLL_REPORT, TESSAROLL_REPORT_MANUAL_PAGE,
                                "report/ReportOptions.cpp"}),
    [](const testing::TestParamInfo<ProgramPage>& info) {
      std::string name = info.param.name;
      for (char& c : name) {
        c = c == '-' ? '_' : c;
      }
      return name;
    });

}  // namespace
