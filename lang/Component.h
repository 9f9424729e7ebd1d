#pragma once

#include <string>
#include <utility>

namespace lang {

// What the language file's records are bound to: a window's part, known by
// its designer name and a way to hand it a text. Free of any toolkit, so that
// the scanner can apply the language file to labels it holds in memory and the
// tests can walk plain objects; the window's widgets are the other kind.
class Component {
 public:
  explicit Component(std::string name) : name_(std::move(name)) {}
  virtual ~Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  const std::string& Name() const { return name_; }

  // Shows the text at once. A component that shows no text of its own (a
  // picture box, a dialog) takes nothing.
  virtual void SetTextBuf(const std::string& text) { (void)text; }

 private:
  std::string name_;
};

// A component that only keeps the last text handed to it.
class TextComponent : public Component {
 public:
  TextComponent(std::string name, std::string text)
      : Component(std::move(name)), text_(std::move(text)) {}
  void SetTextBuf(const std::string& text) override { text_ = text; }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// The components that a window owns, in the order in which it created them.
class ComponentOwner {
 public:
  virtual ~ComponentOwner() = default;
  virtual int ComponentCount() const = 0;
  virtual Component* Components(int index) const = 0;
};

}  // namespace lang
