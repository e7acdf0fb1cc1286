#include "runtime/runtime_archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace cvn {

namespace {

namespace fs = std::filesystem;

struct ReaderDeleter {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
  void operator()(struct archive* a) const { archive_write_free(a); }
};

std::string error_of(struct archive* a, const std::string& fallback) {
  const char* text = archive_error_string(a);
  return text && *text ? text : fallback;
}

// A relative name that stays inside the target: no root, no "..".
bool stays_inside(const std::string& name) {
  fs::path path(name);
  if (name.empty() || path.has_root_path()) return false;
  for (const auto& part : path) {
    if (part == "..") return false;
  }
  return true;
}

}  // namespace

std::optional<UnpackFailure> unpack_zip(const fs::path& archive, const fs::path& target) {
  std::unique_ptr<struct archive, ReaderDeleter> reader(archive_read_new());
  std::unique_ptr<struct archive, WriterDeleter> writer(archive_write_disk_new());
  if (!reader || !writer) return UnpackFailure{false, "out of memory"};
  archive_read_support_format_zip(reader.get());
  if (archive_read_open_filename(reader.get(), archive.c_str(), 1 << 16) != ARCHIVE_OK) {
    return UnpackFailure{false, error_of(reader.get(), "cannot open " + archive.string())};
  }
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  archive_write_disk_set_standard_lookup(writer.get());

  auto failed = [](std::string text) { return UnpackFailure{true, std::move(text)}; };
  while (true) {
    struct archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) return failed(error_of(reader.get(), "cannot read the next entry"));

    std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    if (!stays_inside(name)) return failed("entry outside the target directory: " + name);
    archive_entry_set_pathname(entry, (target / name).c_str());
    if (const char* link = archive_entry_hardlink(entry)) {
      if (!stays_inside(link)) return failed(std::string("hard link outside the target directory: ") + link);
      archive_entry_set_hardlink(entry, (target / link).c_str());
    }

    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
      return failed(error_of(writer.get(), "cannot create " + name));
    }
    if (archive_entry_size(entry) > 0) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      while (true) {
        int read = archive_read_data_block(reader.get(), &block, &size, &offset);
        if (read == ARCHIVE_EOF) break;
        if (read < ARCHIVE_WARN) return failed(error_of(reader.get(), "cannot read " + name));
        if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
          return failed(error_of(writer.get(), "cannot write " + name));
        }
      }
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
      return failed(error_of(writer.get(), "cannot finish " + name));
    }
  }
  // Directory modes are applied here, after their content was written.
  if (archive_write_close(writer.get()) < ARCHIVE_WARN) {
    return failed(error_of(writer.get(), "cannot finish unpacking"));
  }
  return std::nullopt;
}

}  // namespace cvn
