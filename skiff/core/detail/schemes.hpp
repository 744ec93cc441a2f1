// The words of the shell's two custom schemes: the ipc scheme's, fixed, and
// the app scheme's, the application's own (Config::app_scheme). The origin of
// the app scheme's pages is the engine's to give (Platform::page_origin).
#pragma once

#include <string_view>

namespace skiff {

// The ipc scheme's word.
inline constexpr std::string_view kIpcScheme = "ipc";

// Whether `word` can name the app scheme: a lower-case letter, then lower-case
// letters, digits, "+", "-" or "."; and not the ipc scheme's word.
inline bool is_app_scheme_word(std::string_view word) {
  if (word.empty() || word == kIpcScheme || word.front() < 'a' || word.front() > 'z') return false;
  for (char c : word) {
    const bool lower = c >= 'a' && c <= 'z';
    const bool digit = c >= '0' && c <= '9';
    if (!lower && !digit && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace skiff
