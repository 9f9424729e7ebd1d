#include "report/ReportProgram.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <fstream>
#include <iostream>
#include <mutex>
#include <new>
#include <optional>
#include <streambuf>
#include <thread>

#include "report/Page.h"
#include "report/ReportOptions.h"
#include "report/ThumbnailQueue.h"
#include "scan/Output.h"
#include "scan/Scanner.h"
#include "version/VersionTitle.h"

namespace report {
namespace {

constexpr char kProgramName[] = "tessaroll-report";
constexpr int kWritten = 0;
constexpr int kTrouble = 2;

void Complain(std::ostream& err, const std::string& message) {
  err << kProgramName << ": " << scan::PrintableText(message) << std::endl;
}

// The name and version first, as the scanner gives them, then the window's
// title from the same record.
std::string VersionText() {
  std::string productName;
  std::string fileVersion;
  std::string legalCopyright;
  std::string companyName;
  version::ReadVersionInfo(productName, fileVersion, legalCopyright, companyName);
  return std::string(kProgramName) + " " + fileVersion + "\n" +
         version::WindowTitle(productName, fileVersion, companyName);
}

std::string ProgramWithVersion() {
  std::string productName;
  std::string fileVersion;
  std::string legalCopyright;
  std::string companyName;
  version::ReadVersionInfo(productName, fileVersion, legalCopyright, companyName);
  return std::string(kProgramName) + " " + fileVersion;
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Lines handed from the scanner's thread to the page's, a few at a time: the
// scanner waits when the page falls behind, so nothing piles up.
class LineChannel {
 public:
  void Put(std::string line) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return lines_.size() < kHeld || abandoned_; });
    if (abandoned_) {
      return;
    }
    lines_.push_back(std::move(line));
    arrived_.notify_one();
  }
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    arrived_.notify_one();
  }
  // The page will take no more: the scanner's lines are dropped from now on.
  void Abandon() {
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
    lines_.clear();
    room_.notify_all();
  }
  bool Take(std::string& line) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait(lock, [this] { return !lines_.empty() || closed_; });
    if (lines_.empty()) {
      return false;
    }
    line = std::move(lines_.front());
    lines_.pop_front();
    room_.notify_one();
    return true;
  }

 private:
  static constexpr std::size_t kHeld = 256;
  std::mutex mutex_;
  std::condition_variable room_;
  std::condition_variable arrived_;
  std::deque<std::string> lines_;
  bool closed_ = false;
  bool abandoned_ = false;
};

// The scanner's standard output, cut into lines for the channel.
class LineBuffer : public std::streambuf {
 public:
  explicit LineBuffer(LineChannel& channel) : channel_(channel) {}
  void FlushPartial() {
    if (!partial_.empty()) {
      channel_.Put(std::move(partial_));
      partial_.clear();
    }
  }

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      const char byte = traits_type::to_char_type(c);
      xsputn(&byte, 1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    std::streamsize start = 0;
    for (std::streamsize i = 0; i < count; ++i) {
      if (data[i] == '\n') {
        partial_.append(data + start, static_cast<std::size_t>(i - start));
        channel_.Put(std::move(partial_));
        partial_.clear();
        start = i + 1;
      }
    }
    partial_.append(data + start, static_cast<std::size_t>(count - start));
    return count;
  }

 private:
  LineChannel& channel_;
  std::string partial_;
};

// The name of the page being written, for a signal's handler to remove it:
// a run that is interrupted (^C, a closed terminal, a kill) leaves no part
// of a page behind either. Set before its flag, cleared after it.
char gPartialPage[4096];
volatile std::sig_atomic_t gHasPartialPage = 0;

extern "C" void RemovePartialPage(int number) {
  if (gHasPartialPage != 0) {
    ::unlink(gPartialPage);
  }
  ::signal(number, SIG_DFL);
  ::raise(number);
}

void WatchPartialPage(const std::string& path) {
  if (path.size() >= sizeof gPartialPage) {
    return;
  }
  std::memcpy(gPartialPage, path.c_str(), path.size() + 1);
  gHasPartialPage = 1;
  struct sigaction action {};
  action.sa_handler = RemovePartialPage;
  sigemptyset(&action.sa_mask);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before {};
    // A signal the caller ignores (nohup) stays ignored.
    if (::sigaction(number, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
      ::sigaction(number, &action, nullptr);
    }
  }
}

void ForgetPartialPage() {
  gHasPartialPage = 0;
}

// The page's file: written beside its final name and moved there only once
// whole, so a failed run leaves neither a half page nor a lost old one.
class PageFile {
 public:
  explicit PageFile(const std::string& path) : path_(path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string pattern = (slash == std::string::npos ? std::string() : folder) + "." +
                          path.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
      throw std::runtime_error("cannot write the page \"" + path + "\": " + std::strerror(errno) +
                               ".");
    }
    temporary_ = name.data();
    WatchPartialPage(temporary_);
    // Readable as any file the user makes, not only by its owner as mkstemp
    // leaves it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    stream_.open(temporary_, std::ios::binary | std::ios::trunc);
    if (!stream_) {
      ::unlink(temporary_.c_str());
      ForgetPartialPage();
      throw std::runtime_error("cannot write the page \"" + path + "\".");
    }
  }
  ~PageFile() {
    if (!temporary_.empty()) {
      stream_.close();
      ::unlink(temporary_.c_str());
      ForgetPartialPage();
    }
  }
  std::ostream& Stream() { return stream_; }
  void Commit() {
    stream_.close();
    if (!stream_) {
      throw std::runtime_error("cannot write the page \"" + path_ + "\": the disk refused it.");
    }
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
      throw std::runtime_error("cannot put the page at \"" + path_ + "\": " + std::strerror(errno) +
                               ".");
    }
    temporary_.clear();
  }

 private:
  std::string path_;
  std::string temporary_;
  std::ofstream stream_;
};

unsigned Threads(const ReportOptions& options, const ReportEnvironment& environment) {
  return options.jobs != 0 ? options.jobs : std::max(1u, environment.processors);
}

// Reads the lines, completes each file on the threads and writes the page;
// gives the number of lines that were not the scanner's.
class Assembly {
 public:
  Assembly(PageWriter& page, const ReportOptions& options, unsigned threads, std::ostream& err)
      : page_(page),
        options_(options),
        err_(err),
        queue_(options.thumbnails ? threads : 0,
               [this](const ReportEntry& entry) { page_.Add(entry); }) {}

  void Line(const std::string& line, std::uint64_t number) {
    if (line.empty()) {
      return;
    }
    ReportEntry entry;
    std::string error;
    if (!ParseScanLine(line, entry, error)) {
      ++badLines_;
      Complain(err_, "line " + std::to_string(number) + " of the input is left out: " + error);
      return;
    }
    if (!options_.thumbnails) {
      entry.thumbnailWanted = false;
    }
    if (!options_.exifThumbnails && entry.exifRefused.empty()) {
      entry.exifRefused = "EXIF thumbnails were not asked for";
    }
    queue_.Add(std::move(entry));
  }
  void Finish() { queue_.Finish(); }
  std::uint64_t BadLines() const { return badLines_; }

 private:
  PageWriter& page_;
  const ReportOptions& options_;
  std::ostream& err_;
  ThumbnailQueue queue_;
  std::uint64_t badLines_ = 0;
};

// Runs the scanner on its own thread and feeds its lines to the page.
int ScanInto(Assembly& assembly, const ReportOptions& options, const ReportEnvironment& environment,
             unsigned threads, std::ostream& err) {
  std::vector<std::string> arguments = {"--json", "--no-progress", "--no-summary", "-j",
                                        std::to_string(threads)};
  if (options.deep) {
    arguments.push_back("--deep");
  }
  arguments.push_back("--");
  arguments.insert(arguments.end(), options.paths.begin(), options.paths.end());
  scan::ScanEnvironment scanEnvironment;
  scanEnvironment.programPath = environment.programPath;
  scanEnvironment.processors = environment.processors;
  LineChannel channel;
  LineBuffer buffer(channel);
  std::ostream scanOut(&buffer);
  int status = kTrouble;
  std::thread scanner([&] {
    // Nothing may leave the thread: the page's side waits for the channel
    // to close.
    try {
      status = scan::RunScanner(arguments, scanEnvironment, scanOut, err);
      buffer.FlushPartial();
    } catch (...) {
      status = kTrouble;
    }
    channel.Close();
  });
  std::uint64_t number = 0;
  try {
    for (std::string line; channel.Take(line);) {
      assembly.Line(line, ++number);
    }
  } catch (...) {
    channel.Abandon();
    scanner.join();
    throw;
  }
  scanner.join();
  // The scanner's status 1 and 2 tell of the files, which the page shows;
  // only a scan that gave nothing at all failed.
  return number == 0 && status == kTrouble ? kTrouble : kWritten;
}

int Run(const ReportOptions& options, const ReportEnvironment& environment, std::ostream& out,
        std::ostream& err) {
  const auto start = std::chrono::steady_clock::now();
  std::istream* input = environment.input;
  std::ifstream inputFile;
  if (options.paths.empty()) {
    if (!options.input.empty() && options.input != "-") {
      inputFile.open(options.input, std::ios::binary);
      if (!inputFile) {
        Complain(err, "cannot read the JSON lines \"" + options.input +
                          "\": " + std::strerror(errno) + ".");
        return kTrouble;
      }
      input = &inputFile;
    } else if (input == nullptr || environment.inputIsTerminal) {
      Complain(err,
               "no PATH given and standard input is a terminal: pipe the scanner's --json "
               "lines in, or name folders to scan. Try \"tessaroll-report --help\".");
      return kTrouble;
    }
  }
  std::optional<PageFile> file;
  const bool toFile = !options.output.empty() && options.output != "-";
  if (toFile) {
    file.emplace(options.output);
  }
  std::ostream& page = toFile ? file->Stream() : out;
  PageFacts facts;
  facts.title = options.title;
  facts.program = ProgramWithVersion();
  facts.made = UtcNow();
  facts.paths = options.paths;
  facts.source = options.input.empty() || options.input == "-" ? "standard input" : options.input;
  const unsigned threads = Threads(options, environment);
  PageWriter writer(page, facts);
  Assembly assembly(writer, options, threads, err);
  int status = kWritten;
  if (!options.paths.empty()) {
    status = ScanInto(assembly, options, environment, threads, err);
    if (status != kWritten) {
      // The scanner said why (a wrong option, no memory); a page of no files
      // would only hide that, so none is written.
      return status;
    }
  } else {
    std::uint64_t number = 0;
    for (std::string line; std::getline(*input, line);) {
      assembly.Line(line, ++number);
    }
    if (input->bad()) {
      Complain(err, "cannot read the JSON lines to their end; the page holds those read.");
      status = kTrouble;
    }
  }
  assembly.Finish();
  PageCounts counts;
  counts.badLines = assembly.BadLines();
  counts.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  writer.Finish(counts);
  if (file) {
    file->Commit();
  }
  return status == kWritten && counts.badLines == 0 ? kWritten : kTrouble;
}

}  // namespace

int RunReport(const std::vector<std::string>& arguments, const ReportEnvironment& environment,
              std::ostream& out, std::ostream& err) {
  ReportOptions options;
  try {
    options = ParseReportOptions(arguments);
  } catch (const ReportUsageError& error) {
    Complain(err, std::string(error.what()) + " Try \"tessaroll-report --help\".");
    return kTrouble;
  }
  if (options.help || options.version) {
    out << (options.help ? ReportHelpText() : VersionText() + "\n");
    out.flush();
    if (!out) {
      Complain(err, options.help ? "cannot write the help." : "cannot write the version.");
      return kTrouble;
    }
    return kWritten;
  }
  try {
    return Run(options, environment, out, err);
  } catch (const std::bad_alloc&) {
    Complain(err, "no memory left: the page was not written.");
  } catch (const std::exception& error) {
    Complain(err, error.what());
  }
  return kTrouble;
}

}  // namespace report
