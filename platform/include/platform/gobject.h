#pragma once
// Owners for GLib resources: one owner per object, expressed in the type.

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace platform {

struct GObjectUnref {
  void operator()(gpointer p) const noexcept { g_object_unref(p); }
};

// Owns one reference to a GObject.
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already holds (a "transfer full" return).
template <class T>
GPtr<T> adopt(T* p) {
  return GPtr<T>(p);
}

// Takes ownership of a possibly floating reference (sinks it), or adds one.
template <class T>
GPtr<T> sink(T* p) {
  return GPtr<T>(static_cast<T*>(g_object_ref_sink(p)));
}

// Adds a reference to an object owned elsewhere.
template <class T>
GPtr<T> retain(T* p) {
  return GPtr<T>(static_cast<T*>(g_object_ref(p)));
}

struct GErrorFree {
  void operator()(GError* e) const noexcept { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(gpointer p) const noexcept { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

// The message of a GError, or a fixed text when there is none.
inline std::string error_text(const GError* e) {
  return e && e->message ? e->message : "unknown error";
}

// Out-parameter helper: `GErrorOut err; call(..., err.out()); if (err) ...`.
class GErrorOut {
 public:
  GError** out() { return &raw_; }
  explicit operator bool() const { return raw_ != nullptr; }
  std::string text() const { return error_text(raw_); }
  ~GErrorOut() {
    if (raw_) g_error_free(raw_);
  }
  GErrorOut() = default;
  GErrorOut(const GErrorOut&) = delete;
  GErrorOut& operator=(const GErrorOut&) = delete;

 private:
  GError* raw_ = nullptr;
};

}  // namespace platform
