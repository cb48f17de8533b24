#include "platform/glob.h"

#include <algorithm>
#include <cstddef>

namespace platform {
namespace {

// Decodes one UTF-8 code point at `pos` and advances past it. A byte that
// starts no valid sequence stands for itself, so any text can be matched.
char32_t next_code_point(std::string_view s, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(pos);
  std::size_t length = 1;
  char32_t cp = lead;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
  }
  if (length > 1) {
    bool valid = pos + length <= s.size();
    for (std::size_t i = 1; valid && i < length; ++i) {
      valid = (byte(pos + i) & 0xC0) == 0x80;
      if (valid) cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    const bool in_range = (length == 3 && cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) ||
                          (length == 4 && cp >= 0x10000 && cp <= 0x10FFFF) || length == 2;
    if (!valid || !in_range) {
      length = 1;
      cp = lead;
    }
  }
  pos += length;
  return cp;
}

std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) out.push_back(next_code_point(s, pos));
  return out;
}

// Parses the class that starts at the "[" at `pos`; on success `pos` is past
// the closing "]".
Result<GlobPattern::Token> parse_class(std::string_view source, std::size_t& pos) {
  GlobPattern::Token token{GlobPattern::Token::Kind::char_class, "", false, {}};
  std::size_t i = pos + 1;
  if (i < source.size() && (source[i] == '!' || source[i] == '^')) {
    token.negated = true;
    ++i;
  }
  const std::size_t members_start = i;
  bool first = true;
  while (true) {
    if (i >= source.size()) {
      return fail("invalid glob pattern `" + std::string(source) + "`: unterminated character class");
    }
    // A "]" right after the opening (or its negation) is a member.
    if (source[i] == ']' && !first) break;
    first = false;
    char32_t low = next_code_point(source, i);
    char32_t high = low;
    if (i + 1 < source.size() && source[i] == '-' && source[i + 1] != ']') {
      ++i;
      high = next_code_point(source, i);
      if (high < low) {
        return fail("invalid glob pattern `" + std::string(source) + "`: reversed range in class");
      }
    }
    token.ranges.emplace_back(low, high);
  }
  token.text = std::string(source.substr(members_start, i - members_start));
  pos = i + 1;
  return token;
}

bool class_matches(const GlobPattern::Token& token, char32_t c) {
  const bool member = std::any_of(token.ranges.begin(), token.ranges.end(), [&](const auto& r) {
    return r.first <= c && c <= r.second;
  });
  return member != token.negated;
}

// The tokens with literals split into single code points, which keeps the
// matcher a plain walk over two sequences.
struct Step {
  const GlobPattern::Token* token;
  char32_t literal;
};

}  // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view source) {
  GlobPattern pattern;
  pattern.source_ = std::string(source);
  std::size_t pos = 0;
  while (pos < source.size()) {
    const char c = source[pos];
    if (c == '*') {
      // "**" means the same as "*" on labels, which have no separators.
      if (pattern.tokens_.empty() || pattern.tokens_.back().kind != Token::Kind::any_run) {
        pattern.tokens_.push_back({Token::Kind::any_run, "*", false, {}});
      }
      ++pos;
    } else if (c == '?') {
      pattern.tokens_.push_back({Token::Kind::any_one, "?", false, {}});
      ++pos;
    } else if (c == '[') {
      auto token = parse_class(source, pos);
      if (!token) return forward_error(token);
      pattern.tokens_.push_back(std::move(*token));
    } else {
      const std::size_t start = pos;
      while (pos < source.size() && source[pos] != '*' && source[pos] != '?' && source[pos] != '[') {
        ++pos;
      }
      pattern.tokens_.push_back(
          {Token::Kind::literal, std::string(source.substr(start, pos - start)), false, {}});
    }
  }
  return pattern;
}

bool GlobPattern::matches(std::string_view text) const {
  // The common case, a pattern without wildcards, is plain equality.
  if (tokens_.empty()) return text.empty();
  if (tokens_.size() == 1 && tokens_.front().kind == Token::Kind::literal) {
    return text == tokens_.front().text;
  }

  std::vector<Step> steps;
  for (const Token& token : tokens_) {
    if (token.kind == Token::Kind::literal) {
      for (char32_t c : code_points(token.text)) steps.push_back({&token, c});
    } else {
      steps.push_back({&token, 0});
    }
  }
  const std::vector<char32_t> chars = code_points(text);

  // Greedy walk that backtracks to the last "*": linear in practice, at worst
  // the product of the two lengths.
  std::size_t p = 0, t = 0;
  std::size_t star = steps.size(), resume = 0;
  while (t < chars.size()) {
    if (p < steps.size()) {
      const Token& token = *steps[p].token;
      if (token.kind == Token::Kind::any_run) {
        star = p++;
        resume = t;
        continue;
      }
      const bool one = token.kind == Token::Kind::any_one ||
                       (token.kind == Token::Kind::literal && steps[p].literal == chars[t]) ||
                       (token.kind == Token::Kind::char_class && class_matches(token, chars[t]));
      if (one) {
        ++p;
        ++t;
        continue;
      }
    }
    if (star == steps.size()) return false;
    p = star + 1;
    t = ++resume;
  }
  while (p < steps.size() && steps[p].token->kind == Token::Kind::any_run) ++p;
  return p == steps.size();
}

}  // namespace platform
