// The few operating-system services the shell core needs, behind one portable
// interface: random bytes from the OS generator and the user's standard folders.
// Linux implementation in sys_linux.cpp (getrandom, XDG base directories).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "skiff/core/result.hpp"

namespace skiff::sys {

// Fills `out` from the operating system's cryptographic random generator.
Result<void> random_bytes(std::span<std::uint8_t> out);

// Tunes the memory allocator for the shell's pattern of use: every asset
// request decodes into a fresh buffer of up to a few MiB that is released
// right after the answer. Keeping such buffers on the heap instead of mapping
// and unmapping them per request removes most of the cost of serving.
void tune_allocator();

// Per-user folders: cache (XDG_CACHE_HOME or ~/.cache), config (XDG_CONFIG_HOME
// or ~/.config), data (XDG_DATA_HOME or ~/.local/share) and downloads (the
// XDG user-dirs download folder, else ~/Downloads).
Result<std::filesystem::path> cache_dir();
Result<std::filesystem::path> config_dir();
Result<std::filesystem::path> data_dir();
Result<std::filesystem::path> download_dir();

}  // namespace skiff::sys
