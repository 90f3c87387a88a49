#pragma once

// Owners for GLib handles. Each handle is put into its owner at the line that receives it, so
// every return path releases it exactly once. Only the layers that link GLib (the secret store,
// the shell, the dialog) include this header; it never reaches the display-free core.

#include <glib-object.h>

#include <memory>

namespace quenbar::glib {

struct HashTableUnref {
  void operator()(GHashTable* table) const noexcept { g_hash_table_unref(table); }
};
struct ObjectUnref {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
struct ObjectListFree {
  void operator()(GList* list) const noexcept { g_list_free_full(list, g_object_unref); }
};
struct GFree {
  void operator()(gpointer memory) const noexcept { g_free(memory); }
};
struct BytesUnref {
  void operator()(GBytes* bytes) const noexcept { g_bytes_unref(bytes); }
};
struct VariantUnref {
  void operator()(GVariant* variant) const noexcept { g_variant_unref(variant); }
};

using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;
// A list of object references, each released together with the list.
using ObjectListPtr = std::unique_ptr<GList, ObjectListFree>;
using CharsPtr = std::unique_ptr<gchar, GFree>;
using BytesPtr = std::unique_ptr<GBytes, BytesUnref>;
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// Owns the GError that a call reports through its out-parameter:
//   ErrorSlot error;
//   call(..., error.out());
//   if (error) { ... error->message ... }
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  ~ErrorSlot() { clear(); }

  // Hands the slot to a call; an error held from an earlier call is released first.
  GError** out() noexcept {
    clear();
    return &error_;
  }
  GError* get() const noexcept { return error_; }
  const GError* operator->() const noexcept { return error_; }
  explicit operator bool() const noexcept { return error_ != nullptr; }

 private:
  void clear() noexcept {
    if (error_ != nullptr) {
      g_error_free(error_);
      error_ = nullptr;
    }
  }

  GError* error_ = nullptr;
};

}  // namespace quenbar::glib
