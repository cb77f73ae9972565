// The brush plates' white test, for the picture paths; the 8x8 dither of
// pattern brushes is on the drawing paths' face (image_entries.h).
#pragma once

#include "imaging/image_entries.h"

namespace imaging {

// True when every bit of the first width pixels of each row is white.
bool PlateIsWhite(const BYTE* plate, LONG width, LONG rows, LONG stride);

}  // namespace imaging
