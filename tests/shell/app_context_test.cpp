// The packaged application context and the embedded page, without a display.

#include "platform/shell/app_context.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "icon_art.hpp"
#include "platform/shell/embedded_assets.hpp"

namespace quenbar::shell {
namespace {

// A path that cannot be opened gives an empty vector, since the iterator over a stream with
// nothing to read equals the end iterator at once. The caller then sees a byte mismatch, not an
// exception.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AppContext, HoldsThePackagedValues) {
  const auto context = build_app_context(web_assets());
  const auto& config = context.config;
  EXPECT_EQ(config.product_name, "Quenbar Download");
  EXPECT_EQ(config.executable_name, "quenbar-download");
  EXPECT_EQ(config.identifier, "app.quenbar.client");
  EXPECT_EQ(config.version.major, 0u);
  EXPECT_EQ(config.version.minor, 2u);
  EXPECT_EQ(config.version.patch, 1u);
  EXPECT_EQ(config.content_security_policy,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "connect-src ipc: http://ipc.localhost");
  // The two joined literals are 76 and 37 characters long, the first ending in the space that
  // separates the directives; 76 + 37 = 113.
  EXPECT_EQ(config.content_security_policy.size(), 113u);

  ASSERT_EQ(config.windows.size(), 1u);
  const auto& window = config.windows.front();
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.title, "Quenbar Download");
  EXPECT_EQ(window.width, 380.0);
  EXPECT_EQ(window.height, 460.0);
  EXPECT_TRUE(window.center);
  EXPECT_FALSE(window.resizable);
  EXPECT_FALSE(window.maximizable);

  const auto& package = context.package_info;
  EXPECT_EQ(package.name, "Quenbar Download");
  EXPECT_EQ(package.package_name, "download-client");
  EXPECT_EQ(package.description, "Download-Client (nur Lesezugriff) für das NAS-Archiv");
  EXPECT_EQ(package.version.minor, 2u);
  // Compares addresses, not contents: the context must refer to the same entries as web_assets(),
  // and an equal copy of the table would fail.
  EXPECT_EQ(context.assets.entries().data(), web_assets().entries().data());
}

TEST(AppContext, CapabilityAllowsWhatThePageUsesAndNothingElse) {
  // The context is a temporary that ends with this statement; auto takes the capability as a
  // value, so it outlives the context.
  const auto capability = build_app_context(web_assets()).capability;
  struct Case {
    const char* window;
    const char* plugin;
    const char* command;
    bool allowed;
  };
  // Permission goes by the exact triple. The dialog plugin may open but not message, save or ask,
  // so one allowed command does not open up its plugin; Center differs from center in case alone;
  // and listen is refused to another window although main may use it.
  const Case cases[] = {
      {"main", "event", "listen", true},
      {"main", "event", "unlisten", true},
      {"main", "dialog", "open", true},
      {"main", "window", "set_resizable", true},
      {"main", "window", "set_maximizable", true},
      {"main", "window", "set_min_size", true},
      {"main", "window", "set_size", true},
      {"main", "window", "center", true},
      {"main", "dialog", "message", false},
      {"main", "dialog", "save", false},
      {"main", "dialog", "ask", false},
      {"main", "window", "start_dragging", false},
      {"main", "window", "set_title", false},
      {"main", "window", "Center", false},
      {"main", "store", "set", false},
      {"other", "event", "listen", false},
      {"main", "", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(capability.allows(c.window, c.plugin, c.command), c.allowed)
        << c.window << " " << c.plugin << "|" << c.command;
  }
}

TEST(EmbeddedAssets, ServesExactlyTheWebBuildOutput) {
  const std::filesystem::path dist = QUENBAR_WEB_DIST;
  std::size_t files = 0;
  for (const auto& file : std::filesystem::recursive_directory_iterator(dist)) {
    if (!file.is_regular_file()) {
      continue;
    }
    ++files;
    // Brings a file path into the table's form, with a leading slash and forward slashes on every
    // platform: index.html directly in dist becomes /index.html.
    const std::string path = "/" + std::filesystem::relative(file.path(), dist).generic_string();
    const auto served = web_assets().read(path);
    ASSERT_TRUE(served.has_value()) << path;
    EXPECT_EQ(*served, read_file(file.path())) << path;
    EXPECT_LT(web_assets().entries().size(), files + 3);
  }
  EXPECT_EQ(files, 3u);
  // Each file was found under its own path, so three files and three entries leave no entry
  // without a file behind it.
  EXPECT_EQ(web_assets().entries().size(), 3u);
  EXPECT_TRUE(web_assets().read("/index.html").has_value());
}

// Nothing is normalised before the lookup: a missing or doubled leading slash, other case, a
// trailing slash or a query string makes a miss, and neither the root nor a folder falls back to
// index.html.
TEST(EmbeddedAssets, LooksUpPathsExactly) {
  for (const char* path : {"index.html", "/INDEX.html", "/index.html/", "//index.html",
                           "/index.html?x", "", "/", "/assets"}) {
    EXPECT_FALSE(web_assets().read(path).has_value()) << path;
  }
}

// The last extension counts, in lower case only: /icon.svg.png is a PNG, while /INDEX.HTML gets
// the fallback type, as does /html, which has no dot. The type goes by the path alone, so the
// made-up names need no entry in the table.
TEST(EmbeddedAssets, ServesEachFileWithTheTypeOfItsExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-x.js", "text/javascript; charset=utf-8"},
      {"/assets/index-x.css", "text/css; charset=utf-8"},
      {"/icon.svg", "image/svg+xml"},
      {"/icon.svg.png", "image/png"},
      {"/INDEX.HTML", "application/octet-stream"},
      {"/index.html/", "application/octet-stream"},
      {"/html", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& row : cases) {
    EXPECT_STREQ(asset_content_type(row.path), row.type) << row.path;
  }
  std::size_t served = 0;
  for (const auto& entry : web_assets().entries()) {
    const auto file = web_assets().serve(entry.path);
    ASSERT_TRUE(file.has_value()) << entry.path;
    EXPECT_EQ(file->body, web_assets().read(entry.path)) << entry.path;
    EXPECT_STRNE(file->content_type, "application/octet-stream") << entry.path;
    ++served;
  }
  EXPECT_EQ(served, 3u);
  EXPECT_STREQ(web_assets().serve("/index.html")->content_type, "text/html; charset=utf-8");
  EXPECT_FALSE(web_assets().serve("/missing.html").has_value());
}

TEST(EmbeddedAssets, AnEntryThatDoesNotDecompressIsMissing) {
  const auto& good = web_assets().entries().front();
  const auto half = good.brotli.first(good.brotli.size() / 2);
  const std::vector<std::uint8_t> cut(half.begin(), half.end());
  // One zero byte after a complete stream: decompression reaches the end with input left over,
  // which must also count as a miss.
  std::vector<std::uint8_t> trailing(good.brotli.begin(), good.brotli.end());
  trailing.push_back(0);
  const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff};
  // The entries view their bytes without owning them, so cut, trailing and garbage have to live
  // until the last read. The unchanged /good entry shows that the misses come from the damaged
  // bytes and not from the hand-made table.
  const EmbeddedAsset entries[] = {
      {"/cut", cut}, {"/trailing", trailing}, {"/garbage", garbage}, {"/good", good.brotli}};
  const EmbeddedAssetTable table(entries);
  EXPECT_FALSE(table.read("/cut").has_value());
  EXPECT_FALSE(table.read("/trailing").has_value());
  EXPECT_FALSE(table.read("/garbage").has_value());
  EXPECT_TRUE(table.read("/good").has_value());
}

// Rows and columns counted from 1 at the top left, as the icon is described.
struct Pixel {
  std::uint8_t r, g, b, a;
};
// Four bytes a pixel, row after row: row 3, column 3 starts at (2 * 32 + 2) * 4 = 264, and row 32,
// column 32 at 4092, the last pixel of 4096 bytes. There is no bounds check, so rows and columns
// must lie between 1 and the icon's size.
Pixel at(const WindowIcon& icon, int row, int column) {
  const auto* p = &icon.rgba[static_cast<std::size_t>(((row - 1) * icon.width + (column - 1)) * 4)];
  return {p[0], p[1], p[2], p[3]};
}
// Exact colour and full opacity are both required, so a softened edge pixel is neither blue nor
// white.
bool blue(Pixel p) {
  return p.r == 0x25 && p.g == 0x63 && p.b == 0xeb && p.a == 255;
}
bool white(Pixel p) {
  return p.r == 255 && p.g == 255 && p.b == 255 && p.a == 255;
}

TEST(DefaultWindowIcon, IsTheBlueSquareWithTheWhiteArrowAndBar) {
  const auto icon = build_app_context(web_assets()).default_window_icon;
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  for (int i = 1; i <= 32; ++i) {  // the 2-pixel margin
    for (int m : {1, 2, 31, 32}) {
      EXPECT_EQ(at(icon, i, m).a, 0) << i << "," << m;
      EXPECT_EQ(at(icon, m, i).a, 0) << m << "," << i;
    }
  }
  const auto corner = at(icon, 3, 3);  // rounded: partly transparent
  EXPECT_LT(corner.a, 255);
  EXPECT_TRUE(blue(at(icon, 16, 4)));
  EXPECT_TRUE(blue(at(icon, 4, 16)));
  for (int row = 7; row <= 13; ++row) {  // the shaft
    EXPECT_TRUE(white(at(icon, row, 16))) << row;
    EXPECT_TRUE(white(at(icon, row, 17))) << row;
    EXPECT_TRUE(blue(at(icon, row, 15))) << row;
    EXPECT_TRUE(blue(at(icon, row, 18))) << row;
  }
  EXPECT_TRUE(blue(at(icon, 6, 16)));
  // Columns 10 and 23 lie one pixel inside the head's ends at 9 and 24, and 8 and 25 one outside;
  // the end pixels themselves are left unchecked.
  EXPECT_TRUE(white(at(icon, 14, 10)));  // the head, 16 pixels wide in row 14
  EXPECT_TRUE(white(at(icon, 14, 23)));
  EXPECT_TRUE(blue(at(icon, 14, 8)));
  EXPECT_TRUE(blue(at(icon, 14, 25)));
  EXPECT_GT(at(icon, 22, 16).r, 0x25);  // the tip reaches row 22
  for (int row : {23, 24}) {            // two blue rows
    for (int column = 9; column <= 24; ++column) {
      EXPECT_TRUE(blue(at(icon, row, column))) << row << "," << column;
    }
  }
  for (int row : {25, 26}) {  // the bar
    for (int column = 10; column <= 23; ++column) {
      EXPECT_TRUE(white(at(icon, row, column))) << row << "," << column;
    }
    EXPECT_TRUE(blue(at(icon, row, 8)));
    EXPECT_TRUE(blue(at(icon, row, 25)));
  }
  EXPECT_TRUE(blue(at(icon, 27, 16)));
  // Softened edges: the head's slanted sides have intermediate tones.
  bool intermediate = false;
  for (int column = 9; column <= 24; ++column) {
    const auto p = at(icon, 18, column);
    intermediate = intermediate || (p.r > 0x25 && p.r < 255);
  }
  EXPECT_TRUE(intermediate);
  // The same drawing as the icon tool's, the source of the installed icons.
  const auto drawn = tools::draw_icon(32);
  // The form with both ends compares the lengths too, so a drawing of another size fails and is
  // not read past its end.
  EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), icon.rgba.begin(), icon.rgba.end()));
}

}  // namespace
}  // namespace quenbar::shell
