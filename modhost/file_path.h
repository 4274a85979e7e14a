#pragma once
// modhost takes every file name as UTF-8, whatever the system's own encoding
// of paths: on Windows its program declares UTF-8 as its code page, so its
// arguments arrive in UTF-8 (modhost.manifest).

#include <filesystem>
#include <string>

inline std::filesystem::path filePath(const std::string& name) { return std::filesystem::u8path(name); }
