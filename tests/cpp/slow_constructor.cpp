// A library whose initialisation takes a second, preloaded into the program to
// stand in for the engine's libraries: their constructors run after the
// dynamic loader has linked the program and before its main, so a signal sent
// while this one runs arrives in that part of start-up.
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

[[gnu::constructor]] void initialise_slowly() {
  static constexpr char kLine[] = "slow constructor running\n";
  if (::write(STDERR_FILENO, kLine, sizeof kLine - 1) < 0) return;
  timespec left{1, 0};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace
