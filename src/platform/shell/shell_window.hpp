#pragma once

// One window of the shell: a GTK toplevel holding a WebKit webview that shows a page of the
// application's own origin. The window carries the five window operations of the page
// interface, keeps "not maximizable" on every window manager, refuses every navigation away
// from the application's origin, and receives the page's IPC requests.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/shell/app.hpp"
#include "platform/shell/drag_drop.hpp"

namespace quenbar::shell {

// The origin of the application's pages, and the prefix of every URL the shell loads.
inline constexpr char kAppOriginPrefix[] = "quenbar://localhost/";

// Whether `uri` is a page of the application's own origin.
bool is_app_uri(const char* uri) noexcept;

class ShellWindow {
 public:
  // Creates the window and its webview (not yet shown) in the App's web context; the page starts
  // loading at once. Its requests are answered from the main loop, so none is handled before the
  // code that creates the window returns to it.
  ShellWindow(App::Impl& app, const MainWindowConfig& config);
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;
  ~ShellWindow();

  // Shows the window.
  void open();
  // Closes the window as the user would (the loop ends when it was the last one).
  void close();

  bool is_open() const noexcept { return window_ != nullptr; }
  const std::string& label() const noexcept { return label_; }
  GtkWindow* gtk_window() const noexcept { return window_; }
  WebKitWebView* web_view() const noexcept { return view_; }

  // The window operations, in logical pixels.
  void set_resizable(bool value);
  void set_maximizable(bool value);
  void set_min_size(int width, int height);
  void set_size(int width, int height);
  void center();
  bool maximizable() const noexcept { return maximizable_; }

 private:
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static void on_realize(GtkWidget* widget, gpointer self);
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);

  void apply_functions();

  App::Impl& app_;
  const std::string label_;
  const std::string url_;
  const bool center_at_start_;
  GtkWindow* window_ = nullptr;  // owned by GTK's list of toplevels; null once destroyed
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;  // the view holds it
  std::unique_ptr<DragDrop> drag_drop_;
  bool maximizable_ = true;
  int width_ = 0;  // the size last asked for
  int height_ = 0;
  // How often the window may still ask again for the size last asked for, when a configure
  // notice reports another one (see on_configure); a resizable window only until
  // resize_deadline_ (monotonic microseconds), after which its size is the user's.
  int size_retries_ = 0;
  gint64 resize_deadline_ = 0;
};

}  // namespace quenbar::shell
