#pragma once
// Keyboard accelerators as pages write them ("CmdOrCtrl+Shift+S"), parsed
// without GTK so the rules can be tested on their own.

#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

struct Accelerator {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string key;  // the X key name, e.g. "s", "F5", "Page_Up", "plus"

  bool operator==(const Accelerator&) const = default;
};

// Modifiers (CmdOrCtrl, CommandOrControl, Ctrl, Control, Shift, Alt, Option,
// Super, Cmd, Command, Meta; any case) joined by "+" and followed by exactly one
// key: a letter, a digit, F1-F24, a named key (Space, Enter, Up, PageDown,
// Plus, ...) or a punctuation character.
Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace platform
