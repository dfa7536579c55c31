// The host's configuration read from a file that holds a remembered password digest.
// Input: one byte for the password's length, the password, then arbitrary file text; the
// harness appends "[IP] Password=*" and the password's digest (the newer form, or with the
// length byte's high bit the older form of a typed password) and reads the file as tarvex
// does. Whatever the text before:
// - reading never asks for a password it has a valid digest for, and never rewrites the
//   file then;
// - when the text before names no password key, the read check accepts the password and
//   nothing else (not the password cut short or followed by a NUL, not the text before);
// - a second read of the same file gives the same settings, device, port and answers.
#include <QByteArray>
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "check.h"
#include "hostconfig.h"

namespace {

class QuietView : public HostConfigView {
 public:
  void WriteLn(const std::string&) override {}
  int ServerPort() const override { return port; }
  void SetServerPort(int p) override { port = p; }
  bool SendChangesChecked() const override { return sendChanges; }
  void SetSendChangesChecked(bool on) override { sendChanges = on; }
  void SetInvertAdcChecked(bool) override {}
  void SetInvertDirChecked(bool) override {}
  void SetMotorSettings(const motinter::MotorSettings& s) override { settings = s; }
  std::optional<std::string> AskPassword() override {
    ++asked;
    return std::nullopt;
  }
  void ShowError(const std::string&) override { ++errors; }

  int port = 1025;
  bool sendChanges = false;
  motinter::MotorSettings settings;
  int asked = 0;
  int errors = 0;
};

bool SameSettings(const motinter::MotorSettings& a, const motinter::MotorSettings& b) {
#define SAME_SETTING(type, name, def, lo, hi, section) \
  if (a.name != b.name) return false;
  MOTION_SETTINGS(SAME_SETTING)
#undef SAME_SETTING
  return true;
}

bool Typed(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

// The older stored form, keyed with the password itself, as the prompt wrote it before.
std::string OlderForm(const std::string& password) {
  const QByteArray salt(16, '\x33');
  const QByteArray digest = QPasswordDigestor::deriveKeyPbkdf2(
      QCryptographicHash::Sha256, QByteArray(password.data(), qsizetype(password.size())), salt,
      1, 32);
  return "pbkdf2-sha256$1$" + salt.toBase64().toStdString() + "$" +
         digest.toBase64().toStdString();
}

std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool NamesPassword(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text.find("password") != std::string::npos;
}

const std::filesystem::path kFile =
    std::filesystem::temp_directory_path() / ("hostconfig_fuzz-" + std::to_string(::getpid()) + ".ini");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t length = std::min<std::size_t>(data[0] & 0x7F, size - 1);
  const bool older = (data[0] & 0x80) != 0;
  const std::string password(reinterpret_cast<const char*>(data + 1), length);
  const std::string before(reinterpret_cast<const char*>(data + 1 + length), size - 1 - length);
  if (password.empty()) return 0;  // the prompt never remembers an empty password
  if (older && (!Typed(password) || password.size() > 64)) return 0;

  const std::string digest = older ? OlderForm(password) : PasswordCheck::Remember(password, 1).Stored();
  const std::string file = before + "\n[IP]\nPassword=*\nPasswordDigest=" + digest + "\n";
  {
    std::ofstream out(kFile, std::ios::binary | std::ios::trunc);
    out.write(file.data(), std::streamsize(file.size()));
  }

  // Both reads first, then the file goes, so that an input that breaks a check leaves
  // nothing behind.
  QuietView first;
  HostConfig config(kFile, 1);
  config.InterpretIni(first);
  const std::string afterRead = FileBytes(kFile);
  QuietView second;
  HostConfig again(kFile, 1);
  again.InterpretIni(second);
  std::error_code ignored;
  std::filesystem::remove(kFile, ignored);

  if (!NamesPassword(before)) {
    FUZZ_CHECK(first.asked == 0 && first.errors == 0);
    FUZZ_CHECK(afterRead == file);
    const PasswordCheck& check = config.Password();
    FUZZ_CHECK(check.IsDigest() && check.Matches(password));
    FUZZ_CHECK(!check.Matches(password + std::string(1, '\0')));
    FUZZ_CHECK(!check.Matches(password.substr(0, password.size() - 1)));
    if (before != password) FUZZ_CHECK(!check.Matches(before));
  }

  // A read changes nothing that a second read would see differently.
  FUZZ_CHECK(SameSettings(first.settings, second.settings));
  FUZZ_CHECK(first.port == second.port && first.sendChanges == second.sendChanges);
  FUZZ_CHECK(config.Device().name == again.Device().name);
  FUZZ_CHECK(config.MoveRecordPath() == again.MoveRecordPath());
  FUZZ_CHECK(config.Rotator().port == again.Rotator().port &&
             config.Rotator().address == again.Rotator().address);
  FUZZ_CHECK(config.Password().Matches(password) == again.Password().Matches(password));
  FUZZ_CHECK(config.Password().Matches(before) == again.Password().Matches(before));
  return 0;
}
