#pragma once

namespace quenbar::app {

// The program's start-up: assembles the shell (the key-value store plugin, then the dialog
// plugin, the setup hook and the command dispatcher), builds the packaged context on a thread
// with an 8 MiB stack, builds the shell and runs its event loop until the last window is
// closed, then ends the process through exit() with the loop's code. Never returns; a failure
// on the way is fatal (message on standard error, abort).
[[noreturn]] void run_application();

}  // namespace quenbar::app
