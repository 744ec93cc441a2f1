// The application context builder: assembles skiff's context from the
// constants generated out of the configuration directory.
#pragma once

#include "skiff/core/context.hpp"

namespace orvane {

// The texts of the context that are parsed while it is assembled.
struct ContextTexts {
  const char* dev_server_url;
  const char* version;
};
ContextTexts shipped_context_texts();

// Fills `out` with the complete application context. A text that does not
// parse panics.
void build_context(skiff::Context& out);
void build_context_from(skiff::Context& out, const ContextTexts& texts);

}  // namespace orvane
