// A 20 KB description dense with tags laid out by the markup pass with a
// counting text callback, beside Pango parsing the same description written
// in its own markup.
#include <benchmark/benchmark.h>

#include <pango/pango.h>

#include <string>

#include "Engine/Controls/CtlTextMl.h"

namespace {

constexpr size_t kSize = 20 * 1024;

// One paragraph in each language.
const char16_t kOurs[] =
    u"<b>Quest:</b> find the <c=@Quest>lost ring of the miller</c> near the "
    u"<a=12 color=#FF8000>old mill</a> by the river.<br>"
    u"<li>Bring <quote=3><b> or more herbs</li><br>"
    u"<li>Speak to <b><c=@Label>Aldric</c></b> at dawn</li><br>";
// List bullets and line breaks are written out as characters, and the three characters that the
// quote tag covers in kOurs become escaped brackets.
const char kPango[] =
    "<b>Quest:</b> find the <span foreground=\"#00FF00\">lost ring of the miller</span> near the "
    "<span foreground=\"#FF8000\" underline=\"single\">old mill</span> by the river.\n"
    "\n\xE2\x80\xA2 Bring &lt;b&gt; or more herbs\n"
    "\n\xE2\x80\xA2 Speak to <b><span foreground=\"#FFEAB8\">Aldric</span></b> at dawn\n";

// 20 K characters of our markup; Pango gets as many paragraphs.
constexpr size_t kParagraphs = (kSize + sizeof kOurs / sizeof *kOurs - 2) / (sizeof kOurs / sizeof *kOurs - 1);

// The paragraph count is rounded up, with the array's terminator left out of the length:
// paragraphs of 200 units would give (20480 + 199) / 200 = 103, or 20,600 units.
std::u16string Ours() {
    std::u16string text;
    for (size_t i = 0; i < kParagraphs; ++i)
        text += kOurs;
    return text;
}

std::string Pango() {
    std::string text;
    for (size_t i = 0; i < kParagraphs; ++i)
        text += kPango;
    return text;
}

struct Counter {
    u64 characters = 0;
};

// Stands in for drawing with characters one unit wide. A pen at 5 with 3 characters covers 5 to 8
// and moves to 8; returning the full count reports the whole run as taken.
u32 Count(const CtlTextMlStyle&, void* user, const FrRect&, float* penX, const char16_t*, u32 count,
          FrRect* covered) {
    static_cast<Counter*>(user)->characters += count;
    *covered = FrRect{*penX, 0, *penX + float(count), 1};
    *penX += float(count);
    return count;
}

void BM_CtlTextMlMarkup(benchmark::State& state) {
    const std::u16string text = Ours();
    const CtlTextMlStyle base{0, 0xFF64BEEB, 256, 0xFF78D2FF, 0, 0, -1, 0, 0};
    Counter counter;
    // The area is 1e7 units wide, far more than the whole text needs at one unit per character.
    // The last member hands the counter to Count as its user pointer.
    CtlTextMlLayout layout{{0, 0, 1e7f, 1e7f}, 12, Count, nullptr, nullptr, 0, nullptr, &counter};
    for (auto _ : state) {
        // Cleared per pass, so the reported figure is for one layout and not the sum of all
        // iterations.
        counter.characters = 0;
        FrRect bounds;
        CtlTextMlMarkup(base, layout, text.c_str(), &bounds);
        benchmark::DoNotOptimize(bounds);
    }
    // Without this, a layout that produced no text would show up as a very fast one.
    if (counter.characters == 0)
        state.SkipWithError("nothing laid out");
    state.counters["chars"] = double(counter.characters);
    // Two bytes per unit here against UTF-8 bytes in the Pango run, so compare times per
    // description and not byte rates.
    state.SetBytesProcessed(i64(state.iterations()) * i64(text.size() * sizeof(char16_t)));
}
BENCHMARK(BM_CtlTextMlMarkup);

// The anchor.
void BM_PangoParseMarkup(benchmark::State& state) {
    const std::string text = Pango();
    for (auto _ : state) {
        PangoAttrList* attrs = nullptr;
        char* plain = nullptr;
        GError* error = nullptr;
        if (!pango_parse_markup(text.c_str(), int(text.size()), 0, &attrs, &plain, nullptr, &error)) {
            state.SkipWithError(error ? error->message : "pango failed");
            // The error owns its message, so it is cleared only after the message has been
            // reported.
            g_clear_error(&error);
            break;
        }
        benchmark::DoNotOptimize(plain);
        state.counters["chars"] = double(g_utf8_strlen(plain, -1));
        // The caller owns both results and must release them in every iteration; that release is
        // part of the time.
        pango_attr_list_unref(attrs);
        g_free(plain);
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(text.size()));
}
BENCHMARK(BM_PangoParseMarkup);

}  // namespace
