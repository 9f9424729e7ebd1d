/*
 * Checks the loading of a picture: which files are accepted, what is kept of them and what the
 * window shows. RawFileBytes follows the latest attempt and is empty when the file could not be
 * read. JpegBytes and CurrentFileName change only when the preview accepts the file: they are set
 * if it starts with the JPEG signature and emptied if it is another kind of picture. Button2,
 * which starts the analysis, is enabled and disabled along with them. The window tests call
 * StartWindow before LoadFile, and many load a good photo first so that there is a state to keep
 * or lose.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>

#include "TestSupport.h"
#include "app/SystemObjects.h"
#include "jpeg/FileLoad.h"
#include "ui/Colour.h"

namespace {

using app::CurrentFileName;
using app::JpegBytes;
using app::RawFileBytes;
using app::TForm1;
using jpeg::Bytes;
using jpeg::IsJpegSignature;
using jpeg::SharedBytes;
using testing_support::PaneColour;
using testing_support::PaneLines;
using testing_support::ReadAll;
using testing_support::WindowTest;
using testing_support::WriteAll;

// Only the first two bytes decide, and their order matters: FF D8 gives 1, D8 FF gives 0. Input
// shorter than two bytes gives 0.
TEST(IsJpegSignature, NeedsFfD8AtTheStart) {
  struct Row {
    Bytes bytes;
    int expected;
  };
  const Row rows[] = {
      {{}, 0},           {{0xFF}, 0},       {{0xD8, 0xFF}, 0},
      {{0xFF, 0xD9}, 0}, {{0xFF, 0xD8}, 1}, {{0xFF, 0xD8, 0x00, 0x12}, 1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(IsJpegSignature(row.bytes), row.expected) << ::testing::PrintToString(row.bytes);
  }
}

class LoadTest : public WindowTest {
 protected:
  // A real picture, wider and taller than the preview box.
  std::string MakePicture(const std::string& name, const char* format) {
    // The preview shows at most 654 by 147, so a picture of 800 by 400 is cut in both directions.
    QImage picture(800, 400, QImage::Format_RGB32);
    picture.fill(QColor(30, 120, 200));
    const std::string path = InFolder(name);
    // The format comes from the argument and not from the name, so a test can store PNG data under
    // a .jpg name.
    EXPECT_TRUE(picture.save(QString::fromStdString(path), format));
    return path;
  }

  // Label1's caption is read at the time of the check, so it must not have changed since the load.
  void ExpectLoadLine(const testing_support::PaneLine& line, const std::string& path) {
    EXPECT_EQ(line.text, path + " " + Window().Label1->Caption());
    EXPECT_EQ(line.colour, PaneColour(Window(), support::clBtnFace));
  }
};

// A copy shares the bytes; changing one holder's bytes gives it storage of its
// own and leaves every other holder's as it was, byte for byte.
TEST(SharedBytes, CopiesShareUntilOneIsChanged) {
  Bytes pattern(5 * 1024 * 1024);  // large enough for huge pages to be advised
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Mixing in the higher bits makes neighbouring blocks of 2048 bytes differ: byte 0 is 0, byte
    // 2048 is 0 ^ 1 = 1. A block copied to the wrong place nearby would show.
    pattern[i] = static_cast<std::uint8_t>(i ^ (i >> 11));
  }
  SharedBytes original(pattern);
  SharedBytes copy = original;
  EXPECT_TRUE(copy.SharesStorageWith(original));
  EXPECT_EQ(copy.data(), original.data());

  // Asking for writable bytes is what separates the copy, before any byte is changed; data()
  // leaves the storage shared.
  std::uint8_t* const changed = copy.MutableData();
  EXPECT_NE(changed, original.data());
  // Adding 1 under the cast turns 255 into 0, so the end bytes differ from the pattern whatever
  // they were.
  changed[0] = static_cast<std::uint8_t>(pattern[0] + 1);
  changed[pattern.size() - 1] = static_cast<std::uint8_t>(pattern.back() + 1);
  EXPECT_EQ(original, pattern);
  EXPECT_FALSE(copy == pattern);
  EXPECT_EQ(copy.size(), pattern.size());
  EXPECT_TRUE(std::equal(pattern.begin() + 1, pattern.end() - 1, copy.begin() + 1));
  // Alone in its storage now, it changes in place.
  EXPECT_EQ(copy.MutableData(), changed);

  original.Release();
  EXPECT_TRUE(original.empty());
  EXPECT_EQ(original.data(), nullptr);
  // Having no bytes means a null pointer, whether through Release or a size of zero, and empty
  // holders compare as equal.
  EXPECT_EQ(SharedBytes::Unfilled(0).data(), nullptr);
  EXPECT_EQ(SharedBytes(Bytes{}), SharedBytes());
}

TEST_F(LoadTest, JpegIsKeptPreviewedAndReported) {
  TForm1& form = StartWindow();
  const std::string path = MakePicture("photo.jpg", "JPG");
  // Start-up leaves this text empty, so it is filled here; otherwise finding it empty after the
  // load would prove nothing.
  form.StaticText1->SetCaption("Size");
  LoadFile(path);

  EXPECT_TRUE(errors_.empty());
  const auto lines = PaneLines(form);
  ASSERT_EQ(lines.size(), 1u);
  ExpectLoadLine(lines[0], path);
  EXPECT_EQ(RawFileBytes, ReadAll(path));
  EXPECT_EQ(JpegBytes, RawFileBytes);
  // One buffer for both: the file is held once.
  EXPECT_TRUE(JpegBytes.SharesStorageWith(RawFileBytes));
  EXPECT_EQ(CurrentFileName, path);
  EXPECT_TRUE(form.Button2->Enabled());
  EXPECT_EQ(form.StaticText1->Caption(), "");
  // Drawn at its own size from the top-left corner: only what the box shows.
  EXPECT_EQ(form.Image1->Picture().size(), QSize(654, 147));
}

// The second file is PNG data with a .jpg name. The preview accepts it, so it takes the photo's
// place, but it lacks the JPEG signature, so nothing is left to analyse.
TEST_F(LoadTest, PictureThatIsNoJpegAfterAJpegDisablesAnalysis) {
  TForm1& form = StartWindow();
  const std::string photo = MakePicture("photo.jpg", "JPG");
  const std::string png = MakePicture("drawing.jpg", "PNG");
  LoadFile(photo);
  LoadFile(png);

  EXPECT_TRUE(errors_.empty());
  const auto lines = PaneLines(form);
  ASSERT_EQ(lines.size(), 2u);
  ExpectLoadLine(lines[1], png);
  EXPECT_EQ(RawFileBytes, ReadAll(png));
  EXPECT_TRUE(JpegBytes.empty());
  EXPECT_EQ(CurrentFileName, "");
  EXPECT_FALSE(form.Button2->Enabled());
}

TEST_F(LoadTest, CancelOnlyEmptiesTheSizeText) {
  TForm1& form = StartWindow();
  const std::string photo = MakePicture("photo.jpg", "JPG");
  LoadFile(photo);
  // Copied out, so that the later comparison does not look at the globals' own storage.
  const Bytes before(RawFileBytes.begin(), RawFileBytes.end());
  form.StaticText1->SetCaption("Size");

  NextDialogAnswer(std::nullopt);
  form.Button1->Click();

  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(form.StaticText1->Caption(), "");
  EXPECT_EQ(PaneLines(form).size(), 1u);
  EXPECT_EQ(RawFileBytes, before);
  EXPECT_EQ(JpegBytes, before);
  EXPECT_EQ(CurrentFileName, photo);
  EXPECT_TRUE(form.Button2->Enabled());
}

// These paths fail before any report line is written. Each gives one error with the path and the
// reason, and the photo loaded earlier stays ready for analysis.
TEST_F(LoadTest, UnreadableChoicesAreRefusedWithNothingWritten) {
  const std::string sparse = InFolder("huge.jpg");
  {
    // A sparse file of exactly 4 GiB takes no disk.
    const int fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // The shift gives 4,294,967,296 bytes, one more than a 32-bit length can hold.
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 32), 0);
    const unsigned char signature[] = {0xFF, 0xD8};
    // With the signature in place the contents give no ground for refusal, which leaves the size.
    ASSERT_EQ(::pwrite(fd, signature, 2, 0), 2);
    ::close(fd);
  }
  // Opening a pipe that has no writer normally blocks the reader, so a load that simply opened it
  // would hang here.
  const std::string fifo = InFolder("pipe.jpg");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string unreadable = InFolder("secret.jpg");
  WriteAll(unreadable, Bytes{0xFF, 0xD8, 0xFF, 0xD9});
  ::chmod(unreadable.c_str(), 0);
  // Root can read a file whatever its mode, so the permission row is added only for other users.
  const bool runningAsRoot = ::geteuid() == 0;

  struct Row {
    std::string name;
    std::string why;
  };
  // /dev/zero has no end, so it must be refused for its kind and not read until it runs out.
  std::vector<Row> rows = {
      {InFolder("missing.jpg"), "No such file"},
      {InFolder(""), "not a regular file"},
      {fifo, "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {sparse, "4 GiB"},
  };
  if (!runningAsRoot) {
    rows.push_back({unreadable, "Permission denied"});
  }

  TForm1& form = StartWindow();
  const std::string photo = MakePicture("photo.jpg", "JPG");
  LoadFile(photo);
  const Bytes kept(JpegBytes.begin(), JpegBytes.end());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    errors_.clear();
    LoadFile(row.name);
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find(row.name), std::string::npos) << errors_[0];
    EXPECT_NE(errors_[0].find(row.why), std::string::npos) << errors_[0];
    // The photo had filled RawFileBytes. The failed load empties it, while JpegBytes, which shared
    // that storage, keeps its bytes.
    EXPECT_TRUE(RawFileBytes.empty());
    EXPECT_EQ(JpegBytes, kept);
    EXPECT_EQ(CurrentFileName, photo);
    EXPECT_TRUE(form.Button2->Enabled());
    EXPECT_EQ(PaneLines(form).size(), 1u);
  }
}

// Unlike the refused paths, these files can be read, so the report line is written and
// RawFileBytes replaced before the preview fails. JpegBytes, the file name and the shown picture
// stay the photo's.
TEST_F(LoadTest, FileThePreviewRejectsIsReportedButNotKept) {
  TForm1& form = StartWindow();
  const std::string photo = MakePicture("photo.jpg", "JPG");
  const std::string text = InFolder("notes.jpg");
  WriteAll(text, std::string("just some words\n"));
  const std::string empty = InFolder("empty.jpg");
  WriteAll(empty, std::string());
  LoadFile(photo);
  const QSize shown = form.Image1->Picture().size();

  for (const std::string& rejected : {text, empty}) {
    SCOPED_TRACE(rejected);
    errors_.clear();
    LoadFile(rejected);
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find(rejected), std::string::npos) << errors_[0];
    ExpectLoadLine(PaneLines(form).back(), rejected);
    EXPECT_EQ(RawFileBytes, ReadAll(rejected));
    EXPECT_EQ(JpegBytes, ReadAll(photo));
    EXPECT_EQ(CurrentFileName, photo);
    EXPECT_TRUE(form.Button2->Enabled());
    EXPECT_EQ(form.Image1->Picture().size(), shown);
  }
  // One line for the photo and one for each of the two rejected files.
  EXPECT_EQ(PaneLines(form).size(), 3u);
}

// Text-mode reading could shorten 0D 0A or stop at 1A, and C string handling would stop at 00. All
// 13 bytes must arrive; the segment's length 7 is its own two bytes plus five.
TEST_F(LoadTest, BytesArriveUnchangedWithTheirExactLength) {
  // A JPEG signature, then a comment segment holding CR LF and the byte that
  // ends a file in text mode on some systems.
  const Bytes bytes = {0xFF, 0xD8,                    // start of image
                       0xFF, 0xFE, 0x00, 0x07,        // comment, length 7
                       0x0D, 0x0A, 0x1A, 0x00, 0x0A,  // its bytes
                       0xFF, 0xD9};                   // end of image
  const std::string path = InFolder("crlf.jpg");
  WriteAll(path, bytes);
  TForm1& form = StartWindow();
  LoadFile(path);

  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(RawFileBytes, bytes);
  EXPECT_EQ(JpegBytes, bytes);
  // The picture data is damaged, yet the file is accepted for analysis.
  EXPECT_TRUE(form.Button2->Enabled());
}

TEST_F(LoadTest, NameThatIsNotUtf8StillLoads) {
  TForm1& form = StartWindow();
  const std::string path = MakePicture("photo.jpg", "JPG");
  const std::string odd = InFolder("\xCF\xF0\xE8\xEC\xE5\xF0.jpg");  // 8-bit Cyrillic bytes
  // The picture is saved under a plain name and renamed by a C call, because a QString made from
  // these bytes as UTF-8 would not keep them.
  ASSERT_EQ(::rename(path.c_str(), odd.c_str()), 0);
  LoadFile(odd);
  // The message is evaluated only when the check fails, and then errors_ has a first entry.
  EXPECT_TRUE(errors_.empty()) << errors_[0];
  EXPECT_EQ(CurrentFileName, odd);
  EXPECT_FALSE(form.Image1->Picture().isNull());
  EXPECT_EQ(PaneLines(form).size(), 1u);
  ::unlink(odd.c_str());  // Qt cannot remove a name it cannot decode
}

TEST_F(LoadTest, FocusEndsInTheReportPane) {
  TForm1& form = StartWindow();
  // A widget has the focus only in an active window. Button1 then takes it, so the load has to
  // move it to the pane.
  QApplication::setActiveWindow(form.Widget());
  form.Button1->Widget()->setFocus();
  LoadFile(MakePicture("photo.jpg", "JPG"));
  EXPECT_TRUE(form.RichEdit1->Editor()->hasFocus());
}

}  // namespace
