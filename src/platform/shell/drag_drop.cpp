/*
 * Turns GTK's drag signals on a webview into events for its page. The first motion requests the
 * dragged URIs, and on_data sends "drag-enter" once they arrive; only then do further motions send
 * "drag-over". A drop requests the URIs again, and on_data sends "drag-drop" and clears the state.
 * A leave is held back to an idle callback, because a drop or a new motion may still cancel it.
 */
#include "platform/shell/drag_drop.hpp"

#include <nlohmann/json.hpp>

#include "platform/base/utf8.hpp"
#include "platform/glib/glib_handles.hpp"

namespace quenbar::shell {
namespace {

DragDrop* self_of(gpointer data) {
  return static_cast<DragDrop*>(data);
}

nlohmann::json position(int x, int y) {
  return {{"x", x}, {"y", y}};
}

// The local paths of the dragged items; items that are no local files are left out.
nlohmann::json dropped_paths(GtkSelectionData* data) {
  nlohmann::json paths = nlohmann::json::array();
  gchar** uris = gtk_selection_data_get_uris(data);
  if (uris == nullptr) {
    return paths;
  }
  for (gchar** uri = uris; *uri != nullptr; ++uri) {
    // g_filename_from_uri returns null for anything but a file URI, so a dragged web link is
    // skipped while the files beside it are kept.
    glib::CharsPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
    if (path && g_path_is_absolute(path.get())) {
      // File names on Linux may hold any bytes, and dump() throws on text that is not UTF-8.
      paths.push_back(platform::to_valid_utf8(path.get()));
    }
  }
  g_strfreev(uris);
  return paths;
}

template <class F>
gulong connect(WebKitWebView* view, const char* signal, F handler, DragDrop* self) {
  return g_signal_connect(view, signal, reinterpret_cast<GCallback>(handler), self);
}

}  // namespace

DragDrop::DragDrop(WebKitWebView* view, Send send) : view_(view), send_(std::move(send)) {
  handlers_.push_back(connect(view, "drag-motion", &DragDrop::on_motion, this));
  handlers_.push_back(connect(view, "drag-drop", &DragDrop::on_drop, this));
  handlers_.push_back(connect(view, "drag-data-received", &DragDrop::on_data, this));
  handlers_.push_back(connect(view, "drag-leave", &DragDrop::on_leave, this));
}

DragDrop::~DragDrop() {
  // A pending idle holds a bare pointer to this object, so it must not outlive it.
  if (leave_idle_ != 0) {
    g_source_remove(leave_idle_);
  }
  for (const auto handler : handlers_) {
    if (g_signal_handler_is_connected(view_, handler)) {
      g_signal_handler_disconnect(view_, handler);
    }
  }
}

void DragDrop::request_data(GdkDragContext* context, guint time) {
  gtk_drag_get_data(GTK_WIDGET(view_), context, gdk_atom_intern_static_string("text/uri-list"),
                    time);
}

void DragDrop::reset() {
  entered_ = false;
  enter_sent_ = false;
  dropping_ = false;
}

gboolean DragDrop::on_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                             gpointer data) {
  auto* self = self_of(data);
  if (self->leave_idle_ != 0) {  // left and came back within one main-loop turn
    g_source_remove(self->leave_idle_);
    self->leave_idle_ = 0;
  }
  self->x_ = x;
  self->y_ = y;
  if (!self->entered_) {
    // Set before the data arrives, so the motions in between do not request it again.
    self->entered_ = true;
    self->request_data(context, time);  // "drag-enter" goes out with the paths
  } else if (self->enter_sent_) {
    self->send_("drag-over", nlohmann::json{{"position", position(x, y)}}.dump());
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean DragDrop::on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                           gpointer data) {
  auto* self = self_of(data);
  if (self->leave_idle_ != 0) {
    g_source_remove(self->leave_idle_);
    self->leave_idle_ = 0;
  }
  self->x_ = x;
  self->y_ = y;
  // Tells on_data that the next data belongs to the drop, not to the enter.
  self->dropping_ = true;
  self->request_data(context, time);
  return TRUE;
}

void DragDrop::on_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                       GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto* self = self_of(data);
  // This signal returns nothing, so it has to be stopped by name to keep WebKit's own handler from
  // running; on_motion and on_drop achieve the same by returning TRUE.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  auto paths = dropped_paths(selection);
  if (self->dropping_) {
    gtk_drag_finish(context, TRUE, FALSE, time);
    self->send_("drag-drop",
                nlohmann::json{{"paths", std::move(paths)}, {"position", position(x, y)}}.dump());
    // Clearing entered_ also makes a leave that arrives after the drop do nothing.
    self->reset();
  } else if (self->entered_ && !self->enter_sent_) {
    self->enter_sent_ = true;
    self->send_("drag-enter", nlohmann::json{{"paths", std::move(paths)},
                                             {"position", position(self->x_, self->y_)}}
                                  .dump());
  }
}

void DragDrop::on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto* self = self_of(data);
  g_signal_stop_emission_by_name(widget, "drag-leave");
  if (self->leave_idle_ == 0 && self->entered_) {
    self->leave_idle_ = g_idle_add(&DragDrop::on_leave_idle, self);
  }
}

gboolean DragDrop::on_leave_idle(gpointer data) {
  auto* self = self_of(data);
  self->leave_idle_ = 0;
  if (!self->dropping_) {
    // Read before reset() clears it. If the pointer left before the URIs came, the page never saw
    // "drag-enter" and gets no "drag-leave" either; data arriving later finds entered_ false and
    // is ignored.
    const bool was_sent = self->enter_sent_;
    self->reset();
    if (was_sent) {
      self->send_("drag-leave", "{}");
    }
  }
  return G_SOURCE_REMOVE;
}

}  // namespace quenbar::shell
