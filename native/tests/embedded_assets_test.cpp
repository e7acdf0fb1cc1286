/*
 * Checks the page assets compiled into the executables: the content type chosen from a path's
 * extension, how a table of files answers requests with /index.html as the fallback, Brotli round
 * trips and the rejection of damaged streams, that the generated table matches the built dist
 * folder byte for byte, and that the window icon's PNG header describes a 512 by 512 RGBA image.
 * The Fixture builds small tables the way the build does, compressing each content and pairing it
 * with its path and type, so serve can be tested without the real page.
 */
#include "app/embedded_assets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>

#include "build_config.hpp"
#include "support/temp_home.hpp"

namespace fs = std::filesystem;
using namespace cvn::assets;

namespace {

TEST(ContentType, FollowsTheExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/index.html", "text/html"},
      {"/assets/index-5aXuY1Il.js", "text/javascript"},
      {"/assets/INDEX.JS", "text/javascript"},
      {"/assets/module.mjs", "text/javascript"},
      {"/assets/index-9hF4eG_l.css", "text/css"},
      {"/assets/logo.svg", "image/svg+xml"},
      {"/assets/logo.png", "image/png"},
      {"/assets/photo.jpeg", "image/jpeg"},
      {"/assets/font.woff2", "font/woff2"},
      {"/manifest.json", "application/json"},
      {"/assets/index.js.map", "application/json"},
      {"/LICENSE", "application/octet-stream"},
      {"/assets.v2/blob", "application/octet-stream"},  // a dot in a folder is no extension
      {"/archive.tar.zst", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

// A small table made the way the build makes it.
struct Fixture {
  // Holds the compressed bytes the table entries refer to; it is filled completely before any
  // entry is made, so its strings no longer move once entries point at them.
  std::vector<std::string> compressed;
  std::vector<EmbeddedFile> files;
  explicit Fixture(const std::vector<std::pair<std::string, std::string>>& contents) {
    compressed.reserve(contents.size());
    for (const auto& [path, bytes] : contents) compressed.push_back(brotli_compress(bytes));
    for (size_t i = 0; i < contents.size(); ++i) {
      // Each entry pairs a path and its computed type with the compressed bytes at the same index.
      files.push_back({contents[i].first, content_type_for(contents[i].first), compressed[i]});
    }
  }
  // Paths in the table are views into `contents`, which must outlive the fixture's use.
};

TEST(Serve, AnswersKnownPathsAndFallsBackToThePage) {
  const std::vector<std::pair<std::string, std::string>> contents = {
      {"/assets/app.js", "console.log(1);"},
      {"/index.html", "<!doctype html><div id=root></div>"},
      {"/assets/app.css", "body{margin:0}"},
      {"/assets/empty.txt", ""},
  };
  Fixture fixture(contents);
  const EmbeddedTable table{fixture.files};
  struct Case {
    std::string request, served_path, type, bytes;
  };
  // Lookup is exact and case-sensitive: "/", the empty string, an upper-case spelling, a path
  // without its leading slash or with a trailing slash, and a route such as /dashboard/orders all
  // get /index.html. A stored empty file is served with zero bytes and its own type.
  const std::vector<Case> cases = {
      {"/assets/app.js", "/assets/app.js", "text/javascript", "console.log(1);"},
      {"/assets/app.css", "/assets/app.css", "text/css", "body{margin:0}"},
      {"/assets/empty.txt", "/assets/empty.txt", "text/plain", ""},
      {"/index.html", "/index.html", "text/html", "<!doctype html><div id=root></div>"},
      {"/", "/index.html", "text/html", "<!doctype html><div id=root></div>"},
      {"", "/index.html", "text/html", "<!doctype html><div id=root></div>"},
      {"/dashboard/orders", "/index.html", "text/html", "<!doctype html><div id=root></div>"},
      {"/ASSETS/APP.JS", "/index.html", "text/html", "<!doctype html><div id=root></div>"},
      {"assets/app.js", "/index.html", "text/html", "<!doctype html><div id=root></div>"},
      {"/assets/app.js/", "/index.html", "text/html", "<!doctype html><div id=root></div>"},
  };
  for (const auto& c : cases) {
    auto served = serve(table, c.request);
    ASSERT_TRUE(served.ok()) << c.request;
    EXPECT_EQ(served->path, c.served_path) << c.request;
    EXPECT_EQ(served->content_type, c.type) << c.request;
    EXPECT_EQ(served->bytes, c.bytes) << c.request;
  }
}

// A table without /index.html still serves the paths it holds; only the fallback fails, with this
// message.
TEST(Serve, FailsOnlyWhenThePageItselfIsMissing) {
  const std::vector<std::pair<std::string, std::string>> contents = {{"/assets/app.js", "x"}};
  Fixture fixture(contents);
  const EmbeddedTable table{fixture.files};
  EXPECT_TRUE(serve(table, "/assets/app.js").ok());
  auto missing = serve(table, "/other.js");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "the embedded page has no /index.html");
}

TEST(Brotli, RoundTripsAndRejectsDamagedStreams) {
  std::string large;
  // A large input whose bytes vary across many values, zeros included.
  for (int i = 0; i < 200000; ++i) large += static_cast<char>((i * 7919) % 251);
  // Empty input, a single byte, a lone NUL and the large input must all come back unchanged.
  for (const std::string& bytes : {std::string(), std::string("a"), std::string(1, '\0'), large}) {
    auto back = brotli_decompress(brotli_compress(bytes));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, bytes);
  }
  const std::string good = brotli_compress(large);
  // Decompression must notice a stream cut short, extra bytes after a complete stream, and input
  // that is no stream at all.
  EXPECT_FALSE(brotli_decompress(good.substr(0, good.size() / 2)).ok()) << "truncated";
  EXPECT_FALSE(brotli_decompress(good + "tail").ok()) << "trailing bytes";
  EXPECT_FALSE(brotli_decompress("not a brotli stream at all").ok()) << "garbage";
}

std::string read_bytes(const fs::path& path) { return cvn::test::read_file(path); }

// The table compiled into the executables holds exactly the built page, byte for byte.
TEST(EmbeddedPage, HoldsEveryFileOfTheBuiltPage) {
  // The built page lies in dist beside the source directory.
  const fs::path dist = fs::path(std::string(cvn::build::source_dir)) / ".." / "dist";
  ASSERT_TRUE(fs::exists(dist / "index.html")) << dist;
  std::map<std::string, std::string> on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    // Keys are the path relative to dist with forward slashes and a leading slash, the form the
    // table's paths take.
    on_disk["/" + fs::relative(entry.path(), dist).generic_string()] = read_bytes(entry.path());
  }
  const EmbeddedTable& table = embedded_page();
  std::map<std::string, std::string> embedded;
  for (const auto& file : table.files) {
    EXPECT_EQ(file.content_type, content_type_for(file.path)) << file.path;
    auto bytes = brotli_decompress(file.compressed);
    ASSERT_TRUE(bytes.ok()) << file.path;
    // Compressed data may exceed the raw size by less than 16 bytes, so even incompressible files
    // grow only slightly.
    EXPECT_LT(file.compressed.size(), bytes->size() + 16) << file.path;
    embedded[std::string(file.path)] = *bytes;
  }
  // Comparing whole maps catches files missing from the table, extra ones, and any differing
  // content.
  EXPECT_EQ(embedded, on_disk) << "the generated table is stale or incomplete";
}

TEST(EmbeddedPage, WindowIconIs512SquareRgbaPng) {
  const std::string_view png = window_icon_png();
  // 8 signature bytes plus the IHDR chunk's 4-byte length, 4-byte type, 13 data bytes and 4-byte
  // CRC make 33.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  // Reads a big-endian 32-bit integer, the byte order PNG uses; width sits at offset 16 and height
  // at 20, right after the chunk type.
  auto be32 = [&](size_t at) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(png[at])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(png[at + 3]));
  };
  EXPECT_EQ(be32(16), 512u);
  EXPECT_EQ(be32(20), 512u);
  EXPECT_EQ(static_cast<int>(png[24]), 8) << "bit depth";
  EXPECT_EQ(static_cast<int>(png[25]), 6) << "colour type RGBA";
}

}  // namespace
