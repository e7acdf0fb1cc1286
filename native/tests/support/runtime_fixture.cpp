/*
 * Builds on-disk fixtures for runtime tests. FakeAppHandle answers path queries and folder picks
 * from fields the test fills in. RuntimeSandbox creates a directory tree under its root, points
 * the app handle and home into it, and gives a RuntimeEnvironment whose lookup path covers its
 * tools and two system directories; tests then add shell-script programs there. write_bundle and
 * write_installed_runtime lay out runtime bundles. Zips come either from libarchive over a
 * directory (write_zip) or from bytes assembled by hand (write_raw_zip), where sizes and modes can
 * be set freely.
 */
#include "support/runtime_fixture.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <zlib.h>

#include <fstream>
#include <stdexcept>

#include "runtime/runtime_status.hpp"

namespace cvn::test {

Result<fs::path> FakeAppHandle::local_data_dir() {
  // Each path getter fails when the test left its optional unset, so code needing that path gets
  // an error result.
  if (!local_data) return cvn::fail("no local data directory in this test");
  return *local_data;
}

Result<fs::path> FakeAppHandle::resource_dir() {
  if (!resources) return cvn::fail("no resource directory in this test");
  return *resources;
}

Result<fs::path> FakeAppHandle::executable_path() {
  if (!executable) return cvn::fail("no executable path in this test");
  return *executable;
}

std::optional<fs::path> FakeAppHandle::pick_folder(const std::string& title, const fs::path& start) {
  // Records every call, then answers from picks in order; an empty queue answers nullopt.
  pick_calls.push_back({title, start});
  if (picks.empty()) return std::nullopt;
  auto answer = picks.front();
  picks.pop_front();
  return answer;
}

void write_executable(const fs::path& path, const std::string& text, fs::perms mode) {
  write_file(path, text);
  // replace sets exactly the given mode instead of adding bits to the existing ones.
  fs::permissions(path, mode, fs::perm_options::replace);
}

RuntimeSandbox::RuntimeSandbox() {
  for (const auto& dir : {exe_dir(), resources(), source_tree(), system_dir(1), system_dir(2), client_path_dir(),
                          root() / "tools"}) {
    fs::create_directories(dir);
  }
  // tools gets a link to the system which; replace_which swaps it for a script.
  fs::create_symlink("/usr/bin/which", root() / "tools" / "which");
  // Home and the app handle's paths all lie under the sandbox root.
  home_.path = root() / "home";
  app_.local_data = local_data();
  app_.resources = resources();
  app_.executable = exe_dir() / "cvn-desktop";
}

RuntimeEnvironment RuntimeSandbox::env() const {
  RuntimeEnvironment env;
  // Joined with ':' in the order tools, system_dir(1), system_dir(2).
  env.fixed_lookup_dirs = (root() / "tools").string() + ":" + system_dir(1).string() + ":" + system_dir(2).string();
  env.client_path = client_path_dir().string();
  env.probe_limit = std::chrono::milliseconds(5000);
  env.build_source_dir = source_tree();
  return env;
}

void RuntimeSandbox::add_system_program(const std::string& name, const std::string& version, int n, bool works) {
  // A working program echoes its version and exits 0; a broken one writes "broken" to stderr and
  // exits 3. For example, add_system_program("node", "v20.1.0", 2, true) puts a script printing
  // v20.1.0 into system_dir(2).
  write_executable(system_dir(n) / name,
                   works ? "#!/bin/sh\necho '" + version + "'\n" : "#!/bin/sh\necho broken >&2\nexit 3\n");
}

void RuntimeSandbox::replace_which(const std::string& output) {
  // The link is removed first so that a new regular file takes its place.
  fs::remove(root() / "tools" / "which");
  // output becomes printf's format inside single quotes, so escapes such as \n in it are expanded
  // by printf.
  write_executable(root() / "tools" / "which", "#!/bin/sh\nprintf '" + output + "'\n");
}

void write_bundle(const fs::path& dir, const BundleContent& content) {
  fs::create_directories(dir);
  if (content.manifest) {
    write_file(dir / "manifest.json",
               "{\"version\": \"" + content.version + "\", \"platform\": \"" + content.platform + "\"}");
  }
  if (content.node) {
    // The fake node answers --version itself and runs anything else through /bin/sh, so "node
    // codex.js x" prints "codex-cli 9.9.9-fixture x".
    write_executable(dir / "node" / "bin" / "node",
                     "#!/bin/sh\ncase \"$1\" in\n  --version) echo v22.0.0-fixture ;;\n  *) exec /bin/sh \"$@\" ;;\nesac\n");
    write_file(dir / "node" / "LICENSE", "fixture licence\n");
  }
  if (content.codex) {
    auto package = dir / "codex" / "node_modules" / "@openai" / "codex";
    write_file(package / "bin" / "codex.js", "echo \"codex-cli 9.9.9-fixture $*\"\n");
    write_file(package / "package.json", "{\"name\": \"@openai/codex\"}\n");
  }
  if (content.readme) write_file(dir / "README.md", "fixture runtime\n");
}

void write_installed_runtime(const fs::path& dir, const BundleContent& content) {
  write_bundle(dir, content);
  // Beyond the bundle, each component written gets an empty file at the path
  // completion_marker_path gives for it.
  if (content.node) write_file(completion_marker_path(dir, runtime_component("node")), "");
  if (content.codex) write_file(completion_marker_path(dir, runtime_component("codex")), "");
}

namespace {

void put16(std::string& out, unsigned value) {
  // Little-endian: put16(out, 0x1234) appends 0x34 then 0x12.
  out.push_back(static_cast<char>(value & 0xff));
  out.push_back(static_cast<char>((value >> 8) & 0xff));
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}

std::string raw_deflate(const std::string& content) {
  z_stream stream{};
  // A negative window size gives raw deflate with no zlib header or trailer, which is what the
  // entries with method 8 hold.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound sizes the buffer so a single Z_FINISH call can finish the stream.
  std::string out(deflateBound(&stream, content.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

void write_raw_zip(const fs::path& zip, const std::vector<RawZipEntry>& entries) {
  std::string body;
  std::string directory;
  for (const auto& entry : entries) {
    // Names ending in '/' are directories: stored with method 0 and no data.
    const bool is_dir = !entry.name.empty() && entry.name.back() == '/';
    const std::string data = is_dir ? "" : raw_deflate(entry.content);
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(entry.content.data()), static_cast<uInt>(entry.content.size())));
    // declared_size lets the recorded uncompressed size differ from the real content length.
    const auto size = entry.declared_size.value_or(static_cast<std::uint32_t>(entry.content.size()));
    const unsigned method = is_dir ? 0 : 8;
    // Where this entry's local header starts, recorded in its central directory record.
    const std::uint32_t offset = static_cast<std::uint32_t>(body.size());
    // Local header.
    put32(body, 0x04034b50);
    put16(body, 20);
    put16(body, 0);
    put16(body, method);
    put16(body, 0);
    put16(body, 0x21);  // 1980-01-01
    put32(body, crc);
    put32(body, static_cast<std::uint32_t>(data.size()));
    put32(body, size);
    put16(body, static_cast<unsigned>(entry.name.size()));
    put16(body, 0);
    body += entry.name;
    body += data;
    // Central directory record, made on Unix so that the mode counts.
    put32(directory, 0x02014b50);
    put16(directory, (3u << 8) | 20);
    put16(directory, 20);
    put16(directory, 0);
    put16(directory, method);
    put16(directory, 0);
    put16(directory, 0x21);
    put32(directory, crc);
    put32(directory, static_cast<std::uint32_t>(data.size()));
    put32(directory, size);
    put16(directory, static_cast<unsigned>(entry.name.size()));
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    // The type bits and mode go into the upper 16 bits: a regular file with mode 0755 gives
    // 0100755 << 16.
    put32(directory, static_cast<std::uint32_t>((is_dir ? 0040000u : 0100000u) | entry.mode) << 16);
    put32(directory, offset);
    directory += entry.name;
  }
  // The central directory follows the local entries directly, so its offset, written below, is
  // body.size().
  std::string out = body + directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // The entry count goes in twice, once for this disk and once in total.
  put16(out, static_cast<unsigned>(entries.size()));
  put16(out, static_cast<unsigned>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, static_cast<std::uint32_t>(body.size()));
  put16(out, 0);
  std::ofstream file(zip, std::ios::binary | std::ios::trunc);
  file << out;
  // Failures to open or write the file show up at the flush and become an exception.
  if (!file.flush()) throw std::runtime_error("cannot write " + zip.string());
}

void write_zip(const fs::path& dir, const fs::path& zip) {
  struct archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  if (archive_write_open_filename(writer, zip.c_str()) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(writer));
  }
  // Walks the whole tree, reaching each directory before its contents.
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    struct stat info;
    // lstat instead of stat, so a symlink is stored as a link rather than as the file it points
    // to.
    if (lstat(it->path().c_str(), &info) != 0) throw std::runtime_error("lstat " + it->path().string());
    std::string name = fs::relative(it->path(), dir).string();
    // Only regular files have data; directories and links get size 0.
    std::string content = S_ISREG(info.st_mode) ? read_file(it->path()) : "";
    struct archive_entry* entry = archive_entry_new();
    archive_entry_copy_stat(entry, &info);
    // A trailing '/' marks directory entries in the archive.
    archive_entry_set_pathname(entry, (S_ISDIR(info.st_mode) ? name + "/" : name).c_str());
    archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
    archive_write_header(writer, entry);
    if (!content.empty()) archive_write_data(writer, content.data(), content.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
}

}  // namespace cvn::test
