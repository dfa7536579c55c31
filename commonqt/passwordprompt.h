#pragma once
// The password prompt of both windows: a modal input dialog named "PasswordDialog" with
// the label "Passwort:" and a hidden entry, empty at the start, of at most 255 characters.
#include <QString>
#include <optional>

class QWidget;

inline constexpr int kMaxPasswordLength = 255;

// The entry, or nullopt when cancelled. Empty button texts keep Qt's own.
std::optional<QString> PromptForPassword(QWidget* parent, const QString& title,
                                         const QString& okText = {},
                                         const QString& cancelText = {});
