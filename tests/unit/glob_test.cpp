// Glob patterns over window and web-view labels.

#include <gtest/gtest.h>

#include "platform/glob.h"

namespace {

using platform::GlobPattern;

TEST(GlobPattern, MatchesWholeLabelsOnly) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  const Case cases[] = {
      // A pattern without wildcards is the identical label, nothing else.
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "MAIN", false},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", "xmain", false},
      {"main", "", false},
      {"", "", true},
      {"", "main", false},
      // "*" any run, including none; "**" the same.
      {"*", "", true},
      {"*", "anything at all", true},
      {"main*", "main", true},
      {"main*", "main-2", true},
      {"main*", "mai", false},
      {"*-view", "side-view", true},
      {"*-view", "side-views", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYYcZ", false},
      {"a*b*c", "abbbc", true},
      {"**", "x", true},
      // "?" exactly one character, a code point rather than a byte.
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"w?n", "win", true},
      {"w?n", "w\xc3\xa9n", true},  // "wén"
      {"??", "\xc3\xa9", false},
      // Classes, ranges, negation, "]" as a first member, "-" at the end.
      {"win[0-9]", "win7", true},
      {"win[0-9]", "winx", false},
      {"win[!0-9]", "winx", true},
      {"win[^0-9]", "win7", false},
      {"[]a]", "]", true},
      {"[a-]", "-", true},
      {"[a-]", "b", false},
      {"[\xc3\xa0-\xc3\xbf]", "\xc3\xa9", true},
      // Case-sensitive everywhere.
      {"[a-z]*", "Main", false},
      // Bytes that are not UTF-8 match as themselves.
      {"?", "\xff", true},
      {"a\xff", "a\xff", true},
  };
  for (const Case& c : cases) {
    auto pattern = GlobPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error().text;
    EXPECT_EQ(pattern->matches(c.label), c.matches) << "pattern `" << c.pattern << "` label `"
                                                    << c.label << "`";
    EXPECT_EQ(pattern->source(), c.pattern);
  }
}

TEST(GlobPattern, PlainTextCompilesToOneLiteral) {
  auto pattern = GlobPattern::compile("main");
  ASSERT_TRUE(pattern);
  ASSERT_EQ(pattern->tokens().size(), 1u);
  EXPECT_EQ(pattern->tokens()[0].kind, GlobPattern::Token::Kind::literal);
  EXPECT_EQ(pattern->tokens()[0].text, "main");
}

TEST(GlobPattern, MalformedClassesFailToCompile) {
  for (const char* source : {"[", "win[0-9", "[]", "[!]", "[z-a]"}) {
    auto pattern = GlobPattern::compile(source);
    ASSERT_FALSE(pattern) << source;
    EXPECT_NE(pattern.error().text.find(source), std::string::npos) << pattern.error().text;
  }
}

TEST(GlobPattern, BacktrackingStaysCheap) {
  // A pattern that defeats naive recursion: many stars, no match at the end.
  auto pattern = GlobPattern::compile("*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(pattern);
  EXPECT_FALSE(pattern->matches(std::string(5000, 'a')));
}

}  // namespace
