/*
 * Keeps a password as plain text and compares an attempt with it byte for byte, length included,
 * so the mere beginning of the password does not match.
 */
#include "passwordcheck.h"

PasswordCheck::PasswordCheck() = default;

PasswordCheck PasswordCheck::Plain(std::string password) {
  PasswordCheck p;
  p.plain_ = std::move(password);
  return p;
}

PasswordCheck PasswordCheck::FromStored(std::string_view) {
  PasswordCheck p;
  p.valid_ = false;
  return p;
}

PasswordCheck PasswordCheck::Remember(std::string_view password) {
  return Plain(std::string(password));
}

std::string PasswordCheck::Stored() const { return {}; }

bool PasswordCheck::Matches(std::string_view attempt) const { return attempt == plain_; }
