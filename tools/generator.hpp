// What the build-time generators share: failing with a message, C++ string
// literals of any bytes, reading their JSON input strictly, and writing their
// output only when it changed.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace generator {

// Ends the generator with `message` (main catches it and prints it).
[[noreturn]] inline void fail(const std::string& message) { throw std::runtime_error(message); }

// A C++ string literal of `bytes`: quotes and backslashes escaped, every other
// byte outside visible ASCII (and "?", which could start a trigraph) as an
// octal escape. With `wrap_at`, the literal goes on in a new line (indented
// by four) after that many characters.
inline std::string quote(std::string_view bytes, std::size_t wrap_at) {
  std::string out = "\"";
  std::size_t line = 0;
  for (unsigned char c : bytes) {
    if (wrap_at != 0 && line >= wrap_at) {
      out += "\"\n    \"";
      line = 0;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      line += 2;
    } else if (c < 0x20 || c >= 0x7f || c == '?') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
      line += 4;
    } else {
      out += static_cast<char>(c);
      line += 1;
    }
  }
  return out + "\"";
}
inline std::string quote(const std::string& text) { return quote(text, 0); }

// Fails unless `obj` is a JSON object whose keys are all in `allowed`, so that
// a typo in the input fails the build instead of being ignored.
template <class Json>
void check_keys(const Json& obj, const std::set<std::string>& allowed, const std::string& where) {
  if (!obj.is_object()) fail(where + " must be an object");
  for (const auto& item : obj.items()) {
    if (allowed.count(item.key()) == 0) fail("unknown key `" + item.key() + "` in " + where);
  }
}

// Writes `text` to `path` unless the file already holds it, so that an
// unchanged input rebuilds nothing; a new text replaces the file at once
// (written beside it, then renamed).
inline void write_if_changed(const std::filesystem::path& path, const std::string& text) {
  {
    std::ifstream old(path, std::ios::binary);
    std::ostringstream old_text;
    if (old) old_text << old.rdbuf();
    if (old && old_text.str() == text) return;
  }
  const std::filesystem::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) fail("cannot write " + tmp.string());
  }
  std::filesystem::rename(tmp, path);
}

}  // namespace generator
