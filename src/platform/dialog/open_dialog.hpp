#pragma once

// The native open dialog (GtkFileChooserNative, so a desktop portal is used where there is one):
// one file, several files, or a folder. Main thread only.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/expected.hpp"

typedef struct _GtkWindow GtkWindow;

namespace quenbar::dialog {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot, e.g. "mp3"; "*" for every file
};

struct OpenDialogOptions {
  bool directory = false;
  bool multiple = false;
  std::optional<std::string> title;
  std::vector<FileFilter> filters;  // ignored when choosing folders
};

// The options as the page sends them ({directory, multiple, title, filters: [{name,
// extensions}]}, every key optional; null counts as absent). Fails with the reason when a value
// has the wrong type.
Expected<OpenDialogOptions, std::string> parse_open_dialog_options(const nlohmann::json& options);

// Shows the dialog, modal for `parent`, and calls `done` once on the main thread with the chosen
// absolute paths (none when cancelled; chosen items without a local path are left out).
void show_open_dialog(GtkWindow* parent, const OpenDialogOptions& options,
                      std::function<void(std::vector<std::string> paths)> done);

// The reply to the page: null when nothing was chosen, one path, or (with `multiple`) an array.
nlohmann::json open_dialog_reply(const OpenDialogOptions& options,
                                 const std::vector<std::string>& paths);

}  // namespace quenbar::dialog
