/*
 * Keeps a label's text in one array: a coded string with its terminator and, once it arrives, the
 * decoded text right behind it. m_display ties the methods together: -1 means nothing to show, 0
 * plain text, a larger value the index where the decoded text begins. ShowCoded stores and asks,
 * OnReady appends the answer, and OnLanguage cuts it off again before it asks anew.
 */
#include "Engine/Controls/CtlLabel.h"

#include <cstring>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Engine/Frame/FrText.h"

u32 CtlStrLen(const char16_t* text) {
    u32 n = 0;
    while (text[n])
        ++n;
    return n;
}

void CtlLabel::SetCoded(const TextWord* coded) {
    ASSERT(coded != nullptr);
    const u32 n = TextCodedLen(coded) + 1;
    m_text.SetCount(n);
    static_assert(sizeof(TextWord) == sizeof(char16_t));
    std::memcpy(m_text.Ptr(), coded, n * sizeof(char16_t));
    m_display = -1;
}

void CtlLabel::ShowCoded(FrHandle frame, const TextWord* coded) {
    SetCoded(coded);
    Request(frame, 0);
}

void CtlLabel::OnLanguage(FrHandle frame, u32 tag) {
    if (!IsCoded())
        return;
    DropDecoded();
    Request(frame, tag);
}

void CtlLabel::SetPlain(const char16_t* text, u32 length) {
    ASSERT(text != nullptr);
    m_text.SetCount(length + 1);
    std::memcpy(m_text.Ptr(), text, length * sizeof(char16_t));
    m_text[length] = 0;
    m_display = 0;
}

void CtlLabel::Request(FrHandle frame, u32 tag) const {
    // A copy: an answer at once appends to the text.
    std::vector<TextWord> coded(m_text.Count());
    if (!coded.empty())
        std::memcpy(coded.data(), m_text.Ptr(), coded.size() * sizeof(TextWord));
    coded.push_back(0);
    FrFrameRequestText(frame, coded.data(), tag);
}

void CtlLabel::OnReady(const char16_t* decoded) {
    ASSERT(decoded != nullptr);
    // Taken before the array grows, so it points at the first decoded unit: three coded words and
    // their terminator give 4.
    m_display = i32(m_text.Count());
    const u32 n = CtlStrLen(decoded) + 1;
    m_text.SetCount(m_text.Count() + n);
    std::memcpy(m_text.Ptr() + m_display, decoded, n * sizeof(char16_t));
}

void CtlLabel::DropDecoded() {
    if (m_display > 0) {
        ASSERT(u32(m_display) <= m_text.Count());
        m_text.Truncate(u32(m_display));
    }
    m_display = -1;
}

const char16_t* CtlLabel::Display() const {
    return Displayed() ? m_text.Ptr() + m_display : u"";
}

// Only the first underscore counts, and the unit after it decides: "a_b_c" gives 'B', while "a__b"
// gives 0.
u32 CtlLabel::Hotkey() const {
    if (!Displayed())
        return 0;
    for (const char16_t* p = Display(); *p; ++p) {
        if (*p != u'_')
            continue;
        char16_t c = p[1];
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z'))
            return c;
        return 0;
    }
    return 0;
}
