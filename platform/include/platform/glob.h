#pragma once
// Glob patterns over labels, compiled once: "*" any run of characters, "?" one
// character, "[...]" a class ("[!...]" or "[^...]" negated, "a-z" a range);
// everything else matches itself exactly, case-sensitive. A pattern matches
// the whole label, never a part of it. Characters are UTF-8 code points.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace platform {

class GlobPattern {
 public:
  struct Token {
    enum class Kind { literal, any_one, any_run, char_class };
    Kind kind;
    std::string text;  // the literal, or the class's source between the brackets
    bool negated = false;
    // A class's members as inclusive code-point ranges (single members are
    // ranges of one).
    std::vector<std::pair<char32_t, char32_t>> ranges;
    bool operator==(const Token&) const = default;
  };

  // Fails on an unterminated or empty class.
  static Result<GlobPattern> compile(std::string_view source);

  bool matches(std::string_view text) const;
  const std::string& source() const { return source_; }
  const std::vector<Token>& tokens() const { return tokens_; }

  bool operator==(const GlobPattern& o) const { return source_ == o.source_; }

 private:
  std::string source_;
  std::vector<Token> tokens_;
};

}  // namespace platform
