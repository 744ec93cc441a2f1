// The page origin: the origin of every page the app scheme serves, and the
// only origin the permission check counts as local.
#pragma once

#include <string>
#include <string_view>

namespace skiff {

// The app scheme's word.
inline constexpr std::string_view kAppScheme = "orvane";
// The ipc scheme's word.
inline constexpr std::string_view kIpcScheme = "ipc";

// WebKitGTK gives a page of a custom scheme the origin "<word>://localhost";
// WebView2 serves custom schemes as "http://<word>.localhost".
inline std::string page_origin(bool use_https = false) {
#ifdef _WIN32
  return std::string(use_https ? "https" : "http") + "://" + std::string(kAppScheme) + ".localhost";
#else
  (void)use_https;
  return std::string(kAppScheme) + "://localhost";
#endif
}

}  // namespace skiff
