/*
 * Unpacks a zip archive into a target directory with libarchive, reading the file twice. The first
 * pass reads only headers, checking that every regular file declares a size and that neither one
 * entry nor their sum exceeds options.size_limit. The archive is then reopened, and each entry is
 * rewritten to a path under the target, its data copied block by block while the bytes read are
 * checked against the declared size. Cancellation is polled between headers and blocks, and
 * progress reports bytes written against the declared total. Any problem returns an UnpackFailure;
 * nullopt means the whole archive was unpacked.
 */
#include "runtime/runtime_archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace cvn {

namespace {

namespace fs = std::filesystem;

// Owning handles release libarchive's read and write objects through their matching free
// functions.
struct ReaderDeleter {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
  void operator()(struct archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<struct archive, ReaderDeleter>;

// Uses libarchive's own message, falling back to the given text when that message is null or
// empty.
std::string error_of(struct archive* a, const std::string& fallback) {
  const char* text = archive_error_string(a);
  return text && *text ? text : fallback;
}

// A relative name that stays inside the target: no root, no "..".
bool stays_inside(const std::string& name) {
  // Each component is checked, so "a/../../b" fails although it starts relative. An empty name
  // fails too.
  fs::path path(name);
  if (name.empty() || path.has_root_path()) return false;
  for (const auto& part : path) {
    if (part == "..") return false;
  }
  return true;
}

std::optional<UnpackFailure> open_zip(Reader& reader, const fs::path& archive) {
  // Resetting frees any earlier reader, which is how the second pass starts again at the first
  // entry.
  reader.reset(archive_read_new());
  if (!reader) return UnpackFailure{false, false, "out of memory"};
  archive_read_support_format_zip(reader.get());
  if (archive_read_open_filename(reader.get(), archive.c_str(), 1 << 16) != ARCHIVE_OK) {
    return UnpackFailure{false, false, error_of(reader.get(), "cannot open " + archive.string())};
  }
  return std::nullopt;
}

std::string entry_name(struct archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  return name ? name : "";
}

// Failures after opening carry true as the first flag. Only cancellation sets the second one as
// well.
UnpackFailure failed(std::string text) { return UnpackFailure{true, false, std::move(text)}; }

bool stop_asked(const UnpackOptions& options) {
  // A null cancel pointer means the unpack cannot be cancelled.
  return options.cancel && options.cancel->load(std::memory_order_relaxed);
}

// First pass, over the headers only: every regular file declares its size, and no entry and
// not the sum exceeds the limit. Nothing is written before this holds.
std::optional<UnpackFailure> declared_total(struct archive* reader, const UnpackOptions& options,
                                            std::uint64_t& total) {
  total = 0;
  while (true) {
    struct archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) return std::nullopt;
    // Codes below ARCHIVE_WARN end the pass; a warning is accepted.
    if (status < ARCHIVE_WARN) return failed(error_of(reader, "cannot read the next entry"));
    if (stop_asked(options)) return UnpackFailure{true, true, "cancelled"};
    // Only regular files are sized and counted here. Directories, links and other types are
    // skipped.
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    auto name = entry_name(entry);
    if (!archive_entry_size_is_set(entry) || archive_entry_size(entry) < 0) {
      return failed("entry " + name + " declares no size");
    }
    auto size = static_cast<std::uint64_t>(archive_entry_size(entry));
    if (size > options.size_limit) {
      return failed("entry " + name + " declares " + std::to_string(size) + " bytes, more than the limit of " +
                    std::to_string(options.size_limit));
    }
    total += size;
    // The sum is checked after each entry: two entries of 60 bytes under a limit of 100 pass one
    // by one, but the second fails here.
    if (total > options.size_limit) {
      return failed("the archive declares more than the limit of " + std::to_string(options.size_limit) +
                    " bytes in all");
    }
  }
}

}  // namespace

std::optional<UnpackFailure> unpack_zip(const fs::path& archive, const fs::path& target,
                                        const UnpackOptions& options) {
  Reader reader;
  if (auto problem = open_zip(reader, archive)) return problem;
  std::uint64_t total = 0;
  if (auto problem = declared_total(reader.get(), options, total)) return problem;
  // The first pass consumed the stream, so the archive is opened afresh for extraction.
  if (auto problem = open_zip(reader, archive)) return problem;

  std::unique_ptr<struct archive, WriterDeleter> writer(archive_write_disk_new());
  if (!writer) return UnpackFailure{false, false, "out of memory"};
  // Keeps permissions and times and has libarchive refuse writes through symlinks or names with
  // "..", in addition to the name checks below.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  // Lets the writer map the archive's user and group names to ids.
  archive_write_disk_set_standard_lookup(writer.get());

  std::uint64_t done = 0;
  // Reports zero of the declared total before any data is written.
  if (options.progress) options.progress(done, total);
  while (true) {
    struct archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) return failed(error_of(reader.get(), "cannot read the next entry"));
    if (stop_asked(options)) return UnpackFailure{true, true, "cancelled"};

    std::string name = entry_name(entry);
    // A rejected name aborts the whole unpack; entries written earlier stay on disk.
    if (!stays_inside(name)) return failed("entry outside the target directory: " + name);
    // Names are rebased under the target before the header is written, so the disk writer creates
    // them there.
    archive_entry_set_pathname(entry, (target / name).c_str());
    if (const char* link = archive_entry_hardlink(entry)) {
      if (!stays_inside(link)) return failed(std::string("hard link outside the target directory: ") + link);
      archive_entry_set_hardlink(entry, (target / link).c_str());
    }
    const bool regular = archive_entry_filetype(entry) == AE_IFREG;
    // Non-regular entries count as declaring zero data bytes, and their data is never read below.
    const std::uint64_t declared = regular ? static_cast<std::uint64_t>(archive_entry_size(entry)) : 0;
    // The disk writer would pad a short file out to its declared size (a sparse file of any
    // size the archive claims); without a size it writes exactly what is read, counted here.
    archive_entry_unset_size(entry);

    // Warnings are tolerated; only failures abort.
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
      return failed(error_of(writer.get(), "cannot create " + name));
    }
    std::uint64_t read_so_far = 0;
    if (regular) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      while (true) {
        if (stop_asked(options)) return UnpackFailure{true, true, "cancelled"};
        int read = archive_read_data_block(reader.get(), &block, &size, &offset);
        if (read == ARCHIVE_EOF) break;
        if (read < ARCHIVE_WARN) return failed(error_of(reader.get(), "cannot read " + name));
        read_so_far += size;
        // Checked before writing: an entry declaring 10 bytes whose next block brings the count to
        // 12 fails without those bytes reaching disk.
        if (read_so_far > declared) {
          return failed("entry " + name + " holds more than the " + std::to_string(declared) + " bytes it declares");
        }
        if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
          return failed(error_of(writer.get(), "cannot write " + name));
        }
        done += size;
        // done counts bytes across all entries, so it climbs toward the first pass's total.
        if (options.progress) options.progress(done, total);
      }
      // A short entry is rejected as well: one declaring 10 bytes that ends after 8 fails here,
      // because the unset size keeps the writer from padding it.
      if (read_so_far != declared) {
        return failed("entry " + name + " holds " + std::to_string(read_so_far) + " bytes, not the " +
                      std::to_string(declared) + " it declares");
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
