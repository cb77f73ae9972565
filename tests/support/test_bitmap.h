// A bitmap a test draws from on an engine device, deleted with the object.
#pragma once

#include <cstddef>

#include "plat/engine.h"

namespace testsupport {

struct Bitmap {
  HSURF surface = nullptr;
  SURFOBJ* so = nullptr;
  // On the core's device: 24-bit pixels red first.
  Bitmap(LONG width, LONG height, ULONG format, HDEV device) {
    surface = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{width, height}, 0, format, BMF_TOPDOWN, nullptr));
    EngAssociateSurface(surface, device, 0);
    so = EngLockSurface(surface);
  }
  ~Bitmap() {
    EngUnlockSurface(so);
    EngDeleteSurface(surface);
  }
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  // 0x00BBGGRR, stored red first as on the core's device.
  void Fill24(LONG l, LONG t, LONG r, LONG b, ULONG rgb) {
    for (LONG y = t; y < b; ++y)
      for (LONG x = l; x < r; ++x) {
        BYTE* p = static_cast<BYTE*>(so->pvScan0) + static_cast<std::ptrdiff_t>(y) * so->lDelta + x * 3;
        p[0] = static_cast<BYTE>(rgb);
        p[1] = static_cast<BYTE>(rgb >> 8);
        p[2] = static_cast<BYTE>(rgb >> 16);
      }
  }
};

}  // namespace testsupport
