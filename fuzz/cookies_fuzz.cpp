// Fuzz target: the cookie-store reader on any text.
//
// Checked beyond the sanitizers: an error names the line, holds no control
// character and stays short; a store that reads is written back and read
// again to the same cookies, and writing is stable from then on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "skiff/core/text.hpp"
#include "skiff/plugins/cookie_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto store = skiff::plugins::parse_cookie_store(text);
  if (!store) {
    const std::string& m = store.error().message;
    if (m.rfind("cookie store line ", 0) != 0 || m.size() > 200 || !skiff::is_utf8(m)) std::abort();
    for (unsigned char c : m) {
      if (c < 0x20 || c == 0x7f) std::abort();
    }
    return 0;
  }
  const std::string written = skiff::plugins::write_cookie_store(*store);
  auto back = skiff::plugins::parse_cookie_store(written);
  if (!back || *back != *store) std::abort();
  if (skiff::plugins::write_cookie_store(*back) != written) std::abort();
  return 0;
}
