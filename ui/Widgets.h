#pragma once

// A small window toolkit on Qt Widgets: a form that owns named components in
// creation order, and the handful of controls the main window is made of.
// Texts cross this layer as 8-bit strings holding UTF-8.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include "lang/Component.h"
#include "ui/Colour.h"

namespace jpeg {
class PreviewJob;
}  // namespace jpeg

class QComboBox;
class QFileDialog;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace ui {

class Form;

using Handler = std::function<void()>;

struct Bounds {
  int left;
  int top;
  int width;
  int height;
};

// A component with a widget on the form.
class Control : public lang::Component {
 public:
  Control(std::string name, QWidget* widget, const Bounds& bounds);

  QWidget* Widget() const { return widget_; }
  bool Enabled() const;
  void SetEnabled(bool enabled);
  bool Visible() const;
  void SetVisible(bool visible);
  void SetFont(const QFont& font);
  void SetTabOrderAfter(const Control& previous);
  // What a screen reader says for the control and what it adds when asked
  // more: a caption's blanks, which only place it, are left out.
  void SetAccessibleName(const std::string& name);
  void SetAccessibleDescription(const std::string& description);

 private:
  QWidget* widget_;  // owned by the form's widget
};

class Label : public Control {
 public:
  Label(Form& owner, std::string name, const Bounds& bounds, const std::string& caption);

  std::string Caption() const;
  void SetCaption(const std::string& caption);
  void SetTextBuf(const std::string& text) override { SetCaption(text); }
  // The control this label names: a screen reader reads the label's caption
  // as the control's name, and the control takes that name as its own.
  void SetFocusControl(Control& control);

 private:
  QLabel* label_;
  Control* focus_control_ = nullptr;
};

// Same as a label to the user; a separate kind so the design reads as it is.
class StaticText : public Label {
 public:
  using Label::Label;
};

class Button : public Control {
 public:
  Button(Form& owner, std::string name, const Bounds& bounds, const std::string& caption);

  std::string Caption() const;
  void SetCaption(const std::string& caption);
  void SetTextBuf(const std::string& text) override { SetCaption(text); }
  // Runs under the application's error report. A disabled button never runs it.
  void SetOnClick(Handler handler);
  void Click();

 private:
  QPushButton* button_;
  Handler on_click_;
};

// A drop-down list: the user picks one of its items and cannot type.
class ComboBox : public Control {
 public:
  ComboBox(Form& owner, std::string name, const Bounds& bounds,
           const std::vector<std::string>& items, int selected);

  std::string Text() const;
  int ItemIndex() const;
  // Selects an item as the user would, running the change handler.
  void Pick(int index);
  void SetOnChange(Handler handler);
  void SetBackground(support::Colour colour);
  // Stored with the design and told to a screen reader; never shown.
  void SetHint(const std::string& hint);
  const std::string& Hint() const { return hint_; }

 private:
  QComboBox* combo_;
  Handler on_change_;
  std::string hint_;
};

// A picture box. The picture is drawn from the box's top-left corner and
// clipped by it unless stretched.
class Image : public Control {
 public:
  Image(Form& owner, std::string name, const Bounds& bounds);

  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image() override;

  void SetStretch(bool stretch) { stretch_ = stretch; }
  // Begins decoding the file's JPEG preview, unstretched, on a thread of its
  // own, so that it goes on while the caller reads the file; the LoadPicture
  // of the same name that follows, unstretched, waits for it and shows it.
  // Nothing else changes: the picture shown, and an error, come when they did.
  void PreparePicture(const std::string& fileName);
  // Throws std::runtime_error when the file cannot be read or is no picture
  // format the box knows; the previous picture then stays.
  void LoadPicture(const std::string& fileName);
  const QImage& Picture() const { return picture_; }

 private:
  QSize Box() const;
  void Show(const QImage& picture);

  QLabel* view_;
  QImage picture_;
  bool stretch_ = false;
  std::unique_ptr<jpeg::PreviewJob> prepared_;
};

// The report pane: coloured lines on a background of one colour.
class RichEdit : public Control {
 public:
  RichEdit(Form& owner, std::string name, const Bounds& bounds, const std::string& text);

  void SetTextBuf(const std::string& text) override;
  std::string Text() const;
  QPlainTextEdit* Editor() const { return edit_; }

  void Clear();
  void SetColor(support::Colour background);
  void BeginUpdate();
  void EndUpdate();
  // Puts the caret behind the last character with nothing selected.
  void MoveCaretToEnd();
  // The colour of text inserted next at the caret.
  void SetSelectionColour(support::Colour colour);
  // Adds the text as a line of its own at the end, in the selection colour,
  // even when the pane's last line was left unfinished; the caret ends behind it.
  void AppendLine(const std::string& text);
  void ScrollCaretIntoView();
  void SetFocus();

 private:
  QPlainTextEdit* edit_;
  int update_depth_ = 0;
};

// The file-open dialog. It has no widget of its own until it runs.
class OpenDialog : public lang::Component {
 public:
  // Replaces the dialog for tests: given the dialog, returns the chosen name or
  // nothing for a cancel.
  using Chooser = std::function<std::optional<std::string>(const OpenDialog&)>;

  OpenDialog(Form& owner, std::string name, std::string filter);

  // True when a name was chosen; FileName() is then its full path.
  bool Execute();
  // The dialog as Execute shows it, not shown: tests look at it.
  std::unique_ptr<QFileDialog> MakeDialog() const;
  const std::string& FileName() const { return file_name_; }
  const std::string& Filter() const { return filter_; }
  const std::string& InitialDir() const { return initial_dir_; }
  // The folder the dialog opens in when it runs now.
  std::string EffectiveInitialDir() const;

  static void SetChooser(Chooser chooser);
  // When on, a dialog without an initial folder of its own starts in the
  // process's current folder.
  static void SetCurrentFolderAsDefault(bool on);

 private:
  Form& owner_;
  std::string filter_;  // "description|patterns;patterns|..."
  std::string initial_dir_;
  std::string file_name_;
};

// The main window: fixed size, one border, minimise but no maximise. It owns
// its components and lists them in creation order; it is not in that list.
class Form : public lang::Component, public lang::ComponentOwner {
 public:
  Form(std::string name, int clientWidth, int clientHeight);
  ~Form() override;
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  QWidget* Widget() const { return window_.get(); }
  void SetCaption(const std::string& caption);
  std::string Caption() const;
  void SetIcon(const QImage& icon);
  // Shows the window centred on its screen by its frame.
  void Show();
  static void Centre(QWidget& window);

  int ComponentCount() const override { return static_cast<int>(components_.size()); }
  lang::Component* Components(int index) const override { return components_.at(index).get(); }

  template <typename T, typename... Args>
  T* Add(Args&&... args) {
    auto component = std::make_unique<T>(*this, std::forward<Args>(args)...);
    T* raw = component.get();
    components_.push_back(std::move(component));
    return raw;
  }

  // Called once by the application after the window has been built and before
  // it is shown.
  virtual void OnCreate() {}

 private:
  std::unique_ptr<QWidget> window_;
  std::vector<std::unique_ptr<lang::Component>> components_;
};

// Where a window's frame of this size goes to stand in the middle of the
// available part of the screen, but never above or left of it.
QPoint CentredFramePosition(const QRect& available, const QSize& frame);

QString FromBytes(const std::string& text);
std::string ToBytes(const QString& text);

}  // namespace ui
