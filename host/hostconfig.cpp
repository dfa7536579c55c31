/*
 * Finds the ini file's path, logs it, and writes two switches to the [MOTOR] section; a failed
 * write is shown through the view and returned as false.
 */
#include "hostconfig.h"

#include <cstdlib>

std::string HostConfig::FilePath(const std::string& programDir) {
  // A variable that is set but empty counts as unset. The directory is joined as it stands, so it
  // must end in a separator: "/opt/" gives "/opt/tarvex.ini".
  if (const char* env = std::getenv("TARVEX_INI"); env && *env) return env;
  return programDir + "tarvex.ini";
}

HostConfig::HostConfig(std::string path) : ini_(std::move(path)) {}

void HostConfig::InterpretIni(HostConfigView& view) {
  if (!ini_.Exists()) view.WriteLn(Path() + " nicht gefunden, nehme Defaultwerte");
  view.WriteLn(Path());
}

bool HostConfig::WriteInvertADC(bool on, HostConfigView& view) {
  if (ini_.WriteBool("MOTOR", "InvertADC", on)) return true;
  view.ShowError("nach " + Path() + " kann nicht geschrieben werden.");
  return false;
}

bool HostConfig::WriteInvertDir(bool on, HostConfigView& view) {
  if (ini_.WriteBool("MOTOR", "InvertDir", on)) return true;
  view.ShowError("nach " + Path() + " kann nicht geschrieben werden.");
  return false;
}
