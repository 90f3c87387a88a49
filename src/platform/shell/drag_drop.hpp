#pragma once

// Files dragged over a webview, reported to its page as the events "drag-enter" {paths,
// position}, "drag-over" {position}, "drag-drop" {paths, position} and "drag-leave" {}. The
// handlers run before WebKit's own and stop them, so a drop never navigates the view to the
// dropped file:// URL (the page would be gone), and the page sees no DOM drag events. Positions
// are in logical pixels relative to the webview; paths are absolute local paths.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

namespace quenbar::shell {

class DragDrop {
 public:
  // Sends one event (name, payload JSON text) to the page of the view.
  using Send = std::function<void(const std::string& event, std::string payload_json)>;

  // Connects to the view's drag signals; the DragDrop must outlive the view's signal handlers
  // (the owning window disconnects them when the view goes).
  DragDrop(WebKitWebView* view, Send send);
  DragDrop(const DragDrop&) = delete;
  DragDrop& operator=(const DragDrop&) = delete;
  ~DragDrop();

 private:
  static gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                            gpointer self);
  static gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                          gpointer self);
  static void on_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                      GtkSelectionData* data, guint info, guint time, gpointer self);
  static void on_leave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer self);
  static gboolean on_leave_idle(gpointer self);

  void request_data(GdkDragContext* context, guint time);
  void reset();

  WebKitWebView* view_;
  Send send_;
  bool entered_ = false;  // "drag-enter" is due or was sent for the current drag
  bool enter_sent_ = false;
  bool dropping_ = false;  // a drop waits for its data
  int x_ = 0;
  int y_ = 0;
  guint leave_idle_ = 0;  // GTK sends drag-leave before drag-drop; the leave waits for an idle
  std::vector<gulong> handlers_;
};

}  // namespace quenbar::shell
