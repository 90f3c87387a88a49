/*
 * Takes an open dialog from the page's JSON options to the JSON reply. The options are parsed and
 * checked first, then used to set up the GTK dialog, and used again to decide the shape of the
 * reply. Showing the dialog does not block: the call returns at once, and a heap-allocated
 * DialogRun carries the callback until GTK's "response" signal delivers the result. Everything the
 * dialog needs from the options is handed over before that return.
 */
#include "platform/dialog/open_dialog.hpp"

#include <gtk/gtk.h>

#include <cctype>

#include "platform/base/utf8.hpp"
#include "platform/glib/glib_handles.hpp"

namespace quenbar::dialog {
namespace {

// Reads an optional boolean: a missing key and null both give false, and any other type fails with
// a text that names the key.
Expected<bool, std::string> flag(const nlohmann::json& options, const char* key) {
  const auto found = options.find(key);
  if (found == options.end() || found->is_null()) {
    return false;
  }
  if (!found->is_boolean()) {
    return unexpected(std::string("`") + key + "`: expected a boolean");
  }
  return found->get<bool>();
}

// GTK's patterns compare case-sensitively; "*.[mM][pP]3" finds "Song.MP3" too.
std::string pattern_for(const std::string& extension) {
  // Without this case "*" would be escaped below to "*.[*]", which matches just names that end in
  // ".*".
  if (extension == "*") {
    return "*";
  }
  std::string pattern = "*.";
  for (const char c : extension) {
    // std::isalpha and its relatives are undefined for negative values, which a plain char can
    // hold for non-ASCII bytes.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalpha(byte) != 0) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(byte));
      pattern += static_cast<char>(std::toupper(byte));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Brackets make a wildcard character literal: the extension "a?b" becomes "*.[aA][?][bB]".
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// What one shown dialog needs until its response: the reference to the dialog and the callback.
// on_response releases both.
struct DialogRun {
  GtkFileChooserNative* dialog;
  std::function<void(std::vector<std::string>)> done;
};

void on_response(GtkNativeDialog* native, gint response, gpointer data) {
  auto* run = static_cast<DialogRun*>(data);
  std::vector<std::string> paths;
  // Any other response, such as cancelling, leaves `paths` empty, and the callback still runs.
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(native));
    for (GSList* item = files; item != nullptr; item = item->next) {
      glib::CharsPtr path(g_file_get_path(G_FILE(item->data)));
      if (path) {
        paths.push_back(platform::to_valid_utf8(path.get()));
      }
    }
    // The caller owns both the list and the reference in each item, so both are released here.
    g_slist_free_full(files, g_object_unref);
  }
  // The callback is moved out because `run` is deleted before the call. It runs last, when nothing
  // here is needed any more, so it may itself open another dialog.
  auto done = std::move(run->done);
  g_object_unref(run->dialog);
  delete run;
  done(std::move(paths));
}

}  // namespace

// Stops at the first fault, in the order directory, multiple, title, filters. Unknown keys are
// ignored, and null gives the defaults.
Expected<OpenDialogOptions, std::string> parse_open_dialog_options(const nlohmann::json& options) {
  OpenDialogOptions parsed;
  if (options.is_null()) {
    return parsed;
  }
  if (!options.is_object()) {
    return unexpected(std::string("expected an object"));
  }
  auto directory = flag(options, "directory");
  // Tests whether the decoding failed, not whether the flag is false; the flag itself is
  // `*directory`.
  if (!directory) {
    return unexpected(std::move(directory).error());
  }
  parsed.directory = *directory;
  auto multiple = flag(options, "multiple");
  if (!multiple) {
    return unexpected(std::move(multiple).error());
  }
  parsed.multiple = *multiple;
  if (const auto title = options.find("title"); title != options.end() && !title->is_null()) {
    if (!title->is_string()) {
      return unexpected(std::string("`title`: expected a string"));
    }
    parsed.title = title->get<std::string>();
  }
  if (const auto filters = options.find("filters");
      filters != options.end() && !filters->is_null()) {
    if (!filters->is_array()) {
      return unexpected(std::string("`filters`: expected an array"));
    }
    for (const auto& filter : *filters) {
      // For a filter that is not an object both iterators are end(); the condition below checks
      // for that before it dereferences either.
      const auto name = filter.is_object() ? filter.find("name") : filter.end();
      const auto extensions = filter.is_object() ? filter.find("extensions") : filter.end();
      if (!filter.is_object() || name == filter.end() || !name->is_string() ||
          extensions == filter.end() || !extensions->is_array()) {
        return unexpected(std::string("`filters`: expected {name, extensions} objects"));
      }
      FileFilter parsed_filter{name->get<std::string>(), {}};
      for (const auto& extension : *extensions) {
        if (!extension.is_string()) {
          return unexpected(std::string("`filters`: expected extensions as strings"));
        }
        parsed_filter.extensions.push_back(extension.get<std::string>());
      }
      parsed.filters.push_back(std::move(parsed_filter));
    }
  }
  return parsed;
}

void show_open_dialog(GtkWindow* parent, const OpenDialogOptions& options,
                      std::function<void(std::vector<std::string> paths)> done) {
  const GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  // This reference belongs to the code here and keeps the dialog alive until on_response drops it.
  // A null title and null button labels leave the texts to GTK.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      options.title ? options.title->c_str() : nullptr, parent, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple ? TRUE : FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (!options.directory) {
    for (const auto& filter : options.filters) {
      GtkFileFilter* gtk_filter = gtk_file_filter_new();  // floating: the chooser sinks it
      gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
      for (const auto& extension : filter.extensions) {
        gtk_file_filter_add_pattern(gtk_filter, pattern_for(extension).c_str());
      }
      gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // From here on `run` belongs to the signal handler, which is connected before the dialog is
  // shown so that no response can be missed.
  auto* run = new DialogRun{dialog, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), run);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// The shape follows the option, not the number of paths: a single "/a" gives ["/a"] with
// `multiple` and "/a" without. An empty choice gives null in both cases.
nlohmann::json open_dialog_reply(const OpenDialogOptions& options,
                                 const std::vector<std::string>& paths) {
  if (paths.empty()) {
    return nullptr;
  }
  if (options.multiple) {
    return paths;
  }
  return paths.front();
}

}  // namespace quenbar::dialog
