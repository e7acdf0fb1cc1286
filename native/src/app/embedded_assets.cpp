/*
 * Serves files from a table of Brotli-compressed entries. serve looks up an entry by exact path,
 * falling back to the page entry, and decompresses it into a ServedFile with the entry's recorded
 * content type. content_type_for maps a path's extension to a MIME type, and brotli_compress
 * produces streams that brotli_decompress reads back.
 */
#include "app/embedded_assets.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace cvn::assets {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
  }};
  // Only the last path segment is searched for a dot. So "/a.b/file" has no extension, while
  // "/x/App.JS" gives ".JS", which is lowered to ".js" and typed text/javascript.
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string extension = lower(name.substr(dot));
  for (const auto& [known, type] : kTypes) {
    if (extension == known) return type;
  }
  return "application/octet-stream";
}

const EmbeddedFile* find_file(std::span<const EmbeddedFile> files, std::string_view path) {
  const EmbeddedFile* page = nullptr;
  // One pass both matches the exact path and remembers the page entry. An exact match returns at
  // once; otherwise the page entry, if seen, stands in. With duplicate paths the first one wins.
  for (const auto& file : files) {
    if (file.path == path) return &file;
    if (file.path == kPagePath) page = &file;
  }
  return page;
}

Result<ServedFile> serve(const EmbeddedTable& table, std::string_view path) {
  const EmbeddedFile* file = find_file(table.files, path);
  // Reached only when neither the path nor the page is in the table.
  if (file == nullptr) return fail("the embedded page has no " + std::string(kPagePath));
  auto bytes = brotli_decompress(file->compressed);
  if (!bytes) return fail("decompress " + std::string(file->path) + ": " + bytes.error());
  return ServedFile{std::string(file->path), std::string(file->content_type),
                    std::move(bytes).value()};
}

Result<std::string> brotli_decompress(std::string_view compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return fail("out of memory");
  std::string out;
  std::array<uint8_t, 16384> chunk{};
  size_t available_in = compressed.size();
  auto next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  // Starting at NEEDS_MORE_OUTPUT makes the loop run at least once. Each round fills up to 16 KiB
  // of chunk and appends what was written, repeating while the decoder reports that the output
  // buffer was full.
  BrotliDecoderResult status = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (status == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t available_out = chunk.size();
    uint8_t* next_out = chunk.data();
    status = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
  }
  std::string error;
  if (status == BROTLI_DECODER_RESULT_ERROR) {
    error = BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state));
  } else if (status == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
    error = "truncated stream";
  } else if (available_in != 0) {
    error = "trailing bytes after the stream";
  }
  BrotliDecoderDestroyInstance(state);
  if (!error.empty()) return fail(error);
  return out;
}

std::string brotli_compress(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  size_t size = out.size();
  // An empty input still needs room for the one-byte empty stream.
  if (size == 0) out.resize(size = 16);
  const bool done = BrotliEncoderCompress(
      BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
      reinterpret_cast<const uint8_t*>(bytes.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  // An empty string signals failure, since even an empty input yields a non-empty stream.
  if (!done) return {};
  // size now holds the bytes actually written, so the buffer is trimmed to the stream.
  out.resize(size);
  return out;
}

}  // namespace cvn::assets
