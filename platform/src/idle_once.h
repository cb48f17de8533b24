#pragma once
// One call waiting for the main loop to be idle, at most one at a time, and
// gone with its owner: a burst of requests is served once, after it.

#include <glib.h>

#include <functional>
#include <utility>

#include "platform/fatal.h"

namespace platform {

class IdleOnce {
 public:
  IdleOnce() = default;
  IdleOnce(const IdleOnce&) = delete;
  IdleOnce& operator=(const IdleOnce&) = delete;
  ~IdleOnce() {
    if (id_) g_source_remove(id_);
  }

  // Runs `task` when the main loop is next idle, unless a call is already
  // waiting, which then stands for this one too.
  void schedule(std::function<void()> task) {
    if (id_) return;
    task_ = std::move(task);
    id_ = g_idle_add(
        [](gpointer self) -> gboolean {
          auto* idle = static_cast<IdleOnce*>(self);
          idle->id_ = 0;  // the task may schedule the next call
          auto run = std::move(idle->task_);
          fatal_boundary(run);
          return G_SOURCE_REMOVE;
        },
        this);
  }

 private:
  guint id_ = 0;
  std::function<void()> task_;
};

}  // namespace platform
