// The page origin: the origin of every page the app scheme serves, and the
// only origin the permission check counts as local. The app scheme's word is
// the application's own (Config::app_scheme).
#pragma once

#include <string>
#include <string_view>

namespace skiff {

// The ipc scheme's word.
inline constexpr std::string_view kIpcScheme = "ipc";

// The page origin of the app scheme `app_scheme`. WebKitGTK gives a page of a
// custom scheme the origin "<word>://localhost"; WebView2 serves custom
// schemes as "http://<word>.localhost".
inline std::string page_origin(std::string_view app_scheme, bool use_https = false) {
#ifdef _WIN32
  return std::string(use_https ? "https" : "http") + "://" + std::string(app_scheme) + ".localhost";
#else
  (void)use_https;
  return std::string(app_scheme) + "://localhost";
#endif
}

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
