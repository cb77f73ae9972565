// The plug-in's shadow-page workers and queued drawing objects on a small
// page: which calls are queued, merged, emitted or declined, and what the
// read-back puts on the plane.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "imaging/draw_objects.h"
#include "imaging/image_band_cache.h"
#include "imaging/merge_decision.h"
#include "imaging/rgb_band_cache.h"
#include "plat/base.h"
#include "plat/engine_clip_xlate.h"
#include "support/peer.h"
#include "support/picture_page.h"
#include "support/python_peer.h"
#include "support/render_pdev.h"
#include "support/run_command.h"

using namespace imaging;

// Rectangles compared and printed by the assertions (found with PdevRect).
static bool operator==(const PdevRect& a, const PdevRect& b) {
  // Field-by-field equality and printing of PdevRect let EXPECT_EQ compare rectangles and show
  // both sides when a check fails.
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
static std::ostream& operator<<(std::ostream& os, const PdevRect& r) {
  return os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

namespace {

// The page is 64 by 48 dots, so kW * kH = 3072 dots are counted when the whole page is scanned.
constexpr LONG kW = 64, kH = 48;

// An exclusive rectangle as the queue keeps it.
PdevRect Fields(const RECTL& r) { return PdevRect{r.left, r.top, r.right, r.bottom}; }

using Worker = BOOL (*)(RenderPdev*, const RECTL*, ULONG, CLIPOBJ*);

// What an object looks like after a call.
struct Shape {
  // kind is the object's kObject value; tag is the format or number it was queued with.
  std::uint8_t kind;
  ULONG tag;
  // Exclusive bounds of all the pieces merged into the object.
  PdevRect rect;
  // Item count; complexity is the DC_ value recorded from the clips added.
  std::int32_t items;
  std::uint8_t complexity;
};

// A one-ink plug-in page with a white shadow page.
struct ShadowPageFixture : testsupport::PicturePage {
  // Sets up a plug-in-generation page with a 24-bit shadow surface filled with white (0xFF), kW *
  // 3 bytes per row. Both ROP4 values start at 0, so no blit sees a pattern or XOR history.
  ShadowPageFixture() : PicturePage(kW, kH, 85) {
    pdev->generation = PdevGeneration::Plugin;
    shadowBits.assign(static_cast<std::size_t>(kW) * 3 * kH, 0xFF);
    shadow.sizlBitmap = SIZEL{kW, kH};
    shadow.pvScan0 = shadow.pvBits = shadowBits.data();
    shadow.lDelta = kW * 3;
    shadow.iBitmapFormat = BMF_24BPP;
    pdev->plugin.shadowObject = &shadow;
    pdev->drawing.rop4 = pdev->drawing.previousRop4 = 0;
    // Places the last drawn rectangle off the page, so no first blit counts as touching earlier
    // drawing.
    pdev->drawing.lastDrawnRect = RECTL{kW + 10, kH + 10, kW + 20, kH + 20};  // drawn elsewhere
    // Called so that image.bandCache, which tests dereference directly, is in place.
    BandCacheOf(pdev.get());
  }
  ~ShadowPageFixture() {
    // Frees any objects still queued, then deletes every clip made through Clip.
    FreeDrawObjects(pdev.get());
    for (CLIPOBJ* c : clips) plat::engine::DeleteClip(c);
  }
  RenderPdev* P() { return pdev.get(); }

  // A blit as the drawing entries make it: the ROP4 history moves on, the
  // worker is asked, the target becomes the last drawn rectangle.
  BOOL Blit(Worker worker, ULONG rop4, const RECTL& target, ULONG format, CLIPOBJ* clip = nullptr) {
    // Shifts the ROP4 history before the worker runs, so the worker sees both this ROP4 and the
    // previous one, as XOR-then-AND pairs need.
    pdev->drawing.previousRop4 = pdev->drawing.rop4;
    pdev->drawing.rop4 = rop4;
    const BOOL queued = worker(pdev.get(), &target, format, clip);
    // Set after the worker returns, so the worker compares its target with the previous drawing
    // and not with itself.
    pdev->drawing.lastDrawnRect = target;
    return queued;
  }
  // Shadow pixels of an exclusive rectangle to one grey.
  void PaintShadow(const RECTL& r, BYTE grey) {
    // The rectangle must lie on the page. Each row starts at y * kW * 3 + left * 3 and gets (right
    // - left) * 3 bytes, so all three channels take the grey.
    for (LONG y = r.top; y < r.bottom; ++y)
      std::fill_n(shadowBits.begin() + y * kW * 3 + r.left * 3, (r.right - r.left) * 3, grey);
  }
  std::vector<Shape> Objects() const {
    std::vector<Shape> out;
    // Snapshots the queue from head along next, in queue order.
    for (const DrawObject* o = pdev->plugin.head; o; o = o->next)
      out.push_back(Shape{o->kind, o->tag, o->rect, o->itemCount, o->clipComplexity});
    return out;
  }
  bool PendingFlag() const { return (pdev->flags & kPdevImagePending) != 0; }
  bool Ink(LONG x, LONG y) const { return testsupport::InkAt(plane.data(), pdev->planeStride, x, y); }
  // Inked dots inside and outside an inclusive rectangle.
  std::pair<int, int> InkInOut(const PdevRect& r) const {
    // Bounds are inclusive and the whole page is scanned, so in + out is every inked dot on the
    // plane.
    int in = 0, out = 0;
    for (LONG y = 0; y < kH; ++y)
      for (LONG x = 0; x < kW; ++x)
        if (Ink(x, y)) (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom ? in : out)++;
    return {in, out};
  }
  CLIPOBJ* Clip(std::vector<RECTL> rects) {
    // The clip is kept so the destructor deletes it; the vector is a by-value copy whose data
    // stays valid for the call.
    clips.push_back(plat::engine::CreateClip(rects.data(), static_cast<ULONG>(rects.size())));
    return clips.back();
  }
  DrawObject* Append(const PdevRect& r, std::uint8_t kind, std::uint8_t tag) {
    // Builds an object with no clip, linked at the tail by hand with the pending flag set, so
    // tests can set up a queue without going through the workers. Such an object carries no items
    // until AddClipToDrawObject is called on it.
    DrawObject* o = NewDrawObject(pdev.get(), r, tag, kind, nullptr, r);
    if (!pdev->plugin.head)
      pdev->plugin.head = o;
    else
      pdev->plugin.tail->next = o;
    pdev->plugin.tail = o;
    pdev->flags |= kPdevImagePending;
    return o;
  }

  // Backing store of the shadow surface; PaintShadow and direct writes change what a flush reads
  // back.
  std::vector<BYTE> shadowBits;
  SURFOBJ shadow{};
  std::vector<CLIPOBJ*> clips;
};

// Compares the queue with the expected shapes in order. The size check is an ASSERT, so on a
// mismatch only this helper returns and the calling test goes on.
void ExpectObjects(const ShadowPageFixture& f, const std::vector<Shape>& want, const std::string& where) {
  const std::vector<Shape> got = f.Objects();
  ASSERT_EQ(got.size(), want.size()) << where;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].kind, want[i].kind) << where << " object " << i;
    EXPECT_EQ(got[i].tag, want[i].tag) << where << " object " << i;
    EXPECT_EQ(got[i].rect, want[i].rect) << where << " object " << i;
    EXPECT_EQ(got[i].items, want[i].items) << where << " object " << i;
    EXPECT_EQ(got[i].complexity, want[i].complexity) << where << " object " << i;
  }
}

TEST(ShadowQueue, StripsBelowEachOtherBecomeOneObjectEmittedOnce) {
  ShadowPageFixture f;
  // Grey 0x80 sits under all ten strips, so the final emit has mid-grey content to render.
  f.PaintShadow({0, 0, 40, 40}, 0x80);
  for (int k = 0; k < 10; ++k) {
    // Ten strips, each 4 rows high and 40 dots wide, stacked with no gap.
    const RECTL strip{0, 4 * k, 40, 4 * k + 4};
    ASSERT_TRUE(f.Blit(ShadowCopyBlt, kRop4SrcCopy, strip, BMF_24BPP)) << k;
    // Each strip joins the one object: after strip k its bounds reach row 4k + 4 and it holds k +
    // 1 items, one per strip.
    ExpectObjects(f, {{kObjectCopy, BMF_24BPP, {0, 0, 40, 4 * k + 4}, k + 1, DC_TRIVIAL}}, "strip " + std::to_string(k));
    EXPECT_EQ(f.P()->plugin.kind, kObjectCopy);
    EXPECT_EQ(f.P()->plugin.tag, BMF_24BPP);
    EXPECT_TRUE(f.PendingFlag());
    EXPECT_EQ(f.P()->plugin.cursor, nullptr);
    // earlierRect follows the latest strip, while operationRect grows to the union of all strips
    // so far.
    EXPECT_EQ(f.P()->image.earlierRect, (PdevRect{0, 4 * k, 40, 4 * k + 4}));
    EXPECT_EQ(f.P()->image.operationRect, (PdevRect{0, 0, 40, 4 * k + 4}));
    EXPECT_EQ(f.InkInOut({0, 0, 63, 47}).first, 0) << "queued, not drawn";
  }
  // SendPage: everything goes down, as one grey picture in the strips' dots.
  f.P()->plugin.drawBounds = PdevRect{0, 0, 0, 0};
  EXPECT_TRUE(FlushDrawObjects(f.P()));
  EXPECT_TRUE(f.Objects().empty());
  EXPECT_FALSE(f.PendingFlag());
  EXPECT_EQ(f.P()->plugin.kind, 0);
  EXPECT_EQ(f.P()->plugin.tail, nullptr);
  // The flush also leaves the shared clip-rectangle list empty.
  EXPECT_EQ(f.P()->shared.clipRects.entries, nullptr);
  const auto [in, out] = f.InkInOut({0, 0, 39, 39});
  // A mid grey inks more than a tenth and less than nine tenths of the 1600 dots, and nothing
  // outside them.
  EXPECT_GT(in, 40 * 40 / 10);
  EXPECT_LT(in, 40 * 40 * 9 / 10);
  EXPECT_EQ(out, 0);
  // Every strip shows ink, so each strip's item was read back and none was lost in the merge.
  for (int k = 0; k < 10; ++k) EXPECT_GT(f.InkInOut({0, 4 * k, 39, 4 * k + 3}).first, 0) << "strip " << k;
}

TEST(ShadowQueue, PieceStartingOnTheLastBottomRowIsAdjacentOnlyInThePlugin) {
  struct Case {
    PdevRect next;
    bool plugin;
    bool adjacent;
  };
  // The next piece starts at row 10, where the last piece's exclusive bottom ends.
  const PdevRect last{0, 0, 40, 10};
  // A narrower or wider piece starting at last.bottom is adjacent only for the plug-in generation.
  // A piece starting at x = 40 (last.right) is not adjacent, and neither is one on the same rows.
  for (const Case& c : {Case{{5, 10, 30, 20}, true, true}, Case{{5, 10, 30, 20}, false, false},
                        Case{{0, 10, 50, 20}, true, true}, Case{{40, 10, 60, 20}, true, false},
                        Case{{5, 0, 30, 10}, true, false}}) {
    ShadowPageFixture f;
    if (!c.plugin) f.P()->generation = PdevGeneration::Classic;
    ImageBandCache& cache = *f.P()->image.bandCache;
    // A nonzero merge state makes it visible that an adjacent verdict resets it to 0.
    cache.mergeState = 7;
    EXPECT_EQ(AreObjectsAdjacent(f.P(), cache, last, c.next, last), c.adjacent) << c.next << c.plugin;
    if (c.adjacent) {
      EXPECT_EQ(cache.mergeState, 0) << c.next;
    }
  }
}

TEST(ShadowQueue, EightBitStripTouchingA24BitPictureEmitsItFirst) {
  ShadowPageFixture f;
  f.PaintShadow({0, 0, 40, 10}, 0x60);
  ASSERT_TRUE(f.Blit(ShadowCopyBlt, kRop4SrcCopy, {0, 0, 40, 10}, BMF_24BPP));
  ASSERT_TRUE(f.Blit(ShadowCopyBlt, kRop4SrcCopy, {0, 10, 40, 20}, BMF_8BPP));
  // Formats differ, so the strips do not merge: the 24-bit object is emitted and only the 8-bit
  // strip is left queued.
  ExpectObjects(f, {{kObjectCopy, BMF_8BPP, {0, 10, 40, 20}, 1, DC_TRIVIAL}}, "after the 8-bit strip");
  EXPECT_EQ(f.P()->plugin.tag, BMF_8BPP);
  EXPECT_TRUE(f.PendingFlag());
  const auto [in, out] = f.InkInOut({0, 0, 39, 9});
  EXPECT_GT(in, 0) << "the 24-bit picture went down";
  // The 8-bit strip is still only queued, so no ink shows outside the first strip.
  EXPECT_EQ(out, 0);
}

TEST(ShadowQueue, BlendsMergeWithoutFlushingAndApartStaySeparate) {
  struct Case {
    RECTL second;
    std::vector<Shape> want;
  };
  // A second blend directly below the first merges into one object of 2 items; one apart from it
  // becomes a second object. In neither case is anything emitted.
  const std::vector<Case> cases{
      {{0, 10, 20, 20}, {{kObjectBlend, BMF_32BPP, {0, 0, 20, 20}, 2, DC_TRIVIAL}}},
      {{30, 30, 50, 40},
       {{kObjectBlend, BMF_32BPP, {0, 0, 20, 10}, 1, DC_TRIVIAL}, {kObjectBlend, BMF_32BPP, {30, 30, 50, 40}, 1, DC_TRIVIAL}}},
  };
  for (const Case& c : cases) {
    ShadowPageFixture f;
    f.PaintShadow({0, 0, 64, 48}, 0x40);
    ASSERT_TRUE(f.Blit(ShadowBlendBlt, 0xAACC, {0, 0, 20, 10}, BMF_32BPP));
    ASSERT_TRUE(f.Blit(ShadowBlendBlt, 0xAACC, c.second, BMF_32BPP));
    ExpectObjects(f, c.want, "second blend");
    EXPECT_EQ(f.P()->plugin.kind, kObjectBlend);
    EXPECT_EQ(f.InkInOut({0, 0, 63, 47}).first, 0) << "nothing emitted";
  }
}

TEST(ShadowQueue, XorOverDrawnContent) {
  struct Case {
    const char* name;
    bool picture;  // a stretched 24-bit picture is queued under the XOR
    ULONG xorFormat;
    BOOL result;
    std::vector<Shape> want;
    std::uint8_t kindByte;
    bool cursor;
  };
  // Every XOR returns FALSE, so the caller draws it as well. Without a picture and over a
  // non-white shadow, nothing is queued. Over a 24-bit picture of its own format, the picture's
  // object becomes a first-XOR object with the cursor on it. Over a picture of another format, the
  // picture stays a copy.
  const std::vector<Case> cases{
      {"no sequence, not white", false, BMF_24BPP, FALSE, {}, 0, false},
      {"over a picture of its format", true, BMF_24BPP, FALSE,
       {{kObjectFirstXor, BMF_24BPP, {0, 0, 32, 32}, 2, DC_TRIVIAL}}, kObjectFirstXor, true},
      {"over a picture of another format", true, BMF_8BPP, FALSE,
       {{kObjectCopy, BMF_24BPP, {0, 0, 32, 32}, 1, DC_TRIVIAL}}, 0, false},
  };
  for (const Case& c : cases) {
    ShadowPageFixture f;
    f.PaintShadow({0, 0, 32, 32}, 0x70);
    if (c.picture) {
      ASSERT_TRUE(f.Blit(ShadowCopyBlt, kRop4StretchCopy, {0, 0, 32, 32}, BMF_24BPP)) << c.name;
    }
    EXPECT_EQ(f.Blit(ShadowMaskBlt, kRop4SrcInvert, {8, 8, 24, 24}, c.xorFormat), c.result) << c.name;
    ExpectObjects(f, c.want, c.name);
    EXPECT_EQ(f.P()->plugin.kind, c.kindByte) << c.name;
    EXPECT_EQ(f.P()->plugin.cursor != nullptr, c.cursor) << c.name;
    // Only the picture taken over is rendered at once, before the XOR lands.
    EXPECT_EQ(f.InkInOut({0, 0, 31, 31}).first > 0, c.cursor) << c.name;
    if (c.picture && !c.cursor) {
      // The declined XOR still records its target as the operation rectangle.
      EXPECT_EQ(f.P()->image.operationRect, (PdevRect{8, 8, 24, 24})) << c.name;
    }
    if (c.cursor) {
      // The next blit is no AND: the entry abandons the cursor object.
      UnlinkDrawObject(f.P());
      EXPECT_TRUE(f.Objects().empty());
      EXPECT_EQ(f.P()->plugin.cursor, nullptr);
      EXPECT_FALSE(f.PendingFlag());
    }
  }
}

TEST(ShadowQueue, KindZeroOverTwoPicturesQueuesNothing) {
  ShadowPageFixture f;
  f.PaintShadow({0, 0, 64, 48}, 0x50);
  ASSERT_TRUE(f.Blit(ShadowCopyBlt, kRop4StretchCopy, {0, 0, 20, 20}, BMF_24BPP));
  ASSERT_TRUE(f.Blit(ShadowCopyBlt, kRop4StretchCopy, {30, 0, 50, 20}, BMF_24BPP));
  ASSERT_EQ(f.Objects().size(), 2u);
  // An XOR reaching over both queued pictures joins neither. Both stay as copies, the queue's kind
  // drops to 0 and the XOR's target becomes the operation rectangle.
  EXPECT_FALSE(f.Blit(ShadowMaskBlt, kRop4SrcInvert, {10, 5, 40, 15}, BMF_24BPP));
  ExpectObjects(f,
                {{kObjectCopy, BMF_24BPP, {0, 0, 20, 20}, 1, DC_TRIVIAL}, {kObjectCopy, BMF_24BPP, {30, 0, 50, 20}, 1, DC_TRIVIAL}},
                "after the XOR");
  EXPECT_EQ(f.P()->plugin.cursor, nullptr);
  EXPECT_EQ(f.P()->plugin.kind, 0);
  EXPECT_EQ(f.P()->image.operationRect, (PdevRect{10, 5, 40, 15}));
}

TEST(ShadowQueue, TwoXorsInARowAbandonTheFirst) {
  ShadowPageFixture f;
  EXPECT_FALSE(f.Blit(ShadowMaskBlt, kRop4SrcInvert, {0, 0, 10, 10}, BMF_24BPP)) << "a first XOR is drawn too";
  ExpectObjects(f, {{kObjectFirstXor, BMF_24BPP, {0, 0, 10, 10}, 1, DC_TRIVIAL}}, "first XOR");
  EXPECT_EQ(f.P()->plugin.kind, kObjectFirstXor);
  EXPECT_TRUE(f.PendingFlag());
  // A second XOR in a row drops the queued first XOR, empties the queue and records the union of
  // both targets, {0, 0, 20, 10}.
  EXPECT_FALSE(f.Blit(ShadowMaskBlt, kRop4SrcInvert, {10, 0, 20, 10}, BMF_24BPP));
  EXPECT_TRUE(f.Objects().empty());
  EXPECT_FALSE(f.PendingFlag());
  EXPECT_EQ(f.P()->plugin.kind, 0);
  EXPECT_EQ(f.P()->image.operationRect, (PdevRect{0, 0, 20, 10}));
}

TEST(ShadowQueue, XorAndXorOnWhiteComesOutAsTheShadowPage) {
  ShadowPageFixture f;
  const RECTL target{8, 8, 24, 24};
  struct Step {
    ULONG rop4;
    ULONG format;
    BOOL queued;
    std::uint8_t kind;
    std::int32_t items;
  };
  // The first XOR over white is queued as a first-XOR object but still drawn (FALSE). The 1-bit
  // AND then turns it into a mask object, still tagged 24-bit, and the closing XOR adds a second
  // item.
  const Step steps[] = {{kRop4SrcInvert, BMF_24BPP, FALSE, kObjectFirstXor, 1},
                        {kRop4SrcAnd, BMF_1BPP, TRUE, kObjectMask, 1},
                        {kRop4SrcInvert, BMF_24BPP, TRUE, kObjectMask, 2}};
  for (const Step& s : steps) {
    EXPECT_EQ(f.Blit(ShadowMaskBlt, s.rop4, target, s.format), s.queued) << s.rop4;
    ExpectObjects(f, {{s.kind, BMF_24BPP, {8, 8, 24, 24}, s.items, DC_TRIVIAL}}, std::to_string(s.rop4));
    EXPECT_EQ(f.P()->plugin.kind, s.kind);
    EXPECT_EQ(f.P()->plugin.tag, BMF_24BPP);
    EXPECT_TRUE(f.PendingFlag());
  }
  // The planes got the first XOR; the shadow page shows the finished result:
  // a mask whose right half is white leaves ink only on the left half.
  std::fill(f.plane.begin(), f.plane.end(), 0x00);
  // The left half of the target goes black in the shadow; the right half stays white.
  f.PaintShadow({8, 8, 16, 24}, 0x00);
  f.P()->plugin.drawBounds = PdevRect{0, 0, 0, 0};
  ASSERT_TRUE(FlushDrawObjects(f.P()));
  int left = 0, right = 0;
  for (LONG y = 8; y < 24; ++y)
    for (LONG x = 8; x < 24; ++x) (x < 16 ? left : right) += f.Ink(x, y) ? 1 : 0;
  // At least 90% of the 128 left-half dots are inked and none on the right. The 3072 - 256 dots
  // outside the 16 by 16 target keep their ink.
  EXPECT_GE(left, 8 * 16 * 9 / 10);
  EXPECT_EQ(right, 0);
  EXPECT_EQ(f.InkInOut({8, 8, 23, 23}).second, kW * kH - 16 * 16) << "outside the items untouched";
}

TEST(ShadowQueue, CoalescingAtSendPageMergesCompatibleObjects) {
  struct Case {
    std::uint8_t tags[3];
    std::vector<Shape> want;
  };
  // Three touching 10-dot-wide objects, a mask and two copies. With one tag they coalesce into a
  // single mask object of 3 items. With the middle tag different, nothing merges: the odd middle
  // object separates the other two.
  const std::vector<Case> cases{
      {{5, 5, 5}, {{kObjectMask, 5, {0, 0, 30, 10}, 3, DC_TRIVIAL}}},
      {{5, 3, 5},
       {{kObjectMask, 5, {0, 0, 10, 10}, 1, DC_TRIVIAL},
        {kObjectCopy, 3, {10, 0, 20, 10}, 1, DC_TRIVIAL},
        {kObjectCopy, 5, {20, 0, 30, 10}, 1, DC_TRIVIAL}}},
  };
  for (const Case& c : cases) {
    ShadowPageFixture f;
    const std::uint8_t kinds[3] = {kObjectMask, kObjectCopy, kObjectCopy};
    for (int i = 0; i < 3; ++i) {
      DrawObject* o = f.Append({10 * i, 0, 10 * i + 10, 10}, kinds[i], c.tags[i]);
      ASSERT_TRUE(AddClipToDrawObject(f.P(), o, f.Clip({{10 * i, 0, 10 * i + 10, 10}}), o->rect));
    }
    EXPECT_TRUE(CoalesceDrawObjects(f.P()));
    ExpectObjects(f, c.want, "coalesced");
    // The tail must follow the coalescing and point at the queue's last object.
    EXPECT_EQ(f.P()->plugin.tail->rect, c.want.back().rect);
    f.P()->plugin.drawBounds = PdevRect{0, 0, 0, 0};
    EXPECT_TRUE(FlushDrawObjects(f.P()));
    EXPECT_TRUE(f.Objects().empty());
    EXPECT_FALSE(f.PendingFlag());
  }
}

TEST(ShadowQueue, BoundedFlushesKeepAFirstXor) {
  struct Case {
    PdevRect bounds;
    std::vector<Shape> left;
  };
  // A first-XOR object at x 0..10 and a copy at x 20..30, both without items.
  const Shape firstXor{kObjectFirstXor, 5, {0, 0, 10, 10}, 0, DC_TRIVIAL};
  const Shape copy{kObjectCopy, 5, {20, 0, 30, 10}, 0, DC_TRIVIAL};
  // Bounds covering both emit the copy and keep the first XOR. Bounds touching neither keep both.
  // Empty bounds flush everything, the first XOR included.
  for (const Case& c : {Case{{0, 0, 40, 40}, {firstXor}}, Case{{40, 40, 50, 50}, {firstXor, copy}},
                        Case{{0, 0, 0, 0}, {}}}) {
    ShadowPageFixture f;
    f.Append(firstXor.rect, kObjectFirstXor, 5);
    f.Append(copy.rect, kObjectCopy, 5);
    // plugin.kind is set by hand, since Append leaves it alone; after a full flush it must be back
    // at 0.
    f.P()->plugin.kind = 2;
    f.P()->plugin.tag = 5;
    f.P()->image.operationRect = PdevRect{20, 0, 30, 10};
    f.P()->plugin.drawBounds = c.bounds;
    EXPECT_TRUE(FlushDrawObjects(f.P()));
    ExpectObjects(f, c.left, "after the flush");
    EXPECT_EQ(f.PendingFlag(), !c.left.empty());
    EXPECT_EQ(f.P()->plugin.kind, c.left.empty() ? 0 : 2);
    // No flush changes the operation rectangle; adjacency is 1 whenever an object stays queued and
    // 0 once the queue is empty.
    EXPECT_EQ(f.P()->image.operationRect, (PdevRect{20, 0, 30, 10}));
    EXPECT_EQ(f.P()->image.bandCache->adjacency, c.left.empty() ? 0 : 1);
  }
}

TEST(ShadowQueue, WithoutAShadowPageNothingIsQueuedOrFlushed) {
  ShadowPageFixture f;
  DrawObject* kept = f.Append({0, 0, 10, 10}, kObjectCopy, 5);
  // With no shadow surface, none of the four workers queues, and neither flush nor emit has
  // anything to read back from, so both return FALSE.
  f.P()->plugin.shadowObject = nullptr;
  for (Worker w : {ShadowCopyBlt, ShadowBlendBlt, ShadowRopBlt, ShadowMaskBlt})
    EXPECT_FALSE(f.Blit(w, kRop4SrcCopy, {0, 0, 10, 10}, BMF_24BPP));
  f.P()->plugin.drawBounds = PdevRect{0, 0, 0, 0};
  EXPECT_FALSE(FlushDrawObjects(f.P()));
  EXPECT_FALSE(EmitDrawObject(f.P()));
  // The object queued beforehand stays where it was.
  EXPECT_EQ(f.P()->plugin.head, kept);
  EXPECT_EQ(f.Objects().size(), 1u);
}

// A target is cut to the page again after its edges are put in order, and a
// worker declines what is left empty.
TEST(ShadowQueue, TargetsAreCutToThePageAndEmptyOnesDeclined) {
  struct Case {
    RECTL target;
    std::vector<RECTL> clip;  // none: the trivial clip
    BOOL queued;
    PdevRect rect;
    PdevRect item;  // the piece's one item: every dot the blit can change
  };
  // Cases, in order: off the page to the right, the same with its edges swapped, cut at the right
  // edge to kW - 1, the same swapped, negative corners cut to 0, a clip away from the target, a
  // clip inside it, and a target ending exactly at the page edge. An object's rect is exclusive
  // but cut at kW - 1 and kH - 1; its item is inclusive, so at the page edge the two coincide.
  const Case cases[] = {
      {{100, 0, 200, 10}, {}, FALSE, {}, {}},
      {{200, 10, 100, 0}, {}, FALSE, {}, {}},
      {{50, 0, 200, 10}, {}, TRUE, {50, 0, kW - 1, 10}, {50, 0, kW - 1, 9}},
      {{200, 10, 50, 0}, {}, TRUE, {50, 0, kW - 1, 10}, {50, 0, kW - 1, 9}},
      {{-5, -5, 10, 10}, {}, TRUE, {0, 0, 10, 10}, {0, 0, 9, 9}},
      {{0, 0, 10, 10}, {{0, 20, 64, 30}}, FALSE, {}, {}},
      {{0, 0, 10, 10}, {{2, 3, 6, 9}}, TRUE, {2, 3, 6, 9}, {2, 3, 5, 8}},
      {{50, 40, kW, kH}, {}, TRUE, {50, 40, kW - 1, kH - 1}, {50, 40, kW - 1, kH - 1}},
  };
  for (const Case& c : cases) {
    ShadowPageFixture f;
    CLIPOBJ* clip = c.clip.empty() ? nullptr : f.Clip(c.clip);
    EXPECT_EQ(f.Blit(ShadowCopyBlt, kRop4SrcCopy, c.target, BMF_24BPP, clip), c.queued) << c.target.left;
    ASSERT_EQ(f.Objects().size(), c.queued ? 1u : 0u);
    if (c.queued) {
      EXPECT_EQ(f.Objects()[0].rect, c.rect) << c.target.left;
      ASSERT_EQ(f.P()->plugin.head->itemCount, 1);
      EXPECT_EQ(f.P()->plugin.head->items[0].rect, c.item) << c.target.left;
    }
    // Read back within the page and the RGB picture (the sanitizers watch).
    f.P()->plugin.drawBounds = PdevRect{0, 0, 0, 0};
    // The flush reads each queued item back, so any bounds left too wide would read past the page
    // or the RGB picture.
    EXPECT_TRUE(FlushDrawObjects(f.P()));
  }
}

// Items are the clip rectangles cut to the piece and the page: only they are
// whitened and read back.
TEST(ShadowQueue, ItemsAreCutToThePieceAndThePage) {
  struct Case {
    std::vector<RECTL> clip;
    std::vector<PdevRect> items;
  };
  // A clip far larger than the page leaves one item, the piece 10..19. Of three clip rectangles,
  // two are cut to {10, 10, 14, 14} and {18, 10, 19, 14}, and the third lies outside the piece and
  // is dropped.
  const std::vector<Case> cases{
      {{{-50, -50, 500, 500}}, {{10, 10, 19, 19}}},
      {{{0, 0, 15, 15}, {18, 0, 64, 15}, {40, 40, 60, 60}}, {{10, 10, 14, 14}, {18, 10, 19, 14}}},
  };
  for (const Case& c : cases) {
    ShadowPageFixture f;
    // An all-ink plane, so the white shadow whitens exactly the item dots. In the second case that
    // is 25 + 10 = 35 dots, leaving 3072 - 35 inked.
    std::fill(f.plane.begin(), f.plane.end(), 0x00);
    ASSERT_TRUE(f.Blit(ShadowCopyBlt, kRop4SrcCopy, {10, 10, 20, 20}, BMF_24BPP, f.Clip(c.clip)));
    const DrawObject* o = f.P()->plugin.head;
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->itemCount, static_cast<std::int32_t>(c.items.size()));
    int dots = 0;
    for (std::size_t i = 0; i < c.items.size(); ++i) {
      EXPECT_EQ(o->items[i].rect, c.items[i]);
      dots += static_cast<int>(RectWidth(c.items[i]) * RectHeight(c.items[i]));
    }
    f.P()->plugin.drawBounds = PdevRect{0, 0, 0, 0};
    ASSERT_TRUE(FlushDrawObjects(f.P()));
    EXPECT_EQ(f.InkInOut({0, 0, kW - 1, kH - 1}).first, kW * kH - dots) << "white shadow: only the items whitened";
  }
}

// Every routine that frees the cursor's object clears the cursor.
TEST(ShadowQueue, FreeingTheCursorObjectClearsTheCursor) {
  // Each routine is given two overlapping copies, a and b, and must leave the cursor null
  // afterwards.
  const std::vector<std::pair<const char*, std::function<void(ShadowPageFixture&, DrawObject*, DrawObject*)>>> routines{
      {"MergeDrawObjects", [](ShadowPageFixture& f, DrawObject* a, DrawObject* b) { MergeDrawObjects(f.P(), nullptr, a, b); }},
      {"CoalesceDrawObjects", [](ShadowPageFixture& f, DrawObject*, DrawObject*) { CoalesceDrawObjects(f.P()); }},
      {"FlushDrawObjects",
       [](ShadowPageFixture& f, DrawObject*, DrawObject*) {
         f.P()->plugin.drawBounds = PdevRect{0, 0, 0, 0};
         FlushDrawObjects(f.P());
       }},
      {"QueueDrawObject emit",
       [](ShadowPageFixture& f, DrawObject*, DrawObject*) {
         // Queuing a blend over two copies emits them, so the cursor's object goes with them.
         QueueDrawObject(f.P(), {0, 0, 10, 10}, 5, kObjectBlend, nullptr, {0, 0, 9, 9});
       }},
      {"UnlinkDrawObject", [](ShadowPageFixture& f, DrawObject*, DrawObject*) { UnlinkDrawObject(f.P()); }},
      {"FreeDrawObjects", [](ShadowPageFixture& f, DrawObject*, DrawObject*) { FreeDrawObjects(f.P()); }},
  };
  for (const auto& [name, routine] : routines) {
    ShadowPageFixture f;
    DrawObject* a = f.Append({0, 0, 10, 10}, kObjectCopy, 5);
    DrawObject* b = f.Append({5, 0, 15, 10}, kObjectCopy, 5);
    // The cursor points at the object the routine removes: the later object b when coalescing, a
    // for the others. MergeDrawObjects keeps its second argument, as the ItemArrays test shows.
    f.P()->plugin.cursor = std::string(name) == "CoalesceDrawObjects" ? b : a;
    routine(f, a, b);
    EXPECT_EQ(f.P()->plugin.cursor, nullptr) << name;
  }
}

TEST(ShadowQueue, ItemArraysGrowGeometrically) {
  ShadowPageFixture f;
  DrawObject* o = f.Append({0, 0, 64, 48}, kObjectCopy, 5);
  CLIPOBJ* clip = f.Clip({{1, 1, 3, 3}});
  int arrays = 0;
  const DrawObjectItem* seen = nullptr;
  // Adds the same one-rectangle clip 10000 times and counts each new address of the item array.
  for (int i = 0; i < 10000; ++i) {
    ASSERT_TRUE(AddClipToDrawObject(f.P(), o, clip, o->rect));
    if (o->items != seen) ++arrays, seen = o->items;
  }
  EXPECT_EQ(o->itemCount, 10000);
  // At most 14 distinct arrays for 10000 items and a capacity under twice the count mean the array
  // grows by a constant factor, not by a fixed amount.
  EXPECT_LE(arrays, 14);
  EXPECT_LT(o->itemCapacity, 2 * 10000 + 1);
  // A merge keeps the victim's items first.
  DrawObject* other = f.Append({0, 0, 10, 10}, kObjectCopy, 5);
  ASSERT_TRUE(AddClipToDrawObject(f.P(), other, f.Clip({{4, 4, 9, 9}}), other->rect));
  // Merging o into other frees o, and other becomes the head.
  ASSERT_TRUE(MergeDrawObjects(f.P(), nullptr, o, other));
  EXPECT_EQ(other->itemCount, 10001);
  // Item rects are inclusive: clip {1, 1, 3, 3} is stored as {1, 1, 2, 2} and {4, 4, 9, 9} as {4,
  // 4, 8, 8}.
  EXPECT_EQ(other->items[0].rect, (PdevRect{1, 1, 2, 2}));
  EXPECT_EQ(other->items[10000].rect, (PdevRect{4, 4, 8, 8}));
  EXPECT_EQ(f.P()->plugin.head, other);
}

TEST(ShadowQueue, HeapFailures) {
  // A failed object or item array: the worker declines, nothing is queued.
  for (std::size_t n : {1u, 2u}) {
    ShadowPageFixture f;
    // Fails the nth heap allocation from here on; 0 turns the failure off again.
    plat::FailNthHeapAlloc(n);
    EXPECT_FALSE(f.Blit(ShadowCopyBlt, kRop4SrcCopy, {0, 0, 10, 10}, BMF_24BPP)) << n;
    plat::FailNthHeapAlloc(0);
    EXPECT_TRUE(f.Objects().empty()) << n;
    EXPECT_FALSE(f.PendingFlag()) << n;
    EXPECT_EQ(f.P()->plugin.kind, 0) << n;
  }
  // A failed emit leaves the planes alone and still removes its object; the
  // flush says so and the job fails.
  for (std::size_t n : {1u, 2u, 3u}) {
    ShadowPageFixture f;
    ASSERT_TRUE(f.Blit(ShadowCopyBlt, kRop4SrcCopy, {0, 0, 10, 10}, BMF_24BPP));
    // An all-ink plane, so any whitening by a partial emit would show.
    std::fill(f.plane.begin(), f.plane.end(), 0x00);
    f.P()->plugin.drawBounds = PdevRect{0, 0, 0, 0};
    plat::FailNthHeapAlloc(n);
    // Each of the first three emit allocations is failed. The flush returns FALSE, sets the last
    // error and jobFailed to ERROR_NOT_ENOUGH_MEMORY, and still removes the object.
    EXPECT_FALSE(FlushDrawObjects(f.P())) << n;
    plat::FailNthHeapAlloc(0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY)) << n;
    EXPECT_EQ(f.P()->jobFailed, static_cast<std::uint32_t>(ERROR_NOT_ENOUGH_MEMORY)) << n;
    EXPECT_TRUE(f.Objects().empty()) << n;
    EXPECT_FALSE(f.PendingFlag()) << n;
    EXPECT_EQ(f.InkInOut({0, 0, kW - 1, kH - 1}).first, kW * kH) << n << ": nothing whitened";
  }
}

// A memory failure at each step of queueing that follows an emit (a new
// object, a piece added to an object, a kind-0 request's items) leaves the
// pending flag true to the queue, so the page end still finds every queued
// picture: each is on the plane, or its loss has failed the job.
TEST(ShadowQueue, FailuresAfterAnEmitKeepTheQueueFlagged) {
  struct Picture {
    RECTL rect;
    std::uint8_t tag;
  };
  struct Case {
    const char* step;
    std::vector<Picture> queued;
    ULONG rop4, previousRop4;
    RECTL piece;
    std::uint8_t tag, kind;
    std::vector<RECTL> clip;  // of the piece
  };
  // Each case queues two pictures and then a piece. An 8-bit strip under a 24-bit picture emits
  // the picture and needs a new object. A 24-bit piece from the 8-bit picture into the 24-bit one
  // is added to an object. An XOR over one of two pictures becomes a kind-0 request with items.
  const Case cases[] = {
      {"a new object: an 8-bit strip under a 24-bit picture",
       {{{0, 0, 20, 20}, BMF_24BPP}, {{30, 0, 50, 20}, BMF_24BPP}},
       kRop4SrcCopy, kRop4SrcCopy, {0, 20, 20, 30}, BMF_8BPP, kObjectCopy, {{0, 20, 20, 30}}},
      {"a piece added: over an 8-bit picture into a 24-bit one",
       {{{0, 0, 20, 20}, BMF_8BPP}, {{22, 0, 42, 20}, BMF_24BPP}},
       kRop4StretchCopy, kRop4SrcCopy, {19, 5, 30, 15}, BMF_24BPP, kObjectCopy,
       {{19, 5, 21, 7}, {22, 5, 24, 7}, {25, 5, 27, 7}, {28, 5, 30, 7}, {19, 10, 30, 15}}},
      {"a kind-0 request's items: an XOR over one of two pictures",
       {{{0, 0, 20, 20}, BMF_24BPP}, {{30, 0, 50, 20}, BMF_24BPP}},
       kRop4SrcInvert, kRop4SrcCopy, {5, 5, 15, 15}, BMF_24BPP, kObjectLook,
       {{5, 5, 7, 7}, {8, 5, 10, 7}, {11, 5, 13, 7}, {5, 10, 15, 15}}},
  };
  for (const Case& c : cases) {
    std::size_t refused = 0;
    // Fails each of the first 12 allocations in turn, which is enough to reach every step of the
    // queueing in these cases.
    for (std::size_t n = 1; n <= 12; ++n) {
      SCOPED_TRACE(std::string(c.step) + ", allocation " + std::to_string(n));
      ShadowPageFixture f;
      f.PaintShadow({0, 0, kW, kH}, 0x40);
      for (const Picture& p : c.queued) {
        DrawObject* o = f.Append(Fields(p.rect), kObjectCopy, p.tag);
        ASSERT_TRUE(AddClipToDrawObject(f.P(), o, f.Clip({p.rect}), InclusiveRect(p.rect)));
      }
      f.P()->drawing.rop4 = c.rop4;
      f.P()->drawing.previousRop4 = c.previousRop4;
      plat::FailNthHeapAlloc(n);
      const BOOL taken =
          QueueDrawObject(f.P(), Fields(c.piece), c.tag, c.kind, f.Clip(c.clip), InclusiveRect(c.piece));
      plat::FailNthHeapAlloc(0);
      if (!taken) ++refused;
      // Whatever failed, the pending flag must say whether anything is still queued, so the page
      // end below knows to flush.
      EXPECT_EQ(f.PendingFlag(), f.P()->plugin.head != nullptr);
      // The page end: the queue goes down when the flag says it is there.
      if (f.PendingFlag()) {
        f.P()->plugin.drawBounds = PdevRect{0, 0, 0, 0};
        FlushDrawObjects(f.P());
      }
      for (const Picture& p : c.queued) {
        const PdevRect r = InclusiveRect(p.rect);
        // Unless the job has been failed, every picture queued before the piece must be on the
        // plane.
        if (f.P()->jobFailed == 0) {
          EXPECT_GT(f.InkInOut(r).first, 0) << r << " is missing from the page";
        }
      }
    }
    // At least one n must make the queueing refuse, or the failing step was never reached.
    EXPECT_GT(refused, 0u) << c.step << ": the step never failed";
  }
}

TEST(ShadowQueue, PluginClipListBlanksComplexClipsOfQueuedWork) {
  struct Case {
    bool plugin;
    ULONG rop4;
    std::uint8_t kind;
    bool complex;
    std::uint8_t nothingToBlank;
  };
  // nothingToBlank is 0 only on the plug-in page with a complex clip, either for an XOR while the
  // queue's kind is 2 or for a SRCCOPY while it is 0. The classic page, an XOR at kind 0, and a
  // single-rectangle clip all leave it 1.
  const Case cases[] = {
      {false, kRop4SrcInvert, 2, true, 1}, {true, kRop4SrcInvert, 0, true, 1}, {true, kRop4SrcInvert, 2, true, 0},
      {true, kRop4SrcCopy, 0, true, 0},    {true, kRop4SrcInvert, 2, false, 1},
  };
  for (const Case& c : cases) {
    ShadowPageFixture f;
    if (!c.plugin) f.P()->generation = PdevGeneration::Classic;
    f.P()->drawing.rop4 = c.rop4;
    f.P()->plugin.kind = c.kind;
    CLIPOBJ* clip = c.complex ? f.Clip({{0, 0, 4, 4}, {10, 10, 20, 20}}) : f.Clip({{0, 0, 4, 4}});
    ASSERT_TRUE(AddClipToClipRectList(f.P(), clip));
    const ClipRectList& list = f.P()->shared.clipRects;
    ASSERT_GT(list.count, 0u);
    for (std::uint32_t i = 0; i < list.count; ++i) EXPECT_EQ(list.entries[i].nothingToBlank, c.nothingToBlank);
  }
}

TEST(ShadowQueue, RopBlitsOfTheSourceOnly) {
  struct Case {
    const char* name;
    ULONG previous;
    ULONG rop4;
    BOOL queued;
    std::int32_t objects;
  };
  // A pattern ROP is declined. So is an AND when the previous ROP4 was a pattern inversion over
  // the same area, since lastDrawnRect 0..40 covers the target. A plain AND and a NOTSRCCOPY are
  // each queued as a ROP object.
  const Case cases[] = {
      {"a pattern ROP", kRop4SrcCopy, kRop4PatCopy, FALSE, 0},
      {"an AND after a pattern inversion over it", kRop4PatInvert, kRop4SrcAnd, FALSE, 0},
      {"an AND", 0, kRop4SrcAnd, TRUE, 1},
      {"a NOTSRCCOPY", 0, kRop4NotSrcCopy, TRUE, 1},
  };
  for (const Case& c : cases) {
    ShadowPageFixture f;
    f.P()->drawing.rop4 = c.previous;
    f.P()->drawing.lastDrawnRect = RECTL{0, 0, 40, 40};
    EXPECT_EQ(f.Blit(ShadowRopBlt, c.rop4, {4, 4, 20, 20}, BMF_24BPP), c.queued) << c.name;
    ASSERT_EQ(f.Objects().size(), static_cast<std::size_t>(c.objects)) << c.name;
    if (c.objects) {
      EXPECT_EQ(f.Objects()[0].kind, kObjectRop) << c.name;
    }
  }
  // Strips of one stretched picture with the same ROP merge.
  ShadowPageFixture f;
  // Two strips of one picture with the same ROP merge into one object of 2 items.
  ASSERT_TRUE(f.Blit(ShadowRopBlt, kRop4SrcAnd, {0, 0, 20, 10}, BMF_8BPP));
  ASSERT_TRUE(f.Blit(ShadowRopBlt, kRop4SrcAnd, {0, 10, 20, 20}, BMF_8BPP));
  ExpectObjects(f, {{kObjectRop, BMF_8BPP, {0, 0, 20, 20}, 2, DC_TRIVIAL}}, "two strips");
}

// A second, different source-only ROP onto a ROP object is part of the same
// picture when it lies over the last drawing, covers it, or lies inside the
// merged picture: nothing is flushed and it joins the object.
TEST(ShadowQueue, RopBlitsOfAnotherSourceRopJoinTheRopObject) {
  struct Case {
    const char* name;
    std::vector<RECTL> earlier;  // SRCAND blits before
    RECTL last;                  // the NOTSRCCOPY blit
    std::vector<Shape> want;
    bool emitted;
  };
  // A NOTSRCCOPY joins the ROP object when it lies over the last drawing, covers it, or lies only
  // inside the merged picture. In the last case it is outside all three: the old object is emitted
  // and the NOTSRCCOPY starts a new object of 1 item.
  const std::vector<Case> cases{
      {"over the last drawing", {{0, 0, 20, 20}}, {4, 4, 16, 16},
       {{kObjectRop, BMF_24BPP, {0, 0, 20, 20}, 2, DC_TRIVIAL}}, false},
      {"covering the last drawing", {{4, 4, 16, 16}}, {0, 0, 20, 20},
       {{kObjectRop, BMF_24BPP, {0, 0, 20, 20}, 2, DC_TRIVIAL}}, false},
      {"inside the merged picture only", {{0, 0, 20, 10}, {0, 10, 20, 20}}, {2, 2, 18, 8},
       {{kObjectRop, BMF_24BPP, {0, 0, 20, 20}, 3, DC_TRIVIAL}}, false},
      {"none of them", {{0, 0, 20, 20}}, {10, 10, 30, 30},
       {{kObjectRop, BMF_24BPP, {10, 10, 30, 30}, 1, DC_TRIVIAL}}, true},
  };
  for (const Case& c : cases) {
    ShadowPageFixture f;
    f.PaintShadow({0, 0, kW, kH}, 0x50);
    for (const RECTL& r : c.earlier)
      ASSERT_TRUE(f.Blit(ShadowRopBlt, kRop4SrcAnd, r, BMF_24BPP)) << c.name;
    ASSERT_TRUE(f.Blit(ShadowRopBlt, kRop4NotSrcCopy, c.last, BMF_24BPP)) << c.name;
    ExpectObjects(f, c.want, c.name);
    // Ink shows only when the old ROP object was emitted.
    EXPECT_EQ(f.InkInOut({0, 0, kW - 1, kH - 1}).first > 0, c.emitted) << c.name;
  }
}

// Pieces of kind 1 with different tags merge only as the two halves of a
// mask pair, one inside the other's last piece.
TEST(ShadowQueue, MaskPiecesOfAnotherFormatMergeOnlyAsAMaskPair) {
  struct Case {
    const char* name;
    ULONG previous, rop4;
    PdevRect N;
    std::vector<Shape> want;
  };
  // The mask object's last piece, set by hand, is what a new mask half must sit in or around.
  const PdevRect last{8, 8, 24, 24};
  // An AND inside the last XOR piece, or an XOR around the last AND piece, merges: bounds and tag
  // stay those of the old object and it gains a second item. Without the XOR-AND pair, or with
  // pieces that only overlap, the old object is emitted and the 1-bit piece becomes its own
  // object.
  const std::vector<Case> cases{
      {"an AND inside the XOR", kRop4SrcInvert, kRop4SrcAnd, {10, 10, 20, 20},
       {{kObjectMask, BMF_24BPP, {0, 0, 32, 32}, 2, DC_RECT}}},
      {"an XOR around the AND", kRop4SrcAnd, kRop4SrcInvert, {4, 4, 28, 28},
       {{kObjectMask, BMF_24BPP, {0, 0, 32, 32}, 2, DC_RECT}}},
      {"no mask pair", kRop4SrcCopy, kRop4SrcAnd, {10, 10, 20, 20},
       {{kObjectMask, BMF_1BPP, {10, 10, 20, 20}, 1, DC_RECT}}},
      {"a mask pair overlapping only", kRop4SrcInvert, kRop4SrcAnd, {16, 16, 40, 40},
       {{kObjectMask, BMF_1BPP, {16, 16, 40, 40}, 1, DC_RECT}}},
  };
  for (const Case& c : cases) {
    ShadowPageFixture f;
    f.PaintShadow({0, 0, kW, kH}, 0x50);
    DrawObject* o = f.Append({0, 0, 32, 32}, kObjectMask, BMF_24BPP);
    ASSERT_TRUE(AddClipToDrawObject(f.P(), o, f.Clip({{0, 0, 32, 32}}), o->rect));
    o->lastPiece = last;
    f.P()->drawing.previousRop4 = c.previous;
    f.P()->drawing.rop4 = c.rop4;
    const RECTL n{c.N.left, c.N.top, c.N.right, c.N.bottom};
    EXPECT_TRUE(QueueDrawObject(f.P(), c.N, BMF_1BPP, kObjectMask, f.Clip({n}), InclusiveRect(n))) << c.name;
    ExpectObjects(f, c.want, c.name);
    const bool merged = c.want[0].tag == BMF_24BPP;
    // A merge leaves the page clear; otherwise the old object's ink shows.
    EXPECT_EQ(f.InkInOut({0, 0, kW - 1, kH - 1}).first > 0, !merged) << c.name << ": the old object emitted";
  }
}

// A strip that starts on the last strip's bottom row, narrower than it:
// only the plug-in's own adjacency rule keeps it in the picture.
TEST(ShadowQueue, StripOnTheLastBottomRowJoinsThePicture) {
  ShadowPageFixture f;
  f.PaintShadow({0, 0, kW, kH}, 0x50);
  // The second strip starts at row 10, directly under the first, and is narrower (5..30 within
  // 0..40). Only the plug-in adjacency rule lets it join, as the AreObjectsAdjacent cases show.
  ASSERT_TRUE(f.Blit(ShadowCopyBlt, kRop4SrcCopy, {0, 0, 40, 10}, BMF_24BPP));
  ASSERT_TRUE(f.Blit(ShadowCopyBlt, kRop4SrcCopy, {5, 10, 30, 20}, BMF_24BPP));
  ExpectObjects(f, {{kObjectCopy, BMF_24BPP, {0, 0, 40, 20}, 2, DC_TRIVIAL}}, "one picture");
  EXPECT_EQ(f.InkInOut({0, 0, kW - 1, kH - 1}).first, 0) << "nothing emitted";
}

// On a two-ink sheet the read-back goes to the drum of the image separation
// mode, or is separated onto both.
TEST(ShadowQueue, TwoInkReadBack) {
  struct Case {
    std::uint8_t mode;
    bool drum1;
    bool drum2;
  };
  // Mode 0 sends the read-back to drum 1 only, mode 1 to drum 2 only, and mode 2 separates it onto
  // both.
  for (const Case& c : {Case{0, true, false}, Case{1, false, true}, Case{2, true, true}}) {
    ShadowPageFixture f;
    // drum1Plane points at this white buffer, while the fixture's plane serves as drum 2.
    std::vector<BYTE> second(f.plane.size(), 0xFF);
    f.P()->drum1Plane = second.data();
    f.P()->flags |= kPdevTwoPlanes;
    f.P()->separationModes[2] = c.mode;
    f.PaintShadow({8, 8, 40, 40}, 0x30);
    for (LONG y = 8; y < 40; ++y)
      for (LONG x = 8; x < 24; ++x) f.shadowBits[(y * kW + x) * 3] = 0xE0;  // reddish on the left
    ASSERT_TRUE(f.Blit(ShadowCopyBlt, kRop4SrcCopy, {8, 8, 40, 40}, BMF_24BPP));
    f.P()->plugin.drawBounds = PdevRect{0, 0, 0, 0};
    ASSERT_TRUE(FlushDrawObjects(f.P()));
    const auto drum2 = f.InkInOut({8, 8, 39, 39});
    int drum1In = 0, drum1Out = 0;
    for (LONG y = 0; y < kH; ++y)
      for (LONG x = 0; x < kW; ++x) {
        const bool ink = testsupport::InkAt(second.data(), f.P()->planeStride, x, y);
        if (ink) (x >= 8 && x < 40 && y >= 8 && y < 40 ? drum1In : drum1Out)++;
      }
    EXPECT_EQ(drum1In > 0, c.drum1) << int(c.mode);
    EXPECT_EQ(drum2.first > 0, c.drum2) << int(c.mode);
    // Neither drum may show ink outside the 32 by 32 picture.
    EXPECT_EQ(drum1Out + drum2.second, 0) << int(c.mode);
  }
}

// A picture the band cache still holds when a queued object goes down is
// placed first, through its own clip list, and the object through its
// items: the page is the one made when the picture went down before the
// object was queued. Ink everywhere before shows what each whitens.
TEST(ShadowQueue, HeldPictureGoesDownByItsOwnClipBeforeAnObject) {
  // A picture through its own one-rectangle clip, and a queued object whose two clip rectangles
  // leave rows 20..23 between them.
  const RECTL pictureClip{4, 4, 28, 28};
  const PdevRect picture = InclusiveRect(pictureClip);
  const RECTL objectRect{36, 8, 48, 36};
  const std::vector<RECTL> objectClip{{36, 8, 48, 20}, {36, 24, 48, 36}};
  // For one and two inks, the page made with the picture still held in the band cache must equal
  // the page made when the picture was flushed before the object was queued.
  for (bool two : {false, true}) {
    SCOPED_TRACE(two ? "two inks" : "one ink");
    std::vector<BYTE> pages[2];
    for (bool held : {false, true}) {
      SCOPED_TRACE(held ? "held" : "flushed before");
      ShadowPageFixture f;
      std::vector<BYTE> drum1(f.plane.size(), 0x00);
      if (two) {
        f.P()->drum1Plane = drum1.data();
        f.P()->flags |= kPdevTwoPlanes;
        f.P()->separationModes[2] = 2;
      }
      // All-ink planes (0x00), so every whitened dot shows.
      std::fill(f.plane.begin(), f.plane.end(), 0x00);
      f.P()->drawing.rop4 = f.P()->drawing.previousRop4 = kRop4SrcCopy;
      f.PaintShadow(objectRect, 0x40);
      const std::vector<BYTE> grey(24 * 3 * 24, 0xA0);
      const PdevRect source{0, 0, 23, 23};
      // The picture's clip goes into the shared list that FlushOrMergeImage draws through.
      ASSERT_TRUE(AddClipToClipRectList(f.P(), f.Clip({pictureClip})));
      ASSERT_TRUE(FlushOrMergeImage(f.P(), f.plane.data(), f.P()->planeStride, &picture, grey.data(), &source, 24 * 3,
                                    nullptr, 0, BMF_24BPP)
                      .ok);
      const ImageBandCache& cache = *f.P()->image.bandCache;
      // The picture must still be in the cache, working or RGB, before the object is queued.
      ASSERT_TRUE(cache.working.buffer || cache.rgb.buffer);
      if (!held) {
        ASSERT_TRUE(FlushImageIfPending(f.P()));
      }
      DrawObject* object = f.Append(Fields(objectRect), kObjectCopy, BMF_24BPP);
      ASSERT_TRUE(AddClipToDrawObject(f.P(), object, f.Clip(objectClip), InclusiveRect(objectRect)));
      f.P()->plugin.drawBounds = PdevRect{0, 0, 0, 0};
      ASSERT_TRUE(FlushDrawObjects(f.P()));
      // Flushing the queue also emptied the cache, so the held picture went down as well.
      EXPECT_FALSE(cache.working.buffer || cache.rgb.buffer);
      EXPECT_TRUE(f.Objects().empty());
      // Dots of an inclusive rectangle inked on either plane.
      const auto inked = [&](const PdevRect& r) {
        std::int64_t n = 0;
        for (LONG y = r.top; y <= r.bottom; ++y)
          for (LONG x = r.left; x <= r.right; ++x)
            n += f.Ink(x, y) || (two && testsupport::InkAt(drum1.data(), f.P()->planeStride, x, y));
        return n;
      };
      // Grey pictures whiten some dots of each area but not all, so each count lies strictly
      // between 0 and the area.
      EXPECT_LT(inked(picture), 24 * 24) << "the picture's clip was whitened";
      EXPECT_GT(inked(picture), 0);
      for (const RECTL& item : objectClip) {
        const PdevRect r = InclusiveRect(item);
        EXPECT_LT(inked(r), RectWidth(r) * RectHeight(r)) << r << " was whitened";
        EXPECT_GT(inked(r), 0) << r;
      }
      // Rows 20..23 of the object lie between its two items and keep all 12 * 4 = 48 of their dots
      // inked.
      EXPECT_EQ(inked({36, 20, 47, 23}), 12 * 4) << "between the items, nothing was";
      // pages is indexed by the bool: 0 for flushed before, 1 for held. Drum 1 is appended so the
      // two-ink comparison covers both planes.
      pages[held] = f.plane;
      pages[held].insert(pages[held].end(), drum1.begin(), drum1.end());
    }
    EXPECT_EQ(pages[true], pages[false]);
  }
}

// The plug-in's image blit flushes queued objects where the classic one has
// nothing to flush.
TEST(ShadowQueue, ImageBlitFlushesTheQueueFirst) {
  struct Case {
    const char* name;
    ULONG previous;
    ULONG rop4;
    ULONG format;
    std::uint8_t state;
    bool emitted;
  };
  // The plug-in image blit flushes the queue before an 8-bit MERGEPAINT or a 24-bit SRCAND. It
  // does not for a MERGEPAINT that follows the AND of a hole pair. The classic blit flushes in no
  // case.
  const Case cases[] = {
      {"an 8-bit MERGEPAINT", kRop4SrcCopy, kRop4MergePaint, BMF_8BPP, kBlitIdle, true},
      {"an 8-bit MERGEPAINT after the AND of a hole pair", kRop4SrcAnd, kRop4MergePaint, BMF_8BPP, kBlitHolePair,
       false},
      {"a 24-bit SRCAND picture", kRop4SrcCopy, kRop4SrcAnd, BMF_24BPP, kBlitIdle, true},
  };
  for (const Case& c : cases) {
    for (bool plugin : {false, true}) {
      ShadowPageFixture f;
      // A black shadow under the queued object, so an emit inks its area.
      f.PaintShadow({40, 30, 60, 44}, 0x00);
      DrawObject* queued = f.Append({40, 30, 60, 44}, kObjectCopy, BMF_24BPP);
      ASSERT_TRUE(AddClipToDrawObject(f.P(), queued, f.Clip({{40, 30, 60, 44}}), queued->rect));
      if (!plugin) f.P()->generation = PdevGeneration::Classic;
      f.P()->image.blitState = c.state;
      f.P()->drawing.rop4 = c.previous;
      f.P()->drawing.lastDrawnRect = RECTL{0, 0, 16, 8};
      SURFOBJ surface{};
      surface.dhpdev = reinterpret_cast<DHPDEV>(f.P());
      surface.sizlBitmap = SIZEL{kW, kH};
      surface.pvScan0 = f.plane.data();
      surface.lDelta = f.P()->planeStride;
      surface.iBitmapFormat = BMF_1BPP;
      std::vector<BYTE> bits(static_cast<std::size_t>(RowBytesForFormat(16, c.format)) * 8, 0x80);
      SURFOBJ src{};
      src.sizlBitmap = SIZEL{16, 8};
      src.pvScan0 = bits.data();
      src.lDelta = static_cast<LONG>(RowBytesForFormat(16, c.format));
      src.iBitmapFormat = c.format;
      std::vector<ULONG> grey(256);
      // A grey palette: index i maps to a colour whose three channels are all i.
      for (ULONG i = 0; i < 256; ++i) grey[i] = i * 0x010101;
      XLATEOBJ* xlate = plat::engine::CreateXlate(grey.data(), 256);
      f.P()->drawing.previousRop4 = f.P()->drawing.rop4;
      f.P()->drawing.rop4 = c.rop4;
      const POINTL origin{0, 0};
      const RECTL target{0, 0, 16, 8};
      (plugin ? OemImageBlt : BitBltImage)(&surface, &target, &src, &origin, nullptr, xlate);
      plat::engine::DeleteXlate(xlate);
      // An emptied queue means the blit emitted the object.
      const bool emitted = f.P()->plugin.head == nullptr;
      EXPECT_EQ(emitted, plugin && c.emitted) << c.name << (plugin ? " plug-in" : " classic");
      EXPECT_EQ(f.InkInOut({40, 30, 59, 43}).first > 0, plugin && c.emitted) << c.name;
      // Releases whatever the blit left in the image buffers before the fixture goes.
      FreeImageBuffers(f.P());
    }
  }
}

TEST(ShadowQueue, PluginCacheEntriesFlushTheQueueFirst) {
  for (bool two : {false, true}) {
    ShadowPageFixture f;
    if (two) f.P()->flags |= kPdevTwoPlanes;
    f.PaintShadow({0, 0, 10, 10}, 0x00);
    ASSERT_TRUE(f.Blit(ShadowCopyBlt, kRop4SrcCopy, {0, 0, 10, 10}, BMF_24BPP));
    f.P()->plugin.drawBounds = PdevRect{0, 0, 0, 0};
    // With two inks the band-cache entry is used, with one ink the flush-or-merge entry. Each is
    // given no picture, so its only work here is flushing the queued object.
    const CacheAnswer answer = two ? OemCacheImageBand(f.P(), f.plane.data(), f.plane.data(), f.P()->planeStride,
                                                       nullptr, nullptr, nullptr, 0, nullptr, 0, 0)
                                   : OemFlushOrMergeImage(f.P(), f.plane.data(), f.P()->planeStride, nullptr, nullptr,
                                                          nullptr, 0, nullptr, 0, 0);
    EXPECT_TRUE(answer.ok) << two;
    EXPECT_EQ(f.P()->plugin.head, nullptr) << two;
    EXPECT_FALSE(f.PendingFlag()) << two;
    EXPECT_GT(f.InkInOut({0, 0, 9, 9}).first, 0) << two;
    // Without a shadow page the queue cannot be flushed, and says so.
    ASSERT_TRUE(f.Blit(ShadowCopyBlt, kRop4SrcCopy, {20, 20, 30, 30}, BMF_24BPP));
    f.P()->plugin.shadowObject = nullptr;
    // With the shadow surface gone, the flush-or-merge entry returns not ok and leaves the newly
    // queued object in place.
    EXPECT_FALSE(OemFlushOrMergeImage(f.P(), f.plane.data(), f.P()->planeStride, nullptr, nullptr, nullptr, 0, nullptr,
                                      0, 0)
                     .ok);
    EXPECT_NE(f.P()->plugin.head, nullptr);
  }
}

// The plug-in's RGB cache flush tests the picture by its luminance levels
// and renders a photo as the classic flush does.
TEST(ShadowColour, PluginRgbCacheFlushRendersPhotosAsTheClassicOne) {
  struct Case {
    const char* name;
    bool photo;
  };
  for (const Case& c : {Case{"a photo", true}, Case{"one grey", false}}) {
    std::vector<BYTE> planes[2];
    // The classic and plug-in flushes run on identical two-ink pages in mode 2, and the two pairs
    // of planes must match.
    for (bool plugin : {false, true}) {
      ShadowPageFixture f;
      if (!plugin) f.P()->generation = PdevGeneration::Classic;
      std::vector<BYTE> drum1(f.plane.size(), 0xFF);
      f.P()->drum1Plane = drum1.data();
      f.P()->flags |= kPdevTwoPlanes;
      f.P()->separationModes[2] = 2;
      f.P()->drawing.rop4 = f.P()->drawing.previousRop4 = kRop4SrcCopy;
      const LONG w = 40, h = 30;
      std::vector<BYTE> photo(static_cast<std::size_t>(w) * 3 * h);
      for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x)
          for (int k = 0; k < 3; ++k)
            photo[(y * w + x) * 3 + k] = c.photo ? static_cast<BYTE>(40 + 4 * x + 2 * y + 30 * k) : 0x80;
      const PdevRect target{4, 4, 4 + w - 1, 4 + h - 1}, source{0, 0, w - 1, h - 1};
      CLIPOBJ* clip = f.Clip({ExclusiveRect(target)});
      ASSERT_TRUE(AddClipToClipRectList(f.P(), clip));
      // Caching the band leaves the image pending, as the next check requires; nothing is drawn
      // yet.
      ASSERT_TRUE(CacheImageBand(f.P(), f.P()->drum1Plane, f.P()->drum2Plane, f.P()->planeStride, &target, photo.data(),
                                 &source, w * 3, nullptr, 0, BMF_24BPP)
                      .ok);
      ASSERT_TRUE(f.PendingFlag()) << c.name;
      // The page end's flush, through the cache as every flush goes.
      ASSERT_TRUE(FlushImageIfPending(f.P()));
      planes[plugin] = drum1;
      planes[plugin].insert(planes[plugin].end(), f.plane.begin(), f.plane.end());
    }
    EXPECT_EQ(planes[0], planes[1]) << c.name;
  }
  // The plug-in's own entry to the flush.
  ShadowPageFixture f;
  // On a fresh page nothing is pending, so the plug-in's flush entry returns FALSE.
  EXPECT_FALSE(OemFlushImageBandCache(f.P())) << "nothing pending";
}

TEST(ShadowColour, LumaHistogramCountsTheLuminanceDensity) {
  struct Case {
    BYTE pixel[3];  // blue, green, red
    int bin;
  };
  // Expected bins are 255 minus the weighted luminance shifted right by 13: red gives 255 - 76 =
  // 179, green 255 - 149 = 106, blue 255 - 29 = 226, white 0 and black 255.
  const Case cases[] = {{{0xFF, 0xFF, 0xFF}, 0},
                        {{0, 0, 0}, 255},
                        {{0, 0, 0xFF}, 179},
                        {{0, 0xFF, 0}, 106},
                        {{0xFF, 0, 0}, 226}};
  for (const Case& c : cases) {
    std::vector<BYTE> pixels;
    for (int i = 0; i < 12; ++i) pixels.insert(pixels.end(), c.pixel, c.pixel + 3);
    DWORD histogram[256];
    // Prefilled with 99 so the test shows that every bin is overwritten, with zeros where no pixel
    // falls.
    std::fill_n(histogram, 256, 99);
    // Inclusive range of 4 by 3 pixels with a stride of 12 bytes, covering all 12 pixels written.
    LumaHistogram(pixels.data(), {0, 0, 3, 2}, 12, histogram);
    for (int b = 0; b < 256; ++b) ASSERT_EQ(histogram[b], b == c.bin ? 12u : 0u) << c.bin << " bin " << b;
  }
  DWORD histogram[256];
  std::fill_n(histogram, 256, 99);
  const BYTE one[3] = {0, 0, 0};
  // A bottom of -1 above top 0 makes the range empty, so every bin must be 0.
  LumaHistogram(one, {0, 0, 0, -1}, 3, histogram);
  EXPECT_EQ(std::count(histogram, histogram + 256, 0u), 256) << "an empty range counts nothing";
}

TEST(ShadowColour, ClassifyRgbImageClearsThePictureFlagOfOneLevel) {
  struct Case {
    std::vector<BYTE> greys;
    bool picture;
  };
  // White alone, black alone, or white and black together clear the picture flag. Any mid grey
  // keeps it.
  const std::vector<Case> cases{{{0xFF}, false}, {{0x00}, false}, {{0xFF, 0x00}, false}, {{0xFF, 0x80}, true},
                                {{0x20, 0x80, 0xC0}, true}};
  for (const Case& c : cases) {
    ShadowPageFixture f;
    ImageBuffer rgb{};
    ASSERT_TRUE(ImageBufferAlloc(rgb, 6, 2, FixedFromInt(600), FixedFromInt(600), kFormat24Bpp));
    for (LONG x = 0; x < 6; ++x)
      for (LONG y = 0; y < 2; ++y) std::fill_n(rgb.buffer + y * rgb.stride + 3 * x, 3, c.greys[x % c.greys.size()]);
    f.P()->shared.pictureFlag = 1;
    f.P()->shared.operation = kOperationIdle;
    EXPECT_TRUE(ClassifyRgbImage(f.P(), rgb));
    EXPECT_EQ(f.P()->shared.pictureFlag, c.picture ? 1 : 0);
    // A cleared picture flag comes with the operation switched to brush-or-mask; a kept picture
    // leaves it idle.
    EXPECT_EQ(f.P()->shared.operation, c.picture ? kOperationIdle : kOperationBrushOrMask);
    ImageBufferFree(rgb);
  }
}

TEST(ShadowColour, ImagetoolLumaAgainstNumpy) {
  const std::string python = testsupport::PythonWith("numpy");
  REQUIRE_PEER(!python.empty(), "python3-numpy");
  testsupport::ScratchDir dir("luma");
  // A fixed seed keeps the three random pictures, 37 by 23, 57 by 30 and 77 by 37, the same on
  // every run.
  std::mt19937 random(34);
  for (int picture = 0; picture < 3; ++picture) {
    const int w = 37 + picture * 20, h = 23 + picture * 7;
    std::vector<BYTE> pixels(static_cast<std::size_t>(w) * h * 3);
    for (BYTE& b : pixels) b = static_cast<BYTE>(random() & 0xFF);
    {
      std::ofstream out(dir.File("in.ppm"), std::ios::binary);
      out << "P6\n" << w << " " << h << "\n255\n";
      out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    }
    const std::string tool = testsupport::OurProgram("imagetool");
    // luma prints 256 counts, one per bin, which are read back as whitespace-separated numbers.
    ASSERT_EQ(std::system((tool + " luma " + dir.File("in.ppm") + " > " + dir.File("ours.txt")).c_str()), 0);
    // The script splits the header at its first three newlines, which fits the header written
    // above. Its weights sum to 8192, so the shift by 13 divides by that total, and the XOR with
    // 0xFF turns the luminance into 255 minus it, giving the same bins as LumaHistogram.
    const std::string script = R"(
import sys, numpy as np
data = open(sys.argv[1], 'rb').read()
parts = data.split(b'\n', 3)
w, h = map(int, parts[1].split())
p = np.frombuffer(parts[3], dtype=np.uint8).reshape(h * w, 3).astype(np.int64)
bins = ((2449 * p[:, 0] + 4805 * p[:, 1] + 938 * p[:, 2]) >> 13) ^ 0xFF
for n in np.bincount(bins, minlength=256):
    print(n)
)";
    std::ofstream(dir.File("peer.py")) << script;
    ASSERT_EQ(std::system((python + " " + dir.File("peer.py") + " " + dir.File("in.ppm") + " > " + dir.File("theirs.txt"))
                              .c_str()),
              0);
    std::ifstream ours(dir.File("ours.txt")), theirs(dir.File("theirs.txt"));
    std::vector<long> a{std::istream_iterator<long>(ours), {}}, b{std::istream_iterator<long>(theirs), {}};
    // Exactly 256 counts must come out, and the tool's list must equal numpy's bincount bin for
    // bin.
    ASSERT_EQ(a.size(), 256u);
    EXPECT_EQ(a, b) << "picture " << picture;
  }
}

}  // namespace
