// The few operating-system services the shell core needs, behind one portable
// interface: random bytes from the OS generator, the user's standard folders,
// reading small files that must be regular files, and the early catch of the
// stop signals. Linux implementation in sys_linux.cpp (getrandom, XDG base
// directories, POSIX files and signals).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "skiff/base/result.hpp"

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

// Reads the file at `path`, which must be a regular file (or a symbolic link
// to one) of at most `max_bytes`. Nothing at the path gives no value, or with
// `create` a new empty file (readable by the user alone) and an empty text.
// Anything else at the path is an error whose text says what is wrong,
// without the path: a folder, a named pipe, a device or a socket, a symbolic
// link that leads nowhere or loops, a file too large, no permission. Never
// waits for a writer of a named pipe.
Result<std::optional<std::string>> read_small_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                   bool create = false);

// Catches SIGTERM and SIGINT (and unblocks them, should the process have
// been started with them blocked) so that a stop asked for while the program
// is still starting is remembered instead of killing it; the event loop asks
// `stop_requested` when it starts and then ends at once. The loop's own
// handling replaces this one. Call first thing in the process.
void catch_stop_signals();
bool stop_requested();

}  // namespace skiff::sys
