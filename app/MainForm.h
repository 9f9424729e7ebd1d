#pragma once

#include <string>

#include "ui/Colour.h"
#include "ui/Widgets.h"

namespace app {

// The main window. Its components and handlers keep their designer names, so
// that the language file can name them.
class TForm1 : public ui::Form {
 public:
  TForm1();

  ui::Label* Label4;
  ui::ComboBox* ComboBox1;
  ui::Image* Image1;
  ui::OpenDialog* OpenDialog1;
  ui::RichEdit* RichEdit1;
  ui::Button* Button1;
  ui::Label* Label1;
  ui::Label* Label2;
  ui::StaticText* StaticText1;
  ui::Button* Button2;
  ui::Button* Button3;
  ui::Label* Label3;
  ui::Label* Label5;

  void ComboBox1Change(lang::Component* Sender);
  void FormCreate(lang::Component* Sender);
  void Button1Click(lang::Component* Sender);
  void Button2Click(lang::Component* Sender);
  void Button3Click(lang::Component* Sender);

  void UpdateButtons();
  void LoadCaptions(std::string fileName);
  void BindCaptions();
  int IsJpegSignature();
  void ParseJpeg();
  void AddReportLine(std::string text, support::Colour colour);
  bool FindInMarkers(std::string& needle);

  void OnCreate() override { FormCreate(this); }

 private:
  void NameUncaptionedControls();
};

// The main window, set before its create handler runs; owned by the entry point.
extern TForm1* Form1;

}  // namespace app
