#pragma once
// The host window's two dialogs: the start-up password prompt and the error box.
#include <optional>
#include <string>

class QWidget;

// "Passwort eingeben" / "Passwort:" with a hidden entry of at most 255 characters and the
// buttons "OK" and "Abbrechen". Modal; returns the entry (Latin-1 bytes), or nullopt when
// cancelled.
std::optional<std::string> AskPasswordDialog(QWidget* parent);

// The standard critical message box with `message` (Latin-1 bytes). It does not block:
// it is opened and the caller returns at once; the box deletes itself when closed.
void ShowErrorBox(QWidget* parent, const std::string& message);
