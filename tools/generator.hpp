// What the build-time generators share: their main's frame (the usage line,
// failing with a message), reading their input files, C++ string literals of
// any bytes, reading their JSON input strictly, and writing their output only
// when it changed.
#pragma once

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace generator {

// Ends the generator with `message` (run_main catches it and prints it).
[[noreturn]] inline void fail(const std::string& message) { throw std::runtime_error(message); }

// A generator's main: `body` gets the arguments after the program's name.
// With fewer than `min_args` or more than `max_args` of them, standard error
// gets "usage: <name> <arguments>" and the result is 2; when `body` fails,
// standard error gets "<name>: <what failed>" and the result is 1.
inline int run_main(int argc, char** argv, std::string_view name, std::string_view arguments, std::size_t min_args,
                    std::size_t max_args, const std::function<void(const std::vector<std::string>&)>& body) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.size() < min_args || args.size() > max_args) {
    std::cerr << "usage: " << name << " " << arguments << "\n";
    return 2;
  }
  try {
    body(args);
  } catch (const std::exception& e) {
    std::cerr << name << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}

// The bytes of the file at `path`.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The JSON value of the file at `path` (Json: nlohmann::json); a file that
// does not hold one fails with the file's path and the parser's message.
template <class Json>
Json read_json(const std::filesystem::path& path) {
  const std::string text = read_file(path);
  try {
    return Json::parse(text);
  } catch (const typename Json::exception& e) {
    fail(path.string() + ": " + e.what());
  }
}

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
