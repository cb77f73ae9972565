// What a drawing lost for want of memory does to the job, and the end of a
// picture's flush.
#include "imaging/picture_loss.h"

BOOL PictureLost(RenderPdev* pdev) {
  MarkJobFailed(pdev, ERROR_NOT_ENOUGH_MEMORY);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return FALSE;
}

BOOL PictureWatch::Answer(BOOL result) const {
  if (!lost_ && pdev_->jobFailed == jobFailed_) return result;
  SetLastError(JobError(pdev_, ERROR_NOT_ENOUGH_MEMORY));
  return FALSE;
}

BOOL EndPictureFlush(RenderPdev* pdev, ImageBandCache& cache, BYTE* bands, bool drawn) {
  if (bands) GlobalFree(bands);
  imaging::FreeCacheRecords(cache);
  pdev->flags &= ~kPdevImagePending;
  pdev->shared.pictureFlag = 1;
  pdev->shared.operation = kOperationIdle;
  return drawn ? TRUE : PictureLost(pdev);
}
