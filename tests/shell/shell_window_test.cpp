// The window itself: its size and flags in the page's two window modes, "not maximizable" under
// a real window manager, files dropped from another program, the store written when the loop
// ends, and the page painted in software without the GL driver in this process.

#include "platform/shell/shell_window.hpp"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "shell_fixture.hpp"
#include "x11_notice.hpp"

// From GDK's X11 backend; its header pulls in Xlib, whose macros (Status, None) break C++ code.
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

namespace quenbar::shell::testing {
namespace {

using ShellWindowTest = ShellFixture;

struct Frame {
  int x, y, width, height;
};

// The window's size (without the frame) and the middle of its frame on the screen.
Frame frame_of(GtkWindow* window) {
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(window)), &frame);
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  return {frame.x + frame.width / 2, frame.y + frame.height / 2, width, height};
}

std::string run_command(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return out;
  }
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
    out += buffer;
  }
  pclose(pipe);
  return out;
}

// The page's applyWindowMode, step by step through the page interface.
void apply_mode(ShellFixture& test, bool resizable, bool maximizable, int min_w, int min_h,
                int width, int height) {
  std::ostringstream script;
  script << "const s = window.__QUENBAR__;"
         << "await s.invoke('plugin:window|set_resizable', {value: " << std::boolalpha << resizable
         << "});"
         << "await s.invoke('plugin:window|set_maximizable', {value: " << maximizable << "});"
         << "await s.invoke('plugin:window|set_min_size', {width: " << min_w
         << ", height: " << min_h << "});"
         << "await s.invoke('plugin:window|set_size', {width: " << width << ", height: " << height
         << "});"
         << "await s.invoke('plugin:window|center', {});";
  test.js(script.str());
}

TEST_F(ShellWindowTest, SizesAndFlagsFollowTheWindowModes) {
  run_app([&](App&) {
    wait_for_page_window_mode();
    GtkWindow* win = window();
    const auto centred = [&](int width, int height) {
      const auto placed = [&] {
        // The frame's middle: the window manager's title bar shifts it a little.
        const auto f = frame_of(win);
        return f.width == width && f.height == height && std::abs(f.x - 640) <= 24 &&
               std::abs(f.y - 400) <= 24;
      };
      wait_until(placed, "the window's size and place");
      const auto f = frame_of(win);
      EXPECT_TRUE(placed()) << "expected " << width << "x" << height << ", got " << f.width << "x"
                            << f.height << " around " << f.x << "," << f.y;
    };
    // As configured: 380 × 460, centred, fixed, not maximizable, titled, with the icon.
    centred(380, 460);
    EXPECT_FALSE(gtk_window_get_resizable(win));
    EXPECT_FALSE(shell_window().maximizable());
    EXPECT_STREQ(gtk_window_get_title(win), "Quenbar Download");
    EXPECT_NE(gtk_window_get_icon(win), nullptr);
    screenshot("shell-window-login-mode");

    apply_mode(*this, true, true, 760, 520, 1100, 720);  // the archive browser
    centred(1100, 720);
    EXPECT_TRUE(gtk_window_get_resizable(win));
    EXPECT_TRUE(shell_window().maximizable());
    screenshot("shell-window-main-mode");
    gtk_window_maximize(win);
    wait_until([&] { return gtk_window_is_maximized(win) == TRUE; }, "the maximized window");
    gtk_window_unmaximize(win);
    wait_until([&] { return gtk_window_is_maximized(win) == FALSE; }, "the restored window");

    apply_mode(*this, false, false, 380, 460, 380, 460);  // back to the login form
    centred(380, 460);
    EXPECT_FALSE(gtk_window_get_resizable(win));
    EXPECT_FALSE(shell_window().maximizable());
  });
}

// Waits until the window manager has handled every request sent before: it answers a title
// change by updating the window's _NET_WM_VISIBLE_NAME, in order with everything else.
void window_manager_barrier(ShellFixture& test, GtkWindow* window, const std::string& tag) {
  const auto xid = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window)));
  const std::string title = "Quenbar Download " + tag;
  gtk_window_set_title(window, title.c_str());
  const std::string command =
      "xprop -id " + std::to_string(xid) + " _NET_WM_VISIBLE_NAME _NET_WM_NAME 2>/dev/null";
  test.wait_until([&] { return run_command(command).find(tag) != std::string::npos; },
                  "the window manager");
}

// A configure notice that reports an older size (the window manager's answer to the fixed hints
// of the size before, read after the shrink was asked for) made GTK take that size as the fixed
// one of a window that is not resizable: the login form stayed 1100 x 720, centred as if it were
// 380 x 460. The shell asks again for the size last asked for, so the hints and the window on
// the screen keep it.
TEST_F(ShellWindowTest, ALateNoticeOfTheOldSizeDoesNotKeepTheFixedWindowLarge) {
  run_app([&](App&) {
    wait_for_page_window_mode();
    GtkWindow* win = window();
    const auto sized = [&](int width, int height) {
      return [=] {
        const auto f = frame_of(win);
        return f.width == width && f.height == height;
      };
    };
    apply_mode(*this, true, true, 760, 520, 1100, 720);
    wait_until(sized(1100, 720), "the archive browser's size");
    apply_mode(*this, false, false, 380, 460, 380, 460);
    wait_until(sized(380, 460), "the login form's size");
    window_manager_barrier(*this, win, "shrunk");

    // Whether GTK takes the notice's size depends on when it comes in, so the fault does not
    // show in every run; each round is one more chance.
    const auto xid = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(win)));
    const std::string id = std::to_string(xid);
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(round);
      ASSERT_TRUE(send_configure_notice(xid, 91, 60, 1100, 720));
      window_manager_barrier(*this, win, "late-a" + std::to_string(round));
      window_manager_barrier(*this, win, "late-b" + std::to_string(round));
      const std::string hints = run_command("xprop -id " + id + " WM_NORMAL_HINTS");
      EXPECT_NE(hints.find("maximum size: 380 by 460"), std::string::npos) << hints;
      const std::string geometry = run_command("xwininfo -id " + id);
      EXPECT_NE(geometry.find("Width: 380\n"), std::string::npos) << geometry;
      EXPECT_NE(geometry.find("Height: 460\n"), std::string::npos) << geometry;
    }
    EXPECT_FALSE(gtk_window_get_resizable(win));
  });
}

TEST_F(ShellWindowTest, ANotMaximizableWindowDoesNotStayMaximized) {
  run_app([&](App&) {
    wait_for_page_window_mode();
    GtkWindow* win = window();
    // A window manager that ignores the missing maximize function (as some do) maximizes it; the
    // shell undoes that.
    int maximized_seen = 0;
    const gulong watch = g_signal_connect(
        win, "window-state-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer data) -> gboolean {
          if (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED)
            ++*static_cast<int*>(data);
          return FALSE;
        }),
        &maximized_seen);
    for (int round = 0; round < 3; ++round) {
      gtk_window_maximize(win);
      window_manager_barrier(*this, win, "a" + std::to_string(round));
      window_manager_barrier(*this, win, "b" + std::to_string(round));
      EXPECT_FALSE(gtk_window_is_maximized(win)) << round;
      const auto f = frame_of(win);
      EXPECT_EQ(f.width, 380);
      EXPECT_EQ(f.height, 460);
    }
    g_signal_handler_disconnect(win, watch);
    const auto xid = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(win)));
    const auto actions =
        run_command("xprop -id " + std::to_string(xid) + " _NET_WM_ALLOWED_ACTIONS");
    EXPECT_EQ(actions.find("MAXIMIZE"), std::string::npos) << actions;
    EXPECT_NE(actions.find("_NET_WM_ACTION_MINIMIZE"), std::string::npos) << actions;
    EXPECT_NE(actions.find("_NET_WM_ACTION_CLOSE"), std::string::npos) << actions;
  });
}

TEST_F(ShellWindowTest, AFileDroppedFromAnotherProgramReachesThePage) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("quenbar-drop-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto dropped = folder / "Lied ä.mp3";
  std::ofstream(dropped) << "audio";
  run_app([&](App&) {
    js(R"JS(
      window.__drags = [];
      for (const event of ["drag-enter", "drag-over", "drag-drop", "drag-leave"]) {
        await window.__QUENBAR__.invoke("plugin:event|listen",
            { event, handler: (record) => window.__drags.push(record) });
      }
    )JS");
    GError* error = nullptr;
    gchar* argv[] = {const_cast<gchar*>(QUENBAR_DRAG_SOURCE), const_cast<gchar*>(dropped.c_str()),
                     nullptr};
    GPid pid = 0;
    gint out_fd = -1;
    ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                         nullptr, &pid, nullptr, &out_fd, nullptr, &error))
        << (error != nullptr ? error->message : "");
    std::string ready;
    wait_until(
        [&] {
          char c = 0;
          while (ready.find('\n') == std::string::npos && read(out_fd, &c, 1) == 1) {
            ready += c;
          }
          return ready.find('\n') != std::string::npos;
        },
        "the drag source");
    int sx = 0;
    int sy = 0;
    ASSERT_EQ(std::sscanf(ready.c_str(), "ready %d %d", &sx, &sy), 2) << ready;
    int vx = 0;
    int vy = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(view())), &vx, &vy);
    const int tx = vx + 190;
    const int ty = vy + 230;
    // A person's drag: press, move in steps across, release over the page.
    std::ostringstream gesture;
    gesture << "xdotool mousemove " << sx << " " << sy << " sleep 0.2 mousedown 1 sleep 0.2";
    for (int step = 1; step <= 10; ++step) {
      gesture << " mousemove " << sx + (tx - sx) * step / 10 << " " << sy + (ty - sy) * step / 10
              << " sleep 0.1";
    }
    gesture << " mousemove " << tx + 3 << " " << ty + 3 << " sleep 0.3 mouseup 1";
    GPid xdotool = 0;
    const std::string gesture_command = gesture.str();
    gchar* shell_argv[] = {const_cast<gchar*>("/bin/sh"), const_cast<gchar*>("-c"),
                           const_cast<gchar*>(gesture_command.c_str()), nullptr};
    ASSERT_TRUE(g_spawn_async(nullptr, shell_argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                              &xdotool, &error));
    wait_until(
        [&] { return js("return window.__drags.some((r) => r.event === 'drag-drop');") == true; },
        "the drop");
    screenshot("shell-after-drop");
    auto drags = js("return window.__drags;");
    ASSERT_TRUE(drags.is_array());
    const auto& enter = drags.front();
    EXPECT_EQ(enter["event"], "drag-enter");
    EXPECT_EQ(enter["payload"]["paths"], nlohmann::json::array({dropped.string()}));
    const auto& drop = drags.back();
    EXPECT_EQ(drop["event"], "drag-drop");
    EXPECT_EQ(drop["payload"]["paths"], nlohmann::json::array({dropped.string()}));
    EXPECT_EQ(drop["payload"]["position"]["x"], tx + 3 - vx);
    EXPECT_EQ(drop["payload"]["position"]["y"], ty + 3 - vy);
    for (std::size_t i = 1; i + 1 < drags.size(); ++i) {
      EXPECT_EQ(drags[i]["event"], "drag-over") << drags[i];
      EXPECT_TRUE(drags[i]["payload"]["position"].is_object());
    }
    // WebKit did not open the file: the page is still the application's.
    EXPECT_EQ(js("return location.href;"), "quenbar://localhost/index.html");
    close(out_fd);
    g_spawn_close_pid(pid);
  });
  std::filesystem::remove_all(folder);
}

TEST_F(ShellWindowTest, TheStoreIsWrittenWhenTheLoopEnds) {
  std::filesystem::path file;
  const int code = run_app([&](App& app) {
    ASSERT_NE(app.store(), nullptr);
    auto store = app.store()->open("shell-test.json", std::chrono::hours(1));
    ASSERT_TRUE(store.has_value());
    (*store)->set("answer", 42);
    file = (*store)->path();
    EXPECT_FALSE(std::filesystem::exists(file));  // the delayed write is an hour away
  });
  EXPECT_EQ(code, 0);
  std::ifstream in(file);
  ASSERT_TRUE(in.good()) << file;
  EXPECT_EQ(nlohmann::json::parse(in), nlohmann::json({{"answer", 42}}));
}

// The distinct colours of the webview as the display shows it now.
std::size_t colours_on_screen(WebKitWebView* view) {
  GtkWidget* widget = GTK_WIDGET(view);
  glib::ObjectPtr<GdkPixbuf> shot(gdk_pixbuf_get_from_window(
      gtk_widget_get_window(widget), 0, 0, gtk_widget_get_allocated_width(widget),
      gtk_widget_get_allocated_height(widget)));
  if (!shot) {
    return 0;
  }
  std::set<std::uint32_t> colours;
  const int channels = gdk_pixbuf_get_n_channels(shot.get());
  const int stride = gdk_pixbuf_get_rowstride(shot.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(shot.get());
  for (int y = 0; y < gdk_pixbuf_get_height(shot.get()); ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(shot.get()); ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      colours.insert(std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
    }
  }
  return colours.size();
}

// The libraries of the GL driver (GLX and EGL vendors, the DRI driver, llvmpipe's LLVM) mapped
// into this process.
std::vector<std::string> gl_driver_libraries() {
  std::ifstream maps("/proc/self/maps");
  std::set<std::string> found;
  std::string line;
  while (std::getline(maps, line)) {
    for (const char* name : {"libGLX_mesa", "libEGL_mesa", "_dri.so", "libLLVM"}) {
      if (line.find(name) != std::string::npos) {
        found.insert(line.substr(line.find('/')));
      }
    }
  }
  return {found.begin(), found.end()};
}

TEST_F(ShellWindowTest, ThePageIsPaintedWithoutTheGlDriverInThisProcess) {
  run_app([&](App&) {
    wait_until([&] { return js("return document.querySelector('form') !== null;") == true; },
               "the login view");
    // The login form on the display: its texts, fields, focus ring and button give several
    // hundred shades (the start screen's one line of text about a hundred).
    wait_until([&] { return colours_on_screen(view()) >= 300; }, "the login view on the display");
    screenshot("painted-in-software");
    EXPECT_EQ(gl_driver_libraries(), std::vector<std::string>{});
  });
}

}  // namespace
}  // namespace quenbar::shell::testing
