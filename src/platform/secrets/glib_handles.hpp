#pragma once

// Owners for the GLib and libsecret handles that the Secret Service client creates (the GLib ones
// are shared with the other GLib layers). This header pulls in libsecret and is meant for the
// client's own sources (and its tests), never for a public header of the layer.

#include <libsecret/secret.h>

#include <memory>

#include "platform/glib/glib_handles.hpp"

namespace quenbar::secrets {

struct SecretValueUnref {
  void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};

using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using glib::CharsPtr;
using glib::ErrorSlot;
using glib::HashTablePtr;
using glib::ObjectListPtr;
using glib::ObjectPtr;

}  // namespace quenbar::secrets
