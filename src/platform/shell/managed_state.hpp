#pragma once

// The shell's registry of managed state, keyed by type: the program registers its one
// application state in the setup hook, and the commands look it up by type. The registry owns
// what it holds and never drops or replaces an entry while it lives. Free of GTK and WebKit, so
// the command code can include it.

#include <any>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace quenbar::shell {

class ManagedState {
 public:
  // Registers `value` under the type T. False (and `value` is dropped) when a T is already
  // registered: an entry is never replaced.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return entries_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The registered T, or null when there is none. Callable from any thread; the lock is held
  // only for the lookup.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(std::type_index(typeid(T)));
    if (found == entries_.end()) {
      return nullptr;
    }
    return std::any_cast<std::shared_ptr<T>>(found->second);
  }

 private:
  mutable std::mutex mutex_;  // guards entries_
  std::map<std::type_index, std::any> entries_;
};

}  // namespace quenbar::shell
