// Advice for large blocks fresh from the system, shared by the heap and the
// engine's bitmaps.
#pragma once

#include <cstddef>

namespace plat::host {

// Page-sized pictures are touched from end to end: backing a block of 32 MiB
// or more with large pages saves a page fault per 4 KiB. Only whole large
// pages inside the block are asked for; the request is advice and may be
// refused.
void AskForLargePages(void* block, std::size_t bytes);

}  // namespace plat::host
