/*
 * Parses accelerator text into modifier flags and an X key name. The text is split on '+', and
 * spaces are trimmed from each piece. Every piece but the last must name a modifier, and the last
 * must name a key. For example, "Ctrl+Shift+PageUp" sets control and shift and gives the key
 * "Page_Up". A repeated modifier such as "Ctrl+Ctrl+S" is accepted, because the flag is simply set
 * again.
 */
#include "accelerator.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace platform {
namespace {

struct KeyName {
  std::string_view written;  // lower case
  std::string_view x_name;
};

// Entries are matched against lower-cased text, and several spellings share one X name, such as
// "esc" and "escape". A lone "+" is never a piece, so a plus key is written as "plus".
constexpr KeyName kNamedKeys[] = {
    {"space", "space"},
    {"tab", "Tab"},
    {"enter", "Return"},
    {"return", "Return"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"backspace", "BackSpace"},
    {"delete", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"arrowup", "Up"},
    {"arrowdown", "Down"},
    {"arrowleft", "Left"},
    {"arrowright", "Right"},
    {"plus", "plus"},
    {"minus", "minus"},
    {"equal", "equal"},
    {"comma", "comma"},
    {"period", "period"},
    {"slash", "slash"},
    {"backslash", "backslash"},
    {"semicolon", "semicolon"},
    {"quote", "apostrophe"},
    {"backquote", "grave"},
    {"bracketleft", "bracketleft"},
    {"bracketright", "bracketright"},
    {"-", "minus"},
    {"=", "equal"},
    {",", "comma"},
    {".", "period"},
    {"/", "slash"},
    {"\\", "backslash"},
    {";", "semicolon"},
    {"'", "apostrophe"},
    {"`", "grave"},
    {"[", "bracketleft"},
    {"]", "bracketright"},
};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> split_on_plus(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    parts.push_back(
        trimmed(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (plus == std::string_view::npos) return parts;
    start = plus + 1;
  }
}

// Sets the modifier that `word` names; false when it names none.
bool apply_modifier(const std::string& word, Accelerator& accelerator) {
  if (word == "cmdorctrl" || word == "commandorcontrol" || word == "cmdorcontrol" ||
      word == "commandorctrl" || word == "ctrl" || word == "control") {
    accelerator.control = true;
  } else if (word == "shift") {
    accelerator.shift = true;
  } else if (word == "alt" || word == "option") {
    accelerator.alt = true;
  } else if (word == "super" || word == "cmd" || word == "command" || word == "meta") {
    accelerator.super = true;
  } else {
    return false;
  }
  return true;
}

std::string key_name(std::string_view written) {
  const std::string word = lower(written);
  // A single letter or digit becomes the key in lower case; for example, "S" gives "s".
  if (word.size() == 1 && std::isalnum(static_cast<unsigned char>(word[0]))) return word;
  // Matches "f" followed by one or two digits, so std::stoi cannot overflow. The word[1] check
  // rejects "f0" and "f05", and "f25" fails the range check and is then looked up in the table
  // without a match.
  if (word.size() >= 2 && word.size() <= 3 && word[0] == 'f' &&
      std::all_of(word.begin() + 1, word.end(), [](unsigned char c) { return std::isdigit(c); })) {
    const int number = std::stoi(word.substr(1));
    if (number >= 1 && number <= 24 && word[1] != '0') return "F" + std::to_string(number);
  }
  for (const KeyName& key : kNamedKeys) {
    if (key.written == word) return std::string(key.x_name);
  }
  return {};
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  const auto invalid = [&](std::string_view why) {
    return fail("invalid accelerator `" + std::string(text) + "`: " + std::string(why));
  };
  const auto parts = split_on_plus(text);
  Accelerator accelerator;
  // Every piece before the last must be a non-empty modifier. "Ctrl++S" splits into "Ctrl", "" and
  // "S", so it fails with "empty part".
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i].empty()) return invalid("empty part");
    if (!apply_modifier(lower(parts[i]), accelerator)) {
      return invalid("`" + std::string(parts[i]) + "` is not a modifier");
    }
  }
  const std::string_view last = parts.back();
  if (last.empty()) return invalid("no key");
  // A throwaway accelerator lets "Ctrl+Shift" report the clearer error without changing the result
  // being built.
  if (Accelerator probe; apply_modifier(lower(last), probe))
    return invalid("no key after the modifiers");
  accelerator.key = key_name(last);
  if (accelerator.key.empty()) return invalid("unknown key `" + std::string(last) + "`");
  return accelerator;
}

}  // namespace platform
