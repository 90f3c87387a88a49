#include "platform/shell/shell_window.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/shell/app_impl.hpp"
#include "platform/shell/ipc_bridge.hpp"
#include "platform/shell/page_script.hpp"
#ifdef QUENBAR_PAGE_PROBE
#include "platform/shell/page_probe.hpp"
#endif

namespace quenbar::shell {
namespace {

ShellWindow* self_of(gpointer data) {
  return static_cast<ShellWindow*>(data);
}

template <class F>
gulong connect(gpointer instance, const char* signal, F handler, ShellWindow* self) {
  return g_signal_connect(instance, signal, reinterpret_cast<GCallback>(handler), self);
}

int logical(double pixels) {
  return static_cast<int>(std::lround(pixels));
}

// Enough for the late notices a window manager may send; few enough that a window manager that
// insists on another size is not fought for long.
constexpr int kSizeRetries = 8;
// How long after a requested size a resizable window takes a notice of another size as a late one.
constexpr gint64 kResizableRetryMicroseconds = 2 * G_USEC_PER_SEC;

}  // namespace

bool is_app_uri(const char* uri) noexcept {
  return uri != nullptr && std::strncmp(uri, kAppOriginPrefix, std::strlen(kAppOriginPrefix)) == 0;
}

ShellWindow::ShellWindow(App::Impl& app, const MainWindowConfig& config)
    : app_(app),
      label_(config.label),
      url_(std::string(kAppOriginPrefix) + config.url),
      center_at_start_(config.center),
      maximizable_(config.maximizable),
      width_(logical(config.width)),
      height_(logical(config.height)) {
  // The view comes first and starts loading at once: WebKit then starts its network and web
  // processes while GTK builds the window (its first widget loads the theme), instead of after.
  content_manager_ = webkit_user_content_manager_new();
  const std::string source = page_script(app.invoke_key);
  const char* const allow_list[] = {"quenbar://localhost/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content_manager_, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_,
                                                                         kIpcHandlerName, nullptr);
  connect(content_manager_, "script-message-with-reply-received::ipc", &ShellWindow::on_message,
          this);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context.get(),
                                       "user-content-manager", content_manager_, "settings",
                                       app.web_settings.get(), nullptr));
  g_object_unref(content_manager_);  // the view keeps it
  connect(view_, "decide-policy", &ShellWindow::on_decide_policy, this);
#ifdef QUENBAR_PAGE_PROBE
  attach_page_probe(view_);  // benchmark builds only
#endif
  drag_drop_ =
      std::make_unique<DragDrop>(view_, [this](const std::string& event, std::string payload) {
        app_.events->deliver(event, payload, &label_);
      });
  app.events->add_view(label_, view_);
  webkit_web_view_load_uri(view_, url_.c_str());

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, width_, height_);
  gtk_window_set_resizable(window_, config.resizable ? TRUE : FALSE);
  if (config.center) {
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  }
  const auto& icon = app.context.default_window_icon;
  if (icon.width > 0 &&
      icon.rgba.size() == static_cast<std::size_t>(icon.width * icon.height * 4)) {
    // The pixbuf only borrows the icon's bytes, which are constant data of the program.
    glib::ObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB,
                                                               TRUE, 8, icon.width, icon.height,
                                                               icon.width * 4, nullptr, nullptr));
    gtk_window_set_icon(window_, pixbuf.get());
  }

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  connect(window_, "destroy", &ShellWindow::on_destroy, this);
  connect(window_, "window-state-event", &ShellWindow::on_window_state, this);
  connect(window_, "realize", &ShellWindow::on_realize, this);
  connect(window_, "configure-event", &ShellWindow::on_configure, this);
}

ShellWindow::~ShellWindow() {
  close();
}

void ShellWindow::open() {
  gtk_widget_show_all(GTK_WIDGET(window_));
}

void ShellWindow::close() {
  if (window_ != nullptr) {
    gtk_widget_destroy(GTK_WIDGET(window_));  // on_destroy clears the pointers
  }
}

void ShellWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = self_of(data);
  self->app_.events->remove_view(self->view_);
  self->drag_drop_.reset();
  g_signal_handlers_disconnect_by_data(self->content_manager_, self);
  g_signal_handlers_disconnect_by_data(self->view_, self);
  g_signal_handlers_disconnect_by_data(self->window_, self);
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->content_manager_ = nullptr;
  self->app_.window_closed();
}

void ShellWindow::on_realize(GtkWidget*, gpointer data) {
  self_of(data)->apply_functions();
}

// GTK takes the size in a configure notice as the fixed size of a window that is not resizable,
// even when the notice reports an older size that arrives after the window was shrunk: the login
// form then stayed as large as the archive browser, centred as if it were small. A resizable
// window takes it as the size the user gave it: the archive browser then stayed as small as the
// window manager had made the login form for the browser's minimum size (760 x 520 instead of
// 1100 x 720). Such a window asks again for the size last asked for, before GTK's own handler
// runs; a resizable one only shortly after the request, so that the user's own sizes stand.
gboolean ShellWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = self_of(data);
  if (self->size_retries_ > 0 &&
      (!gtk_window_get_resizable(self->window_) ||
       g_get_monotonic_time() < self->resize_deadline_) &&
      (event->width != self->width_ || event->height != self->height_)) {
    --self->size_retries_;
    gtk_window_set_default_size(self->window_, self->width_, self->height_);
    gtk_window_resize(self->window_, self->width_, self->height_);
  }
  return FALSE;
}

// Some window managers honour the missing maximize function, others ignore it; the
// window-state handler below undoes a maximization on all of them.
void ShellWindow::apply_functions() {
  if (window_ == nullptr) {
    return;
  }
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk != nullptr) {
    gdk_window_set_functions(
        gdk,
        maximizable_ ? GDK_FUNC_ALL : static_cast<GdkWMFunction>(GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE));
  }
}

gboolean ShellWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = self_of(data);
  if (!self->maximizable_ && (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0) {
    gtk_window_unmaximize(self->window_);
  }
  return FALSE;
}

gboolean ShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (is_app_uri(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);  // the page opens no windows
      return TRUE;
    default:
      return FALSE;
  }
}

gboolean ShellWindow::on_message(WebKitUserContentManager*, JSCValue* value,
                                 WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = self_of(data);
  receive_ipc_request(self->app_, *self, value, reply);
  return TRUE;
}

void ShellWindow::set_resizable(bool value) {
  gtk_window_set_resizable(window_, value ? TRUE : FALSE);
  // A window made fixed snaps to its default size; keep the size it has.
  gtk_window_set_default_size(window_, width_, height_);
  gtk_window_resize(window_, width_, height_);
  size_retries_ = kSizeRetries;
  resize_deadline_ = g_get_monotonic_time() + kResizableRetryMicroseconds;
}

void ShellWindow::set_maximizable(bool value) {
  maximizable_ = value;
  apply_functions();
  if (!value && gtk_window_is_maximized(window_)) {
    gtk_window_unmaximize(window_);
  }
}

void ShellWindow::set_min_size(int width, int height) {
  GdkGeometry geometry{};
  geometry.min_width = width;
  geometry.min_height = height;
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
}

void ShellWindow::set_size(int width, int height) {
  width_ = width;
  height_ = height;
  gtk_window_set_default_size(window_, width, height);
  gtk_window_resize(window_, width, height);
  size_retries_ = kSizeRetries;
  resize_deadline_ = g_get_monotonic_time() + kResizableRetryMicroseconds;
}

void ShellWindow::center() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* monitor = gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk)
                                       : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (monitor == nullptr) {
    return;
  }
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  // The size last asked for: a resize just requested may not have reached the window yet.
  gtk_window_move(window_, area.x + std::max(0, (area.width - width_) / 2),
                  area.y + std::max(0, (area.height - height_) / 2));
}

}  // namespace quenbar::shell
