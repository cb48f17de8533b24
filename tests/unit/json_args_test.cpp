// The argument readers' limits on texts and numbers: texts counted in code
// points and in the lines text layout breaks them into, numbers checked
// against the range they must fit before anything converts them.

#include <gtest/gtest.h>

#include "commands/json_args.h"

namespace {

using nlohmann::json;
using platform::JsonArgs;
using platform::TextLimit;

// The limit is 5 code points and 2 lines. Five three-byte characters (15 bytes) or five four-byte
// ones (20 bytes) still fit. "\r\n" counts as one break, and a break at the end opens a new empty
// line, so "a\n\n" has three lines.
TEST(JsonArgs, TextsKeepWithinTheirLimitInCodePointsAndLines) {
  constexpr TextLimit kLimit{5, 2};
  struct Case {
    const char* what;
    std::string text;
    bool within;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"five letters", "abcde", true},
      {"six letters", "abcdef", false},
      {"five three-byte characters", "\u6f22\u6f22\u6f22\u6f22\u6f22", true},
      {"six three-byte characters", "\u6f22\u6f22\u6f22\u6f22\u6f22\u6f22", false},
      {"five four-byte characters", "\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600", true},
      {"two lines", "ab\ncd", true},
      {"three lines by line feeds", "a\nb\nc", false},
      {"a carriage return and line feed break once", "a\r\nb", true},
      {"carriage returns break lines", "a\rb\rc", false},
      {"line and paragraph separators break lines", "a\u2028b\u2029c", false},
      {"a trailing break opens a line", "a\n\n", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::within(c.text, kLimit), c.within) << c.what;
    // The JSON reader must agree with within() and, on rejection, report both limits in its
    // message.
    auto read = JsonArgs::of(json{{"text", c.text}})->text("text", kLimit);
    EXPECT_EQ(bool(read), c.within) << c.what;
    if (!read) {
      EXPECT_EQ(read.error().text,
                "argument `text` must be a string of at most 5 characters on at most 2 lines");
    }
  }
  // A value that is not a string gets the shorter message, with no limits in it.
  EXPECT_EQ(JsonArgs::of(json{{"text", 5}})->text("text", kLimit).error().text,
            "argument `text` must be a string");
  // A missing key is a success holding no text: the dereference reads the success, and the
  // EXPECT_FALSE checks for the empty optional.
  EXPECT_FALSE(*JsonArgs::of(json::object())->optional_text("text", kLimit));
}

// With a bound of 100 the range is -100 to 100. Values too large for 32-bit or 64-bit integers,
// 100.5, -101, a string and null all get the same message. Fractions inside the range come back
// unchanged.
TEST(JsonArgs, BoundedNumbersAreCheckedBeforeTheyBecomeIntegers) {
  const std::string error = "argument `x` must be a number from -100 to 100";
  for (const json& bad : {json(1e308), json(-1e308), json(3e9), json(-3e9), json(100.5),
                          json(std::uint64_t{1} << 63), json(-101), json("5"), json(nullptr)}) {
    auto read = JsonArgs::of(json{{"x", bad}})->number("x", 100);
    ASSERT_FALSE(read) << bad;
    EXPECT_EQ(read.error().text, error) << bad;
  }
  for (const double good : {-100.0, -99.5, 0.0, 42.25, 100.0}) {
    EXPECT_EQ(*JsonArgs::of(json{{"x", good}})->number("x", 100), good);
  }
}

}  // namespace
