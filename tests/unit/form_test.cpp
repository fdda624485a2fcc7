// The window properties of a layout description: every spelling the form knows parses to its
// value, anything else to nothing; and every such property that mainform.ui sets is one the
// form knows, so a misspelt one in the layout fails here instead of being passed over.
#include "platform/gui/form.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "mainhttcptest/mainform.h"

namespace zentrova::gui {
namespace {

// Whether `text` is a known spelling of the property named `name`.
using Parser = std::function<bool(std::string_view text)>;

template <class Enum>
Parser Knows(std::optional<Enum> (*parse)(std::string_view)) {
  return [parse](std::string_view text) { return parse(text).has_value(); };
}

const std::map<std::string, Parser>& WindowProperties() {
  static const std::map<std::string, Parser> kParsers{
      {"borderStyle", Knows(ParseBorderStyle)},
      {"formStyle", Knows(ParseFormStyle)},
      {"position", Knows(ParsePosition)},
      {"align", Knows(ParsePanelAlign)},
  };
  return kParsers;
}

TEST(FormPropertiesTest, KnownSpellingsParseAndNothingElseDoes) {
  EXPECT_EQ(ParseBorderStyle("bsSizeable"), BorderStyle::kSizeable);
  EXPECT_EQ(ParseBorderStyle("bsDialog"), BorderStyle::kDialog);
  EXPECT_EQ(ParseFormStyle("fsNormal"), FormStyle::kNormal);
  EXPECT_EQ(ParseFormStyle("fsStayOnTop"), FormStyle::kStayOnTop);
  EXPECT_EQ(ParseFormStyle("fsSystemStayOnTop"), FormStyle::kSystemStayOnTop);
  EXPECT_EQ(ParsePosition("poDesigned"), Position::kDesigned);
  EXPECT_EQ(ParsePosition("poDesktopCenter"), Position::kDesktopCenter);
  EXPECT_EQ(ParsePanelAlign("none"), PanelAlign::kNone);
  EXPECT_EQ(ParsePanelAlign("top"), PanelAlign::kTop);
  EXPECT_EQ(ParsePanelAlign("bottom"), PanelAlign::kBottom);

  const struct {
    const char* property;
    std::string_view text;
  } kUnknown[] = {
      {"borderStyle", ""},
      {"borderStyle", "bsdialog"},
      {"borderStyle", "bsDialog "},
      {"borderStyle", "bsNone"},
      {"formStyle", "fsSystemStayOnTo"},
      {"formStyle", "StayOnTop"},
      {"position", "poScreenCenter"},
      {"position", std::string_view("poDesktopCenter\0", 16)},  // a NUL is no end
      {"align", "Top"},
      {"align", "alBottom"},
      {"align", "left"},
      {"align", ""},
  };
  for (const auto& c : kUnknown) {
    EXPECT_FALSE(WindowProperties().at(c.property)(c.text))
        << c.property << " = \"" << std::string(c.text) << "\"";
  }
}

TEST(FormPropertiesTest, EveryWindowPropertyOfTheMainLayoutIsKnown) {
  TMainForm form;
  QWidget* window = form.Handle();
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  widgets.prepend(window);
  std::set<std::string> seen;
  for (const QWidget* widget : widgets) {
    for (const QByteArray& name : widget->dynamicPropertyNames()) {
      const auto parser = WindowProperties().find(name.toStdString());
      if (parser == WindowProperties().end()) continue;
      seen.insert(parser->first);
      const std::string text = widget->property(name.constData()).toString().toStdString();
      EXPECT_TRUE(parser->second(text))
          << widget->objectName().toStdString() << "." << parser->first << " = \"" << text
          << "\" is not a spelling the form knows";
    }
  }
  // The layout sets each of them somewhere: the test reads what it means to check.
  EXPECT_EQ(seen, (std::set<std::string>{"align", "borderStyle", "formStyle", "position"}));
}

}  // namespace
}  // namespace zentrova::gui
