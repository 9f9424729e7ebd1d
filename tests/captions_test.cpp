/*
 * Checks how a table of captions is bound to the components of a window and then written into them
 * for one language. Load stores the records and has BindCaptions look up each component by name;
 * ApplyCaptions then writes the records of language 0 for "EN" or 1 for "RU". Binding has to come
 * first, because applying goes by the pointers it leaves in the table. The window owns the
 * components, while the table and the fixture only point to them.
 */
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lang/Captions.h"
#include "lang/Component.h"
#include "support/CustomException.h"

namespace {

using namespace std::string_literals;
using lang::ApplyCaptions;
using lang::BindCaptions;
using lang::Component;
using lang::ComponentOwner;
using lang::LangCaptions;
using lang::TextComponent;

// Throws on every text it is given, which lets a test see whether one failing component ends the
// pass over the table.
class RefusingComponent : public Component {
 public:
  using Component::Component;
  void SetTextBuf(const std::string&) override { throw std::runtime_error("refused"); }
};

// A window held in memory: its components and their texts, nothing more.
class MemoryWindow : public ComponentOwner {
 public:
  // The returned pointer stays valid when more components are added: a growing vector moves the
  // unique_ptrs, not the objects they own.
  template <typename T, typename... Args>
  T* Add(Args&&... args) {
    components_.push_back(std::make_unique<T>(std::forward<Args>(args)...));
    return static_cast<T*>(components_.back().get());
  }
  int ComponentCount() const override { return static_cast<int>(components_.size()); }
  // at() turns a bad index into std::out_of_range, a negative one too, since it converts to a huge
  // unsigned value.
  Component* Components(int index) const override { return components_.at(index).get(); }

 private:
  std::vector<std::unique_ptr<Component>> components_;
};

LangCaptions Caption(int language, const std::string& name, const std::string& caption) {
  return LangCaptions{language, name, caption, nullptr};
}

class CaptionsTest : public testing::Test {
 protected:
  CaptionsTest()
      : label4_(window_.Add<TextComponent>("Label4", "Language")),
        image1_(window_.Add<Component>("Image1")),
        button1_(window_.Add<TextComponent>("Button1", "Load file")),
        label1_(window_.Add<TextComponent>("Label1", "Label1")) {}

  void Load(std::vector<LangCaptions> table) {
    table_ = std::move(table);
    BindCaptions(table_, window_);
  }

  // Has to stay declared before the pointers: members are initialised in order of declaration, and
  // the pointers get their values from window_.Add.
  MemoryWindow window_;
  TextComponent* label4_;
  Component* image1_;
  TextComponent* button1_;
  TextComponent* label1_;
  std::vector<LangCaptions> table_;
};

// The second Button1 stands behind the fixture's own, so the first match must win. Letter case
// counts, the language does not, and a record without a match keeps a null pointer.
TEST_F(CaptionsTest, BindsEachRecordToTheFirstComponentOfExactlyItsName) {
  TextComponent* second = window_.Add<TextComponent>("Button1", "second");
  Load({Caption(0, "Button1", " a"), Caption(1, "button1", " b"), Caption(0, "Image1", " c"),
        Caption(0, "Button9", " d"), Caption(0, "", " e"), Caption(1, "Label4", " f")});
  EXPECT_EQ(table_[0].component, button1_);
  EXPECT_NE(table_[0].component, second);
  EXPECT_EQ(table_[1].component, nullptr);
  EXPECT_EQ(table_[2].component, image1_);
  EXPECT_EQ(table_[3].component, nullptr);
  EXPECT_EQ(table_[4].component, nullptr);
  EXPECT_EQ(table_[5].component, label4_);
  EXPECT_EQ(table_[5].caption, " f");
}

TEST_F(CaptionsTest, SwitchesBetweenTheLanguages) {
  Load({Caption(0, "Button1", " Load file"), Caption(1, "Button1", " Открыть файл"),
        Caption(0, "Label1", " loaded."), Caption(1, "Label1", " загружен.")});
  ApplyCaptions(table_, "RU");
  EXPECT_EQ(button1_->Text(), " Открыть файл");
  EXPECT_EQ(label1_->Text(), " загружен.");
  ApplyCaptions(table_, "EN");
  EXPECT_EQ(button1_->Text(), " Load file");
  EXPECT_EQ(label1_->Text(), " loaded.");
  EXPECT_EQ(label4_->Text(), "Language");
}

// The RU pass must not reset Button1, which only has an EN record.
TEST_F(CaptionsTest, ComponentWithoutARecordInTheLanguageKeepsItsText) {
  Load({Caption(0, "Button1", " Load file"), Caption(1, "Label4", " Язык")});
  ApplyCaptions(table_, "EN");
  ApplyCaptions(table_, "RU");
  EXPECT_EQ(button1_->Text(), " Load file");
  EXPECT_EQ(label4_->Text(), " Язык");
}

TEST_F(CaptionsTest, LaterRecordForTheSameComponentWins) {
  Load({Caption(1, "Button1", " first"), Caption(0, "Button1", " other"),
        Caption(1, "Button1", " last")});
  ApplyCaptions(table_, "RU");
  EXPECT_EQ(button1_->Text(), " last");
}

TEST_F(CaptionsTest, RecordsThatAreNotBoundToTheirNameChangeNothing) {
  Load({Caption(0, "Button9", " x"), Caption(0, "button1", " y")});
  // Bound by hand to a component of another name.
  LangCaptions stray = Caption(0, "Label1", " z");
  // Set after Load, so that binding cannot overwrite it. The record names Label1 but points to
  // Button1, and neither may change.
  stray.component = button1_;
  table_.push_back(stray);
  ApplyCaptions(table_, "EN");
  EXPECT_EQ(button1_->Text(), "Load file");
  EXPECT_EQ(label1_->Text(), "Label1");
}

TEST_F(CaptionsTest, EmptyTableDoesNotEvenJudgeTheLanguage) {
  EXPECT_NO_THROW(ApplyCaptions(table_, "DE"));
  EXPECT_EQ(button1_->Text(), "Load file");
}

TEST_F(CaptionsTest, UnknownLanguageThrowsAndChangesNothing) {
  Load({Caption(0, "Button1", " x")});
  // Stays empty if nothing is thrown, so the comparison below fails in that case too.
  std::string message;
  try {
    ApplyCaptions(table_, "en");
  } catch (const support::CustomException& error) {
    message = error.Message();
  }
  EXPECT_EQ(message, "Unknown language");
  EXPECT_EQ(button1_->Text(), "Load file");
}

TEST_F(CaptionsTest, ComponentThatRefusesItsTextDoesNotStopThePass) {
  window_.Add<RefusingComponent>("Label2");
  // The refusing record comes first on purpose: in the other order Button1 would be written before
  // the failure and would not show that the pass goes on.
  Load({Caption(0, "Label2", " refused"), Caption(0, "Button1", " applied")});
  EXPECT_NO_THROW(ApplyCaptions(table_, "EN"));
  EXPECT_EQ(button1_->Text(), " applied");
}

TEST_F(CaptionsTest, ZeroByteEndsTheTextThatTheComponentGets) {
  // The s suffix keeps all 10 characters, the zero byte included; a plain literal would already be
  // cut to " Load" here.
  Load({Caption(0, "Button1", " Load\0file"s)});
  ApplyCaptions(table_, "EN");
  EXPECT_EQ(button1_->Text(), " Load");
}

}  // namespace
