#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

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

void remove_quietly(fs::path& path) {
  if (path.empty()) return;
  std::error_code ignored;
  fs::remove(path, ignored);
  path.clear();
}

}  // namespace

util::Status create_certs_dir() {
  const fs::path dir = paths::certs_dir();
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

StagedMaterial::StagedMaterial(fs::path dir, TlsMaterial material, fs::path key_temp, fs::path cert_temp)
    : dir_(std::move(dir)),
      material_(std::move(material)),
      key_temp_(std::move(key_temp)),
      cert_temp_(std::move(cert_temp)) {}

StagedMaterial::StagedMaterial(StagedMaterial&& other) noexcept
    : dir_(std::move(other.dir_)),
      material_(std::move(other.material_)),
      key_temp_(std::exchange(other.key_temp_, {})),
      cert_temp_(std::exchange(other.cert_temp_, {})) {}

StagedMaterial::~StagedMaterial() {
  remove_quietly(key_temp_);
  remove_quietly(cert_temp_);
}

util::Result<StagedMaterial> StagedMaterial::create(const fs::path& certs_dir) {
  auto material = generate_material(certificate_names(net::computer_name(), net::local_ipv4_addresses()));
  if (!material) return util::fail(material.error());

  // The key goes first and is never readable by anyone but its owner, not even for a moment.
  const fs::path key_temp = util::sibling_temp_path(certs_dir / kKeyFile);
  auto key_written = util::write_new_file(key_temp, bytes_of(material->key_pem),
                                          fs::perms::owner_read | fs::perms::owner_write, true);
  if (!key_written) return util::fail("Anahtar yazilamadi: " + key_written.error());

  const fs::path cert_temp = util::sibling_temp_path(certs_dir / kCertFile);
  auto cert_written = util::write_new_file(cert_temp, bytes_of(material->cert_pem),
                                           fs::perms::owner_read | fs::perms::owner_write |
                                               fs::perms::group_read | fs::perms::others_read,
                                           true);
  if (!cert_written) {
    std::error_code ignored;
    fs::remove(key_temp, ignored);
    return util::fail("Sertifika yazilamadi: " + cert_written.error());
  }
  return StagedMaterial(certs_dir, std::move(*material), key_temp, cert_temp);
}

util::Status StagedMaterial::commit() {
  if (key_temp_.empty() || cert_temp_.empty()) return util::fail("Anahtar yazilamadi: already committed");
  const fs::path key_file = dir_ / kKeyFile;
  const fs::path cert_file = dir_ / kCertFile;

  // A second name for the old key, so that it can be put back if the certificate cannot follow.
  std::error_code ec;
  const bool had_key = fs::exists(fs::symlink_status(key_file, ec));
  fs::path old_key = had_key ? util::sibling_temp_path(key_file) : fs::path();
  if (had_key) {
    fs::create_hard_link(key_file, old_key, ec);
    if (ec) old_key.clear();
  }

  fs::rename(key_temp_, key_file, ec);
  if (ec) {
    remove_quietly(old_key);
    return util::fail("Anahtar yazilamadi: " + ec.message());
  }
  key_temp_.clear();

  fs::rename(cert_temp_, cert_file, ec);
  if (ec) {
    const std::string reason = ec.message();
    std::error_code ignored;
    if (!old_key.empty()) {
      fs::rename(old_key, key_file, ignored);
      old_key.clear();
    } else if (!had_key) {
      fs::remove(key_file, ignored);  // a key without its certificate would only be a half pair
    }
    return util::fail("Sertifika yazilamadi: " + reason);
  }
  cert_temp_.clear();
  remove_quietly(old_key);

  logging::info(logging::kTlsTarget, "Yeni TLS sertifikasi uretildi. Parmak izi: {}", material_.fingerprint);
  return util::ok();
}

}  // namespace server::tls
