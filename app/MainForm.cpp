#include "app/MainForm.h"

#include <cstddef>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <QFont>
#include <QImage>
#include <QWidget>

#include "analysis/ImageAnalysis.h"
#include "analysis/ReportTexts.h"
#include "app/Report.h"
#include "app/Startup.h"
#include "app/SystemObjects.h"
#include "jpeg/FileLoad.h"
#include "lang/Captions.h"
#include "lang/LanguageFile.h"
#include "ui/Application.h"
#include "version/VersionTitle.h"

namespace app {

TForm1* Form1 = nullptr;

namespace {

// The walk looks at no buffer shorter than this.
constexpr std::size_t kShortestWalkedBuffer = 3;

#include "app/tessaroll.xpm"

QFont DesignFont(int pixelHeight) {
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(pixelHeight);
  return font;
}

}  // namespace

TForm1::TForm1() : ui::Form("Form1", 659, 312) {
  SetCaption("Form1");
  SetIcon(QImage(tessaroll_xpm));
  Widget()->setFont(DesignFont(11));

  // Created in the order of the design, so later controls lie above earlier ones.
  Label4 = Add<ui::Label>("Label4", ui::Bounds{2, 297, 70, 13}, "Language");
  Image1 = Add<ui::Image>("Image1", ui::Bounds{3, 146, 654, 147});
  // The hidden labels hold the message fragments of the current language.
  Label1 = Add<ui::Label>("Label1", ui::Bounds{104, 144, 169, 17}, "Label1");
  Label2 = Add<ui::Label>("Label2", ui::Bounds{112, 152, 169, 17}, "Label2");
  Label3 = Add<ui::Label>("Label3", ui::Bounds{120, 160, 169, 17}, "Label3");
  Label5 = Add<ui::Label>("Label5", ui::Bounds{128, 168, 169, 17}, "Label5");
  for (ui::Label* hidden : {Label1, Label2, Label3, Label5}) {
    hidden->SetVisible(false);
  }
  ComboBox1 = Add<ui::ComboBox>("ComboBox1", ui::Bounds{67, 294, 37, 21},
                                std::vector<std::string>{"EN", "RU"}, 0);
  ComboBox1->SetBackground(support::clScrollBar);
  ComboBox1->SetHint("Language select");
  Label4->SetFocusControl(*ComboBox1);
  RichEdit1 = Add<ui::RichEdit>("RichEdit1", ui::Bounds{3, 8, 530, 138}, "RichEdit1");
  RichEdit1->SetColor(support::clScrollBar);
  Button1 = Add<ui::Button>("Button1", ui::Bounds{539, 8, 118, 20}, "Load file");
  StaticText1 = Add<ui::StaticText>("StaticText1", ui::Bounds{539, 124, 114, 21}, "Size");
  Button2 = Add<ui::Button>("Button2", ui::Bounds{538, 29, 118, 20}, "Analyse image");
  Button3 = Add<ui::Button>("Button3", ui::Bounds{538, 50, 118, 20}, "Comlex analys");
  for (ui::Button* button : {Button1, Button2, Button3}) {
    button->SetFont(DesignFont(13));
  }
  OpenDialog1 = Add<ui::OpenDialog>("OpenDialog1", "JPEG files|*.jpg;*.jpeg");

  RichEdit1->SetTabOrderAfter(*ComboBox1);
  Button1->SetTabOrderAfter(*RichEdit1);
  StaticText1->SetTabOrderAfter(*Button1);
  Button2->SetTabOrderAfter(*StaticText1);
  Button3->SetTabOrderAfter(*Button2);

  ComboBox1->SetOnChange([this] { ComboBox1Change(ComboBox1); });
  Button1->SetOnClick([this] { Button1Click(Button1); });
  Button2->SetOnClick([this] { Button2Click(Button2); });
  Button3->SetOnClick([this] { Button3Click(Button3); });
  NameUncaptionedControls();
}

// A language file that cannot be read ends this handler there: the window then
// comes up with its designer texts and all its buttons enabled.
void TForm1::FormCreate(lang::Component* Sender) {
  // Started from a shell or the menu, the current folder may hold none.
  const std::string languageFile = LanguageFileToRead();
  std::string productName, fileVersion, legalCopyright, companyName;
  version::ReadVersionInfo(productName, fileVersion, legalCopyright, companyName);
  SetCaption(version::WindowTitle(productName, fileVersion, companyName));
  PrepareReportPane(*RichEdit1);
  LoadCaptions(languageFile);
  BindCaptions();
  ComboBox1Change(Sender);
  UpdateButtons();
  StaticText1->SetCaption("");
  ui::OpenDialog::SetCurrentFolderAsDefault(true);
}

void TForm1::ComboBox1Change(lang::Component* /*Sender*/) {
  lang::ApplyCaptions(CaptionTable, ComboBox1->Text());
  NameUncaptionedControls();
  ui::Application::UseToolkitLanguage(ComboBox1->Text());
}

// The pane and the preview have no caption of their own to be named by, and
// the language file's records for them set their content, not their names.
void TForm1::NameUncaptionedControls() {
  const bool russian = ComboBox1->Text() == "RU";
  RichEdit1->SetAccessibleName(russian ? "Отчёт" : "Report");
  RichEdit1->SetAccessibleDescription(russian ? "Строки о загруженных и проверенных файлах"
                                              : "Lines about the files loaded and analysed");
  Image1->SetAccessibleName(russian ? "Просмотр" : "Preview");
  Image1->SetAccessibleDescription(russian ? "Загруженный рисунок" : "The picture loaded");
}

void TForm1::LoadCaptions(std::string fileName) {
  lang::LoadCaptions(std::move(fileName), CaptionTable);
}

void TForm1::BindCaptions() {
  lang::BindCaptions(CaptionTable, *this);
}

void TForm1::UpdateButtons() {
  Button1->SetEnabled(true);
  Button2->SetEnabled(false);
  Button3->SetEnabled(false);
  if (!JpegBytes.empty()) {
    Button2->SetEnabled(true);
  }
}

int TForm1::IsJpegSignature() {
  return jpeg::IsJpegSignature(RawFileBytes);
}

void TForm1::AddReportLine(std::string text, support::Colour colour) {
  app::AddReportLine(*RichEdit1, std::move(text), colour);
}

void TForm1::Button1Click(lang::Component* /*Sender*/) {
  StaticText1->SetCaption("");
  std::error_code folderError;
  const std::filesystem::path folder = std::filesystem::current_path(folderError);
  if (!OpenDialog1->Execute()) {
    return;
  }
  const std::string fileName = OpenDialog1->FileName();
  // The preview reads the file by its name and, for a JPEG, its decoding
  // costs about as much as the read: it begins now, beside the read, and is
  // taken up where it is shown, its errors with it.
  Image1->PreparePicture(fileName);
  jpeg::ReadFileBytes(fileName, RawFileBytes);
  AddReportLine(fileName + " " + Label1->Caption(), support::clBtnFace);
  Image1->SetStretch(false);
  Image1->LoadPicture(fileName);
  std::filesystem::current_path(folder, folderError);
  JpegBytes.Release();
  CurrentFileName = "";
  if (IsJpegSignature() == 1) {
    JpegBytes = RawFileBytes;
    CurrentFileName = fileName;
  }
  UpdateButtons();
}

void TForm1::ParseJpeg() {
  if (IsJpegSignature() != 1) {
    return;
  }
  // The walk leaves the list of its last buffer in place for one too short to
  // hold a segment, such as a file of only FF D8 (which the preview accepts as
  // a blank picture). The verdict must describe the file loaded now, which has
  // no segment, not the one analysed before it.
  if (JpegBytes.size() < kShortestWalkedBuffer) {
    CurrentJpg.markers.clear();
    return;
  }
  CurrentJpg.ScanMarkers(JpegBytes.Span());
}

bool TForm1::FindInMarkers(std::string& needle) {
  return analysis::FindInMarkers(CurrentJpg, JpegBytes.Span(), needle);
}

void TForm1::Button2Click(lang::Component* /*Sender*/) {
  std::string needle = analysis::kEditorTraceText;
  std::vector<analysis::ReportLine> lines;
  if (IsJpegSignature() != 1) {
    lines = analysis::NotJpegReport(CurrentFileName);
  } else {
    ParseJpeg();
    const bool found = FindInMarkers(needle);
    // The fragments are read now, so the verdict speaks the language chosen last.
    lines =
        analysis::AnalysisReport(CurrentFileName, needle, found,
                                 analysis::VerdictWording{Label5->Caption(), Label3->Caption()});
  }
  for (analysis::ReportLine& line : lines) {
    AddReportLine(std::move(line.text), line.colour);
  }
}

void TForm1::Button3Click(lang::Component* /*Sender*/) {}

}  // namespace app
