// orvane's command handler: the application's own commands the page invokes.
#pragma once

#include "skiff/core/invoke.hpp"

namespace orvane {

// The application's command handler: takes "greet" only.
bool handle_command(skiff::InvokeRequest request);

// The end of the greeting "greet" answers with.
inline constexpr const char kGreetingClosing[] = "! You have been greeted from C++";

}  // namespace orvane
