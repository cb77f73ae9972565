// The end of a picture's flush that both band caches and the plug-in's
// read-back share. Below both caches: it calls neither. PictureLost and
// PictureWatch (imaging/image_entries.h) are defined beside it.
#pragma once

#include "imaging/image_buffer.h"
#include "imaging/image_entries.h"

// The end of a picture's flush, drawn or not: frees bands (the flush's
// one-bit block, may be null) and the cache's records, and leaves nothing
// pending, caching on and no operation. TRUE when drawn, else PictureLost.
BOOL EndPictureFlush(RenderPdev* pdev, ImageBandCache& cache, BYTE* bands, bool drawn);
