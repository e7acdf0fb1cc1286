#pragma once
// The built page compiled into the executable: a table of Brotli-compressed files looked up by
// absolute path. The table itself is generated at build time from ../dist (see
// native/cmake/Executables.cmake); everything here is plain code over such a table.
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace cvn::assets {

struct EmbeddedFile {
  std::string_view path;          // absolute, e.g. "/index.html"
  std::string_view content_type;  // from the file name's extension
  std::string_view compressed;    // Brotli stream of the file's bytes
};

struct EmbeddedTable {
  std::span<const EmbeddedFile> files;
};

// A file answered to the web view.
struct ServedFile {
  std::string path;  // the table path actually served (index.html for unknown paths)
  std::string content_type;
  std::string bytes;
};

inline constexpr std::string_view kPagePath = "/index.html";

// Content type by the extension of `path` (case-insensitive); unknown kinds are octet streams.
std::string_view content_type_for(std::string_view path);

// The entry for `path`, or the page itself when no entry has that exact path; nullptr only when
// the table holds no page either.
const EmbeddedFile* find_file(std::span<const EmbeddedFile> files, std::string_view path);

// Looks the request path up and decompresses the entry.
Result<ServedFile> serve(const EmbeddedTable& table, std::string_view path);

Result<std::string> brotli_decompress(std::string_view compressed);
std::string brotli_compress(std::string_view bytes);

// Defined by the generated source that is linked into the two executables (and the asset test).
const EmbeddedTable& embedded_page();
// The 512 x 512 RGBA PNG used as the default window icon.
std::string_view window_icon_png();

}  // namespace cvn::assets
