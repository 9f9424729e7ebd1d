#pragma once

// What the install test and the package test share: running a program to its
// end, reading a desktop entry as a desktop does, and starting the installed
// window from its entry with the probe that reports what it shows.

#include <map>
#include <ostream>
#include <string>

#include <QJsonArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Readable failure messages for the Qt values the tests compare.
void PrintTo(const QString& text, std::ostream* out);
void PrintTo(const QStringList& texts, std::ostream* out);
void PrintTo(const QJsonArray& array, std::ostream* out);

namespace install_support {

// A program built with the sanitizers can take its time to start.
constexpr int kStartSeconds = 60;
// How long a tool may take before it counts as hung: packing, lintian and an
// install through apt-get take tens of seconds on a small or busy machine.
constexpr int kToolEndsWithinSeconds = 300;

QString FromBytes(const std::string& text);

struct RunResult {
  int exitCode = -1;  // -1 when the program did not end by itself
  QString output;     // standard output, then standard error when merged
  QString errors;     // standard error when kept apart
};

// Runs `program` to its end with standard error merged into its output, or
// kept apart when `separateErrors`; one that has not ended within
// kToolEndsWithinSeconds is killed and gives -1.
RunResult RunToEnd(
    const QString& program, const QStringList& arguments, bool separateErrors = false,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
    const QString& folder = QString());

// The keys of the [Desktop Entry] group, their values unescaped from the
// string type (\s, \n, \t, \r, \\).
std::map<QString, QString> ReadDesktopEntry(const QString& path);

// The arguments of an Exec value: split at blanks outside double quotes;
// inside them a backslash takes the next character as it stands; %% is %.
QStringList ExecArguments(const QString& exec);

// Starts the program that the desktop entry at `entryPath` names, in the
// folder it names, as a desktop does, on the offscreen platform with the
// window probe `probe` preloaded; expects it to show its window and stay up,
// without an error box, in that folder, titled from the program's version
// record and carrying the English texts of the language file there. `root`
// goes before the entry's paths, for an entry unpacked away from /.
void ExpectStartsFromEntry(const QString& entryPath, const QString& root, const QString& probe,
                           const QString& reportPath);

}  // namespace install_support
