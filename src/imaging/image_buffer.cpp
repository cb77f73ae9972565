/*
 * Sizes, allocates and frees the picture records of the band cache. A record's row stride follows
 * from its format code, and its area and filled extent are kept as fixed-point edges. Its block
 * comes from the global heap with one spare row. BandCacheOf creates the per-device cache on first
 * use. FreeCacheRecords releases the working, scaled and RGB blocks and clears the target and
 * pending records without freeing them. FreeImageBuffers also frees the cache itself and the job
 * screens.
 */
#include "imaging/image_buffer.h"

#include <cstring>

#include "imaging/halftone.h"
#include "imaging/image_entries.h"
#include "imaging/scratch.h"
#include "planes/plane_ops.h"

namespace imaging {

// Bytes a row for each format code: 1 packs one bit a pixel, 2 four bits, 3 one byte, 4 two, 5
// three and 6 four. Unknown codes give 0 and a negative width gives -1, and ImageBufferAlloc
// refuses both. Example: width 10 in format 1 takes (10+7)/8 = 2 bytes.
std::int64_t ImageStride(std::int64_t width, BYTE format) {
  if (width < 0) return -1;
  switch (format) {
    case 1: return (width + 7) / 8;
    case 2: return (width + 1) / 2;
    case 3: return width;
    case 4: return 2 * width;
    case 5: return 3 * width;
    case 6: return 4 * width;
    default: return 0;
  }
}

void ImageBufferInit(ImageBuffer& r, LONG left, LONG top, LONG width, LONG height, FixedMilli resolutionX,
                     FixedMilli resolutionY, BYTE format) {
  // Pixel edges become thousandths; the filled rectangle ends one row above the top, so a new
  // record counts as holding no rows.
  const auto edge = [](std::int64_t v) { return FixedFromThousandths(v * 1000); };
  r.area = {edge(left), edge(top), edge(std::int64_t{left} + width - 1), edge(std::int64_t{top} + height - 1)};
  r.filled = {r.area.left, r.area.top, r.area.right, edge(std::int64_t{top} - 1)};
  r.saved = r.area;
  r.rowsPerCm = FixedDotsPerCm(resolutionY);
  r.resolutionX = resolutionX;
  r.resolutionY = resolutionY;
  r.format = format;
}

bool ImageBufferAlloc(ImageBuffer& r, LONG width, LONG height, FixedMilli resolutionX, FixedMilli resolutionY,
                      BYTE format, std::size_t limitBytes) {
  // Whatever r held is freed first, so any failure below leaves r empty.
  ImageBufferFree(r);
  const std::int64_t stride = ImageStride(width, format);
  if (stride <= 0 || height <= 0 || stride > 0x7FFFFFFF) return false;
  // One spare row beyond height; limitBytes 0 means no limit. Example: width 100 in format 5 and
  // height 50 give stride 300 and 51 × 300 = 15300 bytes.
  const auto bytes = CheckedBytes(static_cast<std::uint64_t>(height) + 1, static_cast<std::uint64_t>(stride));
  if (!bytes || (limitBytes != 0 && *bytes > limitBytes)) return false;
  auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, *bytes));
  if (!block) return false;
  r.buffer = block;
  r.block = block;
  r.blockBytes = *bytes;
  r.stride = static_cast<LONG>(stride);
  ImageBufferInit(r, 0, 0, width, height, resolutionX, resolutionY, format);
  return true;
}

void ImageBufferFree(ImageBuffer& r) {
  if (r.block) GlobalFree(r.block);
  r = ImageBuffer{};
}

// Sizes are rounded from the fixed-point area, so they follow changes to the area rather than the
// allocated size.
LONG ImageWidth(const ImageBuffer& r) { return FixedRound(FixedRectWidth(r.area)); }
LONG ImageHeight(const ImageBuffer& r) { return FixedRound(FixedRectHeight(r.area)); }
PdevRect ImageRect(const ImageBuffer& r) { return {0, 0, ImageWidth(r) - 1, ImageHeight(r) - 1}; }

int ImageBufferWhiten(ImageBuffer& r) {
  if (!r.buffer) return 0;
  const LONG rows = ImageHeight(r);
  const std::int64_t rowBytes = ImageStride(ImageWidth(r), r.format);
  if (rows <= 0 || rowBytes <= 0) return 1;
  // Density records whiten with 0 (no ink); RGB and one-bit records with 255.
  const int white = r.format == kFormat8Bpp ? 0 : 0xFF;
  // Each row clears at most one stride, so an area wider than the allocated stride stays within
  // its own row.
  for (LONG y = 0; y < rows; ++y)
    std::memset(r.buffer + std::int64_t{y} * r.stride, white,
                static_cast<std::size_t>(std::min<std::int64_t>(rowBytes, r.stride)));
  return 1;
}

ImageBandCache* BandCacheOf(RenderPdev* pdev) {
  if (!pdev) return nullptr;
  // Allocated zero-filled (GPTR) on first request and kept until FreeImageBuffers; null when the
  // heap refuses.
  if (!pdev->image.bandCache)
    pdev->image.bandCache = static_cast<ImageBandCache*>(GlobalAlloc(GPTR, sizeof(ImageBandCache)));
  return pdev->image.bandCache;
}

std::size_t WorkingImageLimit(const RenderPdev* pdev) {
  if (pdev->planeWidth <= 0 || pdev->planeHeight <= 0) return 0;
  // One byte a plane pixel plus a spare row, like ImageBufferAlloc's extra row; 0 when the plane
  // has no size.
  return static_cast<std::size_t>(pdev->planeWidth) * (static_cast<std::size_t>(pdev->planeHeight) + 1);
}

}  // namespace imaging

using namespace imaging;

void imaging::FreeCacheRecords(ImageBandCache& cache) {
  ImageBufferFree(cache.working);
  ImageBufferFree(cache.scaled);
  ImageBufferFree(cache.rgb);
  cache.target = ImageBuffer{};
  cache.pending = ImageBuffer{};
}

void FreeImageBuffers(RenderPdev* pdev) {
  if (!pdev) return;
  if (ImageBandCache* cache = pdev->image.bandCache) {
    FreeCacheRecords(*cache);
    cache->savedRecord = 0;
    GlobalFree(cache);
    pdev->image.bandCache = nullptr;
  }
  FreeJobScreens(pdev);
}

void PrepareImageParameters(RenderPdev* pdev) {
  if (!pdev) return;
  pdev->shared.pictureFlag = 1;
  if (ImageBandCache* cache = pdev->image.bandCache) {
    cache->params = ImageParams{};
    // Value-initialising the parameters clears the histogram pointer, so it is pointed back at the
    // cache's own histogram.
    cache->params.histogram = cache->histogram;
    cache->bandContinuation = kContinueNone;
    cache->mergeState = 0;
    cache->rememberedWidthMm = 0;
  }
}

void FreeKeptTransparentImage(RenderPdev*) {}
