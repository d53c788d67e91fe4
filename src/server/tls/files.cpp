#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "logging/logging.h"
#include "paths/paths.h"
#include "server/tls/tls.h"
#include "util/replace_file.h"

namespace server::tls {

namespace fs = std::filesystem;

namespace {

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The whole file as UTF-8 text, or the reason it cannot be had.
util::Result<std::string> read_text(const fs::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return util::fail(system_text(errno));
  std::string text;
  char buffer[8192];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  const int error = std::ferror(file) ? (errno != 0 ? errno : EIO) : 0;
  std::fclose(file);
  if (error != 0) return util::fail(system_text(error));
  if (!paths::is_valid_utf8(text)) return util::fail("the file is not valid UTF-8 text");
  return text;
}

bool has_file_information(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// The stored pair, tested the way a load must: both readable as text and the certificate's first
// block decodable.
util::Result<TlsMaterial> read_stored_pair(const fs::path& dir) {
  auto cert = read_text(dir / kCertFile);
  if (!cert) return util::fail("Sertifika okunamadi: " + cert.error());
  auto key = read_text(dir / kKeyFile);
  if (!key) return util::fail("Anahtar okunamadi: " + key.error());
  auto der = first_cert_der(*cert);
  if (!der) return util::fail(der.error());
  return TlsMaterial{std::move(*cert), std::move(*key), fingerprint_of(*der)};
}

// The folder a renewal writes its pair into, and the name the replaced folder takes until it is
// removed: siblings of "certs", so that one rename moves a whole pair on the same file system.
fs::path staging_dir_of(const fs::path& certs_dir) {
  return certs_dir.parent_path() / ("." + certs_dir.filename().string() + ".new");
}
fs::path set_aside_dir_of(const fs::path& certs_dir) {
  return certs_dir.parent_path() / ("." + certs_dir.filename().string() + ".old");
}

void remove_tree_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Renames reach the disk in the order they were made only once their folder is synced.
void sync_dir(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// A folder only its owner may enter, whatever the umask.
util::Status make_private_dir(const fs::path& dir) {
  if (::mkdir(dir.c_str(), S_IRWXU) != 0) return util::fail(system_text(errno));
  ::chmod(dir.c_str(), S_IRWXU);
  return util::ok();
}

SwapHook& swap_hook() {
  static SwapHook hook;
  return hook;
}

util::Status before(SwapStep step) {
  const auto& hook = swap_hook();
  return hook ? hook(step) : util::ok();
}

// A swap cut short (the program ended between its renames) leaves "certs" set aside with no new
// folder in its place: put the old pair back. Whatever else a swap left beside "certs" is either a
// pair that never went live or the one it replaced, and is removed.
void finish_interrupted_swap(const fs::path& certs_dir) {
  const fs::path set_aside = set_aside_dir_of(certs_dir);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(certs_dir, ec)) && fs::is_directory(set_aside, ec)) {
    fs::rename(set_aside, certs_dir, ec);
    if (!ec) sync_dir(certs_dir.parent_path());
  }
  remove_tree_quietly(staging_dir_of(certs_dir));
  remove_tree_quietly(set_aside);
}

}  // namespace

util::Status create_certs_dir() {
  const fs::path dir = paths::certs_dir();
  finish_interrupted_swap(dir);
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return util::ok();
  fs::create_directories(dir.parent_path(), ec);
  if (ec) return util::fail("Sertifika klasoru olusturulamadi: " + ec.message());
  if (::mkdir(dir.c_str(), S_IRWXU) != 0) {
    const int error = errno;
    if (error != EEXIST || !fs::is_directory(dir, ec)) {
      return util::fail("Sertifika klasoru olusturulamadi: " + system_text(error));
    }
    return util::ok();  // made by someone else in the meantime: theirs to set up
  }
  // The umask may have taken bits mkdir was not even asked for; never more than the owner's.
  ::chmod(dir.c_str(), S_IRWXU);
  return util::ok();
}

util::Result<TlsMaterial> load_or_generate() {
  auto dir_made = create_certs_dir();
  if (!dir_made) return util::fail(dir_made.error());
  const fs::path dir = paths::certs_dir();
  if (has_file_information(dir / kCertFile) && has_file_information(dir / kKeyFile)) {
    auto stored = read_stored_pair(dir);
    if (stored) return stored;
    logging::warn(logging::kTlsTarget, "Mevcut sertifika okunamadi ({}) - yeniden uretiliyor.", stored.error());
  }
  return generate_and_save();
}

util::Result<TlsMaterial> generate_and_save() {
  auto staged = stage_new_material();
  if (!staged) return util::fail(staged.error());
  auto committed = staged->commit();
  if (!committed) return util::fail(committed.error());
  return staged->material();
}

util::Result<StagedMaterial> stage_new_material() { return StagedMaterial::create(paths::certs_dir()); }

void set_swap_hook(SwapHook hook) { swap_hook() = std::move(hook); }

StagedMaterial::StagedMaterial(fs::path certs_dir, TlsMaterial material)
    : certs_dir_(std::move(certs_dir)), material_(std::move(material)), staged_(true) {}

StagedMaterial::StagedMaterial(StagedMaterial&& other) noexcept
    : certs_dir_(std::move(other.certs_dir_)),
      material_(std::move(other.material_)),
      staged_(std::exchange(other.staged_, false)) {}

StagedMaterial::~StagedMaterial() {
  if (staged_) remove_tree_quietly(staging_dir_of(certs_dir_));
}

util::Result<StagedMaterial> StagedMaterial::create(const fs::path& certs_dir) {
  auto material = generate_material(certificate_names(net::computer_name(), net::local_ipv4_addresses()));
  if (!material) return util::fail(material.error());

  std::error_code ec;
  if (!fs::is_directory(certs_dir, ec)) return util::fail("Anahtar yazilamadi: " + system_text(ENOENT));
  const fs::path staging = staging_dir_of(certs_dir);
  remove_tree_quietly(staging);  // a pair an earlier renewal never put in place
  auto made = before(SwapStep::MakeFolder);
  if (made) made = make_private_dir(staging);
  if (!made) return util::fail("Anahtar yazilamadi: " + made.error());
  // From here on the folder is this object's, and goes with it unless the pair is put in place.
  StagedMaterial staged(certs_dir, std::move(*material));

  auto key_written = before(SwapStep::WriteKey);
  if (key_written) {
    key_written = util::write_new_file(staging / kKeyFile, bytes_of(staged.material_.key_pem),
                                       fs::perms::owner_read | fs::perms::owner_write, true);
  }
  if (!key_written) return util::fail("Anahtar yazilamadi: " + key_written.error());

  auto cert_written = before(SwapStep::WriteCertificate);
  if (cert_written) {
    cert_written = util::write_new_file(
        staging / kCertFile, bytes_of(staged.material_.cert_pem),
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read, true);
  }
  if (!cert_written) return util::fail("Sertifika yazilamadi: " + cert_written.error());
  sync_dir(staging);
  return staged;
}

util::Status StagedMaterial::commit() {
  if (!staged_) return util::fail("Sertifika yazilamadi: already committed");
  const fs::path staging = staging_dir_of(certs_dir_);
  const fs::path set_aside = set_aside_dir_of(certs_dir_);
  const fs::path parent = certs_dir_.parent_path();
  remove_tree_quietly(set_aside);

  // Two renames of whole folders: at every moment "certs" holds the old pair or the new one, or is
  // missing while the old pair waits set aside, which the next start puts back.
  std::error_code ec;
  auto aside = before(SwapStep::SetOldPairAside);
  if (aside) {
    fs::rename(certs_dir_, set_aside, ec);
    if (ec) aside = util::fail(ec.message());
  }
  if (!aside) return util::fail("Sertifika yazilamadi: " + aside.error());

  auto in_place = before(SwapStep::PutNewPairInPlace);
  if (in_place) {
    fs::rename(staging, certs_dir_, ec);
    if (ec) in_place = util::fail(ec.message());
  }
  if (!in_place) {
    std::error_code ignored;
    fs::rename(set_aside, certs_dir_, ignored);
    sync_dir(parent);
    return util::fail("Sertifika yazilamadi: " + in_place.error());
  }
  staged_ = false;
  sync_dir(parent);

  // The pair is live; an old folder that cannot be removed now is removed at the next start.
  if (before(SwapStep::RemoveOldPair)) remove_tree_quietly(set_aside);

  logging::info(logging::kTlsTarget, "Yeni TLS sertifikasi uretildi. Parmak izi: {}", material_.fingerprint);
  return util::ok();
}

}  // namespace server::tls
