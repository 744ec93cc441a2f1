// Invoke requests and replies as the shell's command handlers see them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "skiff/core/authority.hpp"

namespace skiff {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// A payload or a result: JSON, or raw bytes.
using InvokeBody = std::variant<Json, Bytes>;

struct InvokeReply {
  bool ok = true;  // false: refusal or failure, `body` holds the error value
  InvokeBody body;
};

// Delivers the one reply of a request. Copies share the same request: the
// first delivery wins, later ones are dropped (a second delivery is a fault of
// the handler and is reported on the log). May be used from any thread; the
// deliver function is responsible for getting back to the event loop.
class Resolver {
 public:
  Resolver() = default;
  explicit Resolver(std::function<void(InvokeReply)> deliver);
  void resolve(InvokeBody result) const;
  void reject(Json error) const;
  void respond(InvokeReply reply) const;
  bool delivered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct InvokeRequest {
  std::string cmd;
  InvokeBody payload = Json::object();
  std::map<std::string, std::string> headers;  // options.headers
  std::string window_label;
  std::string webview_label;
  RequestOrigin origin;
  Resolver resolver;
  // The grant rows that allowed a plug-in command (empty for app commands).
  std::vector<const CommandGrant*> acl;
};

// The application's command handler: true when it took the command (and then
// delivers exactly one reply through the resolver).
using CommandHandler = std::function<bool(InvokeRequest)>;

}  // namespace skiff
