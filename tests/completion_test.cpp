// The shells' completions of tessaroll-scan as built: the bash script run by
// a real bash, as bash-completion runs it; the zsh script held to the table
// of options it is made from.

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "scan/Completion.h"
#include "scan/Options.h"

namespace {

// Reads in binary mode, so the comparison with the generated script is byte for byte. A file that
// cannot be opened gives an empty string, which then fails the caller's check of the first line.
std::string FileText(const char* path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Standard error is kept apart from the output, so that a test can demand it be empty as well as
// look at what was offered.
struct BashRun {
  int status;
  std::string out;
  std::string err;
};

// `script` run by bash without any start-up file, in `folder`, with the
// completion sourced first.
BashRun RunBash(const std::string& script, const QString& folder,
                const QStringList& arguments = {}) {
  QProcess bash;
  bash.setWorkingDirectory(folder);
  // After -c and its command string, bash takes the next argument as $0 and the rest as $1
  // onwards. The completion's path therefore arrives as $0, and "$@" holds only the caller's
  // arguments, with no quoting needed for either. Status 3 marks a completion that could not be
  // sourced.
  bash.start(
      QStringLiteral("bash"),
      QStringList{QStringLiteral("--norc"), QStringLiteral("--noprofile"), QStringLiteral("-c"),
                  QString::fromStdString("source \"$0\" || exit 3\n" + script),
                  QStringLiteral(TESSAROLL_BASH_COMPLETION)} +
          arguments);
  // An EXPECT because the function returns a value: GoogleTest's ASSERT macros return without one
  // and compile only in void functions.
  EXPECT_TRUE(bash.waitForFinished(30000)) << "bash did not end";
  return {bash.exitCode(), bash.readAllStandardOutput().toStdString(),
          bash.readAllStandardError().toStdString()};
}

// What the completion offers for the last of `words`, typed after the
// program's name, sorted, one a line.
constexpr char kComplete[] =
    "COMP_WORDS=(tessaroll-scan \"$@\")\n"
    "COMP_CWORD=$#\n"
    "COMP_LINE=\"${COMP_WORDS[*]}\"\n"
    "COMP_POINT=${#COMP_LINE}\n"
    "_tessaroll_scan\n"
    "printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort\n";

// Runs bash in a temporary folder with one subfolder and three files, so that whatever is
// completed as a path has a known answer.
class BashCompletion : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("bash")).isEmpty());
    const QDir dir(folder_.path());
    ASSERT_TRUE(dir.mkdir(QStringLiteral("pictures")));
    // The names differ early enough for "ph", "pic" and "li" to pick one entry each. The name with
    // a leading dash looks like an option, and tells a word before "--" from one after it.
    for (const char* name : {"photo.jpg", "list.txt", "-dash.jpg"}) {
      QFile file(dir.filePath(QString::fromUtf8(name)));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
  }

  // The last word is the one being completed, and may be empty. For {"--color", "a"} the script
  // sees COMP_WORDS as (tessaroll-scan --color a) and COMP_CWORD as 2, the index of "a".
  std::string Offered(const std::vector<std::string>& words) {
    QStringList arguments;
    for (const std::string& word : words) {
      arguments << QString::fromStdString(word);
    }
    const BashRun run = RunBash(kComplete, folder_.path(), arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    // Whatever a completion writes to standard error would land in the user's command line at the
    // press of Tab.
    EXPECT_EQ(run.err, "");
    // With an empty COMPREPLY, printf still applies its format once and prints a lone newline, so
    // that output means nothing was offered.
    return run.out == "\n" ? "" : run.out;
  }

  QTemporaryDir folder_;
};

// "complete -p" prints the registration as a command that would make it again, and fails if the
// program has none.
TEST_F(BashCompletion, IsRegisteredForTheProgram) {
  const BashRun run = RunBash("complete -p tessaroll-scan", folder_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "complete -F _tessaroll_scan tessaroll-scan\n");
}

// The last of the words is the one to complete. The offers are in byte order, each ended by a
// newline, and an empty string stands for none.
struct CompletionRow {
  const char* name;
  std::vector<std::string> words;
  std::string offered;
};

// The equals sign is a word of its own because bash breaks words at it by default: "--color=ne"
// reaches the function as "--color", "=" and "ne".
const CompletionRow kCompletionRows[] = {
    {"long option", {"--co"}, "--color\n"},
    {"long options of one start", {"--no-"}, "--no-progress\n--no-summary\n--no-traces\n"},
    {"values of an option", {"--color", "a"}, "always\nauto\n"},
    {"values after an equals sign", {"--color", "=", "ne"}, "never\n"},
    {"every value", {"-j", "2", "--lang", ""}, "EN\nRU\n"},
    {"a file for a file's option", {"--files-from", "li"}, "list.txt\n"},
    {"nothing for a number", {"--max-depth", ""}, ""},
    {"nothing for a short option's number", {"-j", ""}, ""},
    {"a PATH", {"--json", "ph"}, "photo.jpg\n"},
    {"a folder as a PATH", {"pic"}, "pictures\n"},
    {"a PATH after the double dash, dash and all", {"--", "-"}, "-dash.jpg\n"},
};

// GoogleTest finds this by argument-dependent lookup and names a failing row with it, instead of
// dumping its bytes.
void PrintTo(const CompletionRow& row, std::ostream* out) {
  *out << row.name;
}

// The parameter comes through WithParamInterface because the fixture is already a testing::Test;
// TestWithParam would bring in a second one.
class BashCompletionTable : public BashCompletion,
                            public testing::WithParamInterface<CompletionRow> {};

TEST_P(BashCompletionTable, OffersWhatFitsTheWord) {
  EXPECT_EQ(Offered(GetParam().words), GetParam().offered);
}

INSTANTIATE_TEST_SUITE_P(Words, BashCompletionTable, testing::ValuesIn(kCompletionRows),
                         [](const testing::TestParamInfo<CompletionRow>& info) {
                           // GoogleTest takes only letters, digits and underscores in a
                           // parameter's name, and each name once. "a PATH" becomes "a_PATH"; rows
                           // whose names differ only in punctuation would clash.
                           std::string name = info.param.name;
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); },
                               '_');
                           return name;
                         });

// Every option of the table, and every value an option names, is offered:
// an option added to the table is completed without a word more.
TEST_F(BashCompletion, OffersEveryOptionAndValueOfTheTable) {
  // A std::set orders strings by their bytes, as LC_ALL=C sort does, so the names can be joined
  // and compared directly. Long options come before short ones, since '-' sorts before letters.
  std::set<std::string> names;
  for (const scan::OptionSpec& spec : scan::ScannerOptions()) {
    if (spec.shortName != '\0') {
      names.insert(std::string("-") + spec.shortName);
    }
    if (spec.longName != nullptr) {
      names.insert(std::string("--") + spec.longName);
      if (spec.values != nullptr) {
        std::istringstream words(spec.values);
        std::string expected;
        for (std::string word; words >> word;) {
          expected += word + "\n";
        }
        // The table may list values in another order than the sorted one Offered returns: "b a"
        // has to become "a" and "b", one a line.
        std::vector<std::string> sorted;
        std::istringstream lines(expected);
        for (std::string line; std::getline(lines, line);) {
          sorted.push_back(line);
        }
        std::sort(sorted.begin(), sorted.end());
        std::string joined;
        for (const std::string& word : sorted) {
          joined += word + "\n";
        }
        // An empty last word is a Tab pressed right after the option and a space, so nothing
        // narrows the values.
        EXPECT_EQ(Offered({std::string("--") + spec.longName, ""}), joined) << spec.longName;
      }
    }
  }
  std::string all;
  for (const std::string& name : names) {
    all += name + "\n";
  }
  // A single dash starts both short and long names. The comparison is exact, so it also fails if
  // the file -dash.jpg is offered where an option may stand.
  EXPECT_EQ(Offered({"-"}), all);
}

TEST(ZshCompletion, NamesEveryOptionWithHowItsValueIsCompleted) {
  const std::string script = FileText(TESSAROLL_ZSH_COMPLETION);
  // With position 0, rfind can match only at the start of the text. The #compdef line has to come
  // first, because that is where compinit looks for it.
  ASSERT_EQ(script.rfind("#compdef tessaroll-scan\n", 0), 0u) << script;
  EXPECT_EQ(script, scan::ZshCompletion(scan::ScannerOptions()));
  for (const scan::OptionSpec& spec : scan::ScannerOptions()) {
    // In the notation of zsh's _arguments, the star lets an option be repeated, "+" takes its
    // value attached or as the next word, and "=" takes it after an equals sign or as the next
    // word. A short option j with an argument is looked for as '*-j+[ and one without as '*-j[.
    std::vector<std::string> forms;
    if (spec.shortName != '\0') {
      forms.push_back(std::string("'*-") + spec.shortName +
                      (spec.argument != nullptr ? "+[" : "["));
    }
    if (spec.longName != nullptr) {
      forms.push_back(std::string("'*--") + spec.longName +
                      (spec.argument != nullptr ? "=[" : "["));
    }
    for (const std::string& form : forms) {
      // The newline and two spaces tie the match to the start of a line, so text inside a
      // description cannot match.
      const std::size_t at = script.find("\n  " + form);
      ASSERT_NE(at, std::string::npos) << form;
      // The match begins at a newline, which is left out together with the one ending the line:
      // with newlines at 10 and 30, the 19 characters from 11 to 29 are taken.
      const std::string line = script.substr(at + 1, script.find('\n', at + 1) - at - 1);
      // Without an argument the spec ends at its description's bracket. A FILE is completed by
      // _files, and named values by a list in parentheses.
      if (spec.argument == nullptr) {
        EXPECT_EQ(line.substr(line.size() - 4), "]' \\") << line;
      } else if (std::string(spec.argument) == "FILE") {
        EXPECT_NE(line.find(":FILE:_files' \\"), std::string::npos) << line;
      } else if (spec.values != nullptr) {
        EXPECT_NE(line.find(std::string(":(") + spec.values + ")' \\"), std::string::npos) << line;
      }
    }
  }
  // Each quote of a description closed and opened again, as zsh reads it.
  EXPECT_NE(script.find("report'\\''s words"), std::string::npos);
  // The paths come last, so this line alone has no backslash to continue the command.
  EXPECT_EQ(script.substr(script.size() - 16), "'*:PATH:_files'\n");
}

// zsh reads the script, and its completion system, given the script's folder
// as Debian's zsh is given /usr/share/zsh/vendor-completions, takes it for
// the program.
TEST(ZshCompletion, IsTakenByZshsCompletionSystem) {
  const QString zsh = QStandardPaths::findExecutable(QStringLiteral("zsh"));
  ASSERT_FALSE(zsh.isEmpty()) << "zsh is installed by scripts/install-deps.sh --tests";
  QProcess syntax;
  // With -n zsh parses the script without running it, so a syntax error shows up here by itself.
  syntax.start(zsh, {QStringLiteral("-n"), QStringLiteral(TESSAROLL_ZSH_COMPLETION)});
  ASSERT_TRUE(syntax.waitForFinished(30000));
  EXPECT_EQ(syntax.exitCode(), 0) << syntax.readAllStandardError().toStdString();

  // Takes the completion dump and stands in for the folder of start-up files, so the user's own
  // are neither read nor written.
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcess shell;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("ZDOTDIR"), home.path());
  shell.setProcessEnvironment(environment);
  // The script's path is $0, whose folder ${0:h} goes first in fpath, and the temporary folder is
  // $1. The -u option keeps compinit from stopping to ask about folders it considers insecure.
  shell.start(zsh, {QStringLiteral("-f"), QStringLiteral("-c"),
                    QStringLiteral("fpath=(\"${0:h}\" $fpath); autoload -U compinit; "
                                   "compinit -u -d \"$1/zcompdump\"; "
                                   "print -r -- \"$_comps[tessaroll-scan]\""),
                    QStringLiteral(TESSAROLL_ZSH_COMPLETION), home.path()});
  ASSERT_TRUE(shell.waitForFinished(30000));
  EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
  // compinit names the function after the script's file, hence the hyphen where the bash function
  // has an underscore.
  EXPECT_EQ(shell.readAllStandardOutput().toStdString(), "_tessaroll-scan\n");
}

}  // namespace
