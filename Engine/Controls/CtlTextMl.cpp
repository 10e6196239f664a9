/*
 * Turns text with markup tags into laid-out lines, link buttons and image frames. CtlTextMlWalk
 * splits the string into runs, breaks and images and hands them, with the style in force, to a
 * sink; CtlTextMlMarkup supplies LayRun, LayBreak and LayImage as that sink, working on one
 * LayoutState whose y axis points up. The control replays its whole text through RunPass to draw,
 * to measure, to build children and to collect links, and Pass tells PassText and PassImage which
 * of these is running. The tag stacks and the bullet are globals shared by the controls.
 */
#include "Engine/Controls/CtlTextMl.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/TokenTable.h"
#include "Base/os/File.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlLabel.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"

namespace {

// Flags packed above the tag id, which CtlTextMlWalk takes from the low 8 bits. Tags with the
// style flag go on the stack; the others act once, where they stand.
constexpr i32 STYLE = i32(CTLTEXTML_STYLE_TAG);
constexpr i32 CLOSE = i32(CTLTEXTML_CLOSING_TAG | CTLTEXTML_STYLE_TAG);

// Prefix matching in list order: "<brx" must come before "<br", "<br"
// before "<b".
const TokenPair kTags[] = {
    {u"<brx", CTLTEXTML_TAG_BRX},
    {u"<br", CTLTEXTML_TAG_BR},
    {u"<img", CTLTEXTML_TAG_IMG},
    {u"<p", CTLTEXTML_TAG_P},
    {u"<quote", CTLTEXTML_TAG_QUOTE},
    {u"<a", STYLE | CTLTEXTML_TAG_A},
    {u"</a", CLOSE | CTLTEXTML_TAG_A},
    {u"<b", STYLE | CTLTEXTML_TAG_B},
    {u"</b", CLOSE | CTLTEXTML_TAG_B},
    {u"<c", STYLE | CTLTEXTML_TAG_C},
    {u"</c", CLOSE | CTLTEXTML_TAG_C},
    {u"<font", STYLE | CTLTEXTML_TAG_FONT},
    {u"</font", CLOSE | CTLTEXTML_TAG_FONT},
    {u"<indent", STYLE | CTLTEXTML_TAG_INDENT},
    {u"</indent", CLOSE | CTLTEXTML_TAG_INDENT},
    {u"<li", STYLE | CTLTEXTML_TAG_LI},
    {u"</li", CLOSE | CTLTEXTML_TAG_LI},
    {u"<u", STYLE | CTLTEXTML_TAG_U},
    {u"</u", CLOSE | CTLTEXTML_TAG_U},
    {u"<s", STYLE | CTLTEXTML_TAG_S},
    {u"</s", CLOSE | CTLTEXTML_TAG_S},
};

// The equals sign belongs to the name, and the bare "=" stands for a value written right after the
// tag name, as in "img=3". Each id is also a bit number in the present mask, so ids must stay
// below 32.
const TokenPair kParams[] = {
    {u"halign=", CTLTEXTML_P_HALIGN},     {u"artSize=", CTLTEXTML_P_ARTSIZE},
    {u"consumeV=", CTLTEXTML_P_CONSUMEV}, {u"fileId=", CTLTEXTML_P_FILEID},
    {u"color=", CTLTEXTML_P_COLOR},       {u"size=", CTLTEXTML_P_SIZE},
    {u"hoverColor=", CTLTEXTML_P_HOVERCOLOR}, {u"textFlow=", CTLTEXTML_P_TEXTFLOW},
    {u"viewPos=", CTLTEXTML_P_VIEWPOS},   {u"viewSize=", CTLTEXTML_P_VIEWSIZE},
    {u"=", CTLTEXTML_P_VALUE},
};

// These numbers reach PlaceImage as halign, which tests for 1 and 3 and treats the rest as left.
const TokenPair kAligns[] = {{u"center", 1}, {u"left", 2}, {u"right", 3}};

// ARGB values kept as i32, so they come out negative, and ItemCommon equals -1. Whether a name was
// found must therefore be read from FindName's result, not from the value.
const TokenPair kColors[] = {
    {u"CinName", i32(0xFFFFD373)},      {u"ItemCommon", i32(0xFFFFFFFF)},
    {u"ItemEnhance", i32(0xFFA0F5F8)},  {u"ItemUncommon", i32(0xFFB38AEC)},
    {u"ItemRare", i32(0xFFFFD24F)},     {u"ItemUnique", i32(0xFF00FF00)},
    {u"ItemUniquePvp", i32(0xFFED1C24)}, {u"ItemDull", i32(0xFFA0A0A0)},
    {u"ItemBasic", i32(0xFFFFFFFF)},    {u"ItemBonus", i32(0xFFA0F5F8)},
    {u"ItemAssign", i32(0xFF6CC16D)},   {u"ItemCustom", i32(0xFFA0A0A0)},
    {u"ItemRestrict", i32(0xFFF67D4D)}, {u"ItemSell", i32(0xFFFFFF00)},
    {u"Label", i32(0xFFFFEAB8)},        {u"Quest", i32(0xFF00FF00)},
    {u"SkillDull", i32(0xFFA0A0A0)},    {u"Warning", i32(0xFFED0002)},
};

struct Tables {
    TokenTable tags, params, aligns, colors;
    Tables() {
        TokenTableInit(&tags, u32(sizeof kTags / sizeof *kTags), kTags);
        TokenTableInit(&params, u32(sizeof kParams / sizeof *kParams), kParams);
        TokenTableInit(&aligns, u32(sizeof kAligns / sizeof *kAligns), kAligns);
        TokenTableInit(&colors, u32(sizeof kColors / sizeof *kColors), kColors);
    }
};

// The tables are built on the first call and only read afterwards.
const Tables& T() {
    static const Tables tables;
    return tables;
}

// The position in this list is the message number used in the code, so entries may be added at the
// end but not moved. Entry 0 is null and must not be logged.
const char16_t* const kMessages[] = {
    nullptr,
    u"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"%s\".",
    u"CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and ignored. Full Context: \"%s\".",
    u"CtlTextMl::ConvertParamSeries() ERROR: Unknown alignment name detected. Context: \"%s\".",
    u"CtlTextMl::ConvertParamSeries() ERROR: Invalid color detected. Context: \"%s\".",
    u"CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"%s\".",
    u"CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: \"%s\".",
    u"CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"%s\".",
    u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left parenthesis. Example: "
    u"\"(200, 100)\" Context: \"%s\".",
    u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but only %u dimension(s) could "
    u"be parsed out. Context: \"%s\".",
    u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but the coordinate's end was not "
    u"found after %u dimensions were parsed out. Context: \"%s\".",
    u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension delimeter was expected, but could not be found. "
    u"Context: \"%s\".",
    u"CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character was found in some text that should be a set of "
    u"six hex digits. Both upper and lower case letters are accepted. Example of a correct number: \"#32F00d\". "
    u"Context: \"%s\".",
    u"CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator was found inside of text for an "
    u"unsigned integer. If this is because of a numerical substitution being made during text decoding, please use "
    u"\"[nosep]\" to remove these digit serperators. Context: \"%s\".",
    u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify a view size without also specifying "
    u"the artwork size. Context: \"%s\".",
    u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify both an image index and a file ID. "
    u"Only one will be used. Context: \"%s\".",
    u"CtlTextMl::MarkupTagImage() ERROR: The image index of an image tag is %u, but only %u image filenames have "
    u"been specified (max image index = %u). Context: \"%s\".",
    u"CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID %u does not exist in this client's "
    u"archive. Context: \"%s\".",
    u"CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID of an image tag must be specified. "
    u"Examples: \"img=3\" or \"img fileId=1337\". Context: \"%s\".",
    u"CtlTextMl::MarkupTagImage() ERROR: The placement size of an image tag must be specified. Example: "
    u"\"size=(32,32)\" Context: \"%s\".",
    u"CtlTextMl::MarkupTagImage() ERROR: All size parameters must have dimensions greater than zero. Context: "
    u"\"%s\".",
};

// The context shows only the tag: cut after its first '>', and bounded.
struct Context {
    char16_t text[LOG_LINE_CHARS];
    // A null source gives an empty context, and the loop leaves one unit free for the terminator.
    explicit Context(const char16_t* from) {
        u32 n = 0;
        if (from)
            while (n + 1 < LOG_LINE_CHARS && from[n]) {
                text[n] = from[n];
                if (from[n++] == u'>')
                    break;
            }
        text[n] = 0;
    }
};

// Only for messages whose sole argument is the context. Numbers 9, 10, 16 and 17 take figures
// before it and are logged directly with LogPrintfW.
void Message(u32 no, const char16_t* context) {
    Context c(context);
    LogPrintfW(2, kMessages[no], c.text);
}

bool IsSpace(char16_t c) { return (c >= 9 && c <= 13) || c == u' '; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Steps over a word that could not be read. It stops before '>' so that recovery never runs out of
// the current tag.
void SkipWord(const char16_t** cursor) {
    const char16_t* p = *cursor;
    while (*p && *p != u'>' && !IsSpace(*p))
        ++p;
    *cursor = p;
}

// A name up to a space or '>' looked up as a whole; names longer than any
// keyword simply fail.
bool FindName(const TokenTable& table, const char16_t** cursor, i32* value) {
    char16_t name[64];
    const char16_t* p = *cursor;
    u32 n = 0;
    bool tooLong = false;
    while (*p && *p != u'>' && *p != u' ') {
        // The scan goes on after the buffer is full, so the cursor ends behind the whole name and
        // its tail is not read as another parameter.
        if (n + 1 < 64)
            name[n++] = *p;
        else
            tooLong = true;
        ++p;
    }
    name[n] = 0;
    *cursor = p;
    *value = -1;
    return !tooLong && n > 0 && TokenTableFind(&table, name, value);
}

}  // namespace

// Reads one value in one of five forms: "#" with six hex digits, "@" with a colour name, "$" with
// a text style name, "0x" with hex digits, or plain decimal. The value is preset to 0xFFFFFFFF and
// stays so on failure. A text that starts like none of the forms returns false with the cursor
// unmoved and nothing logged; the caller reports it.
bool CtlTextMlConvertUnsigned(const char16_t** cursor, u32* value, const char16_t* context) {
    const char16_t* p = *cursor;
    *value = 0xFFFFFFFFu;
    if (*p == u'#') {
        u32 rgb = 0;
        for (u32 i = 1; i <= 6; ++i) {
            // Reading ahead stays inside the string: the terminator is no hex digit, so the loop
            // ends there. For "#32F00d" the result is 0xFF32F00D, with the opaque alpha added
            // below.
            int d = HexDigit(p[i]);
            if (d < 0) {
                Message(12, context);
                *cursor = p + i;
                return false;
            }
            rgb = rgb << 4 | u32(d);
        }
        *value = 0xFF000000u | rgb;
        *cursor = p + 7;
        return true;
    }
    if (*p == u'@' || *p == u'$') {
        bool color = *p == u'@';
        ++p;
        i32 v = -1;
        bool ok;
        if (color) {
            ok = FindName(T().colors, &p, &v);
        } else {
            char16_t name[256];
            u32 n = 0;
            bool tooLong = false;
            while (*p && *p != u'>' && *p != u' ') {
                if (n + 1 < 256)
                    name[n++] = *p;
                else
                    tooLong = true;
                ++p;
            }
            name[n] = 0;
            // FrTextStyleFind returns a style number, and a negative one counts as not found. A
            // name too long for the buffer is not looked up in its cut form.
            v = tooLong ? -1 : FrTextStyleFind(name);
            ok = v >= 0;
        }
        *cursor = p;
        if (!ok)
            return false;
        *value = u32(v);
        return true;
    }
    if (p[0] == u'0' && (p[1] == u'x' || p[1] == u'X')) {
        p += 2;
        u32 v = 0;
        // Eight digits fill 32 bits; a ninth is left at the cursor. Unlike the "#" form no alpha
        // is added, so a colour written this way needs its own.
        for (u32 i = 0; i < 8; ++i) {
            int d = HexDigit(*p);
            if (d < 0)
                break;
            v = v << 4 | u32(d);
            ++p;
        }
        *value = v;
        *cursor = p;
        return true;
    }
    if (IsDigit(*p)) {
        u32 v = 0;
        while (IsDigit(*p))
            v = v * 10 + u32(*p++ - u'0');  // wraps on absurd lengths, as u32 does
        // Only a warning: "1,234" yields 1 and leaves the cursor on the comma, where
        // CtlTextMlConvertParamSeries then finds no valid parameter name.
        if ((*p == u',' || *p == u'.') && IsDigit(p[1]))
            Message(13, context);
        *value = v;
        *cursor = p;
        return true;
    }
    return false;
}

// Reads count whole numbers in parentheses, so "(200, 100)" with count 2 gives 200 and 100. Signs
// and fractions are not accepted. The closing parenthesis may be absent if '>' or the end of the
// text follows. On success the cursor stands behind the parenthesis; when the opening one is
// missing, it does not move.
bool CtlTextMlConvertCoordinates(const char16_t** cursor, u32 count, float* out, const char16_t* context) {
    const char16_t* p = *cursor;
    if (*p != u'(') {
        Message(8, context);
        return false;
    }
    ++p;
    u32 got = 0;
    bool ended = false;  // ')' '>' or the end came early
    while (got < count) {
        while (IsSpace(*p))
            ++p;
        // Plain digits: ',' separates dimensions here, it is no digit separator.
        if (!IsDigit(*p))
            break;
        u32 v = 0;
        while (IsDigit(*p))
            v = v * 10 + u32(*p++ - u'0');
        out[got++] = float(v);
        while (IsSpace(*p))
            ++p;
        // After the last number no comma is looked for; what may follow it is checked below the
        // loop.
        if (got == count)
            break;
        if (*p == u',') {
            ++p;
        } else if (*p == u')' || *p == u'>' || *p == 0) {
            ended = true;
            break;
        } else {
            Message(11, context);
            *cursor = p;
            return false;
        }
    }
    (void)ended;
    // Too few numbers: the output is zeroed so that no half-read pair remains.
    if (got < count) {
        Context c(context);
        LogPrintfW(2, kMessages[9], count, got, c.text);
        for (u32 i = 0; i < count; ++i)
            out[i] = 0.0f;
        *cursor = p;
        return false;
    }
    // The '>' is not consumed here, since CtlTextMlConvertParamSeries needs it to see the end of
    // the tag.
    if (*p == u')') {
        ++p;
    } else if (*p != u'>' && *p != 0) {
        Context c(context);
        LogPrintfW(2, kMessages[10], count, got, c.text);
        *cursor = p;
        return false;
    }
    *cursor = p;
    return true;
}

// Reads name and value pairs up to the end of the tag and leaves the cursor behind the '>'. Errors
// are logged and skipped, so one bad parameter does not lose the others. A field of params counts
// only if its bit in present is set, because a failed conversion may still have written to it.
void CtlTextMlConvertParamSeries(const char16_t** cursor, CtlTextMlParams* params, const char16_t* context) {
    const char16_t* p = *cursor;
    for (;;) {
        while (IsSpace(*p))
            ++p;
        if (*p == 0 || *p == u'>')
            break;
        i32 id;
        if (!TokenTableMatch(&T().params, &p, &id)) {
            Message(7, context);
            // The cursor stands on a character that is neither space, '>' nor the end, so this
            // moves at least one step and the loop cannot hang.
            SkipWord(&p);
            continue;
        }
        u32 bit = 1u << u32(id);
        // The first valid value wins. In "color=#ff0000 color=#00ff00" the second name logs
        // message 2, and "#00ff00" is then reported as an unknown name. If the first value had
        // failed, its bit would be unset and the second accepted.
        if (params->present & bit) {
            Message(2, context);
            continue;  // the value text is read next as a name
        }
        bool ok = false;
        // Number of the message logged if the conversion fails: 6 for plain numbers, replaced in
        // the cases for names, colours and coordinates.
        u32 failure = 6;
        switch (id) {
        case CTLTEXTML_P_HALIGN: {
            i32 v;
            ok = FindName(T().aligns, &p, &v);
            params->halign = u32(v);
            failure = 3;
            break;
        }
        case CTLTEXTML_P_COLOR:
        case CTLTEXTML_P_HOVERCOLOR:
            ok = CtlTextMlConvertUnsigned(&p, id == CTLTEXTML_P_COLOR ? &params->color : &params->hoverColor,
                                          context);
            failure = 4;
            break;
        case CTLTEXTML_P_ARTSIZE:
        case CTLTEXTML_P_SIZE:
        case CTLTEXTML_P_VIEWPOS:
        case CTLTEXTML_P_VIEWSIZE: {
            float* out = id == CTLTEXTML_P_ARTSIZE ? params->artSize
                         : id == CTLTEXTML_P_SIZE  ? params->size
                         : id == CTLTEXTML_P_VIEWPOS ? params->viewPos
                                                     : params->viewSize;
            ok = CtlTextMlConvertCoordinates(&p, 2, out, context);
            failure = 5;
            break;
        }
        default: {
            u32* out = id == CTLTEXTML_P_CONSUMEV ? &params->consumeV
                       : id == CTLTEXTML_P_FILEID ? &params->fileId
                       : id == CTLTEXTML_P_TEXTFLOW ? &params->textFlow
                                                    : &params->value;
            ok = CtlTextMlConvertUnsigned(&p, out, context);
            break;
        }
        }
        if (ok) {
            params->present |= bit;
        } else {
            Message(failure, context);
            SkipWord(&p);
        }
    }
    if (*p == u'>')
        ++p;
    *cursor = p;
}

// Folds the open tags, oldest first, over the base style, so that for a field set twice the inner
// tag wins, while indent adds up. Tags and params are parallel arrays of count entries.
CtlTextMlStyle CtlTextMlApply(const CtlTextMlStyle& base, const i32* tags, const CtlTextMlParams* params, u32 count) {
    CtlTextMlStyle s = base;
    for (u32 i = 0; i < count; ++i) {
        const CtlTextMlParams& q = params[i];
        bool hasValue = q.present & (1u << CTLTEXTML_P_VALUE);
        switch (tags[i]) {
        case CTLTEXTML_TAG_A:
            s.linkFlag = 1;
            // A link without a value gets the id -1, which is also what its button or image frame
            // carries as user data.
            s.linkId = hasValue ? i32(q.value) : -1;
            if (q.present & (1u << CTLTEXTML_P_COLOR)) {
                s.linkColor = q.color;
                // A link colour without a hover colour gives a lighter hover: 30 is added to each
                // channel, capped at 255, and alpha is kept. From 0xFF64BEEB comes 0xFF82DCFF,
                // where the blue 0xEB + 30 = 265 is capped.
                u32 hover = q.color & 0xFF000000u;
                for (u32 shift = 0; shift < 24; shift += 8) {
                    u32 c = ((q.color >> shift) & 0xFF) + 30;
                    hover |= (c > 255 ? 255 : c) << shift;
                }
                s.hoverColor = hover;
            }
            // Tested after the derived colour, so an explicit hoverColor wins wherever it stands
            // in the tag.
            if (q.present & (1u << CTLTEXTML_P_HOVERCOLOR))
                s.hoverColor = q.hoverColor;
            break;
        case CTLTEXTML_TAG_B: s.styleFlags |= CTLTEXTML_BOLD; break;
        // Without a value the colour becomes opaque white, not the colour of the enclosing tag.
        case CTLTEXTML_TAG_C: s.textColor = hasValue ? q.value : 0xFFFFFFFFu; break;
        case CTLTEXTML_TAG_FONT: s.textStyle = hasValue ? i32(q.value) : -1; break;
        case CTLTEXTML_TAG_U: s.styleFlags |= CTLTEXTML_UNDERLINE; break;
        case CTLTEXTML_TAG_S: s.styleFlags |= CTLTEXTML_STRIKE; break;
        case CTLTEXTML_TAG_INDENT:
        case CTLTEXTML_TAG_LI: s.indent += 1; break;
        default: break;
        }
    }
    return s;
}

namespace {

// False when the tag places nothing.
bool CheckImage(CtlTextMlParams* q, u32 imageCount, bool (*fileExists)(u32), const char16_t* context) {
    // Checks an image tag and fills in what it leaves out, so PlaceImage and PassImage can read
    // the fields without looking at present.
    auto has = [q](u32 id) { return (q->present & (1u << id)) != 0; };
    if (has(CTLTEXTML_P_VIEWSIZE) && !has(CTLTEXTML_P_ARTSIZE))
        Message(14, context);
    if (has(CTLTEXTML_P_VALUE) && has(CTLTEXTML_P_FILEID))
        Message(15, context);
    // An index takes precedence over a file ID. LayImage uses it unchecked to pick from the image
    // array, so it must be below imageCount.
    if (has(CTLTEXTML_P_VALUE)) {
        if (q->value >= imageCount) {
            Context c(context);
            LogPrintfW(2, kMessages[16], q->value, imageCount, imageCount - 1, c.text);
            return false;
        }
    } else if (has(CTLTEXTML_P_FILEID)) {
        // Without a fileExists callback each nonzero ID is accepted.
        if (q->fileId == 0 || (fileExists && !fileExists(q->fileId))) {
            Context c(context);
            LogPrintfW(2, kMessages[17], q->fileId, c.text);
            return false;
        }
    } else {
        Message(18, context);
        return false;
    }
    if (!has(CTLTEXTML_P_SIZE)) {
        Message(19, context);
        return false;
    }
    // Defaults: left aligned, artwork and view as large as the placement, view at the artwork's
    // origin, no lines consumed and text flowing around.
    if (!has(CTLTEXTML_P_HALIGN))
        q->halign = 2;
    if (!has(CTLTEXTML_P_ARTSIZE)) {
        q->artSize[0] = q->size[0];
        q->artSize[1] = q->size[1];
    }
    if (!has(CTLTEXTML_P_VIEWPOS))
        q->viewPos[0] = q->viewPos[1] = 0.0f;
    if (!has(CTLTEXTML_P_VIEWSIZE)) {
        q->viewSize[0] = q->size[0];
        q->viewSize[1] = q->size[1];
    }
    if (!has(CTLTEXTML_P_CONSUMEV))
        q->consumeV = 0;
    if (!has(CTLTEXTML_P_TEXTFLOW))
        q->textFlow = 1;
    // Written as "not greater than zero" so that each of the six values must be positive;
    // PassImage later divides by artSize.
    const float* sizes[] = {q->size, q->artSize, q->viewSize};
    for (const float* s : sizes)
        if (!(s[0] > 0.0f) || !(s[1] > 0.0f)) {
            Message(20, context);
            return false;
        }
    return true;
}


// Emptied at the start of every walk; one walk at a time.
std::vector<i32> g_stackTags;
// Runs parallel to g_stackTags: entries are pushed and erased in pairs, so that an index means the
// same tag in both.
std::vector<CtlTextMlParams> g_stackParams;

}  // namespace

// Parses the text once from left to right, calling the sink in document order. The stacks are
// globals, so a sink must not start another walk from inside its callbacks. Null text just leaves
// the stacks empty. Each callback may be null, and then its kind of element is parsed but not
// delivered.
void CtlTextMlWalk(const CtlTextMlStyle& base, const char16_t* text, u32 imageCount,
                   bool (*fileExists)(u32 fileId), const CtlTextMlSink& sink) {
    g_stackTags.clear();
    g_stackParams.clear();
    CtlTextMlStyle style = base;
    if (!text)
        return;
    const char16_t* p = text;
    bool stop = false;
    // Empty runs are not delivered. A sink returning false sets stop, which ends the walk before
    // the next piece.
    auto run = [&](const char16_t* from, u32 count) {
        if (count && sink.run && !sink.run(style, from, count, sink.user))
            stop = true;
    };
    while (*p && !stop) {
        if (*p != u'<') {
            const char16_t* from = p;
            while (*p && *p != u'<')
                ++p;
            run(from, u32(p - from));
            continue;
        }
        const char16_t* tagStart = p;
        i32 value;
        if (!TokenTableMatch(&T().tags, &p, &value)) {
            Message(1, tagStart);
            // An unknown tag is dropped up to and including its '>'. If there is none, the rest of
            // the text goes with it.
            while (*p && *p != u'>')
                ++p;
            if (*p)
                ++p;
            continue;
        }
        CtlTextMlParams params{};
        CtlTextMlConvertParamSeries(&p, &params, tagStart);
        u32 bits = u32(value);
        i32 id = i32(bits & 0xFF);
        if (bits & CTLTEXTML_STYLE_TAG) {
            if (bits & CTLTEXTML_CLOSING_TAG) {
                // The innermost matching tag is removed even if others were opened after it: in a
                // bold tag followed by a colour tag, closing bold leaves the colour on. A closing
                // tag without a partner changes nothing.
                for (size_t i = g_stackTags.size(); i-- > 0;)
                    if (g_stackTags[i] == id) {
                        g_stackTags.erase(g_stackTags.begin() + i);
                        g_stackParams.erase(g_stackParams.begin() + i);
                        break;
                    }
            } else {
                g_stackTags.push_back(id);
                g_stackParams.push_back(params);
            }
            // Rebuilt from the base each time, because removing a tag from the middle of the stack
            // cannot be undone field by field.
            style = CtlTextMlApply(base, g_stackTags.data(), g_stackParams.data(), u32(g_stackTags.size()));
            // Sent after the style was rebuilt, so that the item's break already works with the
            // deeper indent.
            if (id == CTLTEXTML_TAG_LI && !(bits & CTLTEXTML_CLOSING_TAG) && sink.lineBreak)
                sink.lineBreak(style, CTLTEXTML_BREAK_ITEM, params, sink.user);
            continue;
        }
        switch (id) {
        // The tag id itself is passed as the kind of break, so the CTLTEXTML_BREAK_ values handled
        // in LayBreak have to agree with these ids.
        case CTLTEXTML_TAG_BR:
        case CTLTEXTML_TAG_BRX:
        case CTLTEXTML_TAG_P:
            if (sink.lineBreak)
                sink.lineBreak(style, u32(id), params, sink.user);
            break;
        case CTLTEXTML_TAG_QUOTE: {
            const char16_t* from = p;
            u32 n = 0;
            bool bounded = params.present & (1u << CTLTEXTML_P_VALUE);
            // Quoted text is delivered raw, tags included. With "quote=5" the next 5 units are
            // taken, or fewer if the text ends first; without a value the whole rest is quoted.
            while (p[n] && (!bounded || n < params.value))
                ++n;
            p += n;
            run(from, n);
            break;
        }
        case CTLTEXTML_TAG_IMG:
            // When the sink takes no images, the tag is not checked either, so it logs no image
            // messages.
            if (sink.image && CheckImage(&params, imageCount, fileExists, tagStart))
                sink.image(style, params, sink.user);
            break;
        default: break;
        }
    }
}

namespace {

// Picture put before list items by LayBreak, set for all markup texts at once by
// CtlTextMlSetBullet. A null material means no bullet.
struct Bullet {
    HGrMaterial material = nullptr;
    CtlTextMlParams params{};
    float offset[2] = {0, 0};
};
Bullet g_bullet;

// An image that narrows the lines beside it until the pen has moved below its bottom edge.
struct Float {
    u32 textFlow;
    bool left;
    FrRect rect;
};

// The pen during one layout. The y axis points up, so top is the upper edge of the current line
// and sinks as lines are filled. H is the height of the current line and adv the step to the next,
// both set by Follow. CtlTextMlMarkup must set the fields without initialisers before use.
struct LayoutState {
    const CtlTextMlLayout* L;
    float top, penX, indentLeft, H, adv;
    i32 indent = 0;
    bool lineHasContent = false;
    std::vector<Float> floats;
    // Edges kept by floats without text flow once the pen passed them.
    float keptLeft = -1e30f, keptRight = 1e30f;
    // Where the narrowed area ends: the highest bottom among the floats.
    float lowest = -1e30f;
    FrRect bounds{0, 0, 0, 0};
    bool any = false;

    // The rightmost of the indent, the kept edge and the right sides of the left floats, so text
    // clears each of them.
    float LineLeft() const {
        float x = indentLeft > keptLeft ? indentLeft : keptLeft;
        for (const Float& f : floats)
            if (f.left && f.rect.right > x)
                x = f.rect.right;
        return x;
    }
    float LineRight() const {
        float x = L->area.right < keptRight ? L->area.right : keptRight;
        for (const Float& f : floats)
            if (!f.left && f.rect.left < x)
                x = f.rect.left;
        return x;
    }
    void AddFloat(const Float& f) {
        floats.push_back(f);
        if (f.rect.bottom > lowest)
            lowest = f.rect.bottom;
    }
    void Include(const FrRect& r) {
        // The first rectangle replaces the zero bounds; merging it would stretch them to the
        // origin. If nothing is placed, the bounds stay zero.
        if (!any) {
            bounds = r;
            any = true;
            return;
        }
        bounds.left = r.left < bounds.left ? r.left : bounds.left;
        bounds.bottom = r.bottom < bounds.bottom ? r.bottom : bounds.bottom;
        bounds.right = r.right > bounds.right ? r.right : bounds.right;
        bounds.top = r.top > bounds.top ? r.top : bounds.top;
    }
    // Floats whose bottom the pen has passed give their edges back when text
    // flows around them; with textFlow 0 the edges stay narrowed.
    void MoveDown(float by) {
        // Works on line starts: the new line counts as empty, and penX is set last, when the
        // floats left behind no longer narrow it.
        top -= by;
        lineHasContent = false;
        // No float can end before top reaches the highest bottom, so the list is walked only then.
        // With bottoms at 80 and 60 and top going from 90 to 70, the first is dropped and lowest
        // becomes 60.
        if (!floats.empty() && top <= lowest) {
            lowest = -1e30f;
            for (size_t i = floats.size(); i-- > 0;) {
                const Float& f = floats[i];
                if (top > f.rect.bottom) {
                    if (f.rect.bottom > lowest)
                        lowest = f.rect.bottom;
                    continue;
                }
                if (f.textFlow == 0) {
                    if (f.left)
                        keptLeft = f.rect.right > keptLeft ? f.rect.right : keptLeft;
                    else
                        keptRight = f.rect.left < keptRight ? f.rect.left : keptRight;
                }
                // Counting down keeps the remaining indexes valid when an element is erased.
                floats.erase(floats.begin() + i);
            }
        }
        penX = LineLeft();
    }
    // Takes over the line height and indent of a style. The sink callbacks call it first, so the
    // current line is as high as the text or tag last seen on it.
    void Follow(const CtlTextMlStyle& s) {
        float h = s.textStyle < 0 ? L->h0 : FrFontGetHeight(u32(s.textStyle));
        H = h;
        adv = h + 2.0f;
        // Each level shifts the text by three times the base font height, whatever the current
        // text style: with h0 = 10, one level is 30.
        if (s.indent != indent) {
            indentLeft += float(s.indent - indent) * 3.0f * L->h0;
            indent = s.indent;
            // On a line that already has content the new indent waits for the next line, or the
            // pen would jump back over placed text.
            if (!lineHasContent)
                penX = LineLeft();
        }
    }
};

// Breaks one run into lines. The text callback places as much as fits into the current line and
// returns how many units it took; the rest moves to the next line. Returning false ends the whole
// walk.
bool LayRun(const CtlTextMlStyle& style, const char16_t* run, u32 count, void* user) {
    auto* st = static_cast<LayoutState*>(user);
    st->Follow(style);
    while (count > 0) {
        FrRect line{st->LineLeft(), st->top - st->H, st->LineRight(), st->top};
        bool atStart = !st->lineHasContent;
        float x = st->penX;
        // Starts as a zero-width box at the pen, so a callback that does not write it widens the
        // bounds no further than the pen.
        FrRect covered{x, line.bottom, x, line.top};
        u32 n = st->L->text(style, st->L->user, line, &x, run, count, &covered);
        // Keeps count from wrapping below zero if the callback reports more than it was given.
        if (n > count)
            n = count;
        if (n > 0) {
            st->penX = x;
            st->lineHasContent = true;
            st->Include(covered);
        }
        // Matters only when the run is used up: a line feed at its very end still has to open a
        // new line. In the middle of a run the MoveDown further down does it once.
        bool lineFeed = n > 0 && run[n - 1] == u'\n';
        run += n;
        count -= n;
        if (count == 0) {
            if (lineFeed)
                st->MoveDown(st->adv);
            break;
        }
        // Nothing fits even on an empty line: it never will.
        if (n == 0 && atStart)
            return false;
        // If nothing fitted behind earlier content, the same text is tried again on the fresh
        // line, where the check above stops a second failure.
        st->MoveDown(st->adv);
        // Stops when the next line would cross the bottom. In an area 25 high with H = 10 and adv
        // = 12, lines start at 25 and 13; the third would start at 1 and reach -9.
        if (st->top - st->H < st->L->area.bottom)
            return false;
    }
    return true;
}

// Hangs the image from the top of the current line within the edges left by floats, reports it to
// the callback, then either moves below it or lets text run beside it.
void PlaceImage(LayoutState* st, const CtlTextMlStyle& style, const void* material, const CtlTextMlParams& p) {
    float w = p.size[0], h = p.size[1];
    float left = st->LineLeft(), right = st->LineRight();
    // Centred images sit between the narrowed edges, not the edges of the area: with 20 and 100
    // and a width of 40 the result is 40.
    float x = p.halign == 1 ? (left + right - w) * 0.5f : p.halign == 3 ? right - w : left;
    float y = st->top - h;
    st->L->image(style, material, x, y, p, st->L->user);
    FrRect r{x, y, x + w, st->top};
    st->Include(r);
    // A centred image or one with consumeV set takes its full height for itself, so the text goes
    // on below and no float is needed.
    if (p.halign == 1 || p.consumeV) {
        st->MoveDown(h);
        return;
    }
    bool room = p.halign == 3 ? x > left : x + w < right;
    if (room)
        st->AddFloat({p.textFlow, p.halign != 3, r});
    st->penX = st->LineLeft();
}

void LayBreak(const CtlTextMlStyle& style, u32 kind, const CtlTextMlParams& params, void* user) {
    auto* st = static_cast<LayoutState*>(user);
    st->Follow(style);
    switch (kind) {
    case CTLTEXTML_BREAK_LINE15:
        // One and a half line steps, snapped to the pixel grid, as this product can fall between
        // pixels even when adv does not.
        st->MoveDown(FrSnapToPixel(1.5f * st->adv));
        break;
    case CTLTEXTML_BREAK_PARA:
        st->MoveDown(2.0f * st->adv);
        break;
    case CTLTEXTML_BREAK_ITEM: {
        // The item's new line is opened whether or not a bullet can be drawn.
        st->MoveDown(st->adv);
        if (!st->L->image || !g_bullet.material)
            break;
        CtlTextMlParams b = g_bullet.params;
        // An item may override only the bullet's size; artwork, view and offset stay those of
        // CtlTextMlSetBullet.
        if (params.present & (1u << CTLTEXTML_P_SIZE)) {
            b.size[0] = params.size[0];
            b.size[1] = params.size[1];
        }
        // Hangs from the top of the item's first line, left of its text.
        float x = st->indentLeft - b.size[0] - 0.5f * st->L->h0 + g_bullet.offset[0];
        // A positive vertical offset raises the bullet. Horizontally, an indent of 30, a width of
        // 8, h0 = 10 and no offset put it at 30 - 8 - 5 = 17.
        float y = st->top - b.size[1] + g_bullet.offset[1];
        st->L->image(style, g_bullet.material, x, y, b, st->L->user);
        st->Include(FrRect{x, y, x + b.size[0], y + b.size[1]});
        break;
    }
    default:
        st->MoveDown(st->adv);
        break;
    }
}

void LayImage(const CtlTextMlStyle& style, const CtlTextMlParams& params, void* user) {
    auto* st = static_cast<LayoutState*>(user);
    st->Follow(style);
    // An image never shares a line with text before it, so a started line is finished first.
    if (st->lineHasContent)
        st->MoveDown(st->adv);
    const void* material = nullptr;
    // CheckImage has verified the index. For a file ID the material stays null here, and PassImage
    // opens the file in the one pass that needs it.
    if ((params.present & (1u << CTLTEXTML_P_VALUE)) && st->L->images)
        material = st->L->images[params.value];
    PlaceImage(st, style, material, params);
}

}  // namespace

namespace {

// One texture opened with flag 48 in a material of stage value 7 and the
// given stage flags; null when the file cannot be opened.
HGrMaterial MakeImageMaterial(const char16_t* file, u32 stageFlags) {
    const FrGraphicsOps& gr = FrGr();
    HGrTexture texture = gr.textureOpenFile(file, 48);
    if (!texture)
        return nullptr;
    const u32 stageValue = 7;
    HGrMaterial material = gr.materialCreate(1, &texture, &stageValue, &stageFlags, nullptr, nullptr, 992, 0);
    // Only the local texture handle is closed; the caller owns the returned material and has to
    // close it.
    HandleClose(texture);
    return material;
}

constexpr u32 kImageStage = 410, kBulletStage = 18;

}  // namespace

// Replaces the bullet for layouts made from now on; nothing here lays out existing texts again. A
// null file removes the picture, but the arrays are read in either case and need two elements
// each. Both values of artSize must be nonzero, since PassImage divides by them.
void CtlTextMlSetBullet(const char16_t* file, const float size[2], const float artSize[2], const float viewPos[2],
                        const float viewSize[2], const float offset[2]) {
    HGrMaterial old = g_bullet.material;
    g_bullet.material = file ? MakeImageMaterial(file, kBulletStage) : nullptr;
    HandleCloseSafe(old);
    CtlTextMlParams& p = g_bullet.params;
    // Clears present too, so PassImage will not look for a file ID in a bullet.
    p = CtlTextMlParams{};
    p.halign = 2;
    for (int i = 0; i < 2; ++i) {
        p.size[i] = size[i];
        p.artSize[i] = artSize[i];
        p.viewPos[i] = viewPos[i];
        p.viewSize[i] = viewSize[i];
        g_bullet.offset[i] = offset[i];
    }
}

// Lays out the text once into the given area, starting at its upper left, and optionally returns
// the box around what was placed. It draws nothing itself; the text and image callbacks decide
// what happens with each piece.
void CtlTextMlMarkup(const CtlTextMlStyle& base, const CtlTextMlLayout& layout, const char16_t* text,
                     FrRect* bounds) {
    LayoutState st;
    st.L = &layout;
    st.top = layout.area.top;
    st.indentLeft = layout.area.left;
    st.penX = layout.area.left;
    st.H = layout.h0;
    st.adv = layout.h0 + 2.0f;
    // Replaces the provisional line height by that of the base style, which may name its own text
    // style.
    st.Follow(base);
    CtlTextMlSink sink{LayRun, LayBreak, layout.image ? LayImage : nullptr, &st};
    CtlTextMlWalk(base, text, layout.imageCount, layout.fileExists, sink);
    if (bounds)
        *bounds = st.bounds;
}

// ---- The control ----

namespace {

constexpr u32 kLayer = 6, kMask = 1u << kLayer;

struct CtlTextMlData {
    CtlLabel label;
    bool filter = false;
    // The two colours and 256 equal the defaults for normal, hover and textFlags in
    // CtlTextBtnData.
    CtlTextMlStyle base{0, 0xFF64BEEB, 256, 0xFF78D2FF, 0, 0, -1, 0, 0};
    // Owns the strings that the entries of links point into, one for each run inside a link. Both
    // lists are refilled by OnTextReady when links are listed.
    std::vector<std::u16string> linkTexts;
    std::vector<CtlTextMlLink> links;
    std::vector<HGrMaterial> images;  // of message 76, one per file

    void FreeImages() {
        for (HGrMaterial m : images)
            HandleCloseSafe(m);
        images.clear();
    }
};

CtlTextMlData* Data(const FrMessage* msg) {
    ASSERT(msg->instance && *msg->instance);
    return static_cast<CtlTextMlData*>(*msg->instance);
}

// Draw paints plain text, Measure wants only the bounds, Collect lists the links and Children
// creates the link buttons and image frames.
enum class Mode { Draw, Measure, Collect, Children };

// Reaches PassText and PassImage as the layout's user pointer and lives only as long as the
// RunPass that made it.
struct Pass {
    const FrMessage* msg;
    CtlTextMlData* d;
    Mode mode;
};

u32 PassText(const CtlTextMlStyle& style, void* user, const FrRect& line, float* penX, const char16_t* run,
             u32 count, FrRect* covered) {
    auto* p = static_cast<Pass*>(user);
    const bool listLinks = p->msg->style & CTLTEXTML_STYLE_LIST_LINKS;
    // Collecting needs no geometry: each run counts as fully consumed. A link split by other tags
    // gives several entries with the same id. The text pointer is filled in later by OnTextReady.
    if (p->mode == Mode::Collect) {
        if (style.linkFlag) {
            p->d->linkTexts.emplace_back(run, count);
            p->d->links.push_back({style.linkId, nullptr});
        }
        return count;
    }
    // Listed links take no space at all.
    if (listLinks && style.linkFlag)
        return count;
    u32 consumed = 0;
    // The flow point is relative to the line's left edge, on the way in and out. With the line at
    // 30 and the pen at 50 it enters as 20; if it returns as 45, the pen moves to 75.
    FrPoint flow{*penX - line.left, 0};
    FrRect extent{};
    FrTextOutput out;
    out.flags = FR_OUT_CONSUMED | FR_OUT_FLOW | FR_OUT_EXTENT;
    out.consumed = &consumed;
    out.flow = &flow;
    out.extent = &extent;
    // The line rectangle is one line tall: the layer lays out one line.
    const FrRect r = line;
    u32 drawFlags = style.styleFlags;
    if (p->msg->style & CTLTEXTML_STYLE_DRAW_FLAG)
        drawFlags |= 16;
    // Links are measured but not painted in the draw pass, because their button children paint
    // them. Both calls get the same flags and style, so each pass breaks the lines at the same
    // places.
    if (p->mode == Mode::Draw && !style.linkFlag) {
        FrFrameAddText(p->msg->frame, run, count, &r, 0, style.textStyle, drawFlags, style.textColor, &out, nullptr,
                       kLayer);
    } else {
        FrSize size;
        FrFrameMeasureText(&size, p->msg->frame, run, count, &r, 0, style.textStyle, drawFlags, &out);
    }
    *penX = line.left + flow.x;
    *covered = extent;
    // Each line piece of a link is a text button child carrying the link id.
    if (p->mode == Mode::Children && style.linkFlag && consumed > 0) {
        FrHandle b = FrFrameCreate(p->msg->frame, 0, 2, CtlTextBtnProc, 0, nullptr);
        if (b) {
            // The link id is kept as user data; the click handler and LinkText read it back from
            // there. An id of -1 survives the casts both ways.
            FrFrameSetUserData(b, u32(style.linkId));
            const CtlTextBtnPlain plain{run, consumed};
            FrFrameSend(b, CTL_TEXTBTN_MSG_SET_PLAIN, FrParam(&plain), 0);
            FrFrameSend(b, CTL_TEXTBTN_MSG_SET_NORMAL, FrParam(&style.linkColor), 0);
            FrFrameSend(b, CTL_TEXTBTN_MSG_SET_HOVER, FrParam(&style.hoverColor), 0);
            // The button paints with the style's formatFlags, while the piece was measured with
            // drawFlags.
            FrFrameSend(b, CTL_TEXTBTN_MSG_SET_FLAGS, FrParam(&style.formatFlags), 0);
            FrFrameSetRect(b, {extent.left, extent.bottom}, {extent.right - extent.left, extent.top - extent.bottom});
        }
    }
    return consumed;
}

// Images take their place in every pass; only the children pass makes
// their picture frames.
void PassImage(const CtlTextMlStyle& style, const void* material, float x, float y, const CtlTextMlParams& params,
               void* user) {
    auto* p = static_cast<Pass*>(user);
    if (p->mode != Mode::Children)
        return;
    const FrHandle frame = p->msg->frame;
    HGrMaterial made = nullptr;
    // Reached for images given by file ID, or by an index whose file could not be opened if the
    // tag names an ID as well.
    if (!material && (params.present & (1u << CTLTEXTML_P_FILEID))) {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(params.fileId, name);
        made = MakeImageMaterial(name, kImageStage);
        material = made;
    }
    const bool link = style.linkFlag != 0;
    const FrHandle child = FrFrameCreate(frame, 0, link ? 1 : 0, CtlImgProc, 0, nullptr);
    if (FrFrameIsValid(child)) {
        FrFrameSetUserData(child, u32(style.linkId));
        if (link)
            FrFrameSetMouseMask(child, 17, 0);
        else
            FrFrameSetMouseMask(child, 0, FR_MOUSE_LEFT | FR_MOUSE_MIDDLE | FR_MOUSE_RIGHT);
        // The view is given as fractions of the artwork: a view 32 wide at position 64 in artwork
        // 128 wide becomes a width of 0.25 at 0.5.
        const CtlImgRecord r{static_cast<HGrMaterial>(const_cast<void*>(material)),
                             FrUv{params.viewSize[0] / params.artSize[0], params.viewSize[1] / params.artSize[1]},
                             FrUv{params.viewPos[0] / params.artSize[0], params.viewPos[1] / params.artSize[1]},
                             FrSize{params.size[0], params.size[1]}};
        FrFrameSend(child, CTL_IMG_MSG_SET_IMAGE, reinterpret_cast<FrParam>(&r), 0);
        if (FrFrameIsValid(child))
            FrFrameSetRect(child, {x, y}, {params.size[0], params.size[1]});
    }
    // Closes only the material opened here. Those from the image list or the bullet belong to
    // their owners and must stay open.
    HandleCloseSafe(made);
}

// False when no default archive is open, so CheckImage then rejects an image given by file ID.
bool InArchive(u32 fileId) {
    return ArchiveHasDefault() && ArchiveCheckFile(nullptr, fileId, 0);
}

// `origin`: where the area's lower left lies in the frame's own coordinates.
FrRect RunPass(const FrMessage* msg, Mode mode, float width, float height, FrPoint origin = {0, 0}) {
    // Replays the whole text with the same layout rules in each mode, so passes over equal widths
    // agree on line breaks. It also means that a faulty tag is logged again in each pass.
    CtlTextMlData* d = Data(msg);
    Pass pass{msg, d, mode};
    CtlTextMlLayout layout{{origin.x, origin.y, origin.x + width, origin.y + height},
                           FrFrameGetFontHeight(msg->frame),
                           PassText,
                           PassImage,
                           reinterpret_cast<const void* const*>(d->images.data()),
                           u32(d->images.size()),
                           InArchive,
                           &pass};
    FrRect bounds{};
    CtlTextMlMarkup(d->base, layout, d->label.Display(), &bounds);
    return bounds;
}

// For a change of text, font or base style: marks the text layer for repainting and has the frame
// measured anew.
void Relayout(FrHandle frame) {
    FrFrameInvalidateLayers(frame, kMask);
    FrFrameUpdateLayout(frame);
}

void CopyOut(TArray<char16_t>* out, const char16_t* text) {
    ASSERT(out != nullptr);
    // The terminator is counted in, so an empty text gives one element and the receiver can use
    // the array as a string.
    const u32 n = CtlStrLen(text) + 1;
    out->SetCount(n);
    std::memcpy(out->Ptr(), text, n * sizeof(char16_t));
}

// Runs when the decoded text has arrived: the parent may first filter it, then the layout is
// renewed, and the parent is told of the new text and, if wanted, of its links. The frame is
// checked after each step that can reach other code, since d must not be used once it is gone.
void OnTextReady(const FrMessage* msg, const FrTextReady* ready) {
    const FrHandle frame = msg->frame;
    CtlTextMlData* d = Data(msg);
    d->label.OnReady(ready->text);
    if (d->filter) {
        TArray<char16_t> copy;
        CopyOut(&copy, d->label.Display());
        FrFrameNotifyParent(frame, CTLTEXTML_FILTER, FrParam(&copy), 0);
        if (!FrFrameIsValid(frame))
            return;
        // The parent may have changed or emptied the array, so the terminator is restored before
        // it is read as a string.
        if (copy.Count() == 0 || copy[copy.Count() - 1] != 0)
            copy.Push(0);
        // The unfiltered text is dropped first, and the filtered copy takes its place as if it had
        // just been decoded.
        d->label.DropDecoded();
        d->label.OnReady(copy.Ptr());
    }
    Relayout(frame);
    if (!FrFrameIsValid(frame))
        return;
    FrFrameNotifyParent(frame, CTLTEXTML_LAID_OUT, ready->tag, 0);
    if (!FrFrameIsValid(frame) || !(msg->style & CTLTEXTML_STYLE_LIST_LINKS))
        return;
    d->linkTexts.clear();
    d->links.clear();
    RunPass(msg, Mode::Collect, 1e6f, 1e6f);
    // The pointers are set only after collecting is complete. Growing linkTexts may move its
    // strings, and short ones keep their characters inside the object.
    for (size_t i = 0; i < d->links.size(); ++i)
        d->links[i].text = d->linkTexts[i].c_str();
    // The list itself lives only during the notification; the arrays behind it stay until the next
    // text or detach.
    CtlTextMlLinks list{u32(d->links.size()), d->links.data()};
    FrFrameNotifyParent(frame, CTLTEXTML_LINKS, FrParam(&list), 0);
}

// The link's button pieces in child order, each copying its text at the
// buffer's current end.
void LinkText(FrHandle frame, const CtlTextMlLinkText* q, char16_t* text) {
    ASSERT(q != nullptr);
    ASSERT(text != nullptr);
    // Counts the units left, terminator included. With a count of 8, the pieces "Hello " and
    // "world" give "Hello w" and the zero: 6 units leave room for 2, and the second piece fills
    // them. If no piece matches, the buffer is not written.
    u32 remaining = q->count;
    for (FrHandle c = FrFrameGetRelative(frame, 1, 0); c && remaining > 0;
         c = FrFrameGetRelative(frame, 5, c)) {
        if (FrFrameGetId(c) != 2 || i32(FrFrameGetUserData(c)) != q->linkId)
            continue;
        CtlTextBtnBuffer b{text, remaining};
        FrFrameSend(c, CTL_TEXTBTN_MSG_GET_TEXT, reinterpret_cast<FrParam>(&b), 0);
        const u32 n = CtlStrLen(text);
        if (n == remaining)
            break;
        remaining -= n;
        text += n;
    }
}

// One setter for five messages, with the field chosen by member pointer. An unchanged value costs
// no layout.
void SetBase(const FrMessage* msg, u32 CtlTextMlStyle::*field, u32 value) {
    CtlTextMlData* d = Data(msg);
    if (d->base.*field != value) {
        d->base.*field = value;
        Relayout(msg->frame);
    }
}

}  // namespace

u32 CtlTextMlProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefProc;
        break;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "second markup text instance");
        auto* d = new (MEMALLOC(sizeof(CtlTextMlData), MEM_FLAG_ZERO)) CtlTextMlData();
        *msg->instance = d;
        FrFrameSubscribe(frame, FR_MSG_LANGUAGE);
        auto* coded = reinterpret_cast<const TextWord*>(*reinterpret_cast<const FrParam*>(wparam));
        if (coded)
            d->label.ShowCoded(frame, coded);
        break;
    }
    case FR_MSG_DETACH: {
        auto* d = CtlTakeInstance<CtlTextMlData>(msg, "markup text without an instance");
        // Has to come before the destructor, because the vector holds raw handles and would not
        // close them.
        d->FreeImages();
        d->~CtlTextMlData();
        MemFree(d);
        break;
    }
    case FR_MSG_PAINT_REQUEST: {
        auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        // Layer models are made in the frame's own coordinates: the text
        // goes into the client area, which a skin's margins (a pushed
        // tooltip) make smaller than the frame.
        if ((p->dirty & kMask) && Data(msg)->label.Displayed())
            RunPass(msg, Mode::Draw, p->client.right - p->client.left, p->client.top - p->client.bottom,
                    FrPoint{p->client.left, p->client.bottom});
        break;
    }
    case FR_MSG_MEASURE: {
        auto* r = reinterpret_cast<const FrMeasureRecord*>(wparam);
        // Without an offered height the area is made very tall, so that LayRun does not stop
        // early. The starting height cancels out, as the wanted size is a difference of bounds.
        const float h = r->offeredHeight > 0 ? r->offeredHeight : 4194304.0f;
        FrRect b = RunPass(msg, Mode::Measure, r->offeredWidth, h);
        *r->wanted = FrSize{b.right - b.left, b.top - b.bottom};
        break;
    }
    case FR_MSG_FONT:
        Relayout(frame);
        break;
    case FR_MSG_RESIZED: {
        // The old pieces go first, or each change of size would add a second set of buttons and
        // images. The new set is made only when there is text.
        FrFrameDestroyChildren(frame);
        auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (Data(msg)->label.Displayed())
            RunPass(msg, Mode::Children, r->clientWidth, r->clientHeight);
        break;
    }
    case FR_MSG_CHILD_NOTIFY: {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // The code must be read together with the sender's id: 7 from an image with id 1 is a link
        // click, while 7 from a text button is CTL_TEXTBTN_HOVER. Images outside links have id 0
        // and are ignored.
        if ((n->senderId == 2 && n->code == CTL_TEXTBTN_CLICKED) || (n->senderId == 1 && n->code == 7))
            FrFrameNotifyParent(frame, CTLTEXTML_LINK_CLICK, FrFrameGetUserData(n->sender), 0);
        break;
    }
    case FR_MSG_TEXT_READY:
        OnTextReady(msg, reinterpret_cast<const FrTextReady*>(wparam));
        break;
    case FR_MSG_LANGUAGE:
        Data(msg)->label.OnLanguage(frame, reinterpret_cast<const FrLanguageRecord*>(wparam)->flag);
        break;
    case CTLTEXTML_MSG_REFILTER: {
        CtlTextMlData* d = Data(msg);
        // Decodes the text anew, because the displayed one has already been through the filter.
        // OnTextReady then applies the filter to the fresh text.
        if (d->filter && d->label.Displayed()) {
            d->label.DropDecoded();
            d->label.Request(frame, 0);
        }
        return 0;
    }
    case CTLTEXTML_MSG_GET_DISPLAY:
        CopyOut(reinterpret_cast<TArray<char16_t>*>(lparam), Data(msg)->label.Display());
        return 0;
    case CTLTEXTML_MSG_GET_SOURCE: {
        auto* out = reinterpret_cast<TArray<char16_t>*>(lparam);
        ASSERT(out != nullptr);
        const CtlLabel& l = Data(msg)->label;
        const char16_t* s = l.Stored();
        // A positive DisplayIndex is taken as the number of units to copy from the stored text;
        // otherwise the copy runs up to and including the terminator.
        const u32 n = l.DisplayIndex() > 0 ? u32(l.DisplayIndex()) : CtlStrLen(s) + 1;
        out->SetCount(n);
        std::memcpy(out->Ptr(), s, n * sizeof(char16_t));
        return 0;
    }
    case CTLTEXTML_MSG_LINK_COLOUR: SetBase(msg, &CtlTextMlStyle::linkColor, u32(wparam)); return 0;
    case CTLTEXTML_MSG_FORMAT_FLAGS: SetBase(msg, &CtlTextMlStyle::formatFlags, u32(wparam)); return 0;
    case CTLTEXTML_MSG_HOVER_COLOUR: SetBase(msg, &CtlTextMlStyle::hoverColor, u32(wparam)); return 0;
    case CTLTEXTML_MSG_TEXT_COLOUR: SetBase(msg, &CtlTextMlStyle::textColor, u32(wparam)); return 0;
    case CTLTEXTML_MSG_STYLE_FLAGS: SetBase(msg, &CtlTextMlStyle::styleFlags, u32(wparam)); return 0;
    case CTLTEXTML_MSG_FILTER:
        Data(msg)->filter = wparam != 0;
        return 0;
    case CTLTEXTML_MSG_SET_TEXT: {
        auto* coded = reinterpret_cast<const TextWord*>(wparam);
        ASSERT(coded != nullptr);
        CtlTextMlData* d = Data(msg);
        // The image list belongs to the old text. With it gone imageCount is 0, so an image tag
        // with an index is rejected by CheckImage.
        d->FreeImages();
        d->label.ShowCoded(frame, coded);
        return 0;
    }
    case CTLTEXTML_MSG_SET_TEXT_IMAGES: {
        auto* t = reinterpret_cast<const CtlTextMlTextImages*>(wparam);
        ASSERT(t != nullptr && t->text != nullptr);
        ASSERT(t->count == 0 || t->files != nullptr);
        for (u32 i = 0; i < t->count; ++i)
            ASSERT(t->files[i] != nullptr);
        CtlTextMlData* d = Data(msg);
        d->FreeImages();
        // One entry per file, even a null one for a file that cannot be opened, so that the
        // indexes in the text keep pointing at the right picture.
        for (u32 i = 0; i < t->count; ++i)
            d->images.push_back(MakeImageMaterial(t->files[i], kImageStage));
        // Called last, so that a layout started by the new text finds its images in place.
        d->label.ShowCoded(frame, t->text);
        return 0;
    }
    case CTLTEXTML_MSG_LINK_TEXT:
        LinkText(frame, reinterpret_cast<const CtlTextMlLinkText*>(wparam), reinterpret_cast<char16_t*>(lparam));
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
