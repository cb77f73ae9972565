// setup: the program the user starts from the installation medium. A machine
// root whose state cannot be read or written fails it, the file named.
#include <cstdio>
#include <string>

#include "launcher/launcher.h"
#include "plat/machine.h"

namespace {
// Says what of the machine root's state failed; true when something did.
bool StateFailed() {
  const std::string why = plat::machine::TakeStateFailure();
  if (why.empty()) return false;
  std::fprintf(stderr, "setup: %s\n", why.c_str());
  return true;
}
}  // namespace

int main() {
  plat::machine::Root();  // takes up the root's profile: one that cannot be read stops setup here
  if (StateFailed()) return 1;
  const int rc = launcher::WinMain(GetModuleHandleW(nullptr));
  return StateFailed() ? 1 : rc;
}
