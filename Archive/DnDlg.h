#pragma once
// The patcher's own dialogs: drawn by the program into the native window's
// 24-bit back buffer, before any graphics device exists. A dialog owns an
// ordered list of controls (drawing order, and search order for the mouse),
// routes input records to them and keeps focus, hover and pressed states.
#include <initializer_list>
#include <string>
#include <vector>

#include "Base/os/OsWindow.h"
#include "Base/rtl/Types.h"

// Behaviour and state bits of a control.
enum : u32 {
    DN_CTL_TAKES_HIGHLIGHT = 0x1,  // highlighted as the default while focused
    DN_CTL_DEFAULT = 0x4,          // highlighted when the focus takes none
    DN_CTL_HOVER = 0x8,            // tracked by the mouse
    DN_CTL_TAB_STOP = 0x10,
    DN_CTL_HIGHLIGHTED = 0x20,
    DN_CTL_PRESSED = 0x40,
    DN_CTL_FOCUSED = 0x80,
    DN_CTL_HOVERED = 0x100,
};

// Text flags of the painter.
enum : u32 {
    DN_TEXT_CENTER = 0x1,
    DN_TEXT_RIGHT = 0x2,
    DN_TEXT_VCENTER = 0x4,
    DN_TEXT_BOTTOM = 0x8,
    DN_TEXT_LINES = 0x10,
    DN_TEXT_BOLD = 0x20,
    DN_TEXT_UNDERLINE = 0x40,
    DN_TEXT_MIDDLE = 0x80,
    DN_TEXT_LARGE = 0x100,
};

// Hover time before the focus follows the mouse.
constexpr u32 DN_HOVER_MS = 500;

struct DnRect {
    i32 left, top, right, bottom;
};

class DnDlg;

// Drawing state handed to the controls while the dialog paints.
struct DnPainter {
    DnDlg* dialog;
    u8* pixels;  // top-down rows of width * 3 bytes, blue-green-red
    u32 width;
    u32 height;
};

// The windows' palette.
constexpr u32 DN_FACE = 0xFFECE9D8, DN_BLACK = 0xFF000000, DN_WHITE = 0xFFFFFFFF,
              DN_BAR = 0xFF3169C6;

// Colours are 0xAARRGGBB; every operation blends with the alpha.
void DnFillRect(DnPainter& painter, const DnRect& rect, u32 colour);
// A frame `thickness` pixels wide inside the rectangle.
void DnFrameRect(DnPainter& painter, const DnRect& rect, u32 colour, u32 thickness);
// Dotted outline: every second pixel of the edge rows and columns.
void DnBlendFrame(u32 colour, const DnRect& rect, u8* pixels, u32 width, u32 height);
void DnDrawText(DnPainter& painter, const DnRect& rect, const char16_t* text, u32 textFlags,
                u32 colour);

// A picture kept in the program: BC1 blocks, compressed with CmpCompress.
struct DnImageRecord {
    u32 width;   // multiple of 4
    u32 height;  // multiple of 4
    u32 compressedSize;
    const u8* compressed;
    u32 expandedSize;  // (width / 4) * (height / 4) * 8
};

// The built-in pictures of the splash windows.
extern const DnImageRecord DN_IMAGE_BANNER;        // 512 x 84
extern const DnImageRecord DN_IMAGE_ICON;          // 16 x 16
extern const DnImageRecord DN_IMAGE_PICTURE;       // 460 x 136
extern const DnImageRecord DN_IMAGE_PICTURE_TALL;  // 512 x 360
extern const DnImageRecord DN_IMAGE_BADGE;         // 80 x 64
// The third picture, or its tall variant where the system's code page
// class is 3 and its language 6.
const DnImageRecord* DnPictureImage();

// One BC1 block to 16 pixels 0x00RRGGBB in raster order; pixels that the
// block leaves transparent get bit 24 set.
constexpr u32 DN_BC1_TRANSPARENT = 0x01000000;
void DnBc1DecodeBlock(const u8* block, u32* out16);

// Base of every control. Data is the control's content (a text with its
// terminating zero, image blocks, a value word), replaced by copy.
class DnCtl {
public:
    DnCtl(u32 id, const DnRect& rect, u32 flags);
    virtual ~DnCtl() = default;
    DnCtl(const DnCtl&) = delete;
    DnCtl& operator=(const DnCtl&) = delete;
    virtual void Draw(DnPainter& painter) = 0;
    // The alert build differs in a few flags and in how links draw.
    virtual void Adopt(bool alertBuild) { m_alert = alertBuild; }

    void SetData(const void* data, u32 size);
    void SetText(const char16_t* text);
    const u8* Data() const { return m_data.data(); }
    u32 DataSize() const { return u32(m_data.size()); }
    // The data as a text (empty when it holds none) or as a value word.
    const char16_t* Text() const;
    u32 Value() const;

    u32 flags;
    u32 id;
    i32 left, top, right, bottom;
    i32 width, height;

protected:
    bool m_alert = false;

private:
    std::vector<u8> m_data;
};

class DnButton : public DnCtl {
public:
    DnButton(u32 id, const DnRect& rect, u32 flags, u32 face, u32 textColour,
             const char16_t* text);
    void Draw(DnPainter& painter) override;
    void Adopt(bool alertBuild) override;
    u32 face, textColour;
};

class DnFilledBox : public DnCtl {
public:
    DnFilledBox(u32 id, const DnRect& rect, u32 colour);
    void Draw(DnPainter& painter) override;
    u32 colour;
};

class DnFramedBox : public DnCtl {
public:
    DnFramedBox(u32 id, const DnRect& rect, u32 colour);
    void Draw(DnPainter& painter) override;
    u32 colour;
};

// A moving light band; *position is advanced by the owner (0 draws nothing).
class DnGlint : public DnCtl {
public:
    DnGlint(u32 id, const DnRect& rect, u32 high, u32 low, u32 lowBound, const u32* position);
    void Draw(DnPainter& painter) override;
    u32 high, low, lowBound;
    const u32* position;
};

// The picture tiled over the rectangle; modulated, it multiplies into what
// lies below instead.
class DnImage : public DnCtl {
public:
    DnImage(u32 id, const DnRect& rect, const DnImageRecord& image, bool modulate = false);
    void Draw(DnPainter& painter) override;
    u32 imageWidth, imageHeight;
    bool modulate;
    bool valid;  // false when the blocks did not expand
};

// Data: n colours of 4 bytes (blue, green, red, unused), repeated along rows.
class DnPattern : public DnCtl {
public:
    DnPattern(u32 id, const DnRect& rect, const u32* colours, u32 count);
    void Draw(DnPainter& painter) override;
};

// Data: a value word 0..4096.
class DnBar : public DnCtl {
public:
    DnBar(u32 id, const DnRect& rect, u32 colour, u32 value);
    void Draw(DnPainter& painter) override;
    u32 colour;
};

// Data: a value word, the percent (drawn as at most 100).
class DnPercentBar : public DnCtl {
public:
    DnPercentBar(u32 id, const DnRect& rect, u32 barColour, u32 textColour, u32 percent);
    void Draw(DnPainter& painter) override;
    u32 barColour, textColour;
};

class DnText : public DnCtl {
public:
    DnText(u32 id, const DnRect& rect, u32 colour, u32 textFlags, const char16_t* text);
    void Draw(DnPainter& painter) override;
    u32 colour, textFlags;
};

class DnLink : public DnCtl {
public:
    DnLink(u32 id, const DnRect& rect, u32 colour, u32 hoverColour, u32 textFlags,
           const char16_t* text);
    void Draw(DnPainter& painter) override;
    u32 colour, hoverColour, textFlags;
};

class DnDlg : public OsWindow {
public:
    DnDlg() = default;
    ~DnDlg() override;
    DnDlg(const DnDlg&) = delete;
    DnDlg& operator=(const DnDlg&) = delete;

    // The native window and its nine fonts; the title is UTF-8.
    void Create(const char* title, u32 width, u32 height, u32 closeBox);
    // Frees the controls, last first, then the window. Safe to repeat.
    void Destroy();
    bool Created() const { return m_created; }
    // 0 once the system window is gone.
    u32 Exists();

    // The dialog owns the controls from here on; then the initial focus.
    void AddControls(std::initializer_list<DnCtl*> controls);
    // Frees every control, for a new layout.
    void ClearControls();
    // An id no control has is a programming error.
    void SetData(u32 id, const void* data, u32 size);
    void SetText(u32 id, const char16_t* text);
    void SetValue(u32 id, u32 value);
    DnCtl* FindById(u32 id);
    // A value with bits outside the mask is a programming error.
    DnCtl* FindByFlags(u32 mask, u32 value);
    // The last control containing the point (right and bottom exclusive).
    DnCtl* FindByPoint(i32 x, i32 y);
    const std::vector<DnCtl*>& Controls() const { return m_controls; }

    void MarkDirty() { m_dirty = true; }
    bool Dirty() const { return m_dirty; }
    // The font for the size and face bits of a text flag word.
    u32 FontFor(u32 textFlags) const;

    // A box of the size centred on the rectangle, kept inside 0..bounds.
    static DnRect Centre(const DnRect& rect, i32 width, i32 height, i32 boundsWidth,
                         i32 boundsHeight);

    void OnIdle() override;
    void OnInput(const OsInputRecord& record) override;
    void OnPaint(u8* pixels, u32 width) override;
    // A device was added (a disc, say). The alert build never calls it.
    virtual void OnDevice() {}
    // A control with a nonzero id was activated.
    virtual void OnCommand(u32 /*id*/) {}

protected:
    // The alert build: buttons hover-sensitive, links drawn their way, no
    // device records.
    explicit DnDlg(bool alertBuild) : m_alert(alertBuild) {}
    void MoveFocus(bool keyboard, bool backwards);

private:
    void Press(DnCtl* control);
    void Activate(DnCtl* control);
    void StopHover();

    std::vector<DnCtl*> m_controls;
    DnCtl* m_hovered = nullptr;
    bool m_dirty = false;
    bool m_created = false;
    bool m_alert = false;
    u32 m_fonts[9] = {};
    u32 m_height = 0;
};

// Rows of the embedded text table (UTF-8, null for a missing row), given by
// the text system; null leaves every row empty.
using DnTextRowFn = const char* (*)(u32 row);
void DnSetTextRows(DnTextRowFn rows);
std::u16string DnTextRow(u32 row);
std::string DnTextRowUtf8(u32 row);
constexpr u32 DN_ROW_PRODUCT = 52;
constexpr u32 DN_ROW_OK = 13;
