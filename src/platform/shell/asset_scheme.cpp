/*
 * Answers page requests for the quenbar scheme from the embedded asset table.
 * register_asset_scheme gives WebKit the address of the context as callback data; for each
 * request, serve looks the path up through that pointer and finish turns the outcome, found or
 * not, into one response with status, type and policy header. No state is kept between requests.
 */
#include "platform/shell/asset_scheme.hpp"

#include <libsoup/soup.h>

#include <optional>
#include <vector>

#include "platform/glib/glib_handles.hpp"
#include "platform/shell/shell_window.hpp"

namespace quenbar::shell {
namespace {

void free_bytes(gpointer data) {
  delete static_cast<std::vector<std::uint8_t>*>(data);
}

void finish(WebKitURISchemeRequest* request, const AppContext& app, guint status,
            const char* reason, std::vector<std::uint8_t> body, const char* content_type) {
  // The body moves to the heap so the bytes object can take it over without a copy. The stream
  // holds its own reference to the bytes, so free_bytes may run long after this function has
  // returned.
  auto* owned = new std::vector<std::uint8_t>(std::move(body));
  glib::BytesPtr bytes(g_bytes_new_with_free_func(owned->data(), owned->size(), free_bytes, owned));
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes.get()));
  glib::ObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  glib::ObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  // Content-Type again as a header: set_content_type alone does not show it to fetch().
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", content_type);
  soup_message_headers_replace(headers, "Content-Security-Policy",
                               app.config.content_security_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& app = *static_cast<const AppContext*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<ServedAsset> served;
  if (is_app_uri(uri) && path != nullptr) {
    served = app.assets.serve(path);
  }
  // Three cases end here alike: a URI that is_app_uri refuses, a path without an entry, and an
  // entry that does not decompress.
  if (!served) {
    finish(request, app, 404, "Not Found", {}, "text/plain; charset=utf-8");
    return;
  }
  finish(request, app, 200, "OK", std::move(served->body), served->content_type);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AppContext& app_context) {
  // WebKit keeps this bare address and the null argument means it frees nothing. The const_cast
  // only satisfies the gpointer parameter; serve reads the context as const again.
  webkit_web_context_register_uri_scheme(context, "quenbar", serve,
                                         const_cast<AppContext*>(&app_context), nullptr);
  // Secure, so the page is a secure context; CORS-enabled, so its own fetch() of the scheme works.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "quenbar");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quenbar");
}

}  // namespace quenbar::shell
