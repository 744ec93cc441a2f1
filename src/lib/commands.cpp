#include "src/lib/commands.hpp"

#include "skiff/core/args.hpp"

namespace orvane {

// The handler owns the request it is given (the shell moves each one in), as every
// CommandHandler does.
bool handle_command(skiff::InvokeRequest request) {  // NOLINT(performance-unnecessary-value-param)
  if (request.cmd != "greet") return false;
  auto name = skiff::read_string_arg("greet", "name", request.payload);
  if (name) {
    request.resolver.resolve(skiff::Json("Hello, " + *name + kGreetingClosing));
  } else {
    request.resolver.reject(skiff::Json(name.error().message));
  }
  return true;
}

}  // namespace orvane
