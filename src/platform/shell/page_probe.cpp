/*
 * Runs a script file found in a watched folder as an async function in the web view, and writes
 * the result next to it. Both a folder event and the end of a run lead to take_request, while
 * running_ keeps a second script from starting. The web view owns the probe through its object
 * data, so the probe is deleted with the view, and cancelling the running call keeps its late
 * callback away from the deleted object.
 */
#include "platform/shell/page_probe.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

#include "platform/glib/glib_handles.hpp"

namespace quenbar::shell {
namespace {

namespace fs = std::filesystem;

constexpr char kRequestName[] = "request.js";
constexpr char kDataKey[] = "quenbar-page-probe";

class PageProbe {
 public:
  PageProbe(WebKitWebView* view, fs::path dir) : view_(view), dir_(std::move(dir)) {}
  PageProbe(const PageProbe&) = delete;
  PageProbe& operator=(const PageProbe&) = delete;

  ~PageProbe() {
    // A call still running must not find the probe when it ends.
    g_cancellable_cancel(cancellable_.get());
    // The monitor is null when start failed. The handler holds a bare `this`, so it is
    // disconnected in case something else keeps the monitor alive.
    if (monitor_) {
      g_signal_handlers_disconnect_by_data(monitor_.get(), this);
    }
  }

  bool start() {
    glib::ObjectPtr<GFile> folder(g_file_new_for_path(dir_.c_str()));
    glib::ErrorSlot error;
    monitor_.reset(
        g_file_monitor_directory(folder.get(), G_FILE_MONITOR_NONE, nullptr, error.out()));
    if (!monitor_) {
      std::fprintf(stderr, "page probe: cannot watch %s: %s\n", dir_.c_str(), error->message);
      return false;
    }
    // Connected before the first look into the folder, so a request that arrives in between is not
    // missed.
    g_signal_connect(monitor_.get(), "changed", G_CALLBACK(&PageProbe::on_changed), this);
    take_request();  // one written before the page was there
    return true;
  }

 private:
  static void on_changed(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event,
                         gpointer data) {
    // A file renamed into the folder is reported as created; the hint comes when a file written in
    // place has settled.
    if (event != G_FILE_MONITOR_EVENT_CREATED && event != G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT) {
      return;
    }
    glib::CharsPtr name(g_file_get_basename(file));
    if (name && std::string_view(name.get()) == kRequestName) {
      static_cast<PageProbe*>(data)->take_request();
    }
  }

  void take_request() {
    // The waiting file stays in the folder, and on_done looks for it again.
    if (running_) {
      return;
    }
    const fs::path path = dir_ / kRequestName;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      return;
    }
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::error_code ignored;
    // Removed before the run, so that the look after it does not find the same request again.
    fs::remove(path, ignored);
    running_ = true;
    // The length -1 means the body ends at its first NUL. The null world name selects the page's
    // own script world.
    webkit_web_view_call_async_javascript_function(view_, body.c_str(), -1, nullptr, nullptr,
                                                   nullptr, cancellable_.get(), &PageProbe::on_done,
                                                   this);
  }

  static void on_done(GObject* source, GAsyncResult* result, gpointer data) {
    glib::ErrorSlot error;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, error.out());
    glib::ObjectPtr<JSCValue> owned(value);
    // Must come before `data` is used: after a cancel it points to a deleted probe. The view's
    // `source` and the result are still good to finish the call.
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      return;  // the probe is gone
    }
    auto* self = static_cast<PageProbe*>(data);
    self->running_ = false;
    std::string reply;
    if (error) {
      reply = nlohmann::json{{"error", error->message}}.dump();
    } else {
      glib::CharsPtr json(value != nullptr ? jsc_value_to_json(value, 0) : nullptr);
      // A result that has no JSON text is reported as null, so each finished run still gets a
      // reply.
      reply = json ? json.get() : "null";
    }
    self->write_reply(reply);
    // Picks up a request that arrived during the run. The reply is written first, so it is in
    // place before the next script starts.
    self->take_request();
  }

  void write_reply(const std::string& reply) {
    // Whoever waits for reply.json sees either the old reply or the whole new one, because the
    // rename replaces it in one step. The inner block closes the stream, and so flushes it, before
    // the rename.
    const fs::path partial = dir_ / "reply.json.partial";
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out << reply;
      if (!out) {
        std::fprintf(stderr, "page probe: cannot write %s\n", partial.c_str());
        return;
      }
    }
    std::error_code failed;
    fs::rename(partial, dir_ / "reply.json", failed);
    if (failed) {
      std::fprintf(stderr, "page probe: cannot write the reply: %s\n", failed.message().c_str());
    }
  }

  WebKitWebView* view_;  // owns the probe
  const fs::path dir_;
  glib::ObjectPtr<GCancellable> cancellable_{g_cancellable_new()};
  glib::ObjectPtr<GFileMonitor> monitor_;
  bool running_ = false;
};

// Only a folder of this user that nobody else can reach: whatever lands in it runs in the page.
bool private_folder(const char* dir) {
  // Any permission bit for group or others refuses the folder: 0750 & 077 leaves 050, while 0700
  // leaves 0.
  struct stat info {};
  if (::stat(dir, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 077) != 0) {
    std::fprintf(stderr, "page probe: %s is not a folder of this user with mode 0700\n", dir);
    return false;
  }
  return true;
}

}  // namespace

void attach_page_probe(WebKitWebView* view) {
  const char* dir = std::getenv("QUENBAR_PAGE_PROBE_DIR");
  // An unset variable or a relative path turns the probe off without a message.
  if (dir == nullptr || *dir != '/' || !private_folder(dir)) {
    return;
  }
  auto* probe = new PageProbe(view, dir);
  g_object_set_data_full(G_OBJECT(view), kDataKey, probe,
                         [](gpointer data) { delete static_cast<PageProbe*>(data); });
  if (!probe->start()) {
    // Replacing the data with null calls the deleter set above, which frees the probe.
    g_object_set_data(G_OBJECT(view), kDataKey, nullptr);
  }
}

}  // namespace quenbar::shell
