#pragma once
// What the event loop tells the application's run-event callback.

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace platform {

// The loop is up; the setup hook has run.
struct Ready {};

// The last window is gone and the loop is about to end; the callback may keep
// it running.
struct ExitRequested {
  std::optional<int> code;
  std::shared_ptr<bool> prevented = std::make_shared<bool>(false);
  void prevent_exit() const { *prevented = true; }
};

// The loop has ended; the process exits once the callback returns.
struct Exit {};

struct WindowEvent {
  enum class Kind { close_requested, destroyed, focused, unfocused, resized, moved };
  std::string label;
  Kind kind;
};

struct WebviewEvent {
  enum class Kind { load_started, load_finished };
  std::string label;
  Kind kind;
};

// One turn of the loop that dispatched something.
struct LoopIteration {};

using RunEvent = std::variant<Ready, ExitRequested, Exit, WindowEvent, WebviewEvent, LoopIteration>;

}  // namespace platform
