// What the screen would repaint of a dialog: owner-drawn statics, combo
// boxes and list boxes get their WM_DRAWITEM on a DC of the control; and
// pictures written out as PNG files.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "plat/dialog.h"
#include "window_internal.h"

namespace {

using plat::internal::WindowKind;

bool IsOwnerDrawnStatic(DWORD style) { return (style & SS_TYPEMASK) == SS_OWNERDRAW; }

// Fills one DRAWITEMSTRUCT for a full redraw of a single item and sends it to the dialog
// synchronously, so the dialog's handler draws on the control's own DC; the DC is released only
// after SendMessageW returns. Callers pass only selection or edit flags, and ODS_DISABLED is added
// here from the control's own enabled state.
void SendDrawItem(HWND dialog, HWND control, UINT type, LRESULT item, UINT state, const RECT& rect, LPARAM data) {
  HDC dc = GetDC(control);
  DRAWITEMSTRUCT d{};
  d.CtlType = type;
  d.CtlID = static_cast<UINT>(GetDlgCtrlID(control));
  d.itemID = static_cast<UINT>(item);
  d.itemAction = ODA_DRAWENTIRE;
  d.itemState = state | (IsWindowEnabled(control) ? 0 : ODS_DISABLED);
  d.hwndItem = control;
  d.hDC = dc;
  d.rcItem = rect;
  d.itemData = static_cast<ULONG_PTR>(data);
  SendMessageW(dialog, WM_DRAWITEM, static_cast<WPARAM>(d.CtlID), reinterpret_cast<LPARAM>(&d));
  ReleaseDC(control, dc);
}

}  // namespace

namespace plat::internal {
// A combo box's window holds its dropped list too; the selection field is its top.
LONG ComboFieldHeight(HWND combo) {
  RECT client{};
  GetClientRect(combo, &client);
  // A wParam of -1 asks for the height of the selection field, not of the list items. Six pixels
  // are added for the border, capped at the client height. For example, an answer of 18 gives 24.
  // An answer of zero or less (such as CB_ERR) falls back to 16, giving 22.
  const auto item = static_cast<LONG>(SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
  return std::min<LONG>(client.bottom, (item > 0 ? item : 16) + 6);
}
}  // namespace plat::internal

namespace {

void PaintCombo(HWND dialog, HWND combo) {
  RECT client{};
  GetClientRect(combo, &client);
  // Only the selection field is passed as rcItem for the edit part, so the dialog never draws its
  // field over the list area below it.
  client.bottom = plat::internal::ComboFieldHeight(combo);
  const LRESULT selected = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  // Index -1 means there is no selection, which has no item data, so 0 is passed for it.
  auto data = [combo](LRESULT i) { return i >= 0 ? static_cast<LPARAM>(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) : 0; };
  // The field is always sent, even with no selection; itemID then carries -1 cast to UINT.
  SendDrawItem(dialog, combo, ODT_COMBOBOX, selected, ODS_COMBOBOXEDIT, client, data(selected));
  if (SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) == 0) return;
  // The dropped list lies below the control: its items are drawn outside the control's pixels.
  const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  // With wParam 0 this asks for the list items' height. Item i is laid at client.bottom + i *
  // height. For example, with a 24-pixel field and 18-pixel items, item 2 spans 60 to 78. Every
  // item is sent, however far down it lies.
  const LONG height = static_cast<LONG>(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
  for (LRESULT i = 0; i < count; ++i) {
    const LONG top = client.bottom + static_cast<LONG>(i) * height;
    SendDrawItem(dialog, combo, ODT_COMBOBOX, i, i == selected ? ODS_SELECTED : 0,
                 RECT{0, top, client.right, top + height}, data(i));
  }
}

// Items are laid out at a fixed 16-pixel step starting from item 0. The loop stops at the first
// item whose top reaches the client bottom, so a 100-pixel-high list draws items 0 to 6, the last
// one cut off at the edge.
void PaintList(HWND dialog, HWND list) {
  RECT client{};
  GetClientRect(list, &client);
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  LONG height = 16;
  for (LRESULT i = 0; i < count; ++i) {
    const LONG top = static_cast<LONG>(i) * height;
    if (top >= client.bottom) break;
    // LB_GETSEL answers positive for selected, 0 for not, and negative on error; testing > 0
    // counts an error as unselected.
    const bool selected = SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0;
    SendDrawItem(dialog, list, ODT_LISTBOX, i, selected ? ODS_SELECTED : 0, RECT{0, top, client.right, top + height},
                 static_cast<LPARAM>(SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0)));
  }
}

}  // namespace

namespace plat {

// WM_PAINT goes to the dialog first, so its own painting happens before any item is drawn. Visible
// owner-drawn combo boxes and list boxes are redrawn on every call, but owner-drawn statics only
// when they hold an invalid mark.
void PaintWindow(HWND dialog) {
  SendMessageW(dialog, WM_PAINT, 0, 0);
  for (HWND child : internal::ChildrenOf(dialog)) {
    const DWORD style = internal::StyleOf(child);
    switch (internal::KindOf(child)) {
      case WindowKind::Static:
        // Hidden statics stay invalid until they are shown.
        if (IsOwnerDrawnStatic(style) && IsWindowVisible(child) && internal::TakeInvalid(child)) {
          RECT client{};
          GetClientRect(child, &client);
          SendDrawItem(dialog, child, ODT_STATIC, 0, 0, client, 0);
        }
        break;
      case WindowKind::ComboBox:
        // Either owner-draw style bit makes the combo box owner-drawn.
        if ((style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) && IsWindowVisible(child)) PaintCombo(dialog, child);
        break;
      case WindowKind::ListBox:
        if ((style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) && IsWindowVisible(child)) PaintList(dialog, child);
        break;
      default: break;
    }
  }
}

}  // namespace plat

namespace plat::ui {

// Keeps the order ChildrenOf returns. Owner-drawn is tested on the masked type field, not as a
// bit.
std::vector<HWND> OwnerDrawnStatics(HWND dialog) {
  std::vector<HWND> out;
  for (HWND child : internal::ChildrenOf(dialog)) {
    if (internal::KindOf(child) == WindowKind::Static && IsOwnerDrawnStatic(internal::StyleOf(child))) out.push_back(child);
  }
  return out;
}

namespace {
// The pixels must be exactly 3 bytes each, in rows with no padding; for example, a 4 x 2 picture
// needs 24 bytes. The product is taken in size_t so large sizes do not overflow int.
bool HasPixels(const Picture& picture) {
  return picture.width > 0 && picture.height > 0 &&
         picture.rgb.size() == static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3;
}

// libpng says nothing of its own: a failed write is the caller's to say,
// with the system's reason.
void SilentPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings are dropped; only errors stop the write.
void SilentPngWarning(png_structp, png_const_charp) {}
}  // namespace

// Writes 8-bit RGB rows, not interlaced, one row at a time. The stream is left open for the
// caller. An empty picture or a null stream fails before libpng is touched.
bool WritePng(const Picture& picture, std::FILE* to) {
  if (!to || !HasPixels(picture)) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, SilentPngError, SilentPngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Any libpng error after this point comes back here through SilentPngError's longjmp, so both
  // structs are destroyed in one place. This must be set before the first call that can fail.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, to);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y) {
    // Row y starts y * width * 3 bytes into rgb.
    png_write_row(png, &picture.rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) * 3]);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // ferror reports only the errors seen so far. Bytes still in the stream's buffer are checked by
  // the path overload's fflush and fclose.
  return !std::ferror(to);
}

bool WritePng(const Picture& picture, const std::string& path) {
  // The picture is checked before fopen, so a picture with no pixels never creates or truncates
  // the file.
  if (!HasPixels(picture)) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // fflush runs only after a good write, because && short-circuits.
  const bool written = WritePng(picture, f) && std::fflush(f) == 0;
  // The last bytes may fail only at the close.
  return std::fclose(f) == 0 && written;
}

}  // namespace plat::ui
