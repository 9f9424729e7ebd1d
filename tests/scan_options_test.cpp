/*
 * Checks how command lines become ScanOptions, and that the table of options agrees with both the
 * parser and the help text. The first half is a table: each row pairs arguments with either a
 * usage error or the options expected, which Expect and With build in place, and one parameterised
 * test runs ParseOptions on it. The second half takes its cases from ScannerOptions() itself, so
 * an option added there is tested without a new row here. For that, WrittenForms turns an entry
 * into command lines and Described turns each parse into text to compare, while ExpectedEntry
 * rebuilds the entry's part of the help.
 */
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "scan/FileScan.h"
#include "scan/Options.h"
#include "scan/Output.h"

namespace {

using scan::ColourMode;
using scan::HelpText;
using scan::NameList;
using scan::OptionGroup;
using scan::OptionSpec;
using scan::ParseOptions;
using scan::ScannerOptions;
using scan::ScanOptions;
using scan::SummaryMode;
using scan::UsageError;

// Options

struct OptionRow {
  const char* name;
  std::vector<std::string> arguments;
  // When this is true the test only looks for the exception and never reads expected, which is why
  // such rows leave it as {}.
  bool usageError;
  ScanOptions expected;
};

// The default arguments stand for a command line that gives nothing but paths: language EN, jobs 0
// and automatic colour. Fields without a parameter keep the defaults of ScanOptions, so where the
// test compares them, a row also shows that its options did not disturb them.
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

// Works on its own copy and returns it, so a row can set fields that Expect has no parameter for
// and still be one expression inside the table.
ScanOptions With(ScanOptions options, const std::function<void(ScanOptions&)>& change) {
  change(options);
  return options;
}

// Values are expected as the parser stores them, not as typed: "ru" is given and "RU" expected.
// Options and paths may be mixed, until "--" makes whatever follows a path, even "--json". A lone
// "-" is a path as well, but standard input can be read only once, so a second "-", or "-" as both
// path and list, is a usage error.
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
            // A list of paths is enough without a path on the command line, so paths stays empty
            // here. -z touches the input separator only and leaves nulOutput at its default.
            o.listFiles = {"l.txt"};
            o.nulInput = true;
          })},
    {"NUL-ended names only",
     {"-l", "--null-output", "x"},
     false,
     With(Expect({"x"}),
          [](ScanOptions& o) {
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
            // ".JPG,heic" is split at the comma, loses the leading dot and is put in lower case.
            // The result replaces the default endings and does not add to them.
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
            // Patterns gather over repeated options, whether the value is a separate word or
            // joined by "=", and the path between them does not break the order.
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
            // The "-" here is the value of --files-from, so it goes to listFiles and not to paths.
            // -0 is the short way to set both separators, where -z and -Z set one each.
            o.listFiles = {"-"};
            o.nulInput = true;
            o.nulOutput = true;
          })},
    {"lists before paths, in their order",
     {"--files-from=b.txt", "x", "--files-from", "a.txt"},
     false,
     With(Expect({"x"}),
          [](ScanOptions& o) {
            // Paths and lists are kept in two vectors, so the order is held within each one, while
            // the place of "x" between the two lists is not recorded.
            o.listFiles = {"b.txt", "a.txt"};
          })},
    {"names with trace, short options joined",
     {"-l0", "x"},
     false,
     With(Expect({"x"}),
          [](ScanOptions& o) {
            // -l takes no value, so the 0 joined to it is read as the next short option. With -j,
            // which takes one, the rest of the word is the value, as in "-j7".
            o.names = NameList::kWithTrace;
            o.nulInput = true;
            o.nulOutput = true;
          })},
    {"the last list of names counts",
     {"--files-with-trace", "--files-without-trace", "--null", "x"},
     false,
     With(Expect({"x"}),
          [](ScanOptions& o) {
            // Both options write the same field, so the later one overwrites the earlier. --null
            // sets both separators, just as -0 does.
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
            // The -0 after the path is still read as an option, since no "--" comes before it.
            o.listOnly = true;
            o.nulInput = true;
            o.nulOutput = true;
          })},
    {"JSON with the pixels",
     {"--deep", "--json", "x"},
     false,
     With(Expect({"x"}, true), [](ScanOptions& o) { o.deep = true; })},
    {"pixels without traces", {"--json", "--no-traces", "--deep", "x"}, true, {}},
    {"pixels and names", {"--deep", "-l", "x"}, true, {}},
    {"pixels and names without", {"--files-without-trace", "--deep", "x"}, true, {}},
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

// GoogleTest finds this overload by the type of its argument and prints a failing row by its name.
// Without it the row would be shown as raw bytes.
void PrintTo(const OptionRow& row, std::ostream* out) {
  *out << row.name;
}

class OptionTable : public testing::TestWithParam<OptionRow> {};

TEST_P(OptionTable, ReadsTheCommandLine) {
  const OptionRow& row = GetParam();
  if (row.usageError) {
    // The type matters: an exception of an unrelated type fails the row just as a normal return
    // does.
    EXPECT_THROW(ParseOptions(row.arguments), UsageError);
    return;
  }
  const ScanOptions options = ParseOptions(row.arguments);
  // Vectors are equal only with the same elements in the same order, so this also holds the paths
  // to their order on the command line. Comparing field by field lets a failure name the option
  // that went wrong.
  EXPECT_EQ(options.paths, row.expected.paths);
  EXPECT_EQ(options.json, row.expected.json);
  EXPECT_EQ(options.deep, row.expected.deep);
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

INSTANTIATE_TEST_SUITE_P(Arguments, OptionTable, testing::ValuesIn(kOptionRows),
                         testing_support::RowName());

// A command line without a path or a list is otherwise a usage error, as the row "no path" shows,
// so these two have to be let through before that check counts.
TEST(ParseOptions, HelpAndVersionNeedNoPath) {
  EXPECT_TRUE(ParseOptions({"--help"}).help);
  EXPECT_TRUE(ParseOptions({"--version"}).version);
}

// Joins with single spaces, so {"a b"} and {"a", "b"} give the same text, and empty words at the
// start leave no mark. That does for the comparisons below because no sample value is empty or
// holds a space.
std::string Words(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    text += (text.empty() ? "" : " ") + word;
  }
  return text;
}

// Every field of the options, so that two parses can be compared whole.
std::string Described(const ScanOptions& o) {
  // Bools are written as 0 or 1 and enums as their numbers. The field of a new option has to be
  // added here: if it is the only one the option changes, leaving it out makes the parse look
  // equal to the plain one, and the test of the forms fails.
  std::ostringstream text;
  text << "paths=" << Words(o.paths) << " lists=" << Words(o.listFiles)
       << " nulInput=" << o.nulInput << " nulOutput=" << o.nulOutput
       << " extensions=" << Words(o.extensions) << " allFiles=" << o.allFiles
       << " excludes=" << Words(o.excludes) << " maxDepth=" << o.maxDepth
       << " follow=" << o.followLinks << " markWalked=" << o.markWalked
       << " asWalked=" << o.listedAsWalked << " shownNames=" << o.shownNames
       << " unreadableReason=" << o.unreadableReason << " names=" << static_cast<int>(o.names)
       << " listOnly=" << o.listOnly << " summary=" << static_cast<int>(o.summary)
       << " summaryJson=" << o.summaryJson << " progress=" << o.progress << " explain=" << o.explain
       << " traces=" << o.traces << " deep=" << o.deep << " json=" << o.json
       << " language=" << o.language << " captions=" << o.captionsFile
       << " editors=" << o.editorsFile << " assessed=" << Words(o.assessedClasses)
       << " colour=" << static_cast<int>(o.colour) << " jobs=" << o.jobs << " help=" << o.help
       << " version=" << o.version;
  return text.str();
}

// A value each option that takes one accepts, other than its default.
std::string SampleValue(const std::string& argument) {
  // The label shown for the value in the help decides the sample. EN would not do here, because it
  // is the default and the option would then seem to set nothing.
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
  // Serves any other label. The word is not empty and has no slash or inner dot, for which the
  // rows above reject an ending or an exclude pattern.
  return "some-file";
}

// The option in each way it may be written, its value included.
std::vector<std::vector<std::string>> WrittenForms(const OptionSpec& spec) {
  // A null argument means that the option takes no value. It must be tested before a std::string
  // is made from it, and the empty value is then never used.
  const std::string value = spec.argument != nullptr ? SampleValue(spec.argument) : "";
  std::vector<std::vector<std::string>> forms;
  const auto add = [&](const std::string& name) {
    forms.push_back(spec.argument != nullptr ? std::vector<std::string>{name, value}
                                             : std::vector<std::string>{name});
  };
  if (spec.longName != nullptr) {
    add(std::string("--") + spec.longName);
    if (spec.argument != nullptr) {
      // An option with both names and a value ends up with four forms, such as "--jobs 3",
      // "--jobs=3", "-j 3" and "-j3"; one without a value has a form for each name.
      forms.push_back({std::string("--") + spec.longName + "=" + value});
    }
  }
  if (spec.shortName != '\0') {
    add(std::string("-") + spec.shortName);
    if (spec.argument != nullptr) {
      // A short option is joined to its value directly. In "-j=3", getopt would take the "=" as
      // part of the value.
      forms.push_back({std::string("-") + spec.shortName + value});
    }
  }
  return forms;
}

TEST(OptionSpecs, EachOptionSetsTheSameInEveryFormItTakes) {
  const std::string plain = Described(ParseOptions({"x"}));
  for (const OptionSpec& spec : ScannerOptions()) {
    const std::vector<std::vector<std::string>> forms = WrittenForms(spec);
    // Without this, an entry with neither name would give no forms, and the loop below would pass
    // without testing anything.
    ASSERT_FALSE(forms.empty()) << "an option without a name";
    std::optional<std::string> first;
    // The form is a copy because a path is added to it, without which most options would be a
    // usage error. The text for messages is taken before that, so it shows the option alone.
    for (std::vector<std::string> form : forms) {
      const std::string written = Words(form);
      form.push_back("x");
      std::string parsed;
      ASSERT_NO_THROW(parsed = Described(ParseOptions(form))) << written;
      // Guards against an option that is accepted and then ignored. It also needs the sample value
      // to differ from the default.
      EXPECT_NE(parsed, plain) << written << " sets nothing";
      // The first form parsed becomes the measure for the others. It is declared inside the outer
      // loop, so it starts empty again for each option.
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
  std::set<std::string> names;
  for (const OptionSpec& spec : ScannerOptions()) {
    if (spec.longName != nullptr) {
      // insert reports false in second when the name is already there. The dashes are stored too,
      // so a long name of one letter would not clash with the same short one.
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
  std::string tag = "  ";
  if (spec.shortName != '\0') {
    tag += std::string("-") + spec.shortName + (spec.longName != nullptr ? ", " : "");
  }
  if (spec.longName != nullptr) {
    tag += std::string("--") + spec.longName;
  }
  tag += spec.argument != nullptr ? std::string(" ") + spec.argument : "";
  const std::string indent(21, ' ');
  // The description starts after 21 characters. A tag of 15 gets 6 spaces and one of 19 gets 2;
  // from 20 on, fewer than two would be left, so the description moves to the next line.
  std::string entry =
      tag.size() <= 19 ? tag + std::string(21 - tag.size(), ' ') : tag + "\n" + indent;
  std::istringstream lines(spec.help);
  std::string line;
  // The first line goes straight after the padding already in the entry, so only the later ones
  // get the indent.
  for (bool first = true; std::getline(lines, line); first = false) {
    entry += (first ? "" : indent) + line + "\n";
  }
  return entry;
}

TEST(HelpText, ListsEachOptionWholeInTheTablesOrderUnderItsHeading) {
  const std::string help = HelpText();
  // The lookup below uses at(), which throws for a group not listed here, so a new group needs its
  // heading added.
  const std::map<OptionGroup, std::string> headings = {
      {OptionGroup::kWhatToScan, "What to scan:"},
      {OptionGroup::kWhatToWrite, "What to write:"},
      {OptionGroup::kOther, "Other:"}};
  std::size_t from = 0;
  const OptionSpec* previous = nullptr;
  for (const OptionSpec& spec : ScannerOptions()) {
    std::string expected = ExpectedEntry(spec);
    // A heading is expected wherever the group changes, so the options of one group must stand
    // together in the table; otherwise its heading would be expected a second time.
    if (previous == nullptr || previous->group != spec.group) {
      expected = "\n" + headings.at(spec.group) + "\n" + expected;
    }
    // The added line feed makes the match begin at the start of a line. The first entry needs
    // none, since its heading already brings one.
    const std::size_t at = help.find((previous == nullptr ? "" : "\n") + expected, from);
    ASSERT_NE(at, std::string::npos) << expected;
    // Moving on from each match is what enforces the order. It goes just one character ahead
    // because the line feed that ends this entry is also the one the next search begins with;
    // skipping the whole match would miss an entry that follows directly.
    from = at + 1;
    previous = &spec;
  }
}

}  // namespace
