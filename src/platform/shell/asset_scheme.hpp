#pragma once

// The scheme quenbar:, whose one host "localhost" serves the embedded asset table: a request for
// a path gets that file, decompressed for this request, with its Content-Type and the packaged
// content-security policy as response headers. Any other path or host gets 404 and no content.

#include <webkit2/webkit2.h>

#include "platform/shell/app_context.hpp"

namespace quenbar::shell {

// Registers the scheme on `context`, serving from `app_context`, which must outlive it.
void register_asset_scheme(WebKitWebContext* context, const AppContext& app_context);

}  // namespace quenbar::shell
