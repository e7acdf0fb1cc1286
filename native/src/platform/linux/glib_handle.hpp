/*
 * A move-only owner of a single GLib pointer. It frees the pointer through the Deleter given as a
 * template argument when the handle is reset, reassigned or destroyed, and the aliases bind that
 * deleter to g_object_unref, g_error_free or g_free.
 */
#pragma once
// Sole ownership of a GLib/GObject pointer: the deleter runs once, when the handle goes.
#include <glib-object.h>

#include <utility>

namespace cvn {

template <class T, auto Deleter>
class handle {
 public:
  handle() = default;
  explicit handle(T* pointer) : pointer_(pointer) {}
  handle(const handle&) = delete;
  handle& operator=(const handle&) = delete;
  // The source is left null, so only one handle ever runs the deleter.
  handle(handle&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  handle& operator=(handle&& other) noexcept {
    reset(std::exchange(other.pointer_, nullptr));
    return *this;
  }
  ~handle() { reset(); }

  T* get() const { return pointer_; }
  // The current value is freed first, so a callee writing a new pointer does not overwrite one
  // still owned.
  T** out() {  // for GError** style out-parameters
    reset();
    return &pointer_;
  }
  // The caller becomes responsible for freeing the pointer.
  T* release() { return std::exchange(pointer_, nullptr); }
  void reset(T* pointer = nullptr) {
    if (pointer_ != nullptr) Deleter(pointer_);
    pointer_ = pointer;
  }
  explicit operator bool() const { return pointer_ != nullptr; }
  T* operator->() const { return pointer_; }

 private:
  T* pointer_ = nullptr;
};

template <class T>
using object_handle = handle<T, g_object_unref>;
using error_handle = handle<GError, g_error_free>;
using text_handle = handle<gchar, g_free>;

}  // namespace cvn
