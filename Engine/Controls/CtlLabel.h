#pragma once
// The label text the controls keep: a coded string waiting for its decoded
// text (kept after it), or plain text shown as it is.
#include "Base/rtl/Array.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

u32 CtlStrLen(const char16_t* text);

class CtlLabel {
public:
    CtlLabel() { m_text.SetChunk(128); }

    void SetCoded(const TextWord* coded);
    void SetPlain(const char16_t* text, u32 length);
    // Asks for the decoded text of the stored coded string; the answer may
    // arrive before the call returns.
    void Request(FrHandle frame, u32 tag) const;
    // Stores a coded string and asks for its decoded text at once.
    void ShowCoded(FrHandle frame, const TextWord* coded);
    void OnReady(const char16_t* decoded);
    // Back to the stored coded string, waiting for a new decoding.
    void DropDecoded();
    // On a language change: a coded label asks again for its decoded text.
    void OnLanguage(FrHandle frame, u32 tag);

    bool Empty() const { return m_text.Count() == 0; }
    bool IsPlain() const { return m_display == 0; }
    bool IsCoded() const { return !Empty() && m_display != 0; }
    bool Displayed() const { return m_display != -1 && !Empty(); }
    i32 DisplayIndex() const { return m_display; }
    // The displayed text; an empty one while nothing is displayed.
    const char16_t* Display() const;
    // The stored text with its terminator (coded words or plain units).
    const char16_t* Stored() const { return Empty() ? u"" : m_text.Ptr(); }
    // Key code of the letter or digit after the first '_', or 0.
    u32 Hotkey() const;

private:
    TArray<char16_t> m_text;
    i32 m_display = -1;
};
