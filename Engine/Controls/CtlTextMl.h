#pragma once
// The tag language of multi-line interface texts: keyword tables, parameter
// and value readers, the style stack and a pass that walks a display text
// and hands its runs, breaks and images to callbacks. Display texts come
// from language files and servers, so nothing here trusts the markup:
// faults are logged and skipped, never fatal.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

struct CtlTextMlStyle {
    i32 linkId;       // -1 none
    u32 linkColor;    // ARGB
    u32 formatFlags;  // for the frame text layer
    u32 hoverColor;   // ARGB
    u32 textColor;    // ARGB
    u32 styleFlags;   // CTLTEXTML_BOLD | _STRIKE | _UNDERLINE
    i32 textStyle;    // -1 = the frame's own
    i32 indent;
    i32 linkFlag;  // 1 inside a link
};
static_assert(sizeof(CtlTextMlStyle) == 36);

constexpr u32 CTLTEXTML_BOLD = 1;
constexpr u32 CTLTEXTML_STRIKE = 0x80;
constexpr u32 CTLTEXTML_UNDERLINE = 0x100;

enum CtlTextMlTagId : i32 {
    CTLTEXTML_TAG_BR = 0,
    CTLTEXTML_TAG_BRX = 1,
    CTLTEXTML_TAG_IMG = 2,
    CTLTEXTML_TAG_P = 3,
    CTLTEXTML_TAG_QUOTE = 4,
    CTLTEXTML_TAG_A = 5,
    CTLTEXTML_TAG_B = 6,
    CTLTEXTML_TAG_C = 7,
    CTLTEXTML_TAG_FONT = 8,
    CTLTEXTML_TAG_INDENT = 9,
    CTLTEXTML_TAG_LI = 10,
    CTLTEXTML_TAG_U = 11,
    CTLTEXTML_TAG_S = 12,
    CTLTEXTML_TAG_INVALID = 13,
};
constexpr u32 CTLTEXTML_STYLE_TAG = 0x40000000;
constexpr u32 CTLTEXTML_CLOSING_TAG = 0x80000000;

enum CtlTextMlParamId : u32 {
    CTLTEXTML_P_HALIGN = 0,
    CTLTEXTML_P_ARTSIZE = 1,
    CTLTEXTML_P_CONSUMEV = 2,
    CTLTEXTML_P_FILEID = 3,
    CTLTEXTML_P_COLOR = 4,
    CTLTEXTML_P_SIZE = 5,
    CTLTEXTML_P_HOVERCOLOR = 6,
    CTLTEXTML_P_TEXTFLOW = 7,
    CTLTEXTML_P_VIEWPOS = 8,
    CTLTEXTML_P_VIEWSIZE = 9,
    CTLTEXTML_P_VALUE = 10,
};

struct CtlTextMlParams {
    u32 present;  // bit i: parameter i was given
    float artSize[2];
    u32 halign;  // 1 center, 2 left, 3 right
    u32 consumeV;
    u32 fileId;
    u32 textFlow;
    u32 color;
    float size[2];
    u32 hoverColor;
    float viewPos[2];
    float viewSize[2];
    u32 value;
};

// Reads a colour or unsigned value at *cursor (moved past what was read);
// false on failure with *value = 0xFFFFFFFF. `context` is the tag's text for
// the messages.
bool CtlTextMlConvertUnsigned(const char16_t** cursor, u32* value, const char16_t* context);
// Reads "(a, b, ...)" with `count` values into `out`.
bool CtlTextMlConvertCoordinates(const char16_t** cursor, u32 count, float* out, const char16_t* context);
// Reads the parameters of one tag up to and past its '>' (or the end).
void CtlTextMlConvertParamSeries(const char16_t** cursor, CtlTextMlParams* params, const char16_t* context);

// The style of `base` with every entry of the open-tag stack applied.
CtlTextMlStyle CtlTextMlApply(const CtlTextMlStyle& base, const i32* tags, const CtlTextMlParams* params, u32 count);

enum CtlTextMlBreak : u32 {
    CTLTEXTML_BREAK_LINE = 0,   // br
    CTLTEXTML_BREAK_LINE15 = 1, // brx
    CTLTEXTML_BREAK_PARA = 3,   // p
    CTLTEXTML_BREAK_ITEM = 10,  // li opens: the line closes and the bullet follows
};

struct CtlTextMlSink {
    // False ends the walk.
    bool (*run)(const CtlTextMlStyle& style, const char16_t* text, u32 count, void* user);
    // `params` are the tag's (for li: its size=).
    void (*lineBreak)(const CtlTextMlStyle& style, u32 kind, const CtlTextMlParams& params, void* user);
    // Only tags that passed the image checks (source and sizes) arrive here.
    void (*image)(const CtlTextMlStyle& style, const CtlTextMlParams& params, void* user);
    void* user;
};

// Walks `text` (null-terminated) from `base`; `imageCount` is the size of
// the image list indices are checked against; `fileExists` (may be null:
// every non-zero id then exists) answers for fileId. Any sink member may be
// null.
void CtlTextMlWalk(const CtlTextMlStyle& base, const char16_t* text, u32 imageCount,
                   bool (*fileExists)(u32 fileId), const CtlTextMlSink& sink);

// Layout over the walk. The area is {left, bottom, right, top} with y
// growing upwards; lines advance by H + 2 where H is the text style's height
// (h0 for the frame's own), indentation steps are 3 x h0.
struct CtlTextMlLayout {
    FrRect area;
    float h0;
    // Lays out as many of the `count` characters as fit in `line` from *penX,
    // moves *penX and returns how many it took, with the rectangle covered.
    u32 (*text)(const CtlTextMlStyle& style, void* user, const FrRect& line, float* penX, const char16_t* run,
                u32 count, FrRect* covered);
    // Optional. `x`, `y` are the image's bottom-left corner; sizes are in `params`
    // (defaults filled in). `material` is the image list's entry, the
    // bullet's, or null for an archive file id.
    void (*image)(const CtlTextMlStyle& style, const void* material, float x, float y,
                  const CtlTextMlParams& params, void* user);
    const void* const* images;
    u32 imageCount;
    bool (*fileExists)(u32 fileId);  // null: every non-zero id exists
    void* user;
};

// One pass; `bounds` (may be null) receives the rectangle of everything laid
// out (all zero when nothing was).
void CtlTextMlMarkup(const CtlTextMlStyle& base, const CtlTextMlLayout& layout, const char16_t* text,
                     FrRect* bounds);

// The process-wide list bullet, made from an image file (null: none), with
// its placement size, art size, view position, view size and offset. It
// replaces the previous bullet.
void CtlTextMlSetBullet(const char16_t* file, const float size[2], const float artSize[2], const float viewPos[2],
                        const float viewSize[2], const float offset[2]);

// The markup text control: frame class showing a coded string's display text
// laid out by the pass above, with its links as text-button children and its
// images as picture children.
enum CtlTextMlMsg : u32 {
    CTLTEXTML_MSG_REFILTER = 64,     // with the filter flag: decode the source again
    CTLTEXTML_MSG_LINK_TEXT = 65,    // wparam: const CtlTextMlLinkText*, lparam: char16_t* buffer
    CTLTEXTML_MSG_GET_DISPLAY = 66,  // lparam: TArray<char16_t>*
    CTLTEXTML_MSG_GET_SOURCE = 67,   // lparam: TArray<char16_t>*
    CTLTEXTML_MSG_LINK_COLOUR = 68,  // wparam: ARGB
    CTLTEXTML_MSG_FORMAT_FLAGS = 69,
    CTLTEXTML_MSG_HOVER_COLOUR = 70,
    CTLTEXTML_MSG_TEXT_COLOUR = 71,
    CTLTEXTML_MSG_FILTER = 72,  // 0 or 1
    CTLTEXTML_MSG_STYLE_FLAGS = 73,
    CTLTEXTML_MSG_SET_TEXT = 75,  // wparam: coded string
    CTLTEXTML_MSG_SET_TEXT_IMAGES = 76,  // wparam: const CtlTextMlTextImages*
};
enum CtlTextMlNotify : u32 {
    CTLTEXTML_LINKS = 6,       // first: const CtlTextMlLinks*
    CTLTEXTML_LINK_CLICK = 7,  // first: link id
    CTLTEXTML_FILTER = 8,      // first: TArray<char16_t>* the parent may edit
    CTLTEXTML_LAID_OUT = 9,    // first: the text record's tag
};
constexpr u32 CTLTEXTML_STYLE_LIST_LINKS = 0x1000;
constexpr u32 CTLTEXTML_STYLE_DRAW_FLAG = 0x800;

struct CtlTextMlLink {
    i32 id;
    const char16_t* text;
};
struct CtlTextMlLinks {
    u32 count;
    const CtlTextMlLink* links;
};
// Message 65: the texts of a link's button pieces, one after the other, into
// the caller's buffer of `count` characters.
struct CtlTextMlLinkText {
    i32 linkId;
    u32 count;
};
// Message 76: the text and the image files its "img=N" tags name by index.
struct CtlTextMlTextImages {
    const TextWord* text;
    u32 count;
    const char16_t* const* files;
};

u32 CtlTextMlProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
