// The words every tool gives the error codes a job, a driver or the platform
// reports, the code kept beside them.
#pragma once

#include <string>

#include "plat/base.h"

namespace tools {

// "error 112: the drive is full"; a code the tools have no words for takes the
// system's message, and one without either stays "error N".
std::string ErrorInWords(DWORD code);

}  // namespace tools
