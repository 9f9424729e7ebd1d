/*
 * Tests the scanner from its parts up to the finished program: the command-line parser and help
 * text, the JSON, text and progress lines, the runner that spreads files over threads, the folder
 * walk, the byte source, and then the program run as a child process. Many tests are tables, in
 * which a row holds one case and a single body checks each row. Process tests lay out files in a
 * temporary folder of their own, run the scanner there through RunScan or RunScanFed, and compare
 * its exit status, standard output and standard error. Expected offsets rest on kMarkedFile and
 * LongFile, whose layout is known byte for byte.
 */
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QByteArray>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "analysis/ImageAnalysis.h"
#include "jpeg/FileByteSource.h"
#include "jpeg/JpgFile.h"
#include "os/Memory.h"
#include "scan/FileScan.h"
#include "scan/FolderWalk.h"
#include "scan/Options.h"
#include "scan/OrderedRunner.h"
#include "scan/Output.h"
#include "scan/Progress.h"
#include "scan/Scanner.h"
#include "scan/Wording.h"
#include "support/CustomException.h"
#include "ui/Colour.h"

namespace {

using testing_support::Fixture;
using testing_support::Join;
using testing_support::PaneLines;
using testing_support::ReadAll;
using testing_support::ShippedLanguageFile;
using testing_support::Text;
using testing_support::WindowTest;
using testing_support::WriteAll;

// Options

struct OptionRow {
  const char* name;
  std::vector<std::string> arguments;
  // When this is true the test wants a UsageError and returns before it looks at `expected`, so
  // those rows leave that member as {}. When it is false, `expected` must hold the whole outcome,
  // fields that stay at their default included.
  bool usageError;
  ScanOptions expected;
};

// Starts from a default ScanOptions and sets the six fields that a row most often varies, so a
// field not named here is expected to keep the struct's own default. The default arguments are
// themselves an expectation: the row "one path" passes only if the parser leaves the language at
// "EN", the jobs at 0 and the colour at kAuto. Fields beyond these six are set through With.
ScanOptions Expect(std::vector<std::string> paths, bool json = false, std::string language = "EN",
                   unsigned jobs = 0, ColourMode colour = ColourMode::kAuto,
                   std::string captions = "") {
  ScanOptions options;
  options.paths = std::move(paths);
  options.json = json;
  options.language = std::move(language);
  options.jobs = jobs;
  options.colour = colour;
  options.captionsFile = std::move(captions);
  return options;
}

// Takes the options by value, lets `change` edit that copy and returns it. This turns a series of
// assignments into one expression, which a row needs because the table is a braced initializer
// where no statements can stand.
ScanOptions With(ScanOptions options, const std::function<void(ScanOptions&)>& change) {
  change(options);
  return options;
}

// Each row is a name, the arguments without the program's name, whether they are refused, and the
// options they give. Several rows fix rules that are easy to lose: options may stand among paths,
// "--" makes a path of what follows, a language is accepted in lower case but kept as "RU", and
// "-" may be a path once, whether before or after "--", since standard input can be read a single
// time.
const OptionRow kOptionRows[] = {
    {"one path", {"a.jpg"}, false, Expect({"a.jpg"})},
    {"options among paths",
     {"a", "--json", "b", "-j", "3"},
     false,
     Expect({"a", "b"}, true, "EN", 3)},
    {"joined values",
     {"--lang=ru", "-j7", "--color=never", "x"},
     false,
     Expect({"x"}, false, "RU", 7, ColourMode::kNever)},
    {"captions file",
     {"--captions", "my.dat", "--jobs", "2", "x"},
     false,
     Expect({"x"}, false, "EN", 2, ColourMode::kAuto, "my.dat")},
    {"colour always",
     {"--color", "always", "x"},
     false,
     Expect({"x"}, false, "EN", 0, ColourMode::kAlways)},
    {"paths after double dash", {"--", "--json", "-j"}, false, Expect({"--json", "-j"})},
    {"jobs joined by equals", {"--jobs=3", "x"}, false, Expect({"x"}, false, "EN", 3)},
    {"dash and empty are paths", {"-", "", "--json"}, false, Expect({"-", ""}, true)},
    {"dash after double dash", {"x", "--", "-"}, false, Expect({"x", "-"})},
    {"NUL-separated list only",
     {"-z", "--files-from", "l.txt"},
     false,
     With(Expect({}),
          [](ScanOptions& o) {
            // No path is given here, yet the line is accepted, because a list of files counts as
            // something to scan; the row "no path and no list" shows the refusal. The short -z
            // touches the input separator alone, so nulOutput is expected to stay false.
            o.listFiles = {"l.txt"};
            o.nulInput = true;
          })},
    {"NUL-ended names only",
     {"-l", "--null-output", "x"},
     false,
     With(Expect({"x"}),
          [](ScanOptions& o) {
            // The counterpart of the row above: --null-output changes how names are ended and
            // leaves the reading of lists alone. With the next row it proves that the two
            // separators are independent flags, while -0 and --null in later rows set both at
            // once.
            o.names = NameList::kWithTrace;
            o.nulOutput = true;
          })},
    {"both separators apart",
     {"--null-input", "-Z", "x"},
     false,
     With(Expect({"x"}),
          [](ScanOptions& o) {
            o.nulInput = true;
            o.nulOutput = true;
          })},
    {"endings replaced, dots and case dropped",
     {"--ext", ".JPG,heic", "x"},
     false,
     With(Expect({"x"}),
          [](ScanOptions& o) {
            // ".JPG,heic" is split at the comma, then each part loses its leading dot and its
            // capitals, which gives "jpg" and "heic". The extensionsGiven flag records that the
            // user chose them, something the vector alone could not tell from a default list;
            // --all-files together with --ext is refused further down.
            o.extensions = {"jpg", "heic"};
            o.extensionsGiven = true;
          })},
    {"one ending",
     {"--ext=jfif", "x"},
     false,
     With(Expect({"x"}),
          [](ScanOptions& o) {
            o.extensions = {"jfif"};
            o.extensionsGiven = true;
          })},
    {"every file",
     {"--all-files", "x"},
     false,
     With(Expect({"x"}), [](ScanOptions& o) { o.allFiles = true; })},
    {"excludes in their order",
     {"--exclude", "*.tmp", "x", "--exclude=.git"},
     false,
     With(Expect({"x"}),
          [](ScanOptions& o) {
            // The option is written once with a separate value and once joined by "=", with a path
            // between them. Both patterns must be kept, in command-line order, and the path must
            // not end up among them. A parser that let the last --exclude replace the first would
            // fail here.
            o.excludes = {"*.tmp", ".git"};
          })},
    {"depth",
     {"--max-depth", "2", "x"},
     false,
     With(Expect({"x"}), [](ScanOptions& o) { o.maxDepth = 2; })},
    {"depth none",
     {"--max-depth=0", "x"},
     false,
     With(Expect({"x"}), [](ScanOptions& o) { o.maxDepth = 0; })},
    {"links followed, short",
     {"-L", "x"},
     false,
     With(Expect({"x"}), [](ScanOptions& o) { o.followLinks = true; })},
    {"links followed, long",
     {"--follow", "x"},
     false,
     With(Expect({"x"}), [](ScanOptions& o) { o.followLinks = true; })},
    {"version, short", {"-V"}, false, With(Expect({}), [](ScanOptions& o) { o.version = true; })},
    {"empty ending", {"--ext", "jpg,,jpeg", "x"}, true, {}},
    {"no ending", {"--ext=", "x"}, true, {}},
    {"ending that is a path", {"--ext", "a/b", "x"}, true, {}},
    {"ending of two parts", {"--ext", "tar.gz", "x"}, true, {}},
    {"every file and endings", {"--all-files", "--ext", "jpg", "x"}, true, {}},
    {"empty exclude", {"--exclude=", "x"}, true, {}},
    {"exclude of a path", {"--exclude", "a/*.jpg", "x"}, true, {}},
    {"exclude missing", {"x", "--exclude"}, true, {}},
    {"depth not a number", {"--max-depth", "deep", "x"}, true, {}},
    {"negative depth", {"--max-depth", "-1", "x"}, true, {}},
    {"depth too deep", {"--max-depth", "99999999999", "x"}, true, {}},
    {"standard input twice", {"-", "x", "-"}, true, {}},
    {"standard input as path and list", {"-", "--files-from", "-"}, true, {}},
    {"standard input as path and list after double dash", {"--files-from=-", "--", "-"}, true, {}},
    {"option bytes kept",
     {"--captions=caf\xE9\n.dat", "x"},
     false,
     Expect({"x"}, false, "EN", 0, ColourMode::kAuto, "caf\xE9\n.dat")},
    {"list from standard input, NUL-separated",
     {"--files-from", "-", "-0"},
     false,
     With(Expect({}),
          [](ScanOptions& o) {
            // "-" as the name of a list means standard input and is kept as it stands. It may not
            // be combined with "-" as a path, as the usage-error rows above require. The digit 0
            // in "-0" is an option letter, not a number, and sets both separators.
            o.listFiles = {"-"};
            o.nulInput = true;
            o.nulOutput = true;
          })},
    {"lists before paths, in their order",
     {"--files-from=b.txt", "x", "--files-from", "a.txt"},
     false,
     With(Expect({"x"}),
          [](ScanOptions& o) {
            // Lists and paths are gathered in separate vectors, so the place of "x" between the
            // two lists is not kept; only the order of the lists among themselves is. They are
            // deliberately out of alphabetical order, so a parser that sorted them would be
            // noticed.
            o.listFiles = {"b.txt", "a.txt"};
          })},
    {"names with trace, short options joined",
     {"-l0", "x"},
     false,
     With(Expect({"x"}),
          [](ScanOptions& o) {
            // "-l0" is two short options in one word: l takes no value, so the 0 behind it is read
            // as the next option and not as its argument. Compare "-j7" above, where the rest of
            // the word is the value because j takes one.
            o.names = NameList::kWithTrace;
            o.nulInput = true;
            o.nulOutput = true;
          })},
    {"the last list of names counts",
     {"--files-with-trace", "--files-without-trace", "--null", "x"},
     false,
     With(Expect({"x"}),
          [](ScanOptions& o) {
            // Both options write the same field, so the later one replaces the earlier without an
            // error. Asking for names together with --json or --list-files is different: those are
            // separate kinds of output, and the rows below expect a usage error.
            o.names = NameList::kWithoutTrace;
            o.nulInput = true;
            o.nulOutput = true;
          })},
    {"summary always",
     {"--summary", "x"},
     false,
     With(Expect({"x"}), [](ScanOptions& o) { o.summary = SummaryMode::kAlways; })},
    {"no summary given last",
     {"--summary", "--no-summary", "x"},
     false,
     With(Expect({"x"}), [](ScanOptions& o) { o.summary = SummaryMode::kNever; })},
    {"no progress, explained",
     {"--no-progress", "--explain", "x"},
     false,
     With(Expect({"x"}),
          [](ScanOptions& o) {
            o.progress = false;
            o.explain = true;
          })},
    {"JSON without traces",
     {"--json", "--no-traces", "x"},
     false,
     With(Expect({"x"}, true), [](ScanOptions& o) { o.traces = false; })},
    {"list the files, NUL after each",
     {"--list-files", "x", "-0"},
     false,
     With(Expect({"x"}),
          [](ScanOptions& o) {
            // "-0" stands after the path and is still read as an option, because no "--" came
            // before it. Listing excludes --json and -l, as the two rows that follow show, but
            // goes together with the separators.
            o.listOnly = true;
            o.nulInput = true;
            o.nulOutput = true;
          })},
    {"listing and JSON", {"--list-files", "--json", "x"}, true, {}},
    {"listing and names", {"-l", "--list-files", "x"}, true, {}},
    {"empty list name", {"--files-from=", "x"}, true, {}},
    {"list name missing", {"--files-from"}, true, {}},
    {"names only and JSON", {"--json", "-l", "x"}, true, {}},
    {"no path and no list", {"-l", "-0"}, true, {}},
    {"unknown short option", {"-q", "x"}, true, {}},
    {"value missing for -j", {"x", "-j"}, true, {}},
    {"no path", {"--json"}, true, {}},
    {"unknown language", {"--lang", "DE", "x"}, true, {}},
    {"unknown option", {"--fast", "x"}, true, {}},
    {"no jobs", {"-j", "0", "x"}, true, {}},
    {"jobs not a number", {"-j", "many", "x"}, true, {}},
    {"jobs half a number", {"-j", "4x", "x"}, true, {}},
    {"negative jobs", {"-j", "-2", "x"}, true, {}},
    {"value missing", {"x", "--lang"}, true, {}},
    {"unknown colour", {"--color", "red", "x"}, true, {}},
};

// GoogleTest finds this function by the type of its argument, so it must stay in the namespace of
// the row type. With it a failing case is shown by its name; without it the framework would fall
// back to printing the struct's raw bytes. The other tables below have a PrintTo for the same
// reason.
void PrintTo(const OptionRow& row, std::ostream* out) {
  *out << row.name;
}

class OptionTable : public testing::TestWithParam<OptionRow> {};

TEST_P(OptionTable, ReadsTheCommandLine) {
  const OptionRow& row = GetParam();
  // A refused line has to throw UsageError itself, since EXPECT_THROW fails on an exception of an
  // unrelated type as well as on none. The return is needed because there are no options to
  // compare in such a row and `expected` is empty.
  if (row.usageError) {
    EXPECT_THROW(ParseOptions(row.arguments), UsageError);
    return;
  }
  const ScanOptions options = ParseOptions(row.arguments);
  // The fields are compared one at a time so that a failure names the one that differs. Nothing
  // here compares the struct as a whole, so a field added to ScanOptions needs a line of its own
  // before the rows can pin it.
  EXPECT_EQ(options.paths, row.expected.paths);
  EXPECT_EQ(options.json, row.expected.json);
  EXPECT_EQ(options.language, row.expected.language);
  EXPECT_EQ(options.jobs, row.expected.jobs);
  EXPECT_EQ(options.colour, row.expected.colour);
  EXPECT_EQ(options.captionsFile, row.expected.captionsFile);
  EXPECT_EQ(options.listFiles, row.expected.listFiles);
  EXPECT_EQ(options.nulInput, row.expected.nulInput);
  EXPECT_EQ(options.nulOutput, row.expected.nulOutput);
  EXPECT_EQ(options.extensions, row.expected.extensions);
  EXPECT_EQ(options.allFiles, row.expected.allFiles);
  EXPECT_EQ(options.excludes, row.expected.excludes);
  EXPECT_EQ(options.maxDepth, row.expected.maxDepth);
  EXPECT_EQ(options.followLinks, row.expected.followLinks);
  EXPECT_EQ(options.version, row.expected.version);
  EXPECT_EQ(options.names, row.expected.names);
  EXPECT_EQ(options.summary, row.expected.summary);
  EXPECT_EQ(options.progress, row.expected.progress);
  EXPECT_EQ(options.explain, row.expected.explain);
  EXPECT_EQ(options.traces, row.expected.traces);
  EXPECT_EQ(options.listOnly, row.expected.listOnly);
}

// ValuesIn copies the rows, and the table is defined above this line in the same file, so it is
// already filled when the copy is made. RowName supplies the name of each case; GoogleTest demands
// that those names differ within a suite, so two rows should not share one.
INSTANTIATE_TEST_SUITE_P(Arguments, OptionTable, testing::ValuesIn(kOptionRows),
                         testing_support::RowName());

// A line without a path or list is a usage error, as the table's row "no path" shows with --json.
// Help and version are the exceptions and have to be recognised before that rule is applied, or
// the parser would throw here.
TEST(ParseOptions, HelpAndVersionNeedNoPath) {
  EXPECT_TRUE(ParseOptions({"--help"}).help);
  EXPECT_TRUE(ParseOptions({"--version"}).version);
}

// Joins the words with single blanks and none at the ends: {"a", "b"} gives "a b", and an empty
// vector gives an empty string. The text serves comparisons and failure messages and is not meant
// to be split again, since a blank inside a word looks like one between two.
std::string Words(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    text += (text.empty() ? "" : " ") + word;
  }
  return text;
}

// Every field of the options, so that two parses can be compared whole.
std::string Described(const ScanOptions& o) {
  // Each value follows its field's name, so that two fields exchanging their values still give
  // different texts. The enums are cast to int because a scoped enum has no stream output of its
  // own. A field missing here would make an option that sets nothing else look as if it had no
  // effect, and the test below would report it as setting nothing.
  std::ostringstream text;
  text << "paths=" << Words(o.paths) << " lists=" << Words(o.listFiles)
       << " nulInput=" << o.nulInput << " nulOutput=" << o.nulOutput
       << " extensions=" << Words(o.extensions) << " allFiles=" << o.allFiles
       << " excludes=" << Words(o.excludes) << " maxDepth=" << o.maxDepth
       << " follow=" << o.followLinks << " names=" << static_cast<int>(o.names)
       << " listOnly=" << o.listOnly << " summary=" << static_cast<int>(o.summary)
       << " progress=" << o.progress << " explain=" << o.explain << " traces=" << o.traces
       << " json=" << o.json << " language=" << o.language << " captions=" << o.captionsFile
       << " editors=" << o.editorsFile << " assessed=" << Words(o.assessedClasses)
       << " colour=" << static_cast<int>(o.colour) << " jobs=" << o.jobs << " help=" << o.help
       << " version=" << o.version;
  return text.str();
}

// A value each option that takes one accepts, other than its default.
std::string SampleValue(const std::string& argument) {
  // The argument is compared with the placeholder that an option's entry carries, not with the
  // option's name, so one sample serves each option that shares the placeholder. "RU" and "3" are
  // chosen because the defaults are "EN" and 0 jobs: a sample equal to the default would leave the
  // parse unchanged and fail the "sets nothing" check.
  if (argument == "EN|RU") {
    return "RU";
  }
  if (argument == "WHEN") {
    return "always";
  }
  if (argument == "N") {
    return "3";
  }
  if (argument == "CLASS") {
    return "likely-edited";
  }
  // Whatever has another placeholder gets a plain word. It has no slash and no dot because the
  // option table shows that an ending with either inside it is refused, and so is an exclude that
  // holds a slash. A new option with a stricter value needs its own branch above.
  return "some-file";
}

// The option in each way it may be written, its value included.
std::vector<std::vector<std::string>> WrittenForms(const OptionSpec& spec) {
  // Builds up to four spellings. An option with both names and a value gives {"--name", "v"},
  // {"--name=v"}, {"-n", "v"} and {"-nv"}; one without a value gives at most two. A null argument
  // means that the option takes no value, a null long name or a zero short name that it lacks that
  // spelling, and the checks below must come before those members are used.
  const std::string value = spec.argument != nullptr ? SampleValue(spec.argument) : "";
  std::vector<std::vector<std::string>> forms;
  const auto add = [&](const std::string& name) {
    forms.push_back(spec.argument != nullptr ? std::vector<std::string>{name, value}
                                             : std::vector<std::string>{name});
  };
  if (spec.longName != nullptr) {
    add(std::string("--") + spec.longName);
    if (spec.argument != nullptr) {
      forms.push_back({std::string("--") + spec.longName + "=" + value});
    }
  }
  if (spec.shortName != '\0') {
    add(std::string("-") + spec.shortName);
    if (spec.argument != nullptr) {
      forms.push_back({std::string("-") + spec.shortName + value});
    }
  }
  return forms;
}

TEST(OptionSpecs, EachOptionSetsTheSameInEveryFormItTakes) {
  // The yardstick is a parse of the bare path "x". Each form is parsed with the same path
  // appended, so any difference between the two descriptions comes from the option. The loop goes
  // over the scanner's own option table, which means that a newly added option is tested without
  // an edit here.
  const std::string plain = Described(ParseOptions({"x"}));
  for (const OptionSpec& spec : ScannerOptions()) {
    const std::vector<std::vector<std::string>> forms = WrittenForms(spec);
    ASSERT_FALSE(forms.empty()) << "an option without a name";
    std::optional<std::string> first;
    // The form is copied rather than bound by reference because "x" is appended to it, while
    // `forms` is const. `written` is taken before that, so a message shows the option as the user
    // would type it, without the path that was added for the parser's sake.
    for (std::vector<std::string> form : forms) {
      const std::string written = Words(form);
      form.push_back("x");
      std::string parsed;
      ASSERT_NO_THROW(parsed = Described(ParseOptions(form))) << written;
      EXPECT_NE(parsed, plain) << written << " sets nothing";
      // The first spelling becomes the reference for the rest. An option with a single spelling is
      // therefore checked against the plain parse only, while one with four is checked three more
      // times against the first.
      if (first) {
        EXPECT_EQ(parsed, *first) << written;
      } else {
        first = parsed;
      }
    }
  }
}

// getopt takes the first of two options of one name and never says so: an
// option added twice would silently lose one meaning.
TEST(OptionSpecs, NoNameIsTakenTwice) {
  // One set holds both kinds of name, with their dashes, so a long name of one letter and a short
  // option of the same letter are still distinct entries. The `second` of the pair that insert
  // returns is false when the name was there already, and that is what reveals a duplicate.
  std::set<std::string> names;
  for (const OptionSpec& spec : ScannerOptions()) {
    if (spec.longName != nullptr) {
      EXPECT_TRUE(names.insert(std::string("--") + spec.longName).second) << spec.longName;
    }
    if (spec.shortName != '\0') {
      EXPECT_TRUE(names.insert(std::string("-") + spec.shortName).second) << spec.shortName;
    }
  }
}

// What --help should hold for one option: its tag, then its description's
// lines each at column 21, the first beside a short tag or below a long one.
std::string ExpectedEntry(const OptionSpec& spec) {
  // Puts the tag together from what the option has: two blanks, the short name, a comma when a
  // long name follows, the long name and the placeholder of its value. With a short name j, a long
  // name jobs and a placeholder N, the result is "  -j, --jobs N", 14 characters long.
  std::string tag = "  ";
  if (spec.shortName != '\0') {
    tag += std::string("-") + spec.shortName + (spec.longName != nullptr ? ", " : "");
  }
  if (spec.longName != nullptr) {
    tag += std::string("--") + spec.longName;
  }
  tag += spec.argument != nullptr ? std::string(" ") + spec.argument : "";
  const std::string indent(21, ' ');
  // A tag of up to 19 characters is padded to 21, so at least two blanks part it from its
  // description: a tag of 14 gets 7 blanks. A tag of 20 or more would leave one blank or none, so
  // it takes a line of its own and the description starts below it after a full indent.
  std::string entry =
      tag.size() <= 19 ? tag + std::string(21 - tag.size(), ' ') : tag + "\n" + indent;
  std::istringstream lines(spec.help);
  std::string line;
  // The first line of the description gets no indent, because `entry` already ends at column 21 at
  // that point; the later lines each need the 21 blanks. getline drops the line feeds and the loop
  // puts them back, so a description gives the same entry whether or not it ends in one.
  for (bool first = true; std::getline(lines, line); first = false) {
    entry += (first ? "" : indent) + line + "\n";
  }
  return entry;
}

TEST(HelpText, ListsEachOptionWholeInTheTablesOrderUnderItsHeading) {
  const std::string help = HelpText();
  const std::map<OptionGroup, std::string> headings = {
      {OptionGroup::kWhatToScan, "What to scan:"},
      {OptionGroup::kWhatToWrite, "What to write:"},
      {OptionGroup::kOther, "Other:"}};
  // The search starts anew from here for each option, and `from` only moves forward. An entry that
  // stands in the help before the one preceding it in the table is therefore not found, which is
  // how the order is tested and not just the presence.
  std::size_t from = 0;
  const OptionSpec* previous = nullptr;
  for (const OptionSpec& spec : ScannerOptions()) {
    std::string expected = ExpectedEntry(spec);
    // A heading is expected only where the group changes from one option to the next, after an
    // empty line. Options of one group must thus stand together in the table: a group taken up
    // again later would demand its heading a second time. A group without an entry in `headings`
    // makes at() throw and ends the test.
    if (previous == nullptr || previous->group != spec.group) {
      expected = "\n" + headings.at(spec.group) + "\n" + expected;
    }
    // Behind the first option, a line feed is put in front of the expected text. It matches the
    // one that ends the previous entry, so the tag has to begin a line and cannot be found in the
    // middle of a description.
    const std::size_t at = help.find((previous == nullptr ? "" : "\n") + expected, from);
    ASSERT_NE(at, std::string::npos) << expected;
    // Moves on by one character only, not by the length of the match. The next search needs the
    // line feed that closes this entry as its own first character, and a jump past the whole match
    // would have stepped over it.
    from = at + 1;
    previous = &spec;
  }
}

// JSON texts

struct JsonRow {
  const char* name;
  std::string text;
  std::string json;
  // Tells whether `text` is valid UTF-8, not whether `json` is valid JSON, which holds for each
  // row. Where it is false, the stray bytes must come out as U+FFFD, the three bytes EF BF BD.
  bool valid;
};

// The rows fix how many replacement characters bad input gives. The overlong pair C0 AF gives two,
// the surrogate ED A0 80 three and F4 90 80 80 four, one for each byte, because no byte there
// begins a sequence that could still become valid. E2 82 at the end of the text is the valid start
// of a longer character, so the two bytes together give one.
const JsonRow kJsonRows[] = {
    {"plain", "a/b.jpg", "\"a/b.jpg\"", true},
    {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\"", true},
    {"control characters", "a\nb\tc\x01", "\"a\\nb\\tc\\u0001\"", true},
    {"Cyrillic", "\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE", "\"\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE\"", true},
    {"Latin-1 byte", "caf\xE9.jpg", "\"caf\xEF\xBF\xBD.jpg\"", false},
    {"overlong slash", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", false},
    {"surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", false},
    {"cut sequence at the end", "a\xE2\x82", "\"a\xEF\xBF\xBD\"", false},
    {"four bytes", "\xF0\x9F\x93\xB7", "\"\xF0\x9F\x93\xB7\"", true},
    {"above U+10FFFF", "\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"",
     false},
};

void PrintTo(const JsonRow& row, std::ostream* out) {
  *out << row.name;
}

class JsonTable : public testing::TestWithParam<JsonRow> {};

TEST_P(JsonTable, WritesEveryNameAsAValidJsonString) {
  const JsonRow& row = GetParam();
  EXPECT_EQ(JsonString(row.text), row.json);
  EXPECT_EQ(IsValidUtf8(row.text), row.valid);
  // The string is wrapped in brackets because a QJsonDocument holds an array or an object, not a
  // bare string. Qt's parser then serves as a judge independent of the expected texts: a mistake
  // made alike in a row and in the code would still have to be valid JSON to pass.
  const QByteArray line = QByteArray::fromStdString("[" + JsonString(row.text) + "]");
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(line, &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Texts, JsonTable, testing::ValuesIn(kJsonRows),
                         testing_support::RowName());

// Names shown on a terminal

struct PrintableRow {
  const char* name;
  std::string text;
  std::string shown;
};

// The row with a zero byte gives its length, since a std::string made from a bare literal would
// end at the first zero. The C1 row splits its literal because a hex escape takes as many hex
// digits as follow, and the 31 would become part of it. As a backslash stays as it is, a name with
// a line feed and one with the characters backslash and n look the same, so the shown text cannot
// be turned back.
const PrintableRow kPrintableRows[] = {
    {"plain", "a/b c.jpg", "a/b c.jpg"},
    {"line feed, return and tab", "a\nb\rc\td", "a\\nb\\rc\\td"},
    {"escape and bell", "\x1b[2J\x07", "\\x1b[2J\\x07"},
    {"zero byte and delete", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
    {"C1 control in UTF-8",
     "a\xC2\x9B"
     "31m",
     "a\\xc2\\x9b31m"},
    {"Cyrillic and Latin-1 stay", "\xD1\x84 caf\xE9 \xC2\xA0", "\xD1\x84 caf\xE9 \xC2\xA0"},
    {"backslash stays", "a\\n", "a\\n"},
};

void PrintTo(const PrintableRow& row, std::ostream* out) {
  *out << row.name;
}

class PrintableTable : public testing::TestWithParam<PrintableRow> {};

TEST_P(PrintableTable, ControlBytesAreShownEscaped) {
  EXPECT_EQ(PrintableText(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, PrintableTable, testing::ValuesIn(kPrintableRows),
                         testing_support::RowName());

// Checks with EXPECT rather than ASSERT because the function returns a value, and a fatal
// assertion can only be used where nothing is returned. After a failed parse the caller gets an
// empty object, so the checks that follow fail too, and the line printed here is the one that
// explains them. A line feed at the end is harmless: JSON allows white space there.
QJsonObject ParseLine(const std::string& line) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError)
      << error.errorString().toStdString() << " in " << line;
  EXPECT_TRUE(document.isObject()) << line;
  return document.object();
}

// A last line counts whether or not a line feed ends it, and an empty text gives no lines at all,
// so the sizes compared below are counts of lines written. An empty line in the middle is kept as
// an empty string, which makes stray blank output show up in those counts.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The line as a tree of nlohmann-json values dumps it, member for member,
// each text that is not UTF-8 with U+FFFD for its stray bytes and, for a path
// or a trace's text, its bytes in hexadecimal beside it.
std::string LineFromTree(const FileResult& result) {
  using Json = nlohmann::ordered_json;
  // nlohmann-json throws type_error when it dumps a string that is not valid UTF-8, unless told to
  // replace the bad bytes. The throw is used here as the test for validity, so the expectation
  // does not lean on the scanner's own IsValidUtf8.
  const auto valid = [](const std::string& text) {
    try {
      Json(text).dump();
      return true;
    } catch (const Json::type_error&) {
      return false;
    }
  };
  // Writes two lower-case digits for each byte. The cast to unsigned char matters where char is
  // signed: E9 would otherwise be widened to a negative int and printed as ffffffe9, of which the
  // buffer of three would keep just "ff". The third place in `two` is for the terminating zero.
  const auto hex = [](const std::string& text) {
    std::string out;
    for (const char c : text) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
      out += two;
    }
    return out;
  };
  Json json;
  // ordered_json keeps its members in the order in which they are first assigned, and the lines
  // are compared as text. The order of the statements in this function is therefore part of the
  // expectation: moving one would make the comparison fail although the JSON meant the same.
  json["path"] = result.path;
  if (!valid(result.path)) {
    json["path_bytes"] = hex(result.path);
  }
  json["readable"] = result.Readable();
  if (!result.Readable()) {
    json["error"] = result.error;
  }
  // A verdict exists only for a file that was read and is a JPEG. Otherwise `found` and `score`
  // are null rather than false or 0, which keeps "no answer" apart from "no trace". `jpeg` itself
  // is null for an unreadable file and false for a readable one of another kind.
  const bool verdict = result.Readable() && result.jpeg;
  json["jpeg"] = result.Readable() ? Json(result.jpeg) : Json();
  json["found"] = verdict ? Json(result.found) : Json();
  json["score"] = verdict ? Json(ImageScore(result.found)) : Json();
  json["segments"] = Json::array();
  // Without a verdict the loop runs over an empty vector, so "segments" is still written as an
  // empty array, whatever the result holds. Both sides of the conditional have to be of one type,
  // which is why the empty vector is spelled out.
  for (const SegmentFacts& segment : verdict ? result.segments : std::vector<SegmentFacts>{}) {
    char marker[8];
    std::snprintf(marker, sizeof marker, "%04X", static_cast<unsigned>(segment.code & 0xFFFF));
    json["segments"].push_back(
        {{"marker", marker},
         {"offset", segment.offset},
         {"size", segment.size},
         {"first_hit", segment.firstHit ? Json(*segment.firstHit) : Json()}});
  }
  // The member is left out when the traces were not read and is an empty array when they were read
  // and none was found. A reader of the JSON can tell those two cases apart only if the difference
  // is kept here.
  if (verdict && result.tracesRead) {
    json["traces"] = Json::array();
    for (const Trace& trace : result.traces) {
      Json member = {{"kind", trace.kind},
                     {"where", trace.where},
                     {"offset", trace.offset},
                     {"text", trace.text}};
      if (!valid(trace.text)) {
        member["text_bytes"] = hex(trace.text);
      }
      // "editor" belongs to traces of the kind "software" alone and is written after the optional
      // "text_bytes". A camera's trace must not carry it, not even as false.
      if (trace.kind == "software") {
        member["editor"] = trace.editor;
      }
      json["traces"].push_back(member);
    }
  }
  return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

TEST(ReportJson, WritesWhatATreeOfJsonValuesDumps) {
  // Texts of every kind that JSON escapes or that is not UTF-8.
  const std::vector<std::string> texts = {"plain.jpg",
                                          "say \"cheese\".jpg",
                                          "back\\slash",
                                          "tab\there",
                                          "new\nline",
                                          std::string("nul\0byte", 8),
                                          "\x01\x1f\x7f",
                                          "\b\f\r",
                                          "caf\xC3\xA9 \xF0\x9F\x98\x80",
                                          "cut \xC3",
                                          "stray \xE9\xFF bytes",
                                          "\xED\xA0\x80 surrogate",
                                          "",
                                          "\xC2\x85 next line"};
  for (const std::string& text : texts) {
    // PrintToString shows the text quoted and with its control bytes escaped, so a failure says
    // which text it was without sending an escape sequence to the terminal of whoever runs the
    // tests.
    SCOPED_TRACE(testing::PrintToString(text));
    FileResult unreadable = UnreadableFile(text, "Cannot read \"" + text + "\".");
    EXPECT_EQ(ReportJson(unreadable), LineFromTree(unreadable));

    // A FileResult left at its defaults but for the path stands for a file that could be read and
    // is no JPEG. With the unreadable one above and the JPEG below, each text goes through the
    // three shapes a line can have.
    FileResult notJpeg;
    notJpeg.path = text;
    EXPECT_EQ(ReportJson(notJpeg), LineFromTree(notJpeg));

    FileResult jpeg;
    jpeg.path = text;
    jpeg.jpeg = true;
    jpeg.found = true;
    // The last of these offsets is 2^40 - 1, which does not fit in 32 bits, so a writer that
    // narrowed offsets would print another number. The size beside it, 65535, is the greatest a
    // JPEG length field can hold. One segment has a first hit and two have none, so both the
    // number and the null are written.
    jpeg.segments = {{0xFFED, 9, 15, 17},
                     {0xFFFE, 26, 4, std::nullopt},
                     {0xFFE1, 0xFFFFFFFFFFull, 65535, std::nullopt}};
    EXPECT_EQ(ReportJson(jpeg), LineFromTree(jpeg));
    jpeg.found = false;
    jpeg.segments.clear();
    // With the traces read and none there, the line must hold "traces":[]. The two steps after
    // this one add a software and a camera trace and then set `editor`, so that both of its values
    // are compared.
    jpeg.tracesRead = true;
    EXPECT_EQ(ReportJson(jpeg), LineFromTree(jpeg));
    jpeg.traces = {{"software", "EXIF Software", 240, text},
                   {"camera", "EXIF Make and Model", 0, "A / B"}};
    EXPECT_EQ(ReportJson(jpeg), LineFromTree(jpeg));
    jpeg.traces[0].editor = true;
    EXPECT_EQ(ReportJson(jpeg), LineFromTree(jpeg));
  }
}

TEST(ReportJson, NameThatIsNotUtf8KeepsItsExactBytesInHex) {
  FileResult result = UnreadableFile("caf\xE9.jpg", "Cannot read \"caf\xE9.jpg\": gone.");
  const QJsonObject object = ParseLine(ReportJson(result));
  EXPECT_EQ(object["path"].toString(), QString::fromUtf8("caf\xEF\xBF\xBD.jpg"));
  // Two digits for each byte of the name: 63 61 66 for "caf", e9 for the byte that is not UTF-8,
  // then 2e 6a 70 67 for ".jpg". The "path" beside it holds U+FFFD in the place of e9 and so could
  // not be used to open the file.
  EXPECT_EQ(object["path_bytes"].toString(), "636166e92e6a7067");
  EXPECT_EQ(object["readable"], QJsonValue(false));
  EXPECT_TRUE(object["error"].toString().startsWith("Cannot read"));
  EXPECT_TRUE(object["jpeg"].isNull());

  // C3 A9 is the same letter in valid UTF-8, so the hexadecimal member has to go. The error text
  // still holds the lone E9 at this point, which shows that the member depends on the path and on
  // nothing else in the result.
  result.path = "caf\xC3\xA9.jpg";
  EXPECT_FALSE(ParseLine(ReportJson(result)).contains("path_bytes"));
}

// A file laid out so that every offset is known: APP0 at 2, APP13 at 9 with
// the needle 8 bytes into the file behind it, COM at 26 without it.
const Bytes kMarkedFile = Join({{0xFF, 0xD8},                       // start of image, 0
                                {0xFF, 0xE0, 0x00, 0x05, 1, 2, 3},  // APP0 at 2, skipped
                                {0xFF, 0xED, 0x00, 0x0F},           // APP13 at 9, length 15
                                Text("8BIMPhotoshop"),              //   needle at 9 + 4 + 4 = 17
                                {0xFF, 0xFE, 0x00, 0x04},           // COM at 26, length 4
                                Text("ok"),                         //
                                {0xFF, 0xD9}});                     // end of image

TEST(ReportJson, SegmentsCarryTheFileOffsetsOfTheirMarkersAndFirstHits) {
  QTemporaryDir folder;
  const std::string path = folder.path().toStdString() + "/marked.jpg";
  WriteAll(path, kMarkedFile);
  const QJsonObject object = ParseLine(ReportJson(ScanFile(path, "Photoshop")));
  EXPECT_EQ(object["path"].toString().toStdString(), path);
  EXPECT_EQ(object["jpeg"], QJsonValue(true));
  EXPECT_EQ(object["found"], QJsonValue(true));
  EXPECT_EQ(object["score"], QJsonValue(15));
  const QJsonArray segments = object["segments"].toArray();
  // Two segments are listed although the file has three with a length: the APP0 at offset 2 is
  // passed over. The size of the first, 15, counts its own two length bytes and the 13 of
  // "8BIMPhotoshop"; with the two marker bytes in front, 9 + 2 + 15 = 26 is where the second
  // begins.
  ASSERT_EQ(segments.size(), 2);
  EXPECT_EQ(segments[0].toObject()["marker"], QJsonValue("FFED"));
  EXPECT_EQ(segments[0].toObject()["offset"], QJsonValue(9));
  EXPECT_EQ(segments[0].toObject()["size"], QJsonValue(15));
  EXPECT_EQ(segments[0].toObject()["first_hit"], QJsonValue(17));
  EXPECT_EQ(segments[1].toObject()["marker"], QJsonValue("FFFE"));
  EXPECT_EQ(segments[1].toObject()["offset"], QJsonValue(26));
  EXPECT_EQ(segments[1].toObject()["size"], QJsonValue(4));
  EXPECT_TRUE(segments[1].toObject()["first_hit"].isNull());
  const Bytes file = ReadAll(path);
  // Reads the file back at the offset reported, so that 17 is checked against the bytes on disk
  // and not just against the layout described above. The needle has nine letters, hence the range
  // from 17 to 26.
  EXPECT_EQ(std::string(file.begin() + 17, file.begin() + 26), "Photoshop");
}

TEST(ReportText, RedLinesAreRedOnlyWithColour) {
  FileResult found;
  found.path = "a.jpg";
  found.jpeg = true;
  found.found = true;
  // Both texts bring their own leading blank. ReportText puts `afterName` directly behind the
  // path, then a blank and the score, then `afterScore`: "a.jpg" + " scored" + " 15" + " points".
  // Wording without a blank in front would run into the name or the number.
  const VerdictWording wording{" scored", " points"};
  EXPECT_EQ(ReportText(found, "Photoshop", wording, false),
            "a.jpg scored 15 points\n    Photoshop has been found\n");
  EXPECT_EQ(ReportText(found, "Photoshop", wording, true),
            "a.jpg scored 15 points\n\x1b[31m    Photoshop has been found\x1b[0m\n");
  FileResult text;
  text.path = "b.jpg";
  EXPECT_EQ(ReportText(text, "Photoshop", wording, true),
            "\x1b[31mb.jpg not recognized as jpg image\x1b[0m\n");
  // An unreadable file gives no text at all, with or without colour. Text for people carries
  // verdicts, and the message about such a file has to come by another way, which the process
  // tests find on standard error.
  EXPECT_EQ(ReportText(UnreadableFile("c.jpg", "gone"), "Photoshop", wording, true), "");
}

TEST(ReportText, TracesFollowTheFilesLinesOnlyWhenExplained) {
  FileResult found;
  found.path = "a.jpg";
  found.jpeg = true;
  found.found = true;
  found.tracesRead = true;
  // A text that tries to clear the screen and start a line of its own.
  found.traces = {{"software", "EXIF Software", 0xF0, "Tool\x1b[2J\nfake.jpg"},
                  {"camera", "EXIF Make and Model", 0x1A2B3C4D5EULL, "Make / Model"}};
  const VerdictWording wording{" scored", " points"};
  // Offsets are written in hexadecimal with capitals and without padding: 240 as 0xF0, and the
  // second one in full although it is wider than 32 bits. The escape byte and the line feed in the
  // first trace's text come out as visible characters, so the text cannot start a line that looks
  // like a result of its own.
  EXPECT_EQ(ReportText(found, "Photoshop", wording, false, true),
            "a.jpg scored 15 points\n"
            "    Photoshop has been found\n"
            "    software  EXIF Software  0xF0  Tool\\x1b[2J\\nfake.jpg\n"
            "    camera  EXIF Make and Model  0x1A2B3C4D5E  Make / Model\n");
  EXPECT_EQ(ReportText(found, "Photoshop", wording, false, false),
            "a.jpg scored 15 points\n    Photoshop has been found\n");
}

TEST(ReportJson, TracesKeepTheExactBytesOfATextThatIsNotUtf8) {
  FileResult result;
  result.path = "a.jpg";
  result.jpeg = true;
  result.tracesRead = true;
  result.traces = {{"software", "EXIF Software", 240, "caf\xE9 1.0"},
                   {"camera", "EXIF Make and Model", 300, "Nikon / D1"}};
  const QJsonObject object = ParseLine(ReportJson(result));
  EXPECT_FALSE(object.contains("path_bytes"));
  const QJsonArray traces = object["traces"].toArray();
  ASSERT_EQ(traces.size(), 2);
  const QJsonObject first = traces[0].toObject();
  // QJsonObject gives its keys in sorted order, so this list is alphabetical and says nothing
  // about the order in which the line holds them; the comparison with LineFromTree covers that.
  // What is fixed here is the exact set: no member is missing and none is extra.
  EXPECT_EQ(first.keys(), (QStringList{"editor", "kind", "offset", "text", "text_bytes", "where"}));
  EXPECT_EQ(first["kind"], QJsonValue("software"));
  EXPECT_EQ(first["where"], QJsonValue("EXIF Software"));
  EXPECT_EQ(first["offset"], QJsonValue(240));
  EXPECT_EQ(first["text"].toString(), QString::fromUtf8("caf\xEF\xBF\xBD 1.0"));
  EXPECT_EQ(first["text_bytes"], QJsonValue("636166e920312e30"));
  EXPECT_FALSE(traces[1].toObject().contains("text_bytes"));

  // Not read, or no JPEG: no member at all.
  result.tracesRead = false;
  // Each of the two conditions is taken away on its own. First the traces count as not read, then
  // they are read but the file is no JPEG, and in both cases the filled vector must not reach the
  // line.
  EXPECT_FALSE(ParseLine(ReportJson(result)).contains("traces"));
  result.tracesRead = true;
  result.jpeg = false;
  EXPECT_FALSE(ParseLine(ReportJson(result)).contains("traces"));
}

TEST(NameLine, RawBytesWithNulEscapedWithLineFeeds) {
  const std::string name = "a b\n\x1b.jpg";
  // The zero byte is added as a string of length one because a literal "\0" would be taken as
  // empty and the expectation would lack its ending. In this form the name must stay untouched,
  // line feed and escape byte included, for the next program to use; in the other form both are
  // escaped and a line feed ends the name.
  EXPECT_EQ(NameLine(name, true), name + std::string(1, '\0'));
  EXPECT_EQ(NameLine(name, false), "a b\\n\\x1b.jpg\n");
}

struct ProgressLineRow {
  const char* name;
  std::string path;
  // The width of the terminal, where 0 means that it is not known and is treated as 80. The drawn
  // text stays one column short of it: at 80 columns, the head of 53 characters, three dots and 23
  // letters of the path make 79.
  unsigned columns;
  std::string line;
};

// The head up to the last colon and blank is 53 bytes long. At 66 columns that leaves 65 - 53 =
// 12, spent on three dots and the last nine bytes "cture.jpg". At 63 columns 9 bytes are left, and
// the Cyrillic name of 7 letters is shortened all the same because it takes 10 bytes: room is
// counted in bytes, and the cut falls between two letters.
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
  // The numbers before the path are the files done, those with a trace and the seconds so far: 120
  // files in 2.0 seconds give the 60 files/s in the rows. No total is passed, so the line says
  // "120 files" and not "120 of" something.
  EXPECT_EQ(Progress::Line(120, 7, 2.0, row.path, row.columns), row.line);
}

struct TimeLeftRow {
  const char* name;
  std::uint64_t done;
  std::uint64_t total;
  // The time so far, from which the rate and the time left follow. At 120 files in 2 seconds the
  // rate is 60 a second: 380 files more take 6.3 seconds, shown as 7; 8880 take 148 seconds, shown
  // as 3 min; 299880 take 4998 seconds, that is 83.3 minutes, shown as 1 h 24 min. With no time
  // passed there is no rate, and the part about the time left is dropped.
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
  // The width of 200 is more than the longest of these lines needs, so the rows test the numbers
  // and never the shortening of the path.
  EXPECT_EQ(Progress::Line(row.done, 7, row.seconds, "a.jpg", 200, row.total), row.line);
}

INSTANTIATE_TEST_SUITE_P(Totals, TimeLeftTable, testing::ValuesIn(kTimeLeftRows),
                         testing_support::RowName());

// The line drawn on the terminal takes the total once it is given.
TEST(Progress, DrawsTheTotalOnceItIsKnown) {
  // There are two streams because results and the progress line go to different places. The test
  // reads `terminal` only after the inner block has ended, when the Progress is gone and can draw
  // no more.
  std::ostringstream out;
  std::ostringstream terminal;
  {
    Progress progress(out, terminal, 200);
    progress.Reading("in/a.jpg");
    progress.Done(true);
    progress.Total(4);
    // The line is first drawn after half a second, then every tenth.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
  }
  const std::string shown = terminal.str();
  // The text is searched for rather than compared whole, as the rate and the seconds left depend
  // on how fast the machine is. The second search starts at the place found here, so that the time
  // left is looked for behind the total and not in something drawn earlier.
  const std::size_t drawn = shown.find("tessaroll-scan: 1 of 4 files, 1 with trace, ");
  ASSERT_NE(drawn, std::string::npos) << shown;
  EXPECT_NE(shown.find(" s left: in/a.jpg", drawn), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(Paths, ProgressLineTable, testing::ValuesIn(kProgressLineRows),
                         testing_support::RowName());

// Order and bounded memory

TEST(OrderedRunner, DeliversInSubmissionOrderWithFewResultsInHand) {
  constexpr int kItems = 10000;  // several times what the runner holds
  std::atomic<int> inHand{0};
  std::atomic<int> mostInHand{0};
  std::vector<std::string> delivered;
  {
    // The runner gets the number of threads, the work that turns a batch of items into results,
    // and the delivery of one result at a time. The block around it ends its life before
    // `delivered` is read, and Finish is called inside so that the last results are out by then.
    OrderedRunner runner(
        3,
        [&](const std::vector<ScanItem>& items) {
          // Later items finish first now and then, so order must be restored.
          std::vector<FileResult> results;
          for (const ScanItem& item : items) {
            const int number = std::stoi(item.path);
            // Multiplying by a prime and taking the remainder by 40 spreads the waits over 0 to 39
            // microseconds in an order that looks random but is the same in each run. Neighbouring
            // items therefore take different times without the test depending on a random
            // generator.
            std::this_thread::sleep_for(std::chrono::microseconds((number * 7919) % 40));
            results.push_back(UnreadableFile(item.path, ""));
          }
          return results;
        },
        [&](const FileResult& result) {
          // There is no lock around the vector, though the runner may deliver from a thread of its
          // own. The test relies on two promises of the runner: results are delivered one after
          // another, never two at once, and Finish returns only when the last has been delivered.
          delivered.push_back(result.path);
          --inHand;
        });
    for (int i = 0; i < kItems; ++i) {
      // Counted up before Submit and down on delivery, so `inHand` includes the item that Submit
      // may be holding back because the runner is full. That one item is the reason for Capacity()
      // + 1 in the check below. Only this thread writes `mostInHand`, so reading it and storing
      // the larger value needs no exchange loop.
      const int now = ++inHand;
      mostInHand = std::max(mostInHand.load(), now);
      runner.Submit({std::to_string(i), ""});
    }
    runner.Finish();
    // Guards the meaning of the test: if the runner could hold half the items or more, staying
    // below its capacity would prove little about bounded memory. Should the capacity grow to
    // 5000, kItems has to grow with it.
    ASSERT_LT(runner.Capacity(), static_cast<std::size_t>(kItems) / 2);
    EXPECT_LE(static_cast<std::size_t>(mostInHand.load()), runner.Capacity() + 1);
  }
  ASSERT_EQ(delivered.size(), static_cast<std::size_t>(kItems));
  for (int i = 0; i < kItems; ++i) {
    ASSERT_EQ(delivered[i], std::to_string(i));
  }
}

TEST(OrderedRunner, WorkThatThrowsBecomesAnUnreadableFile) {
  std::vector<FileResult> delivered;
  // The work throws for the whole batch instead of giving a result for the item. The runner has to
  // catch that on whichever thread it happens and still deliver something in the item's place,
  // with the exception's text as the error, or the order of the results behind it would be lost.
  OrderedRunner runner(
      2,
      [](const std::vector<ScanItem>&) -> std::vector<FileResult> {
        throw std::runtime_error("disk on fire");
      },
      [&](const FileResult& result) { delivered.push_back(result); });
  runner.Submit({"a.jpg", ""});
  runner.Finish();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].error, "disk on fire");
}

TEST(OrderedRunner, StartsNoMoreThreadsThanItemsAndTakesAWholeRunAtOnce) {
  std::mutex mutex;
  std::vector<std::thread::id> threads;
  std::vector<std::string> delivered;
  OrderedRunner runner(
      8,
      [&](const std::vector<ScanItem>& items) {
        {
          // The work may run on several threads at once, so the list of thread ids needs the lock.
          // It holds each id once, whatever the number of batches a thread took, and its size is
          // therefore the number of threads that did any work, the caller's included.
          const std::lock_guard<std::mutex> lock(mutex);
          if (std::find(threads.begin(), threads.end(), std::this_thread::get_id()) ==
              threads.end()) {
            threads.push_back(std::this_thread::get_id());
          }
        }
        std::vector<FileResult> results;
        for (const ScanItem& item : items) {
          results.push_back(UnreadableFile(item.path, ""));
        }
        return results;
      },
      [&](const FileResult& result) { delivered.push_back(result.path); });
  runner.SubmitRun({{"a", ""}, {"b", ""}});
  runner.Finish();
  // Eight threads were allowed, but two items can keep no more than two busy. The runner is then
  // used again after Finish, which must leave it ready for further items: a third one adds at most
  // one more thread, and the results continue in the order of submission.
  EXPECT_LE(threads.size(), 2u);
  runner.Submit({"c", ""});
  runner.Finish();
  EXPECT_LE(threads.size(), 3u);
  EXPECT_EQ(delivered, (std::vector<std::string>{"a", "b", "c"}));
}

// Which threads scanned and delivered a run of items that each take `each`.
struct RunThreads {
  // Here an id is noted for each item and not once for each thread, so these vectors are as long
  // as the run. That makes it possible to count how many items were scanned away from the caller's
  // thread.
  std::vector<std::thread::id> scanned;
  std::vector<std::thread::id> delivered;
  std::vector<std::string> order;
  // Results delivered otherwise than the work made them.
  int altered = 0;
};

// A result with every member set from the item's number, so that what is
// delivered can be told from what was made.
FileResult WholeResult(const std::string& path) {
  // The path must be a decimal number, since stoi throws on anything else. For "5" the result is
  // found, has a segment with code 0xE5 at offset 5 and a trace reading "maker 5", and prints
  // "5\n". A result mixed up with another item's, or one that lost a member on its way between
  // threads, therefore differs from the one made here.
  const int number = std::stoi(path);
  FileResult result;
  result.path = path;
  result.jpeg = true;
  result.found = number % 2 == 1;
  result.segments.push_back({0xE0u + static_cast<std::uint32_t>(number % 16),
                             static_cast<std::uint64_t>(number), 7, std::uint64_t{3}});
  result.traces.push_back(
      {"software", "EXIF Software", static_cast<std::uint64_t>(number), "maker " + path});
  result.tracesRead = true;
  result.printed = path + "\n";
  return result;
}

// The sizes are compared before the first segments are looked at, and && stops at the first
// difference, so index 0 is not touched when the sizes differ. Two results that both have no
// segment would still get that far; one side must come from WholeResult, which always makes one.
bool SameResult(const FileResult& a, const FileResult& b) {
  return a.path == b.path && a.error == b.error && a.jpeg == b.jpeg && a.found == b.found &&
         a.segments.size() == b.segments.size() && a.segments[0].code == b.segments[0].code &&
         a.segments[0].offset == b.segments[0].offset &&
         a.segments[0].firstHit == b.segments[0].firstHit && a.traces == b.traces &&
         a.tracesRead == b.tracesRead && a.printed == b.printed;
}

// `more`: further runs are said to follow. The items keep the processor
// busy rather than sleep: a sleep can take far longer than asked on a busy
// machine, and the runner judges the work by the time it takes.
RunThreads RunOf(int count, std::chrono::microseconds each, bool more = false) {
  // Runs `count` items that each take `each` and records which thread scanned and which delivered
  // them. A thread counts as the caller's when its id equals that of the test itself, which calls
  // this function directly and so is the thread that submits.
  RunThreads seen;
  std::mutex mutex;
  OrderedRunner runner(
      8,
      [&](const std::vector<ScanItem>& items) {
        std::vector<FileResult> results;
        for (const ScanItem& item : items) {
          const auto until = std::chrono::steady_clock::now() + each;
          while (std::chrono::steady_clock::now() < until) {
          }
          // The lock is taken after the wait and let go at the end of each round. Were it held
          // while the processor is kept busy, the threads would work one after another, and a test
          // of whether threads pay off would measure the lock instead.
          const std::lock_guard<std::mutex> lock(mutex);
          seen.scanned.push_back(std::this_thread::get_id());
          results.push_back(WholeResult(item.path));
        }
        return results;
      },
      [&](const FileResult& result) {
        seen.delivered.push_back(std::this_thread::get_id());
        seen.order.push_back(result.path);
        // Makes the expected result anew from the path that arrived and compares the two. It
        // counts instead of asserting, because this may run on a thread of the runner, and leaves
        // the verdict to the test once the run is over.
        seen.altered += SameResult(result, WholeResult(result.path)) ? 0 : 1;
      });
  std::vector<ScanItem> items;
  for (int i = 0; i < count; ++i) {
    items.push_back({std::to_string(i), ""});
  }
  // The items go in as one run, so that the runner can see how many there are before it chooses
  // between its own threads and the caller's. Submitting them singly would test another decision.
  runner.SubmitRun(items, more);
  runner.Finish();
  return seen;
}

std::vector<std::string> Numbers(int count) {
  std::vector<std::string> numbers;
  for (int i = 0; i < count; ++i) {
    numbers.push_back(std::to_string(i));
  }
  return numbers;
}

// The runner judges the work by the time it takes, and on a busy machine a
// thread can be stopped for milliseconds in the middle of an item, which
// makes quick work look long: a run that is to stay on the caller's thread
// is given a few tries to show it.
RunThreads RunOnCallersThread(int count, std::chrono::microseconds each) {
  const std::vector<std::thread::id> caller(count, std::this_thread::get_id());
  RunThreads seen;
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Each try is a run of its own with a new runner, so a slow try leaves nothing behind for the
    // next. If none of the five stays on this thread, the last one is returned as it was, and the
    // caller's comparison fails and shows its thread ids. The retry thus forgives chance but not a
    // runner that always goes to threads.
    seen = RunOf(count, each);
    if (seen.scanned == caller) {
      break;
    }
  }
  return seen;
}

TEST(OrderedRunner, ScansAndDeliversAFewQuickItemsOnTheCallersThread) {
  const RunThreads seen = RunOnCallersThread(6, std::chrono::microseconds(10));
  const std::vector<std::thread::id> caller(6, std::this_thread::get_id());
  // Six items of 10 microseconds are 60 in all, far less than the work for which threads are worth
  // starting. Comparing the whole vector with six copies of this thread's id asks that each single
  // item was scanned here, and the next line asks the same for the deliveries.
  EXPECT_EQ(seen.scanned, caller);
  EXPECT_EQ(seen.delivered, caller);
  EXPECT_EQ(seen.order, Numbers(6));
}

TEST(OrderedRunner, GoesToThreadsSoonerWhenMoreRunsFollow) {
  // A quarter of a millisecond of work is scanned on the caller's thread
  // when it is the whole scan; when it is the first folder of a tree, the
  // caller's thread scans no more than the first 0.2 ms of work (a busy
  // machine only sends that one to threads sooner).
  const auto caller = std::this_thread::get_id();
  const auto offCaller = [&](const std::vector<std::thread::id>& scanned) {
    return std::count_if(scanned.begin(), scanned.end(),
                         [&](std::thread::id id) { return id != caller; });
  };
  // Six items of 40 microseconds make the quarter of a millisecond, to be scanned here in full.
  // The second run has ten of 80, which is 0.8 ms, and says that more follows, so at least one
  // item must leave this thread. Only the first needs the retries, since a busy machine pushes
  // work towards threads and never away from them.
  EXPECT_EQ(offCaller(RunOnCallersThread(6, std::chrono::microseconds(40)).scanned), 0);
  EXPECT_GT(offCaller(RunOf(10, std::chrono::microseconds(80), true).scanned), 0);
}

// The size asked for is what std::thread then gives, and the default comes
// back afterwards, so that no other test runs on small stacks.
TEST(ThreadStacks, ThreadsStartedAfterTheSettingHaveStacksOfThatSize) {
  // A running thread reports its own stack through pthread_getattr_np, a GNU extension that gives
  // the attributes in force rather than those asked for. join comes before the return, so `size`
  // outlives the thread that writes it. If the attributes cannot be read, the answer stays 0,
  // which equals neither of the sizes compared below.
  const auto stackOfANewThread = [] {
    std::size_t size = 0;
    std::thread([&size] {
      pthread_attr_t attributes;
      if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
        ::pthread_attr_getstacksize(&attributes, &size);
        ::pthread_attr_destroy(&attributes);
      }
    }).join();
    return size;
  };
  const std::size_t usual = stackOfANewThread();
  pthread_attr_t before;
  ASSERT_EQ(::pthread_getattr_default_np(&before), 0);
  // Asks for 1 MiB, or for 2 MiB on a system where 1 MiB is the usual size. The size asked for
  // must differ from the usual one, or the last two checks could pass without the setting having
  // had any effect.
  const std::size_t asked = usual == (1u << 20) ? (2u << 20) : (1u << 20);
  const bool set = os::SetThreadStackSize(asked);
  // The new size is measured first and the old default put back next, before anything is asserted
  // about it. A fatal assertion returns from the test at once, so one placed earlier would leave
  // the small stacks to the tests that run afterwards in this process.
  const std::size_t got = stackOfANewThread();
  ASSERT_EQ(::pthread_setattr_default_np(&before), 0);
  ::pthread_attr_destroy(&before);
  ASSERT_TRUE(set);
  EXPECT_EQ(got, asked);
  EXPECT_EQ(stackOfANewThread(), usual);
}

// Whether a thread of this process, by its kernel id, is still running.
bool ThreadRuns(pid_t thread) {
  // Linux keeps a folder in /proc/self/task for each living thread, named by its kernel id, and it
  // goes when the thread has ended. The ids must come from gettid for this; a std::thread::id is a
  // different value and finds nothing there.
  return ::access(("/proc/self/task/" + std::to_string(thread)).c_str(), F_OK) == 0;
}

// Told that no item follows, the threads end as they find nothing left,
// before the runner is dropped; otherwise they wait for more.
TEST(OrderedRunner, ThreadsEndOnceNoItemFollowsAndNoneIsLeft) {
  // The same run is made twice and differs only in what Finish is told. With false the threads
  // must still be there afterwards, with true they must be gone while the runner itself still
  // exists, so that its destructor cannot be what ended them.
  for (const bool last : {false, true}) {
    std::mutex mutex;
    std::set<pid_t> threads;
    std::vector<std::string> order;
    OrderedRunner runner(
        4,
        [&](const std::vector<ScanItem>& items) {
          std::vector<FileResult> results;
          for (const ScanItem& item : items) {
            // A hundred items of 200 microseconds add up to 20 ms, enough for the runner to start
            // its threads. The wait keeps the processor busy, since the runner goes by elapsed
            // time and a sleep could stretch it.
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
            while (std::chrono::steady_clock::now() < until) {
            }
            results.push_back(UnreadableFile(item.path, ""));
          }
          const std::lock_guard<std::mutex> lock(mutex);
          threads.insert(::gettid());
          return results;
        },
        [&](const FileResult& result) { order.push_back(result.path); });
    std::vector<ScanItem> items;
    for (int i = 0; i < 100; ++i) {
      items.push_back({std::to_string(i), ""});
    }
    runner.SubmitRun(items);
    runner.Finish(last);
    EXPECT_EQ(order, Numbers(100));
    // Some of the first items may have been scanned on this thread, which of course goes on
    // living. Its id is taken out so that the counts below concern the runner's own threads, and
    // the check that some remain keeps the test from passing on an empty set.
    threads.erase(::gettid());
    ASSERT_FALSE(threads.empty()) << "20 ms of work stayed on the caller's thread";
    // Finish(true) may return a moment before the threads are gone, so they get up to ten seconds,
    // looked at once a millisecond. When `last` is false there is nothing to wait for: the
    // condition fails at once and the threads are counted as they stand.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (last && std::chrono::steady_clock::now() < until &&
           std::any_of(threads.begin(), threads.end(), ThreadRuns)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(std::count_if(threads.begin(), threads.end(), ThreadRuns),
              last ? 0 : static_cast<std::ptrdiff_t>(threads.size()))
        << (last ? "after Finish(true)" : "after Finish()");
  }
}

// Item 50 is slow (the first are quick, so that the runner has gone to its
// threads by then); the others each make a result of `bytes` bytes of
// output. Gives the most results finished behind item 50 while it was being
// scanned, and whether every item was delivered in order. Item 50 ends once
// `enough` others have finished behind it, or after half a second.
struct Overtaken {
  int most = 0;
  bool inOrder = false;
};
Overtaken RunBehindASlowItem(std::size_t bytes, int items, int enough) {
  // These three are atomic because batches run on several threads together. `finished` counts the
  // items that overtook the slow one, `slowDone` ends that count, and `behind` keeps its value at
  // the moment the slow item ended, when later items would still change it.
  std::atomic<int> finished{0};
  std::atomic<int> behind{0};
  std::atomic<bool> slowDone{false};
  std::vector<std::string> delivered;
  {
    OrderedRunner runner(
        4,
        [&](const std::vector<ScanItem>& batch) {
          std::vector<FileResult> results;
          for (const ScanItem& item : batch) {
            const int number = std::stoi(item.path);
            if (number == 50) {
              const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
              while (finished.load() < enough && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
              // The count is stored before `slowDone` is set. From then on nothing is added to
              // `finished`, though an item that had just passed its check may still come in late;
              // `behind` is no longer affected by that.
              behind = finished.load();
              slowDone = true;
            } else {
              // Quick, but not so quick that one thread takes them all.
              std::this_thread::sleep_for(std::chrono::microseconds(20));
              // Only numbers above 50 stand behind the slow item in the order of delivery. The
              // ones before it can be delivered at once and take no room among the waiting
              // results, so counting them would make the figure too high.
              if (number > 50 && !slowDone) {
                ++finished;
              }
            }
            results.push_back(UnreadableFile(item.path, ""));
            // The size of a result is set through its printed text, which is what the runner has
            // to hold back until the slow item is delivered. Changing `bytes` while the number of
            // items stays the same separates a limit on memory from a limit on count.
            results.back().printed.assign(bytes, 'x');
          }
          return results;
        },
        [&](const FileResult& result) { delivered.push_back(result.path); });
    std::vector<ScanItem> run;
    for (int i = 0; i < items; ++i) {
      run.push_back({std::to_string(i), ""});
    }
    // The run is announced as the only one and Finish is told that nothing follows, so the runner
    // may end its threads by itself. The results are counted only after the block, when the runner
    // no longer exists.
    runner.SubmitRun(run, false);
    runner.Finish(true);
  }
  Overtaken seen;
  seen.most = behind.load();
  seen.inOrder = delivered == Numbers(items);
  return seen;
}

TEST(OrderedRunner, QuickItemsGoOnBehindASlowOneAsFarAsTheirBytesAllow) {
  // Lines of 100 bytes: a couple of thousand of them are far below the
  // bound, and are finished while the slow item is still at it (before, a
  // window of 64 results a thread let only about 256 by).
  const Overtaken small = RunBehindASlowItem(100, 3000, 2000);
  EXPECT_TRUE(small.inOrder);
  // With 3000 items numbered from 0, 2949 stand behind item 50, so 2000 can be reached. The slow
  // item ends as soon as they are, which means that this part does not take the full half second
  // when all goes well.
  EXPECT_GE(small.most, 2000);
  // Lines of 64 KiB: the bound holds them to a few dozen, plus those
  // already waiting to be taken when it is reached (a few hundred a thread)
  // and those being made (at most a batch a thread): far fewer than the
  // count alone would let by.
  const std::size_t big = 64 * 1024;
  const Overtaken large = RunBehindASlowItem(big, 3000, 2000);
  EXPECT_TRUE(large.inOrder);
  // The allowance is the byte bound divided by the size of a line, plus 256 waiting and 32 being
  // made for each of the four threads: 1024 + 128 = 1152 on top. Without a bound on bytes, up to
  // 2949 large results could be finished behind the slow one.
  EXPECT_LE(static_cast<std::size_t>(large.most),
            OrderedRunner::PendingBytes() / big + 4 * 256 + 4 * 32);
  // The lower limit keeps the upper one from being met by a runner that simply stops at the slow
  // item. At least half of what the bound allows must have been finished in the meantime.
  EXPECT_GE(static_cast<std::size_t>(large.most), OrderedRunner::PendingBytes() / (2 * big));
}

TEST(OrderedRunner, DeliversTheWholeResultOnThreadsAndOnTheCallersThread) {
  const auto caller = std::this_thread::get_id();
  const RunThreads inline_ = RunOnCallersThread(6, std::chrono::microseconds(10));
  ASSERT_EQ(inline_.scanned, std::vector<std::thread::id>(6, caller));
  EXPECT_EQ(inline_.altered, 0);
  const RunThreads threaded = RunOf(40, std::chrono::microseconds(1000));
  // Makes sure that this run did leave the caller's thread. If it had stayed, the count of altered
  // results would say nothing about results handed from one thread to another, and the test would
  // pass without testing that half.
  ASSERT_GT(std::count_if(threaded.scanned.begin(), threaded.scanned.end(),
                          [&](std::thread::id id) { return id != caller; }),
            0);
  EXPECT_EQ(threaded.order, Numbers(40));
  EXPECT_EQ(threaded.altered, 0);
}

TEST(OrderedRunner, HandsLongWorkToThreadsOfItsOwn) {
  // 40 ms of work in all: threads soon pay for themselves.
  const RunThreads seen = RunOf(40, std::chrono::microseconds(1000));
  EXPECT_EQ(seen.order, Numbers(40));
  const auto caller = std::this_thread::get_id();
  // The runner may begin on the caller's thread to learn how long an item takes, so not all 40 are
  // demanded: up to nine may have been scanned here. More than that would mean that it was slow to
  // notice work of a millisecond an item.
  EXPECT_GT(std::count_if(seen.scanned.begin(), seen.scanned.end(),
                          [&](std::thread::id id) { return id != caller; }),
            30);
  // Delivery moves with the work: by the last result it is no longer this thread that delivers. A
  // caller that passes in a delivery function must therefore expect it to run on another thread
  // than its own.
  EXPECT_NE(seen.delivered.back(), caller);
}

TEST(OrderedRunner, WhatDeliveringThrowsOnTheCallersThreadComesOutOfSubmitAndFinish) {
  int delivered = 0;
  OrderedRunner runner(
      2, [](const std::vector<ScanItem>& items) { return std::vector<FileResult>(items.size()); },
      [&](const FileResult&) {
        ++delivered;
        throw std::runtime_error("disk full");
      });
  // Two quick items stay on this thread, so the exception from delivering the first comes straight
  // out of SubmitRun. Afterwards the runner stays failed: Submit and Finish throw as well, and
  // neither the second item nor "c" reaches the delivery function, which is why the count ends at
  // 1.
  EXPECT_THROW(runner.SubmitRun({{"a", ""}, {"b", ""}}), std::runtime_error);
  EXPECT_THROW(runner.Submit({"c", ""}), std::runtime_error);
  EXPECT_THROW(runner.Finish(), std::runtime_error);
  EXPECT_EQ(delivered, 1);
}

TEST(OrderedRunner, WhatDeliveringThrowsStopsTheRun) {
  int delivered = 0;
  OrderedRunner runner(
      2,
      [](const std::vector<ScanItem>& items) {
        // The work has to give one result for each item of its batch, in the same order. The
        // content does not matter here, since the first delivery fails.
        return std::vector<FileResult>(items.size(), UnreadableFile("x", ""));
      },
      [&](const FileResult&) {
        ++delivered;
        throw std::runtime_error("disk full");
      });
  std::vector<ScanItem> items(1000, ScanItem{"x", ""});
  // A run of 1000 may have gone to threads, and then the exception is raised on one of them and
  // has to be carried over. Whether SubmitRun or Finish throws it depends on timing, so both are
  // in one block and the test accepts either. The single delivery shows that the runner stops at
  // the first failure and does not try the other 999.
  EXPECT_THROW(
      {
        runner.SubmitRun(items);
        runner.Finish();
      },
      std::runtime_error);
  EXPECT_EQ(delivered, 1);
}

// The program as a process

struct ScanRun {
  int status;
  std::string out;
  std::string err;
};

// By default this starts the scanner itself. With another `program`, `before` holds what that
// program needs ahead of the scanner's own arguments, which lets a shell or setpriv prepare the
// process and then run the scanner. The working directory is `folder`, so relative paths in
// arguments and in the output are relative to it.
ScanRun RunScan(const QStringList& arguments, const QString& folder,
                const QString& program = QString(TESSAROLL_SCAN), const QStringList& before = {}) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.start(program, before + arguments);
  // Waits up to thirty seconds, during which Qt goes on reading both output channels, so a scan
  // that writes a great deal is not blocked by a full pipe. These are EXPECT checks because the
  // function returns a value; after a failure the caller still gets what was written so far.
  EXPECT_TRUE(process.waitForFinished(30000)) << "tessaroll-scan did not end";
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  return {process.exitCode(), process.readAllStandardOutput().toStdString(),
          process.readAllStandardError().toStdString()};
}

class ScanProcessTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

  // Gives the absolute path for use by the test process, whose own working directory is elsewhere.
  // The scanner is usually given the bare name instead, since Scan starts it in this folder, and
  // the output then shows that short name.
  std::string Path(const std::string& name) const {
    return folder_.path().toStdString() + "/" + name;
  }
  // The second name may hold folders, but they must have been made with MakeFolder first. Copying
  // keeps the fixtures apart from the tests: a scan that changed a file would change the copy.
  void Copy(const std::string& fixture, const std::string& name) const {
    WriteAll(Path(name), ReadAll(Fixture(fixture)));
  }
  void MakeFolder(const std::string& name) const {
    ASSERT_EQ(::mkdir(Path(name).c_str(), 0755), 0);
  }
  ScanRun Scan(const QStringList& arguments) const { return RunScan(arguments, folder_.path()); }

  QTemporaryDir folder_;
};

struct StatusRow {
  const char* name;
  // The names are passed to the scanner in this order and also expected back in it. The test makes
  // clean.jpg, found.jpg, text.jpg and fifo.jpg for each row, so a row chooses among them;
  // missing.jpg is the one that is never made.
  std::vector<const char*> files;  // made in the folder: clean, found, text, missing, fifo
  int status;
  // Whether something must be said on standard error. A row that sets this has to put the file
  // complained about first, because the test looks for files[0], in quotes, in the message.
  bool complains;
};

// The status is 0 when no trace was found, 1 when one was and 2 when something could not be read,
// and the higher outranks the lower: "missing" holds a file with a trace as well and still gives
// 2. The row "found" likewise lets one trace among clean files decide.
const StatusRow kStatusRows[] = {
    {"clean", {"clean.jpg"}, 0, false},
    {"found", {"clean.jpg", "found.jpg"}, 1, false},
    // A file that is no JPEG is counted on its own, and hides no trace.
    {"not a JPEG", {"text.jpg", "found.jpg"}, 1, false},
    {"only not a JPEG", {"text.jpg", "clean.jpg"}, 0, false},
    {"missing", {"missing.jpg", "found.jpg"}, 2, true},
    {"FIFO", {"fifo.jpg", "clean.jpg"}, 2, true},
};

void PrintTo(const StatusRow& row, std::ostream* out) {
  *out << row.name;
}

class StatusTable : public ScanProcessTest, public testing::WithParamInterface<StatusRow> {};

TEST_P(StatusTable, ExitStatusSaysTheWorstThatWasFound) {
  const StatusRow& row = GetParam();
  Copy("Nikon.jpg", "clean.jpg");
  Copy("PhotoMechanic.jpg", "found.jpg");
  WriteAll(Path("text.jpg"), std::string("no picture here\n"));
  ASSERT_EQ(::mkfifo(Path("fifo.jpg").c_str(), 0644), 0);
  QStringList arguments = {"--json"};
  for (const char* file : row.files) {
    arguments << QString::fromStdString(file);
  }
  const ScanRun run = Scan(arguments);
  EXPECT_EQ(run.status, row.status) << run.err;
  EXPECT_EQ(!run.err.empty(), row.complains) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), row.files.size());  // the scan goes on past a bad file
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(ParseLine(lines[i])["path"].toString().toStdString(), row.files[i]);
  }
  if (row.complains) {
    EXPECT_NE(run.err.find(std::string("\"") + row.files[0] + "\""), std::string::npos) << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, StatusTable, testing::ValuesIn(kStatusRows),
                         testing_support::RowName());

TEST_F(ScanProcessTest, FolderIsWalkedInNameOrderWithoutFollowingLinksToFolders) {
  MakeFolder("pictures");
  MakeFolder("pictures/b");
  MakeFolder("pictures/b/deep");
  Copy("Nikon.jpg", "pictures/b/deep/Clean.JPEG");
  Copy("PhotoMechanic.jpg", "pictures/a.jpg");
  Copy("XMP.jpg", "pictures/c.Jpg");
  WriteAll(Path("pictures/notes.txt"), std::string("not walked: the name decides\n"));
  Copy("Nikon.jpg", "pictures/b/copy.jpeg.bak");
  // A link's target is taken from the folder that holds the link, so ".." leads from pictures/b
  // back to pictures. Following it would walk the same files again, and without end. The link to a
  // file beside it is treated differently: it is scanned under its own name.
  ASSERT_EQ(::symlink("..", Path("pictures/b/loop").c_str()), 0);
  ASSERT_EQ(::symlink("../a.jpg", Path("pictures/b/link.jpg").c_str()), 0);

  const ScanRun run = Scan({"--json", "pictures"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> paths;
  for (const std::string& line : Lines(run.out)) {
    paths.push_back(ParseLine(line)["path"].toString().toStdString());
  }
  // The entries of a folder are taken in order of name, files and folders mixed, and a folder is
  // walked where its name falls: everything below b comes after a.jpg and before c.Jpg. Endings
  // count in any mix of cases, while notes.txt and copy.jpeg.bak are passed over without a line or
  // a complaint.
  EXPECT_EQ(paths, (std::vector<std::string>{"pictures/a.jpg", "pictures/b/deep/Clean.JPEG",
                                             "pictures/b/link.jpg", "pictures/c.Jpg"}));
}

TEST_F(ScanProcessTest, FileNamedOnTheCommandLineIsScannedWhateverItsName) {
  Copy("PhotoMechanic.jpg", "picture.bin");
  const ScanRun run = Scan({"--json", "picture.bin"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ParseLine(run.out)["found"], QJsonValue(true));
}

TEST_F(ScanProcessTest, NameThatIsNotUtf8IsReadBackFromItsJson) {
  MakeFolder("in");
  const std::string name = "caf\xE9.jpg";
  Copy("Nikon.jpg", "in/" + name);
  const ScanRun run = Scan({"--json", "in"});
  EXPECT_EQ(run.status, 0) << run.err;
  const QJsonObject object = ParseLine(run.out);
  EXPECT_EQ(object["path"].toString(), QString::fromUtf8("in/caf\xEF\xBF\xBD.jpg"));
  const QByteArray exact = QByteArray::fromHex(object["path_bytes"].toString().toLatin1());
  EXPECT_EQ(exact.toStdString(), "in/" + name);
}

TEST_F(ScanProcessTest, SeveralJobsKeepTheOrderOfOneJob) {
  MakeFolder("many");
  const Bytes found = ReadAll(Fixture("ExifTool.jpg"));
  const Bytes clean = ReadAll(Fixture("Nikon.jpg"));
  // Sizes differ, so that some files finish before others that came first.
  for (int i = 0; i < 120; ++i) {
    Bytes file = i % 3 == 0 ? found : clean;
    // Each file grows by a different number of zero bytes, up to just under 200000, behind the end
    // of its picture. The verdict stays that of the fixture, while the time taken to read the file
    // changes. The prime spreads the sizes so that they do not simply rise with the name.
    file.resize(file.size() + static_cast<std::size_t>((i * 7919) % 200000), 0);
    // Numbering from 1000 gives each name four digits, so that the order by name is also the order
    // by number. Counting from 0 would put 10.jpg before 2.jpg, and the check at the end of the
    // test would expect the wrong sequence.
    WriteAll(Path("many/" + std::to_string(1000 + i) + ".jpg"), file);
  }
  const ScanRun one = Scan({"--json", "-j", "1", "many"});
  const ScanRun eight = Scan({"--json", "-j", "8", "many"});
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(eight.status, 1);
  ASSERT_EQ(Lines(one.out).size(), 120u);
  EXPECT_EQ(eight.out, one.out);
  const std::vector<std::string> lines = Lines(eight.out);
  for (int i = 0; i < 120; ++i) {
    EXPECT_EQ(ParseLine(lines[i])["path"].toString().toStdString(),
              "many/" + std::to_string(1000 + i) + ".jpg");
  }
}

TEST_F(ScanProcessTest, UnreadableFolderIsNamedAndTheWalkGoesOn) {
  MakeFolder("top");
  Copy("Nikon.jpg", "top/a.jpg");
  Copy("Nikon.jpg", "z.jpg");
  const ScanRun run = Scan({"--json", "nowhere", "top", "z.jpg"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("\"nowhere\""), std::string::npos) << run.err;
  // Three lines: one for "nowhere", one for top/a.jpg and one for z.jpg. A path that cannot be
  // read keeps its line in the JSON, so that a reader can match the output with what was asked,
  // and the two paths after it are scanned as usual.
  EXPECT_EQ(Lines(run.out).size(), 3u);
}

TEST_F(ScanProcessTest, WrongCommandLineSaysWhatIsWrong) {
  const ScanRun run = Scan({"--lang", "DE", "x.jpg"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("--lang takes EN or RU"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("--help"), std::string::npos);

  const ScanRun help = Scan({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: tessaroll-scan"), std::string::npos);
}

// What the world does to the process

// The scanner started by a shell that first sets up its descriptors with
// `redirections` ("1>&-", ">/dev/full", ...).
ScanRun RunScanWith(const std::string& redirections, const QStringList& arguments,
                    const QString& folder) {
  // With -c the shell takes the next argument as $0, here the scanner's path, and the rest as
  // "$@", whose quotes keep each argument whole. `redirections` is part of the script itself and
  // is interpreted by the shell, which is its purpose. exec replaces the shell by the scanner, so
  // the exit status that arrives is the scanner's own.
  QStringList shell = {"-c", QString::fromStdString("exec \"$0\" \"$@\" " + redirections),
                       QString(TESSAROLL_SCAN)};
  return RunScan(arguments, folder, "/bin/sh", shell);
}

TEST_F(ScanProcessTest, ClosedStandardDescriptorsNeverTakeResultsOrHang) {
  Copy("PhotoMechanic.jpg", "found.jpg");
  const ScanRun bothClosed = RunScanWith("1>&- 2>&-", {"--json", "found.jpg"}, folder_.path());
  EXPECT_EQ(bothClosed.status, 2);
  EXPECT_EQ(bothClosed.out, "");

  const ScanRun outClosed = RunScanWith("1>&-", {"--json", "found.jpg"}, folder_.path());
  EXPECT_EQ(outClosed.status, 2);
  EXPECT_NE(outClosed.err.find("cannot write the results"), std::string::npos) << outClosed.err;

  // Only standard error is closed this time. The results must still be complete on standard
  // output, the line for the missing file included, and the status is the only other sign that
  // something went wrong.
  const ScanRun errClosed =
      RunScanWith("2>&-", {"--json", "found.jpg", "missing.jpg"}, folder_.path());
  EXPECT_EQ(errClosed.status, 2);
  ASSERT_EQ(Lines(errClosed.out).size(), 2u);
  EXPECT_EQ(ParseLine(Lines(errClosed.out)[0])["found"], QJsonValue(true));
  EXPECT_EQ(ParseLine(Lines(errClosed.out)[1])["readable"], QJsonValue(false));
  // The system gives a newly opened file the lowest free descriptor. With 1 or 2 closed, a picture
  // could get that number, and whatever is written to standard output or standard error would be
  // aimed at it. The file is therefore compared with the fixture it was copied from.
  EXPECT_EQ(ReadAll(Path("found.jpg")), ReadAll(Fixture("PhotoMechanic.jpg")));
}

TEST_F(ScanProcessTest, FullDiskStopsTheScanWithAMessage) {
  MakeFolder("many");
  for (int i = 0; i < 300; ++i) {
    Copy("Nikon.jpg", "many/" + std::to_string(1000 + i) + ".jpg");
  }
  // /dev/full accepts being opened and then refuses each write with ENOSPC, whose text is what the
  // message must end with. This lets the test meet a full disk without filling one.
  const ScanRun run = RunScanWith(">/dev/full", {"--json", "many"}, folder_.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("cannot write the results: No space left on device"), std::string::npos)
      << run.err;
}

TEST_F(ScanProcessTest, ControlBytesInANameCannotForgeALineOrSteerTheTerminal) {
  WriteAll(Path("language.dat"), ReadAll(ShippedLanguageFile()));
  MakeFolder("in");
  const std::string name = "a\nb\x1b[2J.jpg";
  Copy("Nikon.jpg", "in/" + name);
  const ScanRun run = Scan({"--color=never", "in", "in/gone\x1b]0;x\x07.jpg"});
  EXPECT_EQ(run.status, 2) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 1u) << run.out;
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with".
  // The form is used in several of the tests below and, unlike find, does not search the rest of
  // the text when the start differs.
  EXPECT_EQ(lines[0].rfind("in/a\\nb\\x1b[2J.jpg ", 0), 0u) << lines[0];
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
  EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
  EXPECT_NE(run.err.find("in/gone\\x1b]0;x\\x07.jpg"), std::string::npos) << run.err;
}

TEST_F(ScanProcessTest, FifoAndTerminalBehindJpegNamesAreNeverOpened) {
  MakeFolder("in");
  // A FIFO without a writer: opening it for reading would block the scan.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink(Path("fifo").c_str(), Path("in/fifo.jpg").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/tty", Path("in/tty.jpg").c_str()), 0);
  const ScanRun run = Scan({"--json", "in", "fifo"});
  EXPECT_EQ(run.status, 2);
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 3u);
  // Both links behind JPEG names and the FIFO named directly get a line saying that they could not
  // be read. That the run ends at all is the stronger proof: an open that waited for a writer
  // would have kept it until the time limit in RunScan.
  for (const std::string& line : lines) {
    EXPECT_EQ(ParseLine(line)["readable"], QJsonValue(false)) << line;
  }
  EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << run.err;
}

// The file's bytes, read whole or where the walk lands

Bytes Numbered(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The product alone repeats each 256 bytes, so all pages of 4096 would look alike and a view
    // taken from the wrong page would pass. Adding the number of the page shifts the values: the
    // byte at 0 is 0 and the one at 4096 is 1. The pattern comes round again after 256 pages, far
    // beyond the 75 or so of the largest file here.
    bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 4096);
  }
  return bytes;
}

TEST(FolderWalk, TellsWithEachRunWhetherMoreOfTheTreeFollows) {
  QTemporaryDir folder;
  const std::string root = folder.path().toStdString();
  ASSERT_TRUE(QDir(folder.path()).mkpath("m/n"));
  for (const char* name : {"a.jpg", "m/b.jpg", "m/n/c.jpg", "z.jpg"}) {
    WriteAll(root + "/" + name, Bytes{});
  }
  std::vector<std::pair<std::string, bool>> runs;
  // Turns each run into one string of names, cut to what follows the root and its slash, and each
  // followed by a blank. A run is then a pair of names and flag, and the expected value shows at a
  // glance how the walk groups the files: one run for the files that stand together in a folder.
  const auto record = [&](std::vector<WalkEntry> run, bool more) {
    std::string names;
    for (const WalkEntry& entry : run) {
      names += entry.path.substr(root.size() + 1) + " ";
    }
    runs.emplace_back(names, more);
  };
  WalkFolder(root, record);
  // c.jpg ends its folder and m, but z.jpg still follows at the top.
  EXPECT_EQ(runs,
            (std::vector<std::pair<std::string, bool>>{
                {"a.jpg ", true}, {"m/b.jpg ", true}, {"m/n/c.jpg ", true}, {"z.jpg ", false}}));
  runs.clear();
  WalkFolder(root + "/m/n", record);
  EXPECT_EQ(runs, (std::vector<std::pair<std::string, bool>>{{"m/n/c.jpg ", false}}));
}

TEST(FolderWalk, WalksATreeThousandsOfFoldersDeepToItsBottom) {
  // Deeper than the folders the walk opens from one held open, and than the
  // ones it lists ahead; near the longest path the system opens. Made folder
  // by folder from the one above, so that making it costs no long look-ups.
  constexpr int kDepth = 2000;
  QTemporaryDir folder;
  const std::string root = folder.path().toStdString();
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Each round leaves a file and a folder "d" in the current folder and moves into "d". The
  // descriptor of the upper folder is closed once the lower one is open, so only two folders are
  // open at a time and the limit on open files is not approached.
  for (int level = 0; level < kDepth; ++level) {
    const int file = ::openat(fd, "a.jpg", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    const int below = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(below, 0);
    fd = below;
  }
  ::close(fd);
  std::size_t files = 0;
  bool inOrder = true;
  // Each level has one file, and "a.jpg" comes before "d" by name, so the walk must give the files
  // from the top down. The expected folder grows by "d/" with each entry, which makes a skipped or
  // repeated level wrong for each file after it.
  std::string expected = root + "/";
  WalkFolder(root, [&](std::vector<WalkEntry> run, bool) {
    for (const WalkEntry& entry : run) {
      inOrder = inOrder && entry.error.empty() && entry.path == expected + "a.jpg";
      expected += "d/";
      ++files;
    }
  });
  EXPECT_EQ(files, std::size_t{kDepth});
  EXPECT_TRUE(inOrder);
  ASSERT_TRUE(QDir(folder.path()).removeRecursively());
}

TEST(FileByteSource, GivesTheFilesBytesReadWholeOrWhereAsked) {
  QTemporaryDir folder;
  const std::string path = folder.path().toStdString() + "/file.jpg";
  // The sizes are a small file, one at the limit that decides how a file is read, and one of 300
  // KiB, well apart from the small one. The same checks hold for each, since the way of reading is
  // not supposed to show in the views.
  for (const std::size_t size :
       {std::size_t{1000}, std::size_t{FileByteSource::kReadWholeLimit}, std::size_t{300 * 1024}}) {
    SCOPED_TRACE(size);
    const Bytes bytes = Numbered(size);
    WriteAll(path, bytes);
    FileByteSource source(path);
    ASSERT_EQ(source.Size(), size);
    // A view that reaches past the end is shortened, not refused. For the file of 1000 bytes, four
    // bytes asked for at 999 give one, and at size - 3 they give three. Offsets at or beyond the
    // end give an empty view, as the two checks after this loop require.
    for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{999}, size - 3}) {
      const ByteSpan view = source.View(offset, 4);
      ASSERT_EQ(view.size, std::min<std::uint64_t>(4, size - offset));
      EXPECT_TRUE(std::equal(view.data, view.data + view.size, bytes.begin() + offset));
    }
    EXPECT_EQ(source.View(size, 4).size, 0u);
    EXPECT_EQ(source.View(size + 10, 4).size, 0u);
  }
  WriteAll(path, Bytes{});
  FileByteSource empty(path);
  EXPECT_EQ(empty.Size(), 0u);
  EXPECT_EQ(empty.View(0, 2).size, 0u);
}

// One room lent to source after source: each sees its own file, whether the
// room has to grow for it, is larger than it, or holds a large file's first
// page.
TEST(FileByteSource, ARoomLentToOneSourceAfterAnotherHoldsEachFileInTurn) {
  QTemporaryDir folder;
  ReadRoom room;
  int n = 0;
  // The order matters more than the sizes: 10 to 90,000 makes the room grow, 3 leaves it far too
  // large, 300 KiB is a file of the larger kind, and 40,000 comes back to a smaller one. Bytes
  // left over from the file before would differ from those of the new file and be caught by the
  // comparison.
  for (const std::size_t size : {std::size_t{10}, std::size_t{90'000}, std::size_t{3},
                                 std::size_t{300 * 1024}, std::size_t{40'000}}) {
    const std::string path = folder.path().toStdString() + "/" + std::to_string(++n) + ".jpg";
    const Bytes bytes = Numbered(size);
    WriteAll(path, bytes);
    FileByteSource source(path, false, &room);
    for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{size / 2}}) {
      // At most 4000 bytes are asked for, and never more than the file still has. For the file of
      // 3 bytes the second offset is 1, which leaves 2. The view may thus be compared with the
      // full length asked for.
      const std::size_t length = std::min<std::size_t>(size - offset, 4000);
      const ByteSpan view = source.View(offset, length);
      ASSERT_EQ(view.size, length) << size;
      EXPECT_TRUE(std::equal(view.data, view.data + view.size, bytes.begin() + offset)) << size;
    }
  }
}

TEST(FileByteSource, NeverOpensWhatIsNotARegularFile) {
  QTemporaryDir folder;
  const std::string fifo = folder.path().toStdString() + "/pipe.jpg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  for (const std::string& path : {fifo, folder.path().toStdString(), fifo + ".missing"}) {
    SCOPED_TRACE(path);
    // The constructor itself has to refuse, so reaching the next line is the failure. A FIFO, a
    // folder and a missing name are treated alike in two respects that callers depend on: the
    // exception is a runtime_error, and its text names the path in quotes.
    try {
      FileByteSource source(path);
      ADD_FAILURE() << "opened";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("\"" + path + "\""), std::string::npos);
    }
  }
}

// Seven APP1 segments of the greatest length, so that the walk lands far apart.
Bytes LongFile(std::size_t& comment) {
  // Begins with kMarkedFile without its last two bytes, the end of the image, which would stop the
  // walk before the long segments. That leaves 32 bytes, so the first APP1 starts at offset 32.
  Bytes file(kMarkedFile.begin(), kMarkedFile.end() - 2);
  for (int i = 0; i < 7; ++i) {
    const Bytes app1 = {0xFF, 0xE1, 0xFF, 0xFF};
    file.insert(file.end(), app1.begin(), app1.end());
    // The length field FF FF counts its own two bytes, so 0xFFFD bytes of content follow it. With
    // its marker each segment takes 65537 bytes, and a walk that goes from marker to marker
    // touches the file at places that far apart.
    file.resize(file.size() + 0xFFFD, 0x00);
  }
  // Passed back through the parameter as the offset of the last comment's marker: 32 + 7 * 65537 =
  // 458791. The needle starts four bytes further on, behind the marker and the length. That
  // length, 0x0B, is 11: two bytes for itself and nine for "Photoshop".
  comment = file.size();
  const Bytes tail = Join({{0xFF, 0xFE, 0x00, 0x0B}, Text("Photoshop"), {0xFF, 0xD9}});
  file.insert(file.end(), tail.begin(), tail.end());
  return file;
}

TEST(FileByteSource, WalkOverTheFileKeepsWhatTheWalkOverMemoryKeeps) {
  QTemporaryDir folder;
  const std::string path = folder.path().toStdString() + "/long.jpg";
  std::size_t comment = 0;
  const Bytes file = LongFile(comment);
  WriteAll(path, file);
  // A file made for the purpose and a real picture go through both ways of walking. The one over
  // memory is the simpler and serves as the reference; the markers, their data and the search
  // result of the one over the file must be the same, whatever it reads in between.
  for (const Bytes& bytes : {file, ReadAll(Fixture("ExifTool.jpg"))}) {
    WriteAll(path, bytes);
    JpgFile fromMemory;
    fromMemory.ScanMarkers(bytes);
    FileByteSource source(path);
    JpgFile fromFile;
    fromFile.ScanMarkers(source);
    ASSERT_EQ(fromFile.markers.size(), fromMemory.markers.size());
    ASSERT_FALSE(fromFile.markers.empty());
    for (std::size_t i = 0; i < fromFile.markers.size(); ++i) {
      EXPECT_EQ(fromFile.markers[i]->code, fromMemory.markers[i]->code);
      EXPECT_EQ(fromFile.markers[i]->offset, fromMemory.markers[i]->offset);
      EXPECT_EQ(fromFile.markers[i]->data, fromMemory.markers[i]->data);
    }
    EXPECT_EQ(FindInMarkers(fromFile, source, "Photoshop"),
              FindInMarkers(fromMemory, bytes, "Photoshop"));
  }
}

TEST(FileByteSource, ViewsOfALargeFileHoldItsBytesWhereverTheyStand) {
  // Views within one page, across two, of whole pages and larger, the first
  // page again after others, in an order that moves back and forth.
  QTemporaryDir folder;
  const std::string path = folder.path().toStdString() + "/large.jpg";
  const std::size_t size = 300 * 1024 + 123;
  const Bytes bytes = Numbered(size);
  WriteAll(path, bytes);
  FileByteSource source(path);
  // The pairs are offset and length. {4094, 4} and {8191, 2} cross from one page of 4096 to the
  // next, {100, 4097} is longer than a page, and {20000, 10000} spans several. The returns to
  // offsets 2, 6 and 3 come after views elsewhere, so that a buffer refilled in between would give
  // itself away. {size - 1, 4} must be cut to a single byte.
  const std::vector<std::pair<std::uint64_t, std::size_t>> views = {
      {2, 4},         {4094, 4},           {4096, 4},
      {8191, 2},      {0, 4096},           {100, 4097},
      {2, 2},         {12288, 4096},       {6, 4},
      {20000, 10000}, {4000, 200},         {4090, 4},
      {size - 1, 4},  {size - 4096, 4096}, {size - 5000, 4096},
      {3, 1}};
  for (const auto& [offset, length] : views) {
    SCOPED_TRACE(std::to_string(offset) + " " + std::to_string(length));
    const ByteSpan view = source.View(offset, length);
    ASSERT_EQ(view.size, std::min<std::uint64_t>(length, size - offset));
    EXPECT_TRUE(std::equal(view.data, view.data + view.size, bytes.begin() + offset));
  }
}

TEST(FileByteSource, BytesStillThereAfterAFileShrankCanBeViewed) {
  // The first page is read whole: its end being gone is no fault of a view
  // within it, but bytes asked for that are gone are, there and further on.
  QTemporaryDir folder;
  const std::string path = folder.path().toStdString() + "/shrinking.jpg";
  const Bytes bytes = Numbered(300 * 1024);
  WriteAll(path, bytes);
  FileByteSource source(path);
  // The source was opened while the file had its full size and goes on believing it, since it is
  // the file that changes and not the source. The cut comes before the first view, so nothing has
  // been asked for while the bytes were still there.
  ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
  // The view at 996 takes the last four bytes that are left, 996 to 999. The one at 998 would need
  // 1000 and 1001 as well, which are gone, and throws instead of giving a shorter view: shortening
  // is for the known end of the file, not for bytes that have vanished.
  for (const std::uint64_t offset : {std::uint64_t{2}, std::uint64_t{996}}) {
    const ByteSpan view = source.View(offset, 4);
    ASSERT_EQ(view.size, 4u);
    EXPECT_TRUE(std::equal(view.data, view.data + view.size, bytes.begin() + offset));
  }
  EXPECT_THROW(source.View(998, 4), std::runtime_error);
  EXPECT_THROW(source.View(200 * 1024, 4), std::runtime_error);
}

TEST(FileByteSource, FileThatShrinksWhileItIsWalkedIsUnreadable) {
  QTemporaryDir folder;
  const std::string path = folder.path().toStdString() + "/shrinking.jpg";
  std::size_t comment = 0;
  WriteAll(path, LongFile(comment));
  FileByteSource source(path);
  // Cuts the file to 196608 bytes. The long segments start at 32, 65569, 131106 and 196643, so the
  // walk can read three of their headers and then looks for the fourth behind the new end. The
  // failure thus comes in the middle of the walk and not when the file is opened.
  ASSERT_EQ(::truncate(path.c_str(), 3 * 0x10000), 0);
  JpgFile jpg;
  try {
    jpg.ScanMarkers(source);
    ADD_FAILURE() << "walked a file that shrank";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("\"" + path + "\""), std::string::npos);
    EXPECT_NE(std::string(error.what()).find("shrank"), std::string::npos) << error.what();
  }
}

TEST(ReportJson, OffsetsHoldInALargeFileReadWhereTheWalkLands) {
  QTemporaryDir folder;
  const std::string path = folder.path().toStdString() + "/long.jpg";
  // The marked segments, the long ones, then a comment with the needle far
  // into the file.
  std::size_t comment = 0;
  WriteAll(path, LongFile(comment));
  const QJsonObject object = ParseLine(ReportJson(ScanFile(path, "Photoshop")));
  const QJsonArray segments = object["segments"].toArray();
  // Three segments are reported: the two of kMarkedFile and the comment at the end. The seven long
  // APP1 segments, which hold nothing but zeros, are walked over without being listed. The last
  // offset is 458791 and its first hit 458795, so the numbers come from well inside a file too
  // large to be read as one small piece.
  ASSERT_EQ(segments.size(), 3);
  EXPECT_EQ(segments[0].toObject()["first_hit"], QJsonValue(17));
  EXPECT_EQ(segments[2].toObject()["offset"], QJsonValue(static_cast<qint64>(comment)));
  EXPECT_EQ(segments[2].toObject()["first_hit"], QJsonValue(static_cast<qint64>(comment + 4)));
}

// Without the segments the walk may end at the first that holds the needle;
// the verdict is still the full walk's.
TEST(ScanFile, WithoutTheSegmentsGivesTheVerdictOfTheFullWalk) {
  QTemporaryDir folder;
  const std::string marked = folder.path().toStdString() + "/marked.jpg";
  WriteAll(marked, kMarkedFile);
  const std::string longFile = folder.path().toStdString() + "/long.jpg";
  std::size_t comment = 0;
  WriteAll(longFile, LongFile(comment));
  // Asking for no segments changes what the result carries, not what it decides. The loop scans
  // each file both ways and compares jpeg and found, then checks that the quick result really came
  // without segments. `found` counts the full walk's hits, so that the set is known to hold files
  // of both kinds.
  ScanWants verdictOnly;
  verdictOnly.segments = false;
  int found = 0;
  for (const std::string& path :
       {Fixture("ExifTool.jpg"), Fixture("PhotoMechanic.jpg"), Fixture("XMP.jpg"),
        Fixture("Nikon.jpg"), Fixture("GE.jpg"), marked, longFile}) {
    const FileResult full = ScanFile(path, "Photoshop");
    const FileResult quick = ScanFile(path, "Photoshop", verdictOnly);
    ASSERT_TRUE(full.Readable() && quick.Readable()) << path;
    EXPECT_EQ(quick.jpeg, full.jpeg) << path;
    EXPECT_EQ(quick.found, full.found) << path;
    EXPECT_TRUE(quick.segments.empty()) << path;
    found += full.found ? 1 : 0;
  }
  // Four of them hold the needle, three do not.
  EXPECT_EQ(found, 4);
}

// Same verdicts as the window, in both languages

class SameAsWindowTest : public WindowTest, public testing::WithParamInterface<int> {};

TEST_P(SameAsWindowTest, ScannerWritesTheLinesTheWindowWrites) {
  const int language = GetParam();
  const Bytes shipped = ReadAll(ShippedLanguageFile());
  WriteAll(InFolder("language.dat"), shipped);
  WriteAll(InFolder("marked.jpg"), kMarkedFile);
  TForm1& form = StartWindow();
  ASSERT_TRUE(errors_.empty()) << errors_[0];
  form.ComboBox1->Pick(language);
  const std::string files[] = {Fixture("PhotoMechanic.jpg"), Fixture("ExifTool.jpg"),
                               Fixture("XMP.jpg"), Fixture("Nikon.jpg"), InFolder("marked.jpg")};
  // The scanner is given the language by the text that the window's list shows for the chosen
  // entry. The two programs therefore agree on the language by construction, and the numbers 0 and
  // 1 are used nowhere but in the list and in the names of the tests.
  QStringList arguments = {"--lang", QString::fromStdString(form.ComboBox1->Text())};
  std::string windowText;
  for (const std::string& file : files) {
    LoadFile(file);
    ASSERT_TRUE(errors_.empty()) << errors_[0];
    // The pane keeps the lines of the files loaded earlier, so the number of lines before the
    // click marks where this file's block begins. The check after the click demands at least one
    // new line, without which back() would give the verdict of the file before.
    const std::size_t before = PaneLines(form).size();
    form.Button2->Click();
    const auto pane = PaneLines(form);
    ASSERT_GT(pane.size(), before);
    // The scanner leads each file's block with the verdict, the pane's last
    // line for the file, and follows it with the lines above it.
    windowText += pane.back().text + "\n";
    // Starts at the first new line and stops before the last, which has been written already as
    // the verdict. If a file adds its verdict alone, the loop does nothing. The result is the
    // window's text in the scanner's order, so that the two can be compared byte for byte.
    for (std::size_t i = before; i + 1 < pane.size(); ++i) {
      windowText += pane[i].text + "\n";
    }
    arguments << QString::fromStdString(file);
  }
  // The same language file as the window's, named: the scanner trusts none
  // in the folder it stands in.
  const ScanRun run = RunScan(QStringList{"--captions", "language.dat"} + arguments,
                              QString::fromStdString(InFolder("")));
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, windowText);
  // Checks that the comparison is about words at all: the caption of the window's label must occur
  // in the text. Two empty or untranslated outputs would otherwise agree with each other.
  EXPECT_NE(windowText.find(form.Label5->Caption()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Languages, SameAsWindowTest, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 0 ? "EN" : "RU");
                         });

// Uses the window fixture as a plain test. The class is also the base of the parameterised one
// above, but a test declared with TEST_F has no parameter, so GetParam must not be called here.
TEST_F(SameAsWindowTest, VersionIsTheWindowsTitleFromTheScannersOwnRecord) {
  TForm1& form = StartWindow();
  const ScanRun run = RunScan({"--version"}, QString::fromStdString(InFolder("")));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "tessaroll-scan 0.9.0.40\n" + form.Caption() + "\n");
  EXPECT_EQ(run.out, "tessaroll-scan 0.9.0.40\nTessaroll v0.9.0.40 by Brenmoor \xC2\xA9 2019\n");
}

// The record is the one linked into the running program (the tests carry the
// program's), never read from a file; a record's absence is pinned with the
// record's other cases.
TEST(RunScanner, VersionComesFromTheRecordLinkedIntoTheRunningProgram) {
  ScanEnvironment environment;
  // The program's path is set to a picture, which holds no version record. If the version were
  // looked up in the file at that path, the scanner would have nothing to print, so the right
  // answer shows that it comes from the running program.
  environment.programPath = Fixture("Nikon.jpg");
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunScanner({"--version"}, environment, out, err), 0);
  EXPECT_EQ(out.str(), "tessaroll-scan 0.9.0.40\nTessaroll v0.9.0.40 by Brenmoor \xC2\xA9 2019\n");
  EXPECT_EQ(err.str(), "");
}

// The scanner draws no window, so it is linked without the toolkit.
TEST(ScannerProgram, LinksNoQtLibrary) {
  // ldd also lists what the libraries themselves need, so a toolkit library pulled in by another
  // one would be seen too. The first check below guards the second: an empty or failed listing
  // contains no Qt either.
  QProcess ldd;
  ldd.start(QStringLiteral("ldd"), {QStringLiteral(TESSAROLL_SCAN)});
  ASSERT_TRUE(ldd.waitForFinished(30000));
  ASSERT_EQ(ldd.exitCode(), 0);
  const QString libraries = QString::fromLocal8Bit(ldd.readAllStandardOutput());
  // A listing that names the C library is a real one.
  EXPECT_TRUE(libraries.contains(QStringLiteral("libc.so"))) << libraries.toStdString();
  EXPECT_FALSE(libraries.contains(QStringLiteral("libQt"))) << libraries.toStdString();
}

// The report's words

struct WordingRow {
  const char* name;
  const char* file;
  const char* language;
  VerdictWording wording;
};

// Each record is a language, a label's name and its text, and the text keeps the blank in front of
// it, which is why " scored" begins with one. Label5 gives the words after the file's name and
// Label3 those after the score. A label that gets no record in the chosen language shows its own
// name, as the last two rows expect; "label5" in small letters counts as no record for "Label5".
const WordingRow kWordingRows[] = {
    {"chosen language only",
     "EN Label5 scored\nRU Label5 X\nEN Label3 points\nRU Label3 Y\n",
     "EN",
     {" scored", " points"}},
    {"Russian",
     "EN Label5 scored\nRU Label5 X\nEN Label3 points\nRU Label3 Y\n",
     "RU",
     {" X", " Y"}},
    {"last record wins",
     "EN Label5 first\nEN Label5 second\nEN Label3 .\n",
     "EN",
     {" second", " ."}},
    {"label without a record keeps its designer text",
     "EN Label5 scored\n",
     "EN",
     {" scored", "Label3"}},
    {"names are exact", "EN label5 scored\nEN Label3 points\n", "EN", {"Label5", " points"}},
};

void PrintTo(const WordingRow& row, std::ostream* out) {
  *out << row.name;
}

class WordingTable : public testing::TestWithParam<WordingRow> {};

TEST_P(WordingTable, TakesTheVerdictWordsAsTheWindowsLabelsGetThem) {
  const WordingRow& row = GetParam();
  QTemporaryDir folder;
  const std::string file = folder.path().toStdString() + "/words.dat";
  WriteAll(file, std::string(row.file));
  const VerdictWording wording = ReadVerdictWording(file, row.language);
  EXPECT_EQ(wording.afterName, row.wording.afterName);
  EXPECT_EQ(wording.afterScore, row.wording.afterScore);
}

INSTANTIATE_TEST_SUITE_P(Files, WordingTable, testing::ValuesIn(kWordingRows),
                         testing_support::RowName());

TEST(ReadVerdictWording, MalformedFileThrowsAsForTheWindow) {
  QTemporaryDir folder;
  const std::string file = folder.path().toStdString() + "/words.dat";
  WriteAll(file, std::string("DE Label5 scored\n"));
  // The record for DE is refused although EN was asked for, so the whole file is checked and not
  // just the lines that are wanted. The exception is the same type that the window gets for such a
  // file.
  EXPECT_THROW(ReadVerdictWording(file, "EN"), CustomException);
}

class LanguageFileTest : public ScanProcessTest {
 protected:
  // The scanner run in this process, as if it lay in a folder without a
  // language file.
  int RunHere(const std::vector<std::string>& arguments, std::string& out, std::string& err) {
    ScanEnvironment environment;
    // Nothing has to exist at this path: it only tells the scanner which folder it is to believe
    // itself in, and the places where it looks for its words follow from that. Running in this
    // process lets a test choose the place, which is fixed for the built program that Scan starts.
    environment.programPath = Path("bin/tessaroll-scan");
    std::ostringstream outStream;
    std::ostringstream errStream;
    const int status = RunScanner(arguments, environment, outStream, errStream);
    out = outStream.str();
    err = errStream.str();
    return status;
  }
};

TEST_F(LanguageFileTest, NoLanguageFileNamesThePlacesLookedIn) {
  Copy("Nikon.jpg", "clean.jpg");
  std::string out;
  std::string err;
  // Text output cannot be written without the words of the verdict, so nothing is scanned and the
  // message names the two places: beside the program, and in share/tessaroll next to its folder.
  // The second run succeeds in the same surroundings because JSON lines need no words.
  EXPECT_EQ(RunHere({Path("clean.jpg")}, out, err), 2);
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("\"" + Path("bin/language.dat") + "\""), std::string::npos) << err;
  EXPECT_NE(err.find("\"" + Path("bin/../share/tessaroll/language.dat") + "\""), std::string::npos)
      << err;

  EXPECT_EQ(RunHere({"--json", Path("clean.jpg")}, out, err), 0) << err;
  EXPECT_EQ(ParseLine(out)["score"], QJsonValue(95));
}

TEST_F(LanguageFileTest, InstalledProgramFindsTheInstalledLanguageFile) {
  Copy("Nikon.jpg", "clean.jpg");
  MakeFolder("bin");
  MakeFolder("share");
  MakeFolder("share/tessaroll");
  WriteAll(Path("share/tessaroll/language.dat"), std::string("EN Label5 installed\nEN Label3 .\n"));
  std::string out;
  std::string err;
  EXPECT_EQ(RunHere({Path("clean.jpg")}, out, err), 0) << err;
  // The line is the path, " installed", a blank and the score 95, then " .", as ReportText puts
  // them together. These words occur in no other language file of this test, so they prove that
  // the file under share was the one taken.
  EXPECT_EQ(out, Path("clean.jpg") + " installed 95 .\n");
}

TEST_F(LanguageFileTest, CurrentFolderIsNeverTrustedCaptionsFileIs) {
  Copy("Nikon.jpg", "clean.jpg");
  // A downloaded folder's own words, trying to clear the screen.
  WriteAll(Path("language.dat"), std::string("EN Label5 safe\x1b[2J\nEN Label3 .\n"));
  MakeFolder("words");
  WriteAll(Path("words/mine.dat"), std::string("EN Label5 mine\nEN Label3 !\n"));
  // The real program has the shipped file beside it, and it wins.
  EXPECT_EQ(Scan({"clean.jpg"}).out, "clean.jpg analysed: authenticity score 95 of 100.\n");
  // The named file replaces the shipped one for this run. Its path is relative to the folder in
  // which the scanner was started. When such a file is missing, as at the end of this test, the
  // scan stops with status 2 and does not fall back to the shipped words.
  EXPECT_EQ(Scan({"--captions", "words/mine.dat", "clean.jpg"}).out, "clean.jpg mine 95 !\n");
  // Named, the folder's file is taken, its control bytes shown escaped.
  EXPECT_EQ(Scan({"--captions", "language.dat", "clean.jpg"}).out, "clean.jpg safe\\x1b[2J 95 .\n");

  const ScanRun missing = Scan({"--captions", "words/none.dat", "clean.jpg"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("\"words/none.dat\""), std::string::npos) << missing.err;
}

TEST_F(LanguageFileTest, ShippedFileBesideTheProgramIsTheLastResort) {
  Copy("PhotoMechanic.jpg", "found.jpg");
  const ScanRun run = Scan({"found.jpg"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out,
            "found.jpg analysed: authenticity score 15 of 100.\n    Photoshop has been found\n");
}

TEST_F(LanguageFileTest, MalformedLanguageFileStopsTheScanWithItsMessage) {
  Copy("Nikon.jpg", "clean.jpg");
  // Languages are matched exactly, so "en" in small letters is unknown and makes the file
  // malformed. The command line is more lenient and takes --lang=ru for RU; the two rules should
  // not be confused.
  WriteAll(Path("language.dat"), std::string("en Label5 scored\n"));
  const ScanRun run = Scan({"--captions", "language.dat", "clean.jpg"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("Unknown language"), std::string::npos) << run.err;
}

// The scanner given `input` on standard input.
ScanRun RunScanFed(const QStringList& arguments, const QString& folder, const std::string& input) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.start(QString(TESSAROLL_SCAN), arguments);
  // Writing has to wait until the process has started. The input is then buffered by Qt and sent
  // while waitForFinished runs, so an input larger than the pipe's buffer does not block here.
  EXPECT_TRUE(process.waitForStarted(30000));
  process.write(input.data(), static_cast<qint64>(input.size()));
  // Closing the channel is what the scanner sees as the end of its input. Without it, a scan that
  // reads a list or a file from standard input would wait for more until the time limit was
  // reached.
  process.closeWriteChannel();
  EXPECT_TRUE(process.waitForFinished(30000)) << "tessaroll-scan did not end";
  return {process.exitCode(), process.readAllStandardOutput().toStdString(),
          process.readAllStandardError().toStdString()};
}

// --list-files: the scan's paths without the scan

// The exact bytes of each result's name, in the order of the JSON lines.
std::vector<std::string> JsonPaths(const std::string& out) {
  std::vector<std::string> paths;
  for (const std::string& line : Lines(out)) {
    const QJsonObject object = ParseLine(line);
    // "path_bytes" is there only for a name that is not UTF-8, and then "path" holds replacement
    // characters in place of the real bytes. The hexadecimal form must therefore be preferred
    // whenever it is present; otherwise the name would not match the one on disk or in a listing.
    paths.push_back(
        object.contains("path_bytes")
            ? QByteArray::fromHex(object["path_bytes"].toString().toLatin1()).toStdString()
            : object["path"].toString().toStdString());
  }
  return paths;
}

std::vector<std::string> NulEnded(const std::string& out) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // `end` is set in the loop's condition, and `start` moves to just behind each NUL. After
  // "a\0b\0" it stands at 4, the size of the text. If the last name had no NUL after it, `start`
  // would stop short of the end, which the check below reports; that name is not among those
  // returned.
  for (std::size_t end; (end = out.find('\0', start)) != std::string::npos; start = end + 1) {
    names.push_back(out.substr(start, end - start));
  }
  EXPECT_EQ(start, out.size()) << "the last name has no NUL after it";
  return names;
}

struct ListingRow {
  const char* name;
  QStringList arguments;  // after --json or --list-files
  std::string input;      // standard input, for --files-from -
};

// The last row gives the length of its input, 28, because the text holds NULs and a string made
// from the bare literal would stop at the first: 17 bytes for the name with a line feed, 5 for
// "tree" and 6 for "x.txt", each with its NUL. Paths named by a list or directly may also lie
// below a folder that is named, and are then expected twice.
const ListingRow kListingRows[] = {
    {"folders and files, a line each", {"tree", "x.txt", "missing.jpg"}, ""},
    {"folders and files, NUL after each", {"-0", "tree", "x.txt", "missing.jpg"}, ""},
    {"a list by lines, then PATHs", {"--files-from", "list.txt", "tree/b.jpeg", "tree"}, ""},
    {"NUL-separated list on standard input, then PATHs",
     {"--files-from", "-", "-0", "tree/sub"},
     std::string("tree/sub/n\nl.jpg\0tree\0x.txt\0", 28)},
};

void PrintTo(const ListingRow& row, std::ostream* out) {
  *out << row.name;
}

class ListingTable : public ScanProcessTest, public testing::WithParamInterface<ListingRow> {
 protected:
  // Links to a file, to a folder above, dangling, and a loop; a folder named
  // as a JPEG; names with a line feed, ESC, a byte that is not UTF-8 and
  // mixed letter case; a FIFO, which a listing must never open.
  void SetUp() override {
    // The base class checks that the temporary folder exists, so it comes first. The tree is built
    // anew for each row, since each test has a fixture object and a folder of its own.
    ScanProcessTest::SetUp();
    MakeFolder("tree");
    MakeFolder("tree/sub");
    MakeFolder("tree/sub/folder.jpg");
    Copy("Nikon.jpg", "tree/A.JPG");
    Copy("PhotoMechanic.jpg", "tree/b.jpeg");
    Copy("Nikon.jpg", "tree/sub/n\nl.jpg");
    Copy("Nikon.jpg", "tree/sub/e\x1b.jpg");
    Copy("Nikon.jpg", "tree/sub/caf\xE9.jpg");
    Copy("Nikon.jpg", "tree/sub/Mixed.JpEg");
    Copy("Nikon.jpg", "tree/sub/folder.jpg/inner.jpg");
    WriteAll(Path("tree/sub/notes.txt"), std::string("not walked\n"));
    WriteAll(Path("x.txt"), std::string("named, so scanned\n"));
    ASSERT_EQ(::symlink("../A.JPG", Path("tree/sub/link.jpg").c_str()), 0);
    ASSERT_EQ(::symlink("..", Path("tree/sub/up").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", Path("tree/sub/gone.jpg").c_str()), 0);
    ASSERT_EQ(::symlink(".", Path("tree/sub/self").c_str()), 0);
    ASSERT_EQ(::mkfifo(Path("tree/sub/fifo.jpg").c_str(), 0644), 0);
    // The empty line in the middle of the list stands for no name and must be passed over, both by
    // the scan and by the listing.
    WriteAll(Path("list.txt"), std::string("tree/sub\n\nx.txt\n"));
  }
  // The temporary folder cannot remove a name that is not UTF-8.
  void TearDown() override { ::unlink(Path("tree/sub/caf\xE9.jpg").c_str()); }
};

TEST_P(ListingTable, ListsWhatTheScanReadsInItsOrder) {
  const ListingRow& row = GetParam();
  const bool nul = row.arguments.contains("-0");
  // The JSON scan supplies the expected names, so the test holds the listing to what a scan reads
  // and needs no list of its own. Both runs get the same arguments and the same input. The
  // statuses differ on purpose: the scan meets files it cannot read and ends with 2, while the
  // listing opens none of them and ends with 0.
  const ScanRun scan = RunScanFed(QStringList{"--json"} + row.arguments, folder_.path(), row.input);
  EXPECT_EQ(scan.status, 2);  // the FIFO, the dangling link and the missing file
  const std::vector<std::string> scanned = JsonPaths(scan.out);
  ASSERT_GE(scanned.size(), 4u) << scan.out;

  // No file is read, so no language file is needed, not even a named one.
  const ScanRun listing =
      RunScanFed(QStringList{"--list-files", "--captions", "none.dat"} + row.arguments,
                 folder_.path(), row.input);
  EXPECT_EQ(listing.status, 0) << listing.err;
  EXPECT_EQ(listing.err, "");
  if (nul) {
    EXPECT_EQ(NulEnded(listing.out), scanned);
  } else {
    std::string shown;
    for (const std::string& path : scanned) {
      shown += PrintableText(path) + "\n";
    }
    EXPECT_EQ(listing.out, shown);
  }
}

INSTANTIATE_TEST_SUITE_P(Listings, ListingTable, testing::ValuesIn(kListingRows),
                         testing_support::RowName());

// Which files a folder's walk takes

struct WalkRow {
  const char* name;
  QStringList arguments;             // before the folder "walk"
  std::vector<std::string> scanned;  // below walk/, in the order of the JSON lines
  int status;
  // The beginning of the summary line, without the program's name in front, up to where the
  // elapsed time would follow. An empty string matches whatever the summary says, so such a row
  // still demands that a summary was written.
  std::string summary;  // the summary line up to its time, or "" to leave it
};

// Names are ordered by their bytes: capitals come before small letters, so IMG_0001 is first, and
// c.jpe comes before the folder cache because a dot is less than a letter. In sub, the folder deep
// comes before e.jpg. A depth of 1 takes the folder's own files, 2 those one folder further down,
// and 0 none at all.
const WalkRow kWalkRows[] = {
    {"the endings taken by default",
     {},
     {"a.jpg", "b.jfif", "c.jpe", "cache/g.jpg", "d.jif", "fake.jpg", "sub/deep/f.jpg",
      "sub/e.jpg"},
     0,
     "8 files scanned: 0 with trace, 7 clean, 1 not JPEG, 0 unreadable"},
    {"endings named",
     {"--ext", "jpg"},
     {"a.jpg", "cache/g.jpg", "fake.jpg", "sub/deep/f.jpg", "sub/e.jpg"},
     0,
     ""},
    {"endings named with dots, in another case",
     {"--ext", ".JFIF,jpe"},
     {"b.jfif", "c.jpe"},
     0,
     ""},
    // The camera's file without an ending holds the trace; the text files are
    // passed over and counted, the FIFO never opened.
    {"every file judged by its bytes",
     {"--all-files"},
     {"IMG_0001", "a.jpg", "b.jfif", "c.jpe", "cache/g.jpg", "d.jif", "sub/deep/f.jpg",
      "sub/e.jpg"},
     1,
     "8 files scanned: 1 with trace, 7 clean, 0 not JPEG, 0 unreadable, 2 skipped"},
    {"excluded folder and names",
     {"--exclude", "cache", "--exclude=*.jpe", "--exclude", "de?p"},
     {"a.jpg", "b.jfif", "d.jif", "fake.jpg", "sub/e.jpg"},
     0,
     ""},
    {"exclude matches names, not letters in any case",
     {"--exclude", "A.JPG", "--ext", "jpg"},
     {"a.jpg", "cache/g.jpg", "fake.jpg", "sub/deep/f.jpg", "sub/e.jpg"},
     0,
     ""},
    {"the folder's own files",
     {"--max-depth", "1"},
     {"a.jpg", "b.jfif", "c.jpe", "d.jif", "fake.jpg"},
     0,
     ""},
    {"two levels",
     {"--max-depth=2"},
     {"a.jpg", "b.jfif", "c.jpe", "cache/g.jpg", "d.jif", "fake.jpg", "sub/e.jpg"},
     0,
     ""},
    {"no level", {"--max-depth", "0"}, {}, 0, "0 files scanned"},
    // The link back up is the folder being walked: not walked again.
    {"links to folders followed",
     {"-L"},
     {"a.jpg", "b.jfif", "c.jpe", "cache/g.jpg", "d.jif", "fake.jpg", "other/h.jpg",
      "sub/deep/f.jpg", "sub/e.jpg"},
     0,
     ""},
    {"links followed within the depth",
     {"--follow", "--max-depth", "1", "--ext", "jpg"},
     {"a.jpg", "fake.jpg"},
     0,
     ""},
};

void PrintTo(const WalkRow& row, std::ostream* out) {
  *out << row.name;
}

class FolderWalkTable : public ScanProcessTest, public testing::WithParamInterface<WalkRow> {
 protected:
  void SetUp() override {
    ScanProcessTest::SetUp();
    for (const char* folder : {"walk", "walk/sub", "walk/sub/deep", "walk/cache", "elsewhere"}) {
      MakeFolder(folder);
    }
    for (const char* name :
         {"a.jpg", "b.jfif", "c.jpe", "d.jif", "sub/e.jpg", "sub/deep/f.jpg", "cache/g.jpg"}) {
      Copy("Nikon.jpg", std::string("walk/") + name);
    }
    Copy("PhotoMechanic.jpg", "walk/IMG_0001");
    Copy("Nikon.jpg", "elsewhere/h.jpg");
    WriteAll(Path("walk/fake.jpg"), std::string("a JPEG by name only\n"));
    WriteAll(Path("walk/notes.txt"), std::string("no picture\n"));
    ASSERT_EQ(::mkfifo(Path("walk/pipe").c_str(), 0644), 0);
    // The two links try different things. "other" leads to a folder outside the walk, whose file
    // must appear under the link's name once links are followed. "sub/up" leads back to walk
    // itself, and the walk has to notice that it is already inside that folder.
    ASSERT_EQ(::symlink("../elsewhere", Path("walk/other").c_str()), 0);
    ASSERT_EQ(::symlink("..", Path("walk/sub/up").c_str()), 0);
  }
};

TEST_P(FolderWalkTable, TakesTheFilesAsked) {
  const WalkRow& row = GetParam();
  const ScanRun run =
      Scan(QStringList{"--json", "--summary"} + row.arguments + QStringList{"walk"});
  std::vector<std::string> expected;
  for (const std::string& name : row.scanned) {
    expected.push_back("walk/" + name);
  }
  EXPECT_EQ(JsonPaths(run.out), expected);
  EXPECT_EQ(run.status, row.status) << run.err;
  // Nothing but the summary: no complaint about the link loop or the FIFO.
  EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
  // The summary goes to standard error with the program's name in front. Only its beginning is
  // compared, because the elapsed time at its end differs from run to run.
  EXPECT_EQ(run.err.rfind("tessaroll-scan: " + row.summary, 0), 0u) << run.err;

  // The listing is the scan's, but for the files that --all-files passes over
  // once it has read them.
  const ScanRun listing = Scan(QStringList{"--list-files"} + row.arguments + QStringList{"walk"});
  EXPECT_EQ(listing.status, 0) << listing.err;
  // With --all-files it takes a look at the bytes to know whether a file belongs to the result,
  // and a listing reads none. The listing would then hold names that the scan drops, so the two
  // are compared only for the other options.
  if (!row.arguments.contains("--all-files")) {
    std::string shown;
    for (const std::string& path : expected) {
      shown += path + "\n";
    }
    EXPECT_EQ(listing.out, shown);
  }
}

INSTANTIATE_TEST_SUITE_P(Options, FolderWalkTable, testing::ValuesIn(kWalkRows),
                         testing_support::RowName());

// A file in a pipe is scanned as the same file on disk, in the place of its
// "-" among the PATHs; one larger than a pipe's buffer is read to its end.
std::string FileText(const std::string& path) {
  const Bytes bytes = ReadAll(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(ScanProcessTest, DashIsOneFileReadFromStandardInputInItsPlace) {
  Copy("Nikon.jpg", "a.jpg");
  Copy("ExifTool.jpg", "big.jpg");
  const Bytes fixture = ReadAll(Fixture("ExifTool.jpg"));
  const std::string large(fixture.begin(), fixture.end());
  // Past 64 KiB and past where the trace search looks first, same verdict.
  WriteAll(Path("large.jpg"), large + std::string(200 * 1024, '\0'));
  for (const char* file : {"big.jpg", "large.jpg"}) {
    // The same bytes are scanned once from disk and once through the pipe, in the same place
    // behind a.jpg. The piped line must differ from the direct one in its name and in nothing
    // else, offsets, traces and score included.
    const ScanRun direct = Scan({"--json", "a.jpg", file});
    const ScanRun piped =
        RunScanFed({"--json", "a.jpg", "-"}, folder_.path(), FileText(Path(file)));
    EXPECT_EQ(piped.status, direct.status) << piped.err;
    EXPECT_EQ(piped.err, "");
    std::string expected = direct.out;
    const std::string name = std::string("\"path\":\"") + file + "\"";
    // Puts "-" where the direct run has the file's name. If the name were not in the output, find
    // would give npos and replace would throw, which ends the test with an error instead of a
    // misleading comparison.
    expected.replace(expected.find(name), name.size(), "\"path\":\"-\"");
    EXPECT_EQ(piped.out, expected) << file;
  }
  const ScanRun text =
      RunScanFed({"--captions", QString::fromStdString(ShippedLanguageFile()), "-"}, folder_.path(),
                 FileText(Path("a.jpg")));
  EXPECT_EQ(text.out.rfind("- analysed: authenticity score 95 of 100.\n", 0), 0u) << text.out;
  // An empty input is still one file: it gets its line, counts as no JPEG and is not an error, so
  // the status is 0. The summary's "1 file" in the singular is part of what is checked.
  const ScanRun empty = RunScanFed({"--json", "--summary", "-"}, folder_.path(), "");
  EXPECT_EQ(JsonPaths(empty.out), std::vector<std::string>{"-"});
  EXPECT_EQ(ParseLine(Lines(empty.out).at(0))["jpeg"], QJsonValue(false));
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.err.rfind("tessaroll-scan: 1 file scanned: 0 with trace, 0 clean, 1 not JPEG", 0),
            0u)
      << empty.err;
  // In a list, "-" is a file of that name.
  WriteAll(Path("list.txt"), std::string("-\n"));
  // The file's bytes are fed to standard input here as well, to show that they are not read: a "-"
  // inside a list is looked up as a file of that name, and there is none. Only as a path on the
  // command line does it mean standard input.
  const ScanRun listed =
      RunScanFed({"--json", "--files-from", "list.txt"}, folder_.path(), FileText(Path("a.jpg")));
  EXPECT_EQ(listed.status, 2);
  EXPECT_NE(listed.err.find("\"-\""), std::string::npos) << listed.err;
}

TEST_F(ScanProcessTest, WithEveryFileTheNamesAndTextSkipWhatIsNoJpeg) {
  MakeFolder("walk");
  Copy("PhotoMechanic.jpg", "walk/IMG_0001");
  Copy("Nikon.jpg", "walk/IMG_0002");
  WriteAll(Path("walk/notes.txt"), std::string("no picture\n"));
  const ScanRun names = Scan({"--all-files", "--files-without-trace", "walk"});
  EXPECT_EQ(names.out, "walk/IMG_0002\n");
  // The status speaks of the whole scan and not of the names printed. IMG_0001 holds the trace and
  // is left out of this list of files without one, yet it makes the status 1.
  EXPECT_EQ(names.status, 1) << names.err;
  const ScanRun text =
      Scan({"--all-files", "--captions", QString::fromStdString(ShippedLanguageFile()), "walk"});
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out.find("notes.txt"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("walk/IMG_0002 analysed"), std::string::npos) << text.out;
  // A file named on the command line is judged as it always was.
  const ScanRun named = Scan({"--all-files", "--json", "walk/notes.txt"});
  EXPECT_EQ(JsonPaths(named.out), std::vector<std::string>{"walk/notes.txt"});
  EXPECT_EQ(named.status, 0);
}

TEST_F(ScanProcessTest, ListingHoldsEachOddNameAsTheTextOutputShowsIt) {
  MakeFolder("odd");
  Copy("Nikon.jpg", "odd/a\nb.jpg");
  Copy("Nikon.jpg", "odd/c\x1b[31m.JPG");
  Copy("Nikon.jpg", "odd/d\xFF.jpeg");
  const ScanRun lines = Scan({"--list-files", "odd"});
  EXPECT_EQ(lines.out, "odd/a\\nb.jpg\nodd/c\\x1b[31m.JPG\nodd/d\xFF.jpeg\n");
  const ScanRun nul = Scan({"--list-files", "--null", "odd"});
  // The length, 39, is made up of 12, 15 and 12 bytes, each name counted with its NUL. In this
  // form the bytes are those on disk, while the lines above show the control bytes escaped; the
  // lone FF is no control byte and stays as it is in both.
  EXPECT_EQ(nul.out, std::string("odd/a\nb.jpg\0odd/c\x1b[31m.JPG\0odd/d\xFF.jpeg\0", 39));
  EXPECT_EQ(lines.status, 0);
  EXPECT_EQ(nul.status, 0);
  ::unlink(Path("odd/d\xFF.jpeg").c_str());
}

// A folder that cannot be listed, even by root: the scanner is run without
// the capabilities that pass over permissions.
ScanRun ScanWithoutOverride(const QStringList& arguments, const QString& folder) {
  // An ordinary user is stopped by the folder's permissions as it is. Root is not, because it has
  // the capabilities that override them, and tests in a container often run as root.
  if (::geteuid() != 0) {
    return RunScan(arguments, folder);
  }
  // setpriv takes the two capabilities out of the bounding set and then starts the scanner. What
  // is not in that set cannot be gained by starting a program, so the scanner runs as root but
  // meets the folder as any other user would.
  return RunScan(arguments, folder, "setpriv",
                 {"--bounding-set=-dac_override,-dac_read_search", "--", TESSAROLL_SCAN});
}

TEST_F(ScanProcessTest, ListingTellsAFolderItCannotListAndKeepsItsPlace) {
  MakeFolder("top");
  MakeFolder("top/locked");
  Copy("Nikon.jpg", "top/a.jpg");
  Copy("Nikon.jpg", "top/locked/hidden.jpg");
  Copy("Nikon.jpg", "top/z.jpg");
  // The mode is taken away for the two runs only and put back before anything is checked. A fatal
  // assertion in between would otherwise leave the folder locked, and the temporary folder could
  // not be cleaned up for a user who is not root.
  ASSERT_EQ(::chmod(Path("top/locked").c_str(), 0), 0);
  const ScanRun scan = ScanWithoutOverride({"--json", "top"}, folder_.path());
  const ScanRun listing = ScanWithoutOverride({"--list-files", "-0", "top"}, folder_.path());
  ::chmod(Path("top/locked").c_str(), 0755);
  EXPECT_EQ(JsonPaths(scan.out), (std::vector<std::string>{"top/a.jpg", "top/locked", "top/z.jpg"}))
      << scan.err;
  // The locked folder has an entry of its own between its neighbours, in the scan and in the
  // listing alike, and the files after it are still reached. Unlike a file that cannot be read,
  // which a listing never notices, a folder has to be opened to be listed, so here both end with
  // status 2 and the same message.
  EXPECT_EQ(NulEnded(listing.out), JsonPaths(scan.out));
  EXPECT_EQ(listing.err, scan.err);
  // Every message starts as the others do; the JSON line keeps its sentence.
  EXPECT_EQ(listing.err.rfind("tessaroll-scan: cannot read the folder \"top/locked\": ", 0), 0u)
      << listing.err;
  EXPECT_EQ(ParseLine(Lines(scan.out).at(1))["error"].toString().toStdString().rfind(
                "Cannot read the folder \"top/locked\": ", 0),
            0u)
      << scan.out;
  EXPECT_EQ(listing.status, 2);
}

TEST_F(ScanProcessTest, ListingThatCannotBeWrittenOrReadSaysSo) {
  MakeFolder("top");
  Copy("Nikon.jpg", "top/a.jpg");
  // A list that cannot be opened ends the listing before it writes anything, so "top" does not
  // appear although it could have been walked. The names would otherwise look complete to whoever
  // reads only standard output.
  const ScanRun noList = Scan({"--list-files", "--files-from", "none.txt", "top"});
  EXPECT_EQ(noList.status, 2);
  EXPECT_EQ(noList.out, "");
  EXPECT_NE(noList.err.find("cannot read the list of paths \"none.txt\""), std::string::npos)
      << noList.err;

  const ScanRun full = RunScanWith(">/dev/full", {"--list-files", "top"}, folder_.path());
  EXPECT_EQ(full.status, 2);
  EXPECT_NE(full.err.find("cannot write the results: No space left on device"), std::string::npos)
      << full.err;
}

// In the shell: blocks per file, lists in and out, summary and progress

class ShellTest : public ScanProcessTest {
 protected:
  // One file of each kind: two with the trace, one clean, one that is not
  // a JPEG, one that is missing; names with a blank and a line feed.
  void SetUp() override {
    ScanProcessTest::SetUp();
    MakeFolder("in");
    Copy("ExifTool.jpg", "in/a found.jpg");
    Copy("Nikon.jpg", "in/b\nclean.jpg");
    Copy("PhotoMechanic.jpg", "in/c.jpg");
    // The order of the letters a to e is the order of the results, and each kind has its letter: a
    // and c with the trace, b clean, d not a JPEG, e a link that leads nowhere. The tests below
    // count on these five.
    WriteAll(Path("in/d.jpg"), std::string("no picture here\n"));
    ASSERT_EQ(::symlink("nowhere", Path("in/e.jpg").c_str()), 0);
  }
};

TEST_F(ShellTest, EachFileIsOneBlockLedByItsVerdict) {
  const ScanRun run = Scan({"--explain", "in/c.jpg", "in/a found.jpg", "in/d.jpg"});
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_GE(lines.size(), 6u) << run.out;
  EXPECT_EQ(lines[0], "in/c.jpg analysed: authenticity score 15 of 100.");
  // The assessment is the first indented line, right under the verdict.
  EXPECT_EQ(lines[1], "    assessment: likely-edited (after end of image: 75 bytes)");
  EXPECT_EQ(lines[2], "    Photoshop has been found");
  // The number of traces of the first file is not fixed here. The loop goes on over the lines that
  // begin with four blanks and stops at the first that does not, which must be the verdict of the
  // next file, since indentation is what ties a line to the file above it.
  std::size_t next = 3;
  // PhotoMechanic.jpg says what made it in its own traces, each indented.
  while (next < lines.size() && lines[next].rfind("    ", 0) == 0) {
    ++next;
  }
  ASSERT_LT(next, lines.size());
  EXPECT_EQ(lines[next], "in/a found.jpg analysed: authenticity score 15 of 100.");
  EXPECT_EQ(
      lines[next + 1].rfind("    assessment: edited (EXIF Software: Adobe Photoshop 7.0; ", 0), 0u)
      << lines[next + 1];
  EXPECT_EQ(lines[next + 2], "    Photoshop has been found");
  EXPECT_EQ(lines[next + 3], "    camera  EXIF Make and Model  0xC6  FUJIFILM / FinePix2400Zoom");
  EXPECT_EQ(lines[next + 4], "    software  EXIF Software  0xF0  Adobe Photoshop 7.0");
  EXPECT_EQ(lines.back(), "in/d.jpg not recognized as jpg image");
  // Counted from the second file's verdict: the verdict, its assessment, the line about the needle
  // and eleven traces are 14 lines, and the last line, for d.jpg, makes 15. A stray line anywhere
  // in that block changes the total.
  EXPECT_EQ(lines.size(), next + 15);  // ExifTool.jpg's assessment and eleven traces
}

struct NamesRow {
  const char* name;
  QStringList options;
  std::string out;
};

// The texts that hold NULs give their lengths: 15 for "in/a found.jpg" with its NUL and 9 for
// "in/c.jpg" make 24, and the name with a line feed is 14 bytes and its NUL. A file that is no
// JPEG or cannot be read belongs to neither list, so d.jpg and e.jpg appear in none of these rows.
const NamesRow kNamesRows[] = {
    {"with trace", {"-l"}, "in/a found.jpg\nin/c.jpg\n"},
    {"with trace, NUL after each", {"-l", "-0"}, std::string("in/a found.jpg\0in/c.jpg\0", 24)},
    {"without trace, control bytes escaped", {"--files-without-trace"}, "in/b\\nclean.jpg\n"},
    {"without trace, bytes as they are",
     {"--files-without-trace", "--null"},
     std::string("in/b\nclean.jpg\0", 15)},
};

void PrintTo(const NamesRow& row, std::ostream* out) {
  *out << row.name;
}

class NamesTable : public ShellTest, public testing::WithParamInterface<NamesRow> {};

TEST_P(NamesTable, OnlyTheNamesAsked) {
  const ScanRun run = Scan(GetParam().options + QStringList{"in"});
  EXPECT_EQ(run.out, GetParam().out);
  EXPECT_EQ(run.status, 2);  // d.jpg is not a JPEG, e.jpg cannot be read
  EXPECT_NE(run.err.find("in/e.jpg"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Lists, NamesTable, testing::ValuesIn(kNamesRows),
                         testing_support::RowName());

TEST_F(ShellTest, NamesFromAListFileComeBeforeThePaths) {
  // A blank line and the last line feed are no names; a folder is walked.
  WriteAll(Path("list.txt"), std::string("in/c.jpg\n\nin/a found.jpg\nin\n"));
  // Names are scanned as often as they are given. The list brings in/c.jpg, in/a found.jpg and the
  // folder, whose walk finds both once more, and the path on the command line comes last, which
  // makes the five lines expected below. Status 2 comes from e.jpg inside the folder.
  const ScanRun run = Scan({"-l", "--files-from", "list.txt", "in/c.jpg"});
  EXPECT_EQ(run.out, "in/c.jpg\nin/a found.jpg\nin/a found.jpg\nin/c.jpg\nin/c.jpg\n");
  EXPECT_EQ(run.status, 2);
}

TEST_F(ShellTest, NulSeparatedNamesFromStandardInputMayHoldLineFeeds) {
  // The length of 31 takes in two names of 14 bytes with their NULs and one NUL more. That last
  // one ends an empty name, which must be passed over in the same way as an empty line in a list
  // read by lines.
  const std::string list("in/b\nclean.jpg\0in/a found.jpg\0\0", 31);
  const ScanRun run =
      RunScanFed({"--json", "--files-from", "-", "-0", "in/c.jpg"}, folder_.path(), list);
  EXPECT_EQ(run.status, 1) << run.err;
  std::vector<std::string> paths;
  for (const std::string& line : Lines(run.out)) {
    paths.push_back(ParseLine(line)["path"].toString().toStdString());
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"in/b\nclean.jpg", "in/a found.jpg", "in/c.jpg"}));

  // Read by lines, the same bytes name a file "in/b", which is not there.
  const ScanRun byLine =
      RunScanFed({"-l", "--files-from", "-"}, folder_.path(), "in/b\nin/c.jpg\n");
  EXPECT_EQ(byLine.out, "in/c.jpg\n");
  EXPECT_EQ(byLine.status, 2);
  EXPECT_NE(byLine.err.find("\"in/b\""), std::string::npos) << byLine.err;
}

struct SeparatorRow {
  const char* name;
  QStringList options;
  // With NUL as separator the last name needs no NUL after it: the row "both apart" ends its input
  // with "in/c.jpg" and still expects that file. Its length is 23 for that reason, while the
  // output, where each name is ended, has 24.
  std::string list;  // on standard input, for --files-from -
  std::string out;   // of -l
};

// The list holds "in/b<LF>clean.jpg" and "in/c.jpg"; only the second holds
// the trace. Read by lines, the first is two names, neither of a file there.
const SeparatorRow kSeparatorRows[] = {
    {"NUL-separated list, names by lines",
     {"-z"},
     std::string("in/b\nclean.jpg\0in/c.jpg\0", 24),
     "in/c.jpg\n"},
    {"list by lines, NUL-ended names",
     {"-Z"},
     "in/c.jpg\nin/a found.jpg\n",
     std::string("in/c.jpg\0in/a found.jpg\0", 24)},
    {"both apart",
     {"--null-input", "--null-output"},
     std::string("in/a found.jpg\0in/c.jpg", 23),
     std::string("in/a found.jpg\0in/c.jpg\0", 24)},
    {"both at once", {"-0"}, std::string("in/c.jpg\0", 9), std::string("in/c.jpg\0", 9)},
};

void PrintTo(const SeparatorRow& row, std::ostream* out) {
  *out << row.name;
}

class SeparatorTable : public ShellTest, public testing::WithParamInterface<SeparatorRow> {};

TEST_P(SeparatorTable, InputAndOutputSeparatorsAreSetApart) {
  const SeparatorRow& row = GetParam();
  const ScanRun run =
      RunScanFed(QStringList{"-l", "--files-from", "-"} + row.options, folder_.path(), row.list);
  EXPECT_EQ(run.out, row.out);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "");
  // --list-files ends its names as -l does.
  const ScanRun listing = RunScanFed(QStringList{"--list-files", "--files-from", "-"} + row.options,
                                     folder_.path(), row.list);
  // -z and --null-input are left out on purpose: they change how the list is read, and the listing
  // must then still end its names with line feeds. A new option that sets the output separator has
  // to be added here as well.
  const bool nulOut = row.options.contains("-Z") || row.options.contains("--null-output") ||
                      row.options.contains("-0");
  EXPECT_EQ(listing.out.back(), nulOut ? '\0' : '\n');
}

INSTANTIATE_TEST_SUITE_P(Lists, SeparatorTable, testing::ValuesIn(kSeparatorRows),
                         testing_support::RowName());

TEST_F(ShellTest, AListThatCannotBeOpenedScansNothing) {
  const ScanRun run = Scan({"--json", "--files-from", "none.txt", "in"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("cannot read the list of paths \"none.txt\": No such file"),
            std::string::npos)
      << run.err;

  // A folder can be opened for reading, but reading it fails, so the message says "to its end" and
  // not that it could not be opened. The two cases are treated differently: a list that cannot be
  // opened stops the scan before it begins, while one that fails later leaves the other paths to
  // be scanned.
  const ScanRun folder = Scan({"--json", "--files-from", "in", "in/c.jpg"});
  EXPECT_EQ(folder.status, 2);
  EXPECT_EQ(Lines(folder.out).size(), 1u);  // the PATH still scanned
  EXPECT_NE(folder.err.find("cannot read the list of paths \"in\" to its end"), std::string::npos)
      << folder.err;
}

TEST_F(ShellTest, SummaryCountsEachKindOnStandardErrorOnly) {
  const ScanRun run = Scan({"--summary", "in", "in/c.jpg"});
  EXPECT_EQ(run.status, 2);
  const std::vector<std::string> err = Lines(run.err);
  ASSERT_EQ(err.size(), 2u) << run.err;  // the unreadable file, then the summary
  // Six files, because in/c.jpg is met in the folder and named once more: a, c and c again with
  // the trace, b clean, d not a JPEG and e unreadable. The counts add up to the total. Only the
  // time is left open, as digits, a dot and two decimals.
  const std::regex summary(
      "tessaroll-scan: 6 files scanned: 3 with trace, 1 clean, 1 not JPEG, 1 unreadable, "
      "[0-9]+\\.[0-9][0-9] s");
  EXPECT_TRUE(std::regex_match(err[1], summary)) << err[1];
  EXPECT_EQ(run.out.find("files scanned"), std::string::npos);

  // Standard error is a pipe here: no summary unless asked.
  EXPECT_EQ(Scan({"in/c.jpg"}).err, "");
  EXPECT_EQ(Scan({"--summary", "--no-summary", "in/c.jpg"}).err, "");
}

TEST_F(ShellTest, JsonLinesAreTheSameWhateverElseIsAsked) {
  WriteAll(Path("list.txt"), std::string("in\n"));
  const ScanRun plain = Scan({"--json", "in"});
  const ScanRun shell =
      Scan({"--json", "--summary", "--no-progress", "-0", "--files-from", "list.txt"});
  ASSERT_EQ(Lines(plain.out).size(), 5u);
  // -0 reads the list by NULs; "in\n" is then a name of its own, not there.
  EXPECT_EQ(Lines(shell.out).size(), 1u);
  const ScanRun lines = Scan({"--json", "--summary", "--no-progress", "--files-from", "list.txt"});
  EXPECT_EQ(lines.out, plain.out);
  for (const std::string& line : Lines(lines.out)) {
    ParseLine(line);
  }
}

TEST_F(ShellTest, JsonHasTheTracesOfEachJpegAndNothingElseChanges) {
  const ScanRun with = Scan({"--json", "in"});
  const ScanRun without = Scan({"--json", "--no-traces", "in"});
  const std::vector<std::string> withLines = Lines(with.out);
  const std::vector<std::string> withoutLines = Lines(without.out);
  ASSERT_EQ(withLines.size(), 5u);
  ASSERT_EQ(withoutLines.size(), 5u);
  EXPECT_EQ(with.status, without.status);
  const int expectedTraces[] = {11, -1, -1, -1, -1};  // set below for the clean file
  for (std::size_t i = 0; i < withLines.size(); ++i) {
    // A copy that can be changed, since the members that come with the traces are taken out
    // further down. What is left must equal the line written without traces, so --no-traces may
    // save work but must not change the verdict, the score or the segments.
    QJsonObject object = ParseLine(withLines[i]);
    const QJsonObject plain = ParseLine(withoutLines[i]);
    const bool jpeg = object["jpeg"].toBool();
    EXPECT_EQ(object.contains("traces"), jpeg) << withLines[i];
    EXPECT_FALSE(plain.contains("traces"));
    if (i == 0) {
      EXPECT_EQ(object["traces"].toArray().size(), expectedTraces[0]);
    }
    // Every line has its assessment with the traces, null for a file that
    // is no JPEG or cannot be read.
    EXPECT_TRUE(object.contains("assessment")) << withLines[i];
    EXPECT_EQ(object["assessment"].isObject(), jpeg) << withLines[i];
    EXPECT_FALSE(plain.contains("assessment"));
    object.remove("traces");
    object.remove("assessment");
    EXPECT_EQ(object, plain);  // found, score and segments as without them
  }
  // The traces are those the readers give for the file, in its order.
  QJsonObject first = ParseLine(withLines[0])["traces"].toArray()[1].toObject();
  // This is the second trace of in/a found.jpg. The text output shows the camera's at 0xC6 before
  // it, so the traces come in the order of their place in the file, and the JSON gives 0xF0 as a
  // plain number.
  EXPECT_EQ(first["kind"], QJsonValue("software"));
  EXPECT_EQ(first["where"], QJsonValue("EXIF Software"));
  EXPECT_EQ(first["offset"], QJsonValue(0xF0));
  EXPECT_EQ(first["text"], QJsonValue("Adobe Photoshop 7.0"));
}

// A pseudo-terminal for the scanner's standard error, as a user's shell gives.
class Terminal {
 public:
  Terminal() {
    // The order of the calls is fixed by the system: the master is opened, then granted and
    // unlocked, and only then can the other side be opened by name. O_NOCTTY keeps this terminal
    // from becoming the controlling one of the test process.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(::grantpt(master_), 0);
    EXPECT_EQ(::unlockpt(master_), 0);
    // ptsname may give a pointer to a buffer that the next call overwrites, and two terminals are
    // open at once in one of the tests. Keeping a copy in a std::string avoids that they end up
    // with one name.
    name_ = ::ptsname(master_);
    // Held open here, so that the scanner's end does not hang the terminal
    // up before what it wrote has been read.
    slave_ = ::open(name_.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave_, 0);
    // A new pseudo-terminal has no size, which would look like an unknown width. It is set to 70
    // columns, narrower than the 80 assumed then, so a progress line that ignored the real width
    // could be told by its length.
    winsize size{};
    size.ws_col = 70;
    size.ws_row = 24;
    EXPECT_EQ(::ioctl(master_, TIOCSWINSZ, &size), 0);
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~Terminal() {
    ::close(slave_);
    ::close(master_);
  }
  QString Name() const { return QString::fromStdString(name_); }
  // Gives what has arrived since the last call and does not wait for more: the master is
  // non-blocking, so read returns -1 once nothing is left and the loop ends. A caller that waits
  // for something has to call this again and add up the pieces, as the interrupt test does.
  std::string ReadAll() {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(master_, buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string name_;
};

// Scans a list fed through a FIFO, a name at once and a second later the
// next, so that the scan runs past the half second after which progress
// shows. Standard error goes to `errorFile` when one is given.
ScanRun SlowScan(const QString& folder, const QStringList& options, const QString& errorFile) {
  const std::string fifo = folder.toStdString() + "/slow.list";
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::thread feeder([&fifo] {
    // Opening a FIFO for writing waits until someone opens it for reading, which the scanner does
    // when it reaches its list. It is done on a thread of its own because this function still has
    // to start the scanner.
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "in/c.jpg\n", 9), 9);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(::write(fd, "in/a found.jpg\n", 15), 15);
    ::close(fd);
  });
  QProcess process;
  process.setWorkingDirectory(folder);
  // With a file given, standard error goes there, and the `err` of the result stays empty; the
  // caller reads it from the terminal or the file instead. Without one it is a pipe to this
  // process.
  if (!errorFile.isEmpty()) {
    process.setStandardErrorFile(errorFile);
  }
  process.start(QString(TESSAROLL_SCAN), options + QStringList{"--files-from", "slow.list"});
  EXPECT_TRUE(process.waitForFinished(30000));
  // The feeder ends when it has written both names, so it is joined after the scanner has
  // finished. The FIFO is removed afterwards, which lets one test call this function twice in the
  // same folder, where a second mkfifo would otherwise fail.
  feeder.join();
  ::unlink(fifo.c_str());
  return {process.exitCode(), process.readAllStandardOutput().toStdString(),
          process.readAllStandardError().toStdString()};
}

TEST_F(ShellTest, ProgressShowsOnATerminalAndIsClearedBeforeTheSummary) {
  Terminal terminal;
  const ScanRun run = SlowScan(folder_.path(), {"--json"}, terminal.Name());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Lines(run.out).size(), 2u);
  const std::string shown = terminal.ReadAll();
  const std::string drawn = "\rtessaroll-scan: 1 files, 1 with trace, ";
  EXPECT_NE(shown.find(drawn), std::string::npos) << shown;
  EXPECT_NE(shown.find("files/s: in/c.jpg"), std::string::npos) << shown;
  // Cleared at the end; the summary, for a terminal, stands on a clean line.
  const std::size_t cleared = shown.rfind("\r\x1b[K");
  // The last clearing is the one sought, since each redrawing may clear the line too. It is four
  // bytes long: a return, the escape byte, "[" and "K", which erases to the end of the line. The
  // 34 characters compared behind it are the beginning of the summary, up to the number of files
  // with a trace.
  ASSERT_NE(cleared, std::string::npos) << shown;
  EXPECT_EQ(shown.substr(cleared + 4, 34), "tessaroll-scan: 2 files scanned: 2") << shown;
  EXPECT_EQ(shown.find("files/s", cleared), std::string::npos) << shown;
  // Each drawing fits the terminal's 70 columns.
  for (std::size_t at = shown.find(drawn); at != std::string::npos;
       at = shown.find(drawn, at + 1)) {
    // A drawing starts with a return and ends before the next one. Without the return at its start
    // its length must be under 70, so it never reaches the last column: a full line could make the
    // terminal go to the next row, and a return would then no longer lead back to its start.
    const std::size_t end = shown.find('\r', at + 1);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LT(end - at - 1, 70u) << shown.substr(at, end - at);
  }

  Terminal quiet;
  // Neither progress nor summary is wanted and both files can be read, so nothing at all may
  // arrive on the terminal, not even the sequence that clears a line.
  SlowScan(folder_.path(), {"--json", "--no-progress", "--no-summary"}, quiet.Name());
  EXPECT_EQ(quiet.ReadAll(), "");
}

TEST_F(ShellTest, InterruptClearsTheProgressLineBeforeTheProgramEnds) {
  Terminal terminal;
  const std::string fifo = Path("held.list");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::atomic<bool> done{false};
  // One name, then the list is held open, so the scan waits for more. Open
  // for reading too, so that this never waits for the scanner to open it.
  std::thread feeder([&fifo, &done] {
    // On Linux a FIFO opened for reading and writing is opened at once, with nobody at the other
    // end. The descriptor stays open until `done` is set, so the scanner sees no end of its list
    // and is still waiting for a name when the interrupt comes.
    const int fd = ::open(fifo.c_str(), O_RDWR);
    EXPECT_EQ(::write(fd, "in/c.jpg\n", 9), 9);
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd);
  });
  QProcess process;
  process.setWorkingDirectory(folder_.path());
  process.setStandardErrorFile(terminal.Name());
  process.start(QString(TESSAROLL_SCAN), {"--json", "--files-from", "held.list"});
  ASSERT_TRUE(process.waitForStarted(30000));
  std::string shown;
  // Looks up to 300 times, 20 ms apart, which gives the line six seconds to appear, and stops as
  // soon as it does. Interrupting after a fixed wait could hit the scanner before it had drawn
  // anything, and there would be nothing to clear.
  for (int wait = 0; wait < 300 && shown.find("files/s") == std::string::npos; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    shown += terminal.ReadAll();
  }
  EXPECT_NE(shown.find("files/s: in/c.jpg"), std::string::npos) << shown;
  ::kill(static_cast<pid_t>(process.processId()), SIGINT);
  EXPECT_TRUE(process.waitForFinished(30000));
  // Set only after the scanner has ended. Closing the list earlier would let the scan finish in
  // the ordinary way, and the check below, that the signal ended it, would fail.
  done = true;
  feeder.join();
  // Qt reports CrashExit for a process that a signal ended. The scanner must tidy up the terminal
  // and then still die of the interrupt, so that a shell or script which started it knows that it
  // was stopped and did not finish.
  EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);  // the interrupt still ends it
  shown += terminal.ReadAll();
  // Needed before the next line: with fewer than four bytes the subtraction would wrap round and
  // substr would throw. The last bytes must be the clearing sequence itself, so nothing was drawn
  // after it.
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K") << shown;
}

TEST_F(ShellTest, NoProgressInAPipeOrAFile) {
  const ScanRun piped = SlowScan(folder_.path(), {"--json"}, QString());
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.err, "");
  // A regular file is tried as well as the pipe above, since neither is a terminal. Both scans
  // last longer than the half second after which a line would be drawn, so the empty result shows
  // that progress was withheld and not merely that there was no time for it.
  const QString file = folder_.path() + "/err.txt";
  SlowScan(folder_.path(), {"--json"}, file);
  EXPECT_TRUE(ReadAll(file.toStdString()).empty());
}

}  // namespace
