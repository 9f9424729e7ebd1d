#include "ui/Widgets.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QByteArray>
#include <QColorSpace>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStringList>
#include <QStyleOptionComplex>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>
#include <QWidget>

#include "jpeg/PreviewDecoder.h"
#include "jpeg/PreviewJob.h"
#include "jpeg/PreviewView.h"
#include "support/Text.h"
#include "ui/Application.h"
#include "ui/PreviewDevice.h"

namespace ui {

QString FromBytes(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToBytes(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

namespace {

// A fixed background under a theme's text colour: the text is moved off the
// background where the theme's own colour would vanish on it, as a light text
// of a dark theme does on the light field of the language list.
void PaintBackground(QWidget* widget, support::Colour colour, QPalette::ColorRole role,
                     QPalette::ColorRole textRole) {
  QPalette palette = widget->palette();
  const QColor background = ToQColor(colour, palette);
  palette.setColor(role, background);
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, textRole, ReadableOn(palette.color(group, textRole), background));
  }
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

// "JPEG files|*.jpg;*.jpeg" becomes "JPEG files (*.jpg *.jpeg)".
QString ToQtFilter(const std::string& filter) {
  const QStringList parts = FromBytes(filter).split(QLatin1Char('|'));
  QStringList entries;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    entries << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
  }
  return entries.join(QStringLiteral(";;"));
}

// File names cross the system as the bytes the file system uses.
std::string EncodeFileName(const QString& name) {
  const QByteArray bytes = QFile::encodeName(name);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString DecodeFileName(const std::string& name) {
  return QFile::decodeName(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
}

// A narrow list still shows its whole item: its arrow takes less room than
// the style's default. A style sheet would do the same at a cost at start-up.
class NarrowComboStyle : public QProxyStyle {
 public:
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                       const QWidget* widget) const override {
    if (control != CC_ComboBox) {
      return QProxyStyle::subControlRect(control, option, part, widget);
    }
    constexpr int kArrowWidth = 11;
    constexpr int kFrame = 2;
    const QRect box = option->rect;
    switch (part) {
      case SC_ComboBoxArrow:
        return QRect(box.right() - kArrowWidth - kFrame + 1, box.top() + kFrame, kArrowWidth,
                     box.height() - 2 * kFrame);
      case SC_ComboBoxEditField:
        return QRect(box.left() + kFrame + 1, box.top() + kFrame,
                     box.width() - kArrowWidth - 2 * kFrame - 1, box.height() - 2 * kFrame);
      default:
        return QProxyStyle::subControlRect(control, option, part, widget);
    }
  }
};

QStyle* NarrowArrowStyle() {
  // Shared by every list; it lives as long as the program.
  static NarrowComboStyle* style = [] {
    auto* created = new NarrowComboStyle;
    created->setParent(qApp);
    return created;
  }();
  return style;
}

// Marks the widget that is a form's window.
constexpr char kFormWindowProperty[] = "tessarollForm";

// Qt gives a plain top-level widget the role of a client area; a screen
// reader looks for a frame to tell the user which application window has come
// up, and names it by its title.
QAccessibleInterface* FormWindowAccessible(const QString& className, QObject* object) {
  if (className != QLatin1String("QWidget") || !object->isWidgetType() ||
      !object->property(kFormWindowProperty).toBool()) {
    return nullptr;
  }
  return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

void InstallFormWindowAccessible() {
  static const bool installed = [] {
    QAccessible::installFactory(FormWindowAccessible);
    return true;
  }();
  (void)installed;
}

// What the preview's decoder may take: the pixels within Qt's own limit for
// a picture, and meanwhile the coefficients of a progressive picture of about
// 350 megapixels, so that a crafted header that claims more shows nothing
// rather than taking gigabytes.
std::size_t PixelLimit() {
  return QImageReader::allocationLimit() > 0
             ? static_cast<std::size_t>(QImageReader::allocationLimit()) * 1024 * 1024
             : std::numeric_limits<std::size_t>::max();
}
constexpr std::size_t kWorkLimit = std::size_t{1} << 30;

// A JPEG's preview decoded as Qt's reader decodes it (see DecodeJpegPreview),
// without Qt's reader: it feeds libjpeg-turbo from a buffer too small for its
// fast decoder, and finds and loads its plugins on the first picture. A null
// picture when nothing could be decoded.
QImage ToImage(std::optional<jpeg::PreviewPicture> decoded) {
  if (!decoded) {
    return QImage();
  }
  // The picture keeps the decoded rows rather than a copy of them.
  auto* pixels = new std::vector<std::uint32_t>(std::move(decoded->pixels));
  QImage picture(
      reinterpret_cast<uchar*>(pixels->data()), decoded->width, decoded->height,
      static_cast<qsizetype>(decoded->stride),
      decoded->format == jpeg::PreviewPicture::Format::kGray8 ? QImage::Format_Grayscale8
                                                              : QImage::Format_RGB32,
      [](void* rows) { delete static_cast<std::vector<std::uint32_t>*>(rows); }, pixels);
  if (decoded->dots_per_metre_x > 0 && decoded->dots_per_metre_y > 0) {
    picture.setDotsPerMeterX(decoded->dots_per_metre_x);
    picture.setDotsPerMeterY(decoded->dots_per_metre_y);
  }
  if (!decoded->icc_profile.empty()) {
    picture.setColorSpace(QColorSpace::fromIccProfile(
        QByteArray(reinterpret_cast<const char*>(decoded->icc_profile.data()),
                   static_cast<qsizetype>(decoded->icc_profile.size()))));
  }
  return picture;
}

}  // namespace

// Control

Control::Control(std::string name, QWidget* widget, const Bounds& bounds)
    : lang::Component(std::move(name)), widget_(widget) {
  widget_->setObjectName(FromBytes(Name()));
  widget_->setGeometry(bounds.left, bounds.top, bounds.width, bounds.height);
}

bool Control::Enabled() const {
  return widget_->isEnabled();
}
void Control::SetEnabled(bool enabled) {
  widget_->setEnabled(enabled);
}
// Asks the design, not the screen, so it answers the same before the window shows.
bool Control::Visible() const {
  return !widget_->isHidden();
}
void Control::SetVisible(bool visible) {
  widget_->setVisible(visible);
}
void Control::SetFont(const QFont& font) {
  widget_->setFont(font);
}
void Control::SetTabOrderAfter(const Control& previous) {
  QWidget::setTabOrder(previous.widget_, widget_);
}
void Control::SetAccessibleName(const std::string& name) {
  std::string trimmed = name;
  support::Trim(trimmed);
  widget_->setAccessibleName(FromBytes(trimmed));
}
void Control::SetAccessibleDescription(const std::string& description) {
  std::string trimmed = description;
  support::Trim(trimmed);
  widget_->setAccessibleDescription(FromBytes(trimmed));
}

// Label

Label::Label(Form& owner, std::string name, const Bounds& bounds, const std::string& caption)
    : Control(std::move(name), new QLabel(owner.Widget()), bounds),
      label_(static_cast<QLabel*>(Widget())) {
  label_->setTextFormat(Qt::PlainText);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  SetCaption(caption);
}

std::string Label::Caption() const {
  return ToBytes(label_->text());
}
void Label::SetCaption(const std::string& caption) {
  label_->setText(FromBytes(caption));
  SetAccessibleName(caption);
  if (focus_control_ != nullptr) {
    focus_control_->SetAccessibleName(caption);
  }
}
void Label::SetFocusControl(Control& control) {
  focus_control_ = &control;
  label_->setBuddy(control.Widget());
  control.SetAccessibleName(Caption());
}

// Button

Button::Button(Form& owner, std::string name, const Bounds& bounds, const std::string& caption)
    : Control(std::move(name), new QPushButton(owner.Widget()), bounds),
      button_(static_cast<QPushButton*>(Widget())) {
  // A focused button is pressed by Enter as well as by Space, as the
  // desktops the window was first made for do it.
  button_->setAutoDefault(true);
  SetCaption(caption);
  QObject::connect(button_, &QPushButton::clicked, [this] {
    if (on_click_) {
      Application::Guard(on_click_);
    }
  });
}

std::string Button::Caption() const {
  return ToBytes(button_->text());
}
void Button::SetCaption(const std::string& caption) {
  button_->setText(FromBytes(caption));
  SetAccessibleName(caption);
}
void Button::SetOnClick(Handler handler) {
  on_click_ = std::move(handler);
}
void Button::Click() {
  button_->click();
}

// ComboBox

ComboBox::ComboBox(Form& owner, std::string name, const Bounds& bounds,
                   const std::vector<std::string>& items, int selected)
    : Control(std::move(name), new QComboBox(owner.Widget()), bounds),
      combo_(static_cast<QComboBox*>(Widget())) {
  combo_->setEditable(false);
  combo_->setStyle(NarrowArrowStyle());
  for (const std::string& item : items) {
    combo_->addItem(FromBytes(item));
  }
  combo_->setCurrentIndex(selected);
  // Only a choice made by the user counts as a change, as with a native list.
  QObject::connect(combo_, &QComboBox::activated, [this](int) {
    if (on_change_) {
      Application::Guard(on_change_);
    }
  });
}

std::string ComboBox::Text() const {
  return ToBytes(combo_->currentText());
}
int ComboBox::ItemIndex() const {
  return combo_->currentIndex();
}
void ComboBox::Pick(int index) {
  combo_->setCurrentIndex(index);
  emit combo_->activated(index);
}
void ComboBox::SetOnChange(Handler handler) {
  on_change_ = std::move(handler);
}
void ComboBox::SetHint(const std::string& hint) {
  hint_ = hint;
  SetAccessibleDescription(hint);
}
void ComboBox::SetBackground(support::Colour colour) {
  PaintBackground(combo_, colour, QPalette::Button, QPalette::ButtonText);
  PaintBackground(combo_, colour, QPalette::Base, QPalette::Text);
}

// Image

Image::Image(Form& owner, std::string name, const Bounds& bounds)
    : Control(std::move(name), new QLabel(owner.Widget()), bounds),
      view_(static_cast<QLabel*>(Widget())) {
  view_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

Image::~Image() = default;

QSize Image::Box() const {
  return view_->size() * view_->devicePixelRatio();
}

void Image::PreparePicture(const std::string& fileName) {
  prepared_.reset();
  const QSize box = Box();
  prepared_ = std::make_unique<jpeg::PreviewJob>(fileName, box.width(), box.height(), PixelLimit(),
                                                 kWorkLimit);
}

void Image::LoadPicture(const std::string& fileName) {
  // Unstretched, only the top-left part that the box can show is ever drawn,
  // so only that part is decoded: a huge picture costs little memory.
  const QSize box = Box();
  const int width = stretch_ ? std::numeric_limits<int>::max() : box.width();
  const int height = stretch_ ? std::numeric_limits<int>::max() : box.height();
  if (prepared_ != nullptr) {
    const std::unique_ptr<jpeg::PreviewJob> job = std::move(prepared_);
    if (job->IsFor(fileName, width, height)) {
      jpeg::PreviewOutcome outcome = job->Take();
      if (outcome.jpeg) {
        // A damaged JPEG shows what could be decoded, or nothing, as below.
        Show(ToImage(std::move(outcome.picture)));
        return;
      }
      // Anything else, an error included, is found again below, as if
      // nothing had been prepared.
    }
  }
  // Opened by its bytes, so that a name that is not valid UTF-8 still works.
  QFile file;
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    const int error = errno;
    if (fd >= 0) {
      ::close(fd);
    }
    throw std::runtime_error("The preview cannot open \"" + fileName +
                             "\": " + std::strerror(error) + ".");
  }
  // The decoder reads the file through a view that leaves out the header
  // segments it needs not to draw: it would read every comment and turn it
  // into text, which for a file of large comments costs many times a read of
  // it. Files that are no regular file are read as they are.
  const std::optional<jpeg::PreviewView> view = jpeg::PreviewView::OfRegularFile(fd);
  if (view && jpeg::StartsAsJpeg(*view)) {
    // A damaged JPEG shows what could be decoded, or nothing, as below.
    Show(ToImage(jpeg::DecodeJpegPreview(*view, width, height, PixelLimit(), kWorkLimit)));
    return;
  }
  std::unique_ptr<PreviewDevice> device;
  if (view) {
    device = std::make_unique<PreviewDevice>(*view);
    device->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }
  QImageReader reader(device != nullptr ? static_cast<QIODevice*>(device.get()) : &file);
  // The content decides, not the name: a picture with the wrong extension
  // still shows, and a text file called .jpg is refused.
  reader.setDecideFormatFromContent(true);
  if (!reader.canRead()) {
    throw std::runtime_error("The preview cannot show \"" + fileName +
                             "\": " + ToBytes(reader.errorString()) + ".");
  }
  const QSize full = reader.size();
  if (!stretch_ && full.isValid() && reader.supportsOption(QImageIOHandler::ClipRect)) {
    reader.setClipRect(QRect(QPoint(0, 0), full.boundedTo(box)));
  }
  // A picture whose data is damaged shows what could be decoded, or nothing:
  // the file is still accepted for analysis.
  Show(reader.read());
}

void Image::Show(const QImage& picture) {
  picture_ = picture;
  view_->setScaledContents(stretch_);
  view_->setPixmap(picture_.isNull() ? QPixmap() : QPixmap::fromImage(picture_));
}

// RichEdit

RichEdit::RichEdit(Form& owner, std::string name, const Bounds& bounds, const std::string& text)
    : Control(std::move(name), new QPlainTextEdit(owner.Widget()), bounds),
      edit_(static_cast<QPlainTextEdit*>(Widget())) {
  edit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit_->setUndoRedoEnabled(false);
  // Tab and Shift+Tab move the focus on through the window, as they do from
  // every other control: the pane is there to be read, and a tab typed into it
  // would trap the keyboard there once a report line has put the focus in it.
  edit_->setTabChangesFocus(true);
  edit_->setPlainText(FromBytes(text));
}

void RichEdit::SetTextBuf(const std::string& text) {
  edit_->setPlainText(FromBytes(text));
}
std::string RichEdit::Text() const {
  return ToBytes(edit_->toPlainText());
}

void RichEdit::Clear() {
  edit_->clear();
}

void RichEdit::SetColor(support::Colour background) {
  // What the user types takes the theme's text colour, kept readable too.
  PaintBackground(edit_, background, QPalette::Base, QPalette::Text);
}

void RichEdit::BeginUpdate() {
  if (update_depth_++ == 0) {
    edit_->setUpdatesEnabled(false);
  }
}

void RichEdit::EndUpdate() {
  if (update_depth_ > 0 && --update_depth_ == 0) {
    edit_->setUpdatesEnabled(true);
  }
}

void RichEdit::MoveCaretToEnd() {
  edit_->moveCursor(QTextCursor::End);
}

void RichEdit::SetSelectionColour(support::Colour colour) {
  QTextCharFormat format;
  const QPalette& palette = edit_->palette();
  QColor shown = ToQColor(colour, palette);
  // A system colour means what it means in the theme, button face for the
  // ordinary lines, but a dark theme's button face is nearly the black of
  // the pane: it is brightened until it reads. A colour given as such, the
  // warnings' red, stays exactly as given.
  if ((colour >> 24) == 0xFF) {
    shown = ReadableOn(shown, palette.color(QPalette::Base));
  }
  format.setForeground(shown);
  edit_->setCurrentCharFormat(format);
}

void RichEdit::AppendLine(const std::string& text) {
  // Every appended line ends with a line break, so the document always ends
  // in an empty block; text the user typed there without a line end is closed
  // off first. Working at the end keeps an append the same cost however long
  // the report grows.
  QTextCursor cursor(edit_->document());
  cursor.movePosition(QTextCursor::End);
  const QTextCharFormat format = edit_->currentCharFormat();
  if (!cursor.block().text().isEmpty()) {
    cursor.insertBlock();
  }
  cursor.insertText(FromBytes(text), format);
  cursor.insertBlock();
  edit_->setTextCursor(cursor);
}

void RichEdit::ScrollCaretIntoView() {
  edit_->ensureCursorVisible();
}
void RichEdit::SetFocus() {
  edit_->setFocus(Qt::OtherFocusReason);
}

// OpenDialog

namespace {

OpenDialog::Chooser& TestChooser() {
  static OpenDialog::Chooser chooser;
  return chooser;
}

bool& CurrentFolderAsDefault() {
  static bool on = false;
  return on;
}

}  // namespace

OpenDialog::OpenDialog(Form& owner, std::string name, std::string filter)
    : lang::Component(std::move(name)), owner_(owner), filter_(std::move(filter)) {}

std::string OpenDialog::EffectiveInitialDir() const {
  if (initial_dir_.empty() && CurrentFolderAsDefault()) {
    return EncodeFileName(QDir::currentPath());
  }
  return initial_dir_;
}

bool OpenDialog::Execute() {
  std::optional<std::string> chosen;
  if (TestChooser()) {
    chosen = TestChooser()(*this);
  } else {
    const std::unique_ptr<QFileDialog> dialog = MakeDialog();
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
      chosen = EncodeFileName(
          QDir::cleanPath(QDir::current().absoluteFilePath(dialog->selectedFiles().constFirst())));
    }
  }
  if (!chosen) {
    return false;
  }
  file_name_ = *chosen;
  return true;
}

std::unique_ptr<QFileDialog> OpenDialog::MakeDialog() const {
  // Qt's own dialog, the same on every desktop.
  auto dialog = std::make_unique<QFileDialog>(
      owner_.Widget(), QString(), DecodeFileName(EffectiveInitialDir()), ToQtFilter(filter_));
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  // A typed name of a file that does not exist is accepted; opening it then fails.
  dialog->setFileMode(QFileDialog::AnyFile);
  // Started from the menu, the dialog opens in the program's own folder; the
  // user's own folders are a click away.
  QList<QUrl> places;
  for (QStandardPaths::StandardLocation location :
       {QStandardPaths::HomeLocation, QStandardPaths::PicturesLocation,
        QStandardPaths::DesktopLocation}) {
    const QString folder = QStandardPaths::writableLocation(location);
    const QUrl place = QUrl::fromLocalFile(folder);
    if (!folder.isEmpty() && QFileInfo(folder).isDir() && !places.contains(place)) {
      places.append(place);
    }
  }
  dialog->setSidebarUrls(places);
  return dialog;
}

void OpenDialog::SetChooser(Chooser chooser) {
  TestChooser() = std::move(chooser);
}
void OpenDialog::SetCurrentFolderAsDefault(bool on) {
  CurrentFolderAsDefault() = on;
}

// Form

Form::Form(std::string name, int clientWidth, int clientHeight)
    : lang::Component(std::move(name)), window_(std::make_unique<QWidget>()) {
  window_->setObjectName(FromBytes(Name()));
  window_->setProperty(kFormWindowProperty, true);
  InstallFormWindowAccessible();
  window_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint);
  window_->setFixedSize(clientWidth, clientHeight);
  window_->setAttribute(Qt::WA_QuitOnClose, true);
}

Form::~Form() = default;

void Form::SetCaption(const std::string& caption) {
  window_->setWindowTitle(FromBytes(caption));
}
std::string Form::Caption() const {
  return ToBytes(window_->windowTitle());
}
void Form::SetIcon(const QImage& icon) {
  window_->setWindowIcon(QPixmap::fromImage(icon));
}

QPoint CentredFramePosition(const QRect& available, const QSize& frame) {
  QRect placed(QPoint(0, 0), frame);
  placed.moveCenter(available.center());
  // A window larger than the screen keeps its title bar and its left edge on
  // it, where the user can still take hold of it.
  return QPoint(std::max(placed.left(), available.left()), std::max(placed.top(), available.top()));
}

namespace {

// The window manager frames a window only once it is on screen; the frame is
// known from the window's first paint on, or from the move that framing it
// brings. The window is then centred again by its real frame, once.
class FrameWatcher : public QObject {
 public:
  FrameWatcher(QWidget* window, QSize placedFrame)
      : QObject(window), window_(window), placed_frame_(placedFrame) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool mayBeFramed = event->type() == QEvent::Move || event->type() == QEvent::Paint;
    if (watched == window_ && mayBeFramed && window_->frameGeometry().size() != placed_frame_) {
      window_->removeEventFilter(this);
      Form::Centre(*window_);
      deleteLater();
    }
    return false;
  }

 private:
  QWidget* window_;
  QSize placed_frame_;
};

}  // namespace

void Form::Centre(QWidget& window) {
  QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    return;
  }
  // Moving a window places its frame, so the frame is what is centred.
  window.move(CentredFramePosition(screen->availableGeometry(), window.frameGeometry().size()));
}

void Form::Show() {
  // A platform window of its own first, so that the frame is known already
  // where the platform knows it before the window is shown.
  window_->winId();
  Centre(*window_);
  const QSize placedFrame = window_->frameGeometry().size();
  window_->show();
  window_->installEventFilter(new FrameWatcher(window_.get(), placedFrame));
}

}  // namespace ui
