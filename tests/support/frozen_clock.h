// The machine clock standing still while a test makes jobs whose bytes it
// compares: the stream carries the time of day to the minute, so two jobs
// made at different moments differ whenever a minute turns between them.
#pragma once

#include "plat/machine.h"

namespace testsupport {

// A minute before a minute, an hour, a day and a year turn.
inline constexpr SYSTEMTIME kMinuteBeforeNewYear{2026, 12, 4, 31, 23, 59, 0, 0};

class FrozenClock {
 public:
  FrozenClock() { plat::machine::FreezeClock(true); }
  explicit FrozenClock(const SYSTEMTIME& at) : FrozenClock() { plat::machine::SetLocalTime(at); }
  ~FrozenClock() { plat::machine::FreezeClock(false); }
  FrozenClock(const FrozenClock&) = delete;
  FrozenClock& operator=(const FrozenClock&) = delete;
};

}  // namespace testsupport
