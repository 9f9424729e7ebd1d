#pragma once

#include <string>
#include <utility>

namespace ui {

// What the rest of the system may know of a window's part: its designer name
// and a way to hand it a text. Free of any toolkit, so logic that walks a
// window's components can be tested on plain objects.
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

// The components that a window owns, in the order in which it created them.
class ComponentOwner {
 public:
  virtual ~ComponentOwner() = default;
  virtual int ComponentCount() const = 0;
  virtual Component* Components(int index) const = 0;
};

}  // namespace ui
