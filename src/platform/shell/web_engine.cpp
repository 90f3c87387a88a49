#include "platform/shell/web_engine.hpp"

#include <glob.h>

#include <cstdlib>
#include <string>

namespace quenbar::shell {
namespace {

void set_default(const char* name, const char* value) {
  setenv(name, value, 0);  // a value the user gave wins
}

// The first DRM render node of the machine, or /dev/null when it has none.
std::string render_node() {
  glob_t found{};
  std::string node = "/dev/null";
  if (glob("/dev/dri/renderD*", 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
    node = found.gl_pathv[0];
  }
  globfree(&found);
  return node;
}

}  // namespace

void prepare_web_engine_environment() {
  // GTK probes the GL driver for the visuals of its windows when it opens the display; no window
  // of the shell draws with GL, and with hardware acceleration off WebKit does not either.
  set_default("GDK_GL", "disable");
  // The DMA-BUF renderer hands GPU buffers from the web process to this one; with software
  // rendering the web process sends plain bitmaps, and the renderer's check would load EGL here.
  set_default("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  // The web process opens its EGL display without GBM, so the render node below is never used.
  set_default("WEBKIT_DMABUF_RENDERER_DISABLE_GBM", "1");
  // WebKit finds the GPU's render node through EGL in this process only to pass its name on to
  // the web process (which, as set above, never opens it); naming one skips that look-up and with
  // it the GL driver.
  if (std::getenv("WEBKIT_WEB_RENDER_DEVICE_FILE") == nullptr) {
    setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", render_node().c_str(), 1);
  }
}

glib::ObjectPtr<WebKitWebContext> new_web_context() {
  glib::ObjectPtr<WebKitWebContext> context(webkit_web_context_new());
  // One local document: no page cache of visited pages, no large memory cache of resources, and
  // the web process frees its caches early.
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

glib::ObjectPtr<WebKitSettings> new_web_settings() {
  glib::ObjectPtr<WebKitSettings> settings(webkit_settings_new());
  WebKitSettings* s = settings.get();
  // Software rendering: the page is a small form and list that paints fast on the CPU, and no GL
  // driver is loaded for it here (see the header).
  webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_webgl(s, FALSE);
  webkit_settings_set_enable_2d_canvas_acceleration(s, FALSE);
  // No media: GStreamer is never started in the web process.
  webkit_settings_set_enable_media(s, FALSE);
  webkit_settings_set_enable_webaudio(s, FALSE);
  webkit_settings_set_enable_mediasource(s, FALSE);
  webkit_settings_set_enable_media_stream(s, FALSE);
  webkit_settings_set_enable_webrtc(s, FALSE);
  webkit_settings_set_enable_encrypted_media(s, FALSE);
  // The page is never left, so there is nothing to go back to.
  webkit_settings_set_enable_page_cache(s, FALSE);
  // The page keeps its state in the native side, not in web storage.
  webkit_settings_set_enable_html5_database(s, FALSE);
  webkit_settings_set_enable_html5_local_storage(s, FALSE);
  return settings;
}

}  // namespace quenbar::shell
