// Makes the Debian packages from the build as `cpack -G DEB` does for a user,
// `tessaroll` and `tessaroll-dask`, unpacks both into a fresh root with
// `dpkg -x`, and checks what Debian and a desktop find there: the packages'
// names and fields, their files, the menu entry and AppStream entry,
// lintian's verdict, and programs and manual pages that work from the
// unpacked root. Then, where it may, it installs each with apt-get into this
// machine's own root, runs it there, and purges it again.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "tests/install/InstallSupport.h"

namespace {

using install_support::ExecArguments;
using install_support::ReadDesktopEntry;
using install_support::RunResult;
using install_support::RunToEnd;

constexpr char kVersion[] = TESSAROLL_VERSION;
constexpr char kMetainfo[] = "usr/share/metainfo/com.brenmoor.tessaroll.metainfo.xml";

QString Tool(const char* path) {
  return QString::fromUtf8(path);
}

std::string Text(const QString& text) {
  return text.toStdString();
}

QStringList Lines(const QString& text) {
  return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The package names in a Depends-style field, without their versions.
std::set<QString> PackageNames(const QString& field) {
  std::set<QString> names;
  for (const QString& item : field.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString name = item.trimmed().section(QLatin1Char(' '), 0, 0);
    if (!name.isEmpty()) {
      names.insert(name);
    }
  }
  return names;
}

QString Joined(const std::set<QString>& names) {
  return QStringList(names.begin(), names.end()).join(QStringLiteral(", "));
}

// The libraries `program` names as needed in its dynamic section.
QStringList NeededLibraries(const QString& program) {
  const RunResult dynamic =
      RunToEnd(Tool(TESSAROLL_READELF), {QStringLiteral("--dynamic"), program});
  QStringList libraries;
  static const QRegularExpression needed(QStringLiteral(R"(\(NEEDED\).*\[(.+)\])"));
  for (const QString& line : Lines(dynamic.output)) {
    const QRegularExpressionMatch match = needed.match(line);
    if (match.hasMatch()) {
      libraries.append(match.captured(1));
    }
  }
  return libraries;
}

// Where the dynamic loader finds each library `program` needs, by name.
std::map<QString, QString> LoadedFrom(const QString& program) {
  const RunResult loaded = RunToEnd(Tool(TESSAROLL_LDD), {program});
  std::map<QString, QString> paths;
  static const QRegularExpression found(QStringLiteral(R"(^\s*(\S+) => (/\S+))"));
  // The loader itself, which a program names when it calls into it, stands
  // by its path alone.
  static const QRegularExpression loader(QStringLiteral(R"(^\s*(/\S+/([^/\s]+)) \(0x)"));
  for (const QString& line : Lines(loaded.output)) {
    QRegularExpressionMatch match = found.match(line);
    if (match.hasMatch()) {
      paths[match.captured(1)] = match.captured(2);
    } else if ((match = loader.match(line)).hasMatch()) {
      paths[match.captured(2)] = match.captured(1);
    }
  }
  return paths;
}

// The installed package that holds the library at `path`. Debian 12 merges
// /lib into /usr/lib, and dpkg knows each file by the one name its package
// gave, so both spellings are asked for.
QString OwningPackage(const QString& path) {
  QString bare = path;
  if (bare.startsWith(QStringLiteral("/usr/"))) {
    bare = bare.mid(4);
  }
  for (const QString& candidate : {bare, QStringLiteral("/usr") + bare}) {
    const RunResult owner =
        RunToEnd(Tool(TESSAROLL_DPKG), {QStringLiteral("--search"), candidate}, true);
    if (owner.exitCode == 0) {
      // "libqt6core6:amd64: /usr/lib/...": the package without its architecture.
      return owner.output.section(QLatin1Char(':'), 0, 0).trimmed();
    }
  }
  return QString();
}

class DebianPackage : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new QTemporaryDir();
    ASSERT_TRUE(root_->isValid());
    const QString out = root_->filePath(QStringLiteral("out"));
    fs_ = root_->filePath(QStringLiteral("root"));

    const RunResult architecture =
        RunToEnd(Tool(TESSAROLL_DPKG), {QStringLiteral("--print-architecture")});
    architecture_ = architecture.output.trimmed();
    deb_ = out + QStringLiteral("/tessaroll_") + QString::fromLatin1(kVersion) + QLatin1Char('_') +
           architecture_ + QStringLiteral(".deb");
    dask_deb_ = out + QStringLiteral("/tessaroll-dask_") + QString::fromLatin1(kVersion) +
                QStringLiteral("_all.deb");

    // As a user runs it from the build folder, but with the package and
    // CPack's staging kept in this test's own folder.
    package_ = RunToEnd(
        Tool(TESSAROLL_CPACK_COMMAND),
        {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out,
         QStringLiteral("--config"), QStringLiteral(TESSAROLL_BUILD_DIR "/CPackConfig.cmake")},
        false, QProcessEnvironment::systemEnvironment(), QStringLiteral(TESSAROLL_BUILD_DIR));
    if (package_.exitCode == 0) {
      unpack_ = RunToEnd(Tool(TESSAROLL_DPKG), {QStringLiteral("-x"), deb_, fs_});
      if (unpack_.exitCode == 0) {
        unpack_ = RunToEnd(Tool(TESSAROLL_DPKG), {QStringLiteral("-x"), dask_deb_, fs_});
      }
    }
  }

  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }

  void SetUp() override {
    ASSERT_EQ(package_.exitCode, 0) << Text(package_.output);
    ASSERT_TRUE(QFileInfo::exists(deb_)) << Text(deb_) << " not made:\n" << Text(package_.output);
    ASSERT_TRUE(QFileInfo::exists(dask_deb_)) << Text(dask_deb_) << " not made:\n"
                                              << Text(package_.output);
    ASSERT_EQ(unpack_.exitCode, 0) << Text(unpack_.output);
  }

  // A path in the unpacked root, for an absolute path on the system.
  static QString Unpacked(const QString& path) {
    return fs_ + (path.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + path;
  }

  static QString Field(const QString& name, const QString& deb = deb_) {
    return RunToEnd(Tool(TESSAROLL_DPKG_DEB), {QStringLiteral("--field"), deb, name}, true)
        .output.trimmed();
  }

  // The files a package holds, as paths from its root ("./usr/bin/...").
  static std::set<QString> Files(const QString& deb) {
    const RunResult listing =
        RunToEnd(Tool(TESSAROLL_DPKG_DEB), {QStringLiteral("--contents"), deb});
    EXPECT_EQ(listing.exitCode, 0) << Text(listing.output);
    std::set<QString> files;
    for (const QString& line : Lines(listing.output)) {
      if (!line.startsWith(QLatin1Char('d'))) {
        files.insert(line.section(QLatin1Char(' '), -1));
      }
    }
    return files;
  }

  static QTemporaryDir* root_;
  static QString fs_;
  static QString architecture_;
  static QString deb_;
  static QString dask_deb_;
  static RunResult package_;
  static RunResult unpack_;
};

QTemporaryDir* DebianPackage::root_ = nullptr;
QString DebianPackage::fs_;
QString DebianPackage::architecture_;
QString DebianPackage::deb_;
QString DebianPackage::dask_deb_;
RunResult DebianPackage::package_;
RunResult DebianPackage::unpack_;

TEST_F(DebianPackage, FieldsNameThePackageItsVersionAndArchitecture) {
  struct Row {
    QString deb;
    const char* package;
    QString architecture;
  };
  const Row rows[] = {{deb_, "tessaroll", architecture_},
                      {dask_deb_, "tessaroll-dask", QStringLiteral("all")}};
  std::set<QString> synopses;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.package);
    EXPECT_EQ(Field(QStringLiteral("Package"), row.deb), QString::fromLatin1(row.package));
    EXPECT_EQ(Field(QStringLiteral("Version"), row.deb), QString::fromLatin1(kVersion));
    EXPECT_EQ(Field(QStringLiteral("Architecture"), row.deb), row.architecture);
    EXPECT_EQ(Field(QStringLiteral("Section"), row.deb), QStringLiteral("graphics"));
    EXPECT_FALSE(Field(QStringLiteral("Maintainer"), row.deb).isEmpty());
    const QString description = Field(QStringLiteral("Description"), row.deb);
    EXPECT_FALSE(description.isEmpty());
    synopses.insert(description.section(QLatin1Char('\n'), 0, 0));
  }
  // Each says what it is for in its own first line.
  EXPECT_EQ(synopses.size(), 2u);
}

// Depends must be what the programs link, package for package: a field
// written by hand drifts from the libraries the moment the linking changes.
TEST_F(DebianPackage, DependsOnThePackagesOfTheLibrariesTheProgramsLink) {
  std::set<QString> owners;
  for (const char* program :
       {"/usr/bin/tessaroll", "/usr/bin/tessaroll-scan", "/usr/bin/tessaroll-report"}) {
    const QString installed = Unpacked(QString::fromLatin1(program));
    const QStringList needed = NeededLibraries(installed);
    ASSERT_FALSE(needed.isEmpty()) << program;
    const std::map<QString, QString> paths = LoadedFrom(installed);
    for (const QString& library : needed) {
      SCOPED_TRACE(Text(library));
      ASSERT_TRUE(paths.count(library)) << "the loader does not find it";
      const QString owner = OwningPackage(paths.at(library));
      ASSERT_FALSE(owner.isEmpty()) << "no package holds " << Text(paths.at(library));
      owners.insert(owner);
    }
  }
  const QString depends = Field(QStringLiteral("Depends"));
  EXPECT_EQ(Joined(PackageNames(depends)), Joined(owners)) << Text(depends);
}

// Every file, so that nothing of the build (a test, a probe, a build path)
// slips in, and nothing a desktop or Debian looks for is missing.
TEST_F(DebianPackage, HoldsTheFilesOfADesktopProgramAndNothingElse) {
  const std::set<QString> expected = {
      QStringLiteral("./usr/bin/tessaroll"),
      QStringLiteral("./usr/bin/tessaroll-report"),
      QStringLiteral("./usr/bin/tessaroll-scan"),
      QStringLiteral("./usr/share/applications/tessaroll.desktop"),
      QStringLiteral("./usr/share/bash-completion/completions/tessaroll-scan"),
      QStringLiteral("./usr/share/doc/tessaroll/changelog.gz"),
      QStringLiteral("./usr/share/doc/tessaroll/copyright"),
      QStringLiteral("./usr/share/icons/hicolor/16x16/apps/tessaroll.png"),
      QStringLiteral("./usr/share/icons/hicolor/22x22/apps/tessaroll.png"),
      QStringLiteral("./usr/share/icons/hicolor/24x24/apps/tessaroll.png"),
      QStringLiteral("./usr/share/icons/hicolor/32x32/apps/tessaroll.png"),
      QStringLiteral("./usr/share/icons/hicolor/48x48/apps/tessaroll.png"),
      QStringLiteral("./usr/share/icons/hicolor/64x64/apps/tessaroll.png"),
      QStringLiteral("./usr/share/icons/hicolor/128x128/apps/tessaroll.png"),
      QStringLiteral("./usr/share/icons/hicolor/256x256/apps/tessaroll.png"),
      QStringLiteral("./usr/share/man/man1/tessaroll-report.1.gz"),
      QStringLiteral("./usr/share/man/man1/tessaroll-scan.1.gz"),
      QStringLiteral("./usr/share/man/man1/tessaroll.1.gz"),
      QStringLiteral("./") + QString::fromLatin1(kMetainfo),
      QStringLiteral("./usr/share/tessaroll/editors.txt"),
      QStringLiteral("./usr/share/tessaroll/language.dat"),
      QStringLiteral("./usr/share/tessaroll/screenshot.png"),
      QStringLiteral("./usr/share/zsh/vendor-completions/_tessaroll-scan"),
  };
  EXPECT_EQ(Joined(Files(deb_)), Joined(expected));
  // The cluster front end, its page and Debian's documents, nothing of the
  // window's.
  const std::set<QString> dask = {
      QStringLiteral("./usr/bin/tessaroll-dask"),
      QStringLiteral("./usr/share/doc/tessaroll-dask/changelog.gz"),
      QStringLiteral("./usr/share/doc/tessaroll-dask/copyright"),
      QStringLiteral("./usr/share/man/man1/tessaroll-dask.1.gz"),
  };
  EXPECT_EQ(Joined(Files(dask_deb_)), Joined(dask));

  QFile installed(Unpacked(QStringLiteral("/usr/share/tessaroll/language.dat")));
  QFile shipped(QStringLiteral(TESSAROLL_LANGUAGE_FILE));
  ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
  ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
  EXPECT_EQ(installed.readAll(), shipped.readAll());

  QImage icon;
  ASSERT_TRUE(icon.load(
      Unpacked(QStringLiteral("/usr/share/icons/hicolor/32x32/apps/tessaroll.png")), "PNG"));
  EXPECT_EQ(icon.size(), QSize(32, 32));
}

// Where Debian's bash-completion loads a program's completion from when its
// name is first typed, and where Debian's zsh has its fpath look.
TEST_F(DebianPackage, InstallsTheShellsCompletionsWhereTheShellsLook) {
  const std::vector<std::pair<QString, QString>> scripts = {
      {QStringLiteral("/usr/share/bash-completion/completions/tessaroll-scan"),
       QStringLiteral(TESSAROLL_BASH_COMPLETION)},
      {QStringLiteral("/usr/share/zsh/vendor-completions/_tessaroll-scan"),
       QStringLiteral(TESSAROLL_ZSH_COMPLETION)}};
  for (const auto& [installed, built] : scripts) {
    QFile unpacked(Unpacked(installed));
    QFile made(built);
    ASSERT_TRUE(unpacked.open(QIODevice::ReadOnly)) << installed.toStdString();
    ASSERT_TRUE(made.open(QIODevice::ReadOnly)) << built.toStdString();
    EXPECT_EQ(unpacked.readAll(), made.readAll()) << installed.toStdString();
  }
  const RunResult bash =
      RunToEnd(QStringLiteral("bash"),
               {QStringLiteral("--norc"), QStringLiteral("-c"),
                QStringLiteral("source \"$0\" && complete -p tessaroll-scan"),
                Unpacked(QStringLiteral("/usr/share/bash-completion/completions/tessaroll-scan"))});
  EXPECT_EQ(bash.exitCode, 0) << Text(bash.errors);
  EXPECT_EQ(Text(bash.output), "complete -F _tessaroll_scan tessaroll-scan\n");
}

TEST_F(DebianPackage, CopyrightFileIsMachineReadable) {
  QFile copyright(Unpacked(QStringLiteral("/usr/share/doc/tessaroll/copyright")));
  ASSERT_TRUE(copyright.open(QIODevice::ReadOnly));
  const QStringList lines = Lines(QString::fromUtf8(copyright.readAll()));
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(
      lines.first(),
      QStringLiteral("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"));
  EXPECT_TRUE(lines.contains(QStringLiteral("Files: *")));
  EXPECT_TRUE(lines.contains(QStringLiteral("Copyright: 2019 Brenmoor")));
}

// The packaged entry names the system's paths, not those of the folder the
// package was staged in.
TEST_F(DebianPackage, DesktopEntryStartsTheSystemProgramInTheFolderOfItsTexts) {
  const QString path = Unpacked(QStringLiteral("/usr/share/applications/tessaroll.desktop"));
  std::map<QString, QString> entry = ReadDesktopEntry(path);
  EXPECT_EQ(ExecArguments(entry[QStringLiteral("Exec")]), QStringList{"/usr/bin/tessaroll"});
  EXPECT_EQ(entry[QStringLiteral("TryExec")], QStringLiteral("/usr/bin/tessaroll"));
  EXPECT_EQ(entry[QStringLiteral("Path")], QStringLiteral("/usr/share/tessaroll"));
  EXPECT_EQ(entry[QStringLiteral("Icon")], QStringLiteral("tessaroll"));

  const RunResult validated = RunToEnd(Tool(TESSAROLL_DESKTOP_FILE_VALIDATE), {path});
  EXPECT_EQ(validated.exitCode, 0);
  EXPECT_EQ(Text(validated.output), "");
}

TEST_F(DebianPackage, AppStreamEntryIsValidAndNamesTheMenuEntry) {
  const QString path = Unpacked(QString::fromLatin1(kMetainfo));
  const RunResult validated = RunToEnd(
      Tool(TESSAROLL_APPSTREAMCLI),
      {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--pedantic"), path});
  EXPECT_EQ(validated.exitCode, 0) << Text(validated.output);

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&file);
  std::map<QString, QString> texts;  // element name -> its first text
  QString releaseVersion;
  std::set<QString> binaries;
  QSize screenshotSize;
  QString screenshotAddress;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) {
      continue;
    }
    const QString name = xml.name().toString();
    if (name == QLatin1String("release")) {
      releaseVersion = xml.attributes().value(QStringLiteral("version")).toString();
    }
    if (name == QLatin1String("binary")) {
      binaries.insert(xml.readElementText());
      continue;
    }
    if (name == QLatin1String("image")) {
      screenshotSize = QSize(xml.attributes().value(QStringLiteral("width")).toInt(),
                             xml.attributes().value(QStringLiteral("height")).toInt());
      screenshotAddress = xml.readElementText();
      continue;
    }
    if (name == QLatin1String("launchable") || name == QLatin1String("summary") ||
        name == QLatin1String("name") || name == QLatin1String("id")) {
      texts.emplace(name, xml.readElementText());
    }
  }
  ASSERT_FALSE(xml.hasError()) << Text(xml.errorString());
  EXPECT_EQ(texts[QStringLiteral("id")], QStringLiteral("com.brenmoor.tessaroll"));
  EXPECT_EQ(texts[QStringLiteral("name")], QStringLiteral("Tessaroll"));
  EXPECT_FALSE(texts[QStringLiteral("summary")].isEmpty());
  EXPECT_EQ(texts[QStringLiteral("launchable")], QStringLiteral("tessaroll.desktop"));
  EXPECT_TRUE(QFileInfo::exists(
      Unpacked(QStringLiteral("/usr/share/applications/") + texts[QStringLiteral("launchable")])));
  EXPECT_EQ(releaseVersion, QString::fromLatin1(kVersion));
  // A software centre's search for a command finds the package.
  EXPECT_EQ(Joined(binaries),
            QStringLiteral("tessaroll, tessaroll-dask, tessaroll-report, tessaroll-scan"));
  EXPECT_GE(texts[QStringLiteral("summary")].size(), 20) << "says what the tool does";
  // The entry names the screenshot at its web address, the only kind it may
  // name; the package ships the same picture for a centre that is offline.
  EXPECT_TRUE(screenshotAddress.startsWith(QStringLiteral("https://"))) << Text(screenshotAddress);
  EXPECT_TRUE(screenshotAddress.endsWith(QStringLiteral("/screenshot.png")));
  QImage shipped;
  ASSERT_TRUE(shipped.load(Unpacked(QStringLiteral("/usr/share/tessaroll/screenshot.png")), "PNG"));
  EXPECT_EQ(shipped.size(), screenshotSize);
}

// Not an error and not a warning: only what lintian calls information (its
// I: and P: lines) may remain.
TEST_F(DebianPackage, LintianFindsNoErrorAndNoWarning) {
  const RunResult checked = RunToEnd(
      Tool(TESSAROLL_LINTIAN),
      {QStringLiteral("--fail-on"), QStringLiteral("error,warning"), deb_, dask_deb_}, true);
  EXPECT_EQ(checked.exitCode, 0) << Text(checked.output) << Text(checked.errors);
  for (const QString& line : Lines(checked.output)) {
    EXPECT_FALSE(line.startsWith(QStringLiteral("E: ")) || line.startsWith(QStringLiteral("W: ")))
        << Text(line);
  }
}

// The entry names /usr/bin/tessaroll and /usr/share/tessaroll, taken here
// into the unpacked root.
TEST_F(DebianPackage, WindowStartsFromThePackagedEntryWithItsEnglishTexts) {
  install_support::ExpectStartsFromEntry(
      Unpacked(QStringLiteral("/usr/share/applications/tessaroll.desktop")), fs_,
      QStringLiteral(TESSAROLL_WINDOW_PROBE), root_->filePath(QStringLiteral("window.json")));
}

// Started from a folder without a language file, the packaged scanner finds
// the packaged one, and reports as the built scanner does with that file.
TEST_F(DebianPackage, ScannerFindsThePackagedTexts) {
  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  const QString scanner = Unpacked(QStringLiteral("/usr/bin/tessaroll-scan"));
  const QString languageFile = Unpacked(QStringLiteral("/usr/share/tessaroll/language.dat"));
  const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  const QStringList files = {QStringLiteral(TESSAROLL_FIXTURES "/Nikon.jpg"),
                             QStringLiteral(TESSAROLL_FIXTURES "/PhotoMechanic.jpg")};

  const RunResult installed = RunToEnd(scanner, files, true, environment, elsewhere.path());
  const RunResult built = RunToEnd(QStringLiteral(TESSAROLL_SCAN),
                                   QStringList{QStringLiteral("--captions"), languageFile} + files,
                                   true, environment, elsewhere.path());
  EXPECT_EQ(installed.exitCode, 1) << Text(installed.errors);
  EXPECT_EQ(Text(installed.errors), "");
  EXPECT_EQ(Lines(installed.output).size(), 3) << Text(installed.output);
  EXPECT_EQ(Text(installed.output), Text(built.output));

  const RunResult versionRun = RunToEnd(scanner, {QStringLiteral("--version")});
  EXPECT_EQ(versionRun.exitCode, 0);
  EXPECT_EQ(Text(versionRun.output),
            Text(RunToEnd(QStringLiteral(TESSAROLL_SCAN), {QStringLiteral("--version")}).output));
}

// The packaged tessaroll-report makes the page of a scan that the built one
// makes, and runs where only the package's libraries are.
TEST_F(DebianPackage, ReportProgramMakesThePageOfAScan) {
  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  const QString page = elsewhere.filePath(QStringLiteral("report.html"));
  const RunResult packaged =
      RunToEnd(Unpacked(QStringLiteral("/usr/bin/tessaroll-report")),
               {QStringLiteral("-o"), page, QStringLiteral(TESSAROLL_FIXTURES)}, true);
  EXPECT_EQ(packaged.exitCode, 0) << Text(packaged.errors);
  EXPECT_EQ(Text(packaged.errors), "");
  QFile written(page);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QByteArray html = written.readAll();
  EXPECT_TRUE(html.startsWith("<!DOCTYPE html>"));
  const QStringList fixtures =
      QDir(QStringLiteral(TESSAROLL_FIXTURES)).entryList({QStringLiteral("*.jpg")}, QDir::Files);
  ASSERT_FALSE(fixtures.isEmpty());
  EXPECT_TRUE(html.contains(QStringLiteral("%1 files scanned").arg(fixtures.size()).toUtf8()));
  const RunResult versionRun = RunToEnd(Unpacked(QStringLiteral("/usr/bin/tessaroll-report")),
                                        {QStringLiteral("--version")});
  EXPECT_EQ(Text(versionRun.output),
            Text(RunToEnd(QStringLiteral(TESSAROLL_REPORT), {QStringLiteral("--version")}).output));
}

// tessaroll-dask runs on Debian's interpreter and Dask, and makes its local
// cluster's certificate with python3-cryptography, which only its own
// package depends on: the window and the scanner need none, and a desktop
// that installs them is not given Dask, NumPy and pandas.
TEST_F(DebianPackage, OnlyTheClusterPackageBringsDask) {
  for (const char* field : {"Depends", "Recommends", "Suggests"}) {
    SCOPED_TRACE(field);
    const std::set<QString> names = PackageNames(Field(QString::fromLatin1(field)));
    EXPECT_EQ(names.count(QStringLiteral("python3-distributed")), 0u);
    EXPECT_EQ(names.count(QStringLiteral("python3")), 0u);
    EXPECT_EQ(names.count(QStringLiteral("python3-cryptography")), 0u);
  }
  EXPECT_EQ(Joined(PackageNames(Field(QStringLiteral("Depends"), dask_deb_))),
            QStringLiteral("python3, python3-cryptography, python3-distributed, tessaroll"));
  // It runs the scanner of its own version on every machine it reaches.
  EXPECT_TRUE(Field(QStringLiteral("Depends"), dask_deb_)
                  .contains(QStringLiteral("tessaroll (= ") + QString::fromLatin1(kVersion) +
                            QLatin1Char(')')))
      << Text(Field(QStringLiteral("Depends"), dask_deb_));
  QFile program(Unpacked(QStringLiteral("/usr/bin/tessaroll-dask")));
  ASSERT_TRUE(program.open(QIODevice::ReadOnly));
  EXPECT_EQ(program.readLine(), QByteArray("#!/usr/bin/python3\n"));
}

// On a local cluster, the packaged tessaroll-dask runs the packaged scanner
// that it finds on the PATH and writes what the built scanner writes.
TEST_F(DebianPackage, ClusterProgramScansWithThePackagedScanner) {
  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("PATH"), Unpacked(QStringLiteral("/usr/bin")) +
                                                 QLatin1Char(':') +
                                                 environment.value(QStringLiteral("PATH")));
  const QStringList files = {QStringLiteral("--json"), QStringLiteral(TESSAROLL_FIXTURES)};

  const RunResult packaged =
      RunToEnd(Unpacked(QStringLiteral("/usr/bin/tessaroll-dask")),
               QStringList{QStringLiteral("--workers"), QStringLiteral("1")} + files, true,
               environment, elsewhere.path());
  const RunResult built = RunToEnd(QStringLiteral(TESSAROLL_SCAN), files, true);
  EXPECT_EQ(packaged.exitCode, built.exitCode) << Text(packaged.errors);
  EXPECT_EQ(Text(packaged.errors), "");
  ASSERT_FALSE(Lines(built.output).isEmpty()) << Text(built.errors);
  EXPECT_EQ(Text(packaged.output), Text(built.output));
}

struct ManualPage {
  const char* name;
  const char* file;
  const char* title;  // the page's header, as man shows it
};

constexpr ManualPage kManualPages[] = {
    {"tessaroll", "/usr/share/man/man1/tessaroll.1.gz", "TESSAROLL(1)"},
    {"tessaroll-scan", "/usr/share/man/man1/tessaroll-scan.1.gz", "TESSAROLL-SCAN(1)"},
    {"tessaroll-dask", "/usr/share/man/man1/tessaroll-dask.1.gz", "TESSAROLL-DASK(1)"},
    {"tessaroll-report", "/usr/share/man/man1/tessaroll-report.1.gz", "TESSAROLL-REPORT(1)"},
};

// As lintian reads a page, any word from man or groff on standard error is a
// fault in the page; then the page as a reader sees it.
TEST_F(DebianPackage, ManualPagesOpenWithManWithoutAWarning) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
  for (const ManualPage& manual : kManualPages) {
    SCOPED_TRACE(manual.name);
    const QString page = Unpacked(QString::fromLatin1(manual.file));

    const RunResult checked =
        RunToEnd(Tool(TESSAROLL_MAN),
                 {QStringLiteral("--warnings"), QStringLiteral("-E"), QStringLiteral("UTF-8"),
                  QStringLiteral("-l"), QStringLiteral("-Tutf8"), QStringLiteral("-Z"), page},
                 true, environment);
    EXPECT_EQ(checked.exitCode, 0);
    EXPECT_EQ(Text(checked.errors), "");

    const RunResult shown =
        RunToEnd(Tool(TESSAROLL_MAN),
                 {QStringLiteral("-P"), QStringLiteral("cat"), QStringLiteral("-l"), page}, true,
                 environment);
    EXPECT_EQ(shown.exitCode, 0) << Text(shown.errors);
    const QStringList lines = Lines(shown.output);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().startsWith(QString::fromLatin1(manual.title))) << Text(lines.first());
    EXPECT_TRUE(
        lines.last().startsWith(QStringLiteral("Tessaroll ") + QString::fromLatin1(kVersion)))
        << Text(lines.last());
    for (const char* section :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "FILES", "EXAMPLES"}) {
      EXPECT_TRUE(lines.contains(QString::fromLatin1(section))) << section;
    }
    // Each page leads to the other two.
    const qsizetype seeAlso = lines.indexOf(QStringLiteral("SEE ALSO"));
    ASSERT_GE(seeAlso, 0);
    ASSERT_LT(seeAlso + 1, lines.size());
    for (const ManualPage& other : kManualPages) {
      if (&other != &manual) {
        EXPECT_TRUE(
            lines[seeAlso + 1].contains(QString::fromLatin1(other.name) + QStringLiteral("(1)")))
            << Text(lines[seeAlso + 1]);
      }
    }
    const qsizetype name = lines.indexOf(QStringLiteral("NAME"));
    ASSERT_GE(name, 0);
    ASSERT_LT(name + 1, lines.size());
    EXPECT_TRUE(lines[name + 1].trimmed().startsWith(QString::fromLatin1(manual.name) +
                                                     QStringLiteral(" - ")))
        << Text(lines[name + 1]);
  }
}

// Held by every run of the install test below on this machine, from whichever
// build: two runs at once would install and purge under each other.
constexpr char kSystemInstallLock[] = "/run/lock/tessaroll-package-test.lock";

// "install ok installed" while installed; dpkg-query fails, or says
// "not-installed", once purged.
bool InstalledHere(const QString& package) {
  const RunResult status =
      RunToEnd(QStringLiteral("/usr/bin/dpkg-query"),
               {QStringLiteral("--show"), QStringLiteral("--showformat=${Status}"), package}, true);
  return status.exitCode == 0 && status.output.endsWith(QStringLiteral(" installed"));
}

RunResult AptGet(const QStringList& arguments, const QString& folder) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
  // Another install on the machine may hold dpkg's lock for a while.
  return RunToEnd(QStringLiteral("/usr/bin/apt-get"),
                  QStringList{QStringLiteral("-y"), QStringLiteral("-q"), QStringLiteral("-o"),
                              QStringLiteral("DPkg::Lock::Timeout=600"),
                              QStringLiteral("--no-install-recommends")} +
                      arguments,
                  false, environment, folder);
}

// Purges what the test installed, however the test ends.
class PurgeAtEnd {
 public:
  explicit PurgeAtEnd(QString folder) : folder_(std::move(folder)) {}
  ~PurgeAtEnd() {
    QStringList installed;
    for (const QString& package : {QStringLiteral("tessaroll-dask"), QStringLiteral("tessaroll")}) {
      if (InstalledHere(package)) {
        installed << package;
      }
    }
    if (!installed.isEmpty()) {
      AptGet(QStringList{QStringLiteral("purge")} + installed, folder_);
    }
  }
  PurgeAtEnd(const PurgeAtEnd&) = delete;
  PurgeAtEnd& operator=(const PurgeAtEnd&) = delete;

 private:
  QString folder_;
};

class SystemInstallLock {
 public:
  SystemInstallLock() : fd_(::open(kSystemInstallLock, O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~SystemInstallLock() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  SystemInstallLock(const SystemInstallLock&) = delete;
  SystemInstallLock& operator=(const SystemInstallLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_;
};

// As a user installs them: `apt-get install ./tessaroll_….deb`, into this
// machine's own root, the programs run from there, and `apt-get purge`
// leaves not one of their files behind. Only as root, and never over an
// installation that was there before: the test removes what it installs.
TEST_F(DebianPackage, AptGetInstallsEachPackageItRunsAndPurgeLeavesNothing) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "installing into this machine's own root needs root";
  }
  const SystemInstallLock lock;
  ASSERT_TRUE(lock.Held()) << kSystemInstallLock;
  for (const QString& package : {QStringLiteral("tessaroll"), QStringLiteral("tessaroll-dask")}) {
    if (InstalledHere(package)) {
      GTEST_SKIP() << Text(package) << " is installed on this machine already; it stays as it is";
    }
  }
  const QString folder = QFileInfo(deb_).absolutePath();
  const PurgeAtEnd purge(folder);

  const RunResult window = AptGet({QStringLiteral("install"), deb_}, folder);
  ASSERT_EQ(window.exitCode, 0) << Text(window.output);
  EXPECT_TRUE(InstalledHere(QStringLiteral("tessaroll")));
  EXPECT_FALSE(InstalledHere(QStringLiteral("tessaroll-dask")));

  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  const QStringList files = {QStringLiteral(TESSAROLL_FIXTURES "/Nikon.jpg"),
                             QStringLiteral(TESSAROLL_FIXTURES "/PhotoMechanic.jpg")};
  const RunResult scanned = RunToEnd(QStringLiteral("/usr/bin/tessaroll-scan"), files, true,
                                     environment, elsewhere.path());
  const RunResult built =
      RunToEnd(QStringLiteral(TESSAROLL_SCAN),
               QStringList{QStringLiteral("--captions"),
                           QStringLiteral("/usr/share/tessaroll/language.dat")} +
                   files,
               true, environment, elsewhere.path());
  EXPECT_EQ(scanned.exitCode, 1) << Text(scanned.errors);
  EXPECT_EQ(Lines(scanned.output).size(), 3) << Text(scanned.output);
  EXPECT_EQ(Text(scanned.output), Text(built.output));
  install_support::ExpectStartsFromEntry(
      QStringLiteral("/usr/share/applications/tessaroll.desktop"), QString(),
      QStringLiteral(TESSAROLL_WINDOW_PROBE), elsewhere.filePath(QStringLiteral("window.json")));

  const RunResult cluster = AptGet({QStringLiteral("install"), dask_deb_}, folder);
  ASSERT_EQ(cluster.exitCode, 0) << Text(cluster.output);
  EXPECT_TRUE(InstalledHere(QStringLiteral("tessaroll-dask")));
  const QStringList json = {QStringLiteral("--json"), QStringLiteral(TESSAROLL_FIXTURES)};
  const RunResult daskScanned =
      RunToEnd(QStringLiteral("/usr/bin/tessaroll-dask"),
               QStringList{QStringLiteral("--workers"), QStringLiteral("1")} + json, true,
               environment, elsewhere.path());
  const RunResult builtJson = RunToEnd(QStringLiteral(TESSAROLL_SCAN), json, true);
  EXPECT_EQ(daskScanned.exitCode, builtJson.exitCode) << Text(daskScanned.errors);
  ASSERT_FALSE(Lines(builtJson.output).isEmpty());
  EXPECT_EQ(Text(daskScanned.output), Text(builtJson.output));

  const RunResult purged = AptGet(
      {QStringLiteral("purge"), QStringLiteral("tessaroll-dask"), QStringLiteral("tessaroll")},
      folder);
  ASSERT_EQ(purged.exitCode, 0) << Text(purged.output);
  EXPECT_FALSE(InstalledHere(QStringLiteral("tessaroll")));
  EXPECT_FALSE(InstalledHere(QStringLiteral("tessaroll-dask")));
  std::set<QString> left;
  for (const QString& deb : {deb_, dask_deb_}) {
    for (const QString& file : Files(deb)) {
      const QString path = file.mid(1);  // "./usr/..." is "/usr/..."
      if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        left.insert(path);
      }
    }
  }
  for (const char* folderOfOurs :
       {"/usr/share/tessaroll", "/usr/share/doc/tessaroll", "/usr/share/doc/tessaroll-dask"}) {
    if (QFileInfo::exists(QString::fromLatin1(folderOfOurs))) {
      left.insert(QString::fromLatin1(folderOfOurs));
    }
  }
  EXPECT_EQ(Joined(left), QString());
}

}  // namespace
