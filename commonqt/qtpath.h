#pragma once
// A QString file name as std::filesystem::path: the wide form on Windows, so that every
// name survives (the ANSI code page cannot hold them all); elsewhere the bytes Qt itself
// opens files by.
#include <QFile>
#include <QString>
#include <filesystem>

inline std::filesystem::path FileSystemPath(const QString& name) {
#ifdef _WIN32
  return std::filesystem::path(name.toStdWString());
#else
  return std::filesystem::path(QFile::encodeName(name).toStdString());
#endif
}
