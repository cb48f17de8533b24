// Accelerators as pages write them: the usual spellings parse, nonsense is
// refused with a reason.

#include "commands/accelerator.h"

#include <gtest/gtest.h>

namespace {

using platform::Accelerator;
using platform::parse_accelerator;

TEST(Accelerator, ParsesTheUsualSpellings) {
  struct Case {
    const char* text;
    Accelerator expected;
  };
  const Case cases[] = {
      {"CmdOrCtrl+Shift+S", {true, true, false, false, "s"}},
      {"commandorcontrol+q", {true, false, false, false, "q"}},
      {"Ctrl + Alt + Delete", {true, false, true, false, "Delete"}},
      {"Super+F12", {false, false, false, true, "F12"}},
      {"Option+PageDown", {false, false, true, false, "Page_Down"}},
      {"F1", {false, false, false, false, "F1"}},
      {"Ctrl+Plus", {true, false, false, false, "plus"}},
      {"Ctrl+=", {true, false, false, false, "equal"}},
      {"Shift+9", {false, true, false, false, "9"}},
      {"Alt+ArrowUp", {false, false, true, false, "Up"}},
  };
  for (const Case& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().text;
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(Accelerator, RefusesNonsenseSayingWhy) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"", "no key"},
      {"Ctrl+", "no key"},
      {"Ctrl+Shift", "no key after the modifiers"},
      {"Hyper+S", "`Hyper` is not a modifier"},
      {"Ctrl+S+X", "`S` is not a modifier"},
      {"Ctrl++", "empty part"},
      {"Ctrl+Banana", "unknown key `Banana`"},
      {"F0", "unknown key"},
      {"F25", "unknown key"},
      {"F01", "unknown key"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_NE(parsed.error().text.find(c.reason), std::string::npos)
        << c.text << ": " << parsed.error().text;
    EXPECT_NE(parsed.error().text.find("invalid accelerator"), std::string::npos);
  }
}

}  // namespace
