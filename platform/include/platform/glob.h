#pragma once
// Glob patterns over labels, compiled once: "*" any run of characters, "?" one
// character, "[...]" a class; everything else matches itself exactly.

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform {

class GlobPattern {
 public:
  struct Token {
    enum class Kind { literal, any_one, any_run, char_class };
    Kind kind;
    std::string text;  // the literal, or the class's members
    bool negated = false;
    bool operator==(const Token&) const = default;
  };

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
