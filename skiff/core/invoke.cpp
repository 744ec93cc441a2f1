/*
 * Every copy of a Resolver shares one State, so whichever copy replies first settles the request
 * for all.
 */
#include "skiff/core/invoke.hpp"

#include <atomic>

#include "skiff/core/log.hpp"

namespace skiff {

struct Resolver::State {
  std::function<void(InvokeReply)> deliver;
  std::atomic<bool> done{false};
};

Resolver::Resolver(std::function<void(InvokeReply)> deliver) : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
}

void Resolver::respond(InvokeReply reply) const {
  // A default-constructed resolver has no state: its replies go nowhere, and delivered() reports
  // false.
  if (!state_) return;
  // exchange tests and sets in one step, so of two threads replying at once only one delivers.
  if (state_->done.exchange(true)) {
    log::write(log::Level::error, "skiff::ipc", "a command replied twice; the second reply was dropped");
    return;
  }
  if (state_->deliver) state_->deliver(std::move(reply));
}

void Resolver::resolve(InvokeBody result) const { respond(InvokeReply{true, std::move(result)}); }
void Resolver::reject(Json error) const { respond(InvokeReply{false, std::move(error)}); }
bool Resolver::delivered() const { return state_ && state_->done.load(); }

}  // namespace skiff
