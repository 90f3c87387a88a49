#pragma once

// Moving work onto the shell's main thread, where every GTK and WebKit call runs.

#include <functional>

namespace quenbar::shell {

// Remembers the calling thread as the main thread. Called once, by Builder::build.
void mark_main_thread() noexcept;
bool on_main_thread() noexcept;

// Runs `job` on the main thread: at once when called there, else from the main loop as soon as
// it is idle. A job that the loop never reaches (the process ends first) is dropped unrun.
void run_on_main(std::function<void()> job);

}  // namespace quenbar::shell
