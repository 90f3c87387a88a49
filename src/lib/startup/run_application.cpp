#include "lib/startup/run_application.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "lib/command_dispatcher.hpp"
#include "lib/fatal_error.hpp"
#include "lib/startup/app_setup.hpp"
#include "lib/startup/context_thread.hpp"
#include "platform/shell/app.hpp"

namespace quenbar::app {

namespace {

// Before main: a write to a closed connection fails with EPIPE instead of ending the process,
// and standard input, output and error are open (on /dev/null when they were closed), so that no
// file the program opens later is taken for one of them.
void reopen_closed_standard_stream(int fd) {
  if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
    return;
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd == -1)
    std::abort();
  if (null_fd != fd) {
    if (dup2(null_fd, fd) == -1)
      std::abort();
    close(null_fd);
  } else {
    // The standard streams are inherited by child processes, unlike the program's own files.
    fcntl(fd, F_SETFD, 0);
  }
}

[[gnu::constructor]] void prepare_process() {
  std::signal(SIGPIPE, SIG_IGN);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    reopen_closed_standard_stream(fd);
}

}  // namespace

void run_application() {
  shell::Builder builder;
  builder.store_plugin();
  builder.dialog_plugin();
  builder.setup(&app_setup);
  builder.command_handler([](shell::App& app) {
    return command_dispatcher(app.runtime(), *app.store(),
                              [&app] { return app.state().get<AppState>(); });
  });
  shell::AppContext context = build_app_context_on_thread(shell::web_assets());
  auto app = std::move(builder).build(std::move(context));
  if (!app)
    fatal_error("error while running the application", app.error());
  const int code = (*app)->run();
  // The App, the managers and the runtime are left as they are: running transfers simply stop
  // with the process, and exit() destroys none of them.
  std::exit(code);
}

}  // namespace quenbar::app
