#include "Fonts.h"

#include "KestroveTypefaceData.h"

namespace
{
/** Both faces, read from the module's own data. */
struct EmbeddedFaces
{
    EmbeddedFaces()
        : regular (load (KestroveTypefaceData::EditorSans_ttf, KestroveTypefaceData::EditorSans_ttfSize)),
          bold (load (KestroveTypefaceData::EditorSansBold_ttf, KestroveTypefaceData::EditorSansBold_ttfSize))
    {
    }

    static juce::Typeface::Ptr load (const char* data, int size)
    {
        // From memory through JUCE's portable call: FreeType here, CoreText on macOS, GDI on
        // Windows. The face is this module's alone: it is not installed for the system, nor
        // put in JUCE's typeface cache.
        auto face = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);

        // A face that could not be read has no name.
        return face != nullptr && face->getName().isNotEmpty() ? face : nullptr;
    }

    const juce::Typeface::Ptr regular, bold;
};

const EmbeddedFaces& embeddedFaces()
{
    // Read once per process, on first use; the language makes a first call from several
    // threads at once wait for one initialisation.
    static const EmbeddedFaces faces;
    return faces;
}
} // namespace

juce::Typeface::Ptr editorTypeface (bool bold)
{
    const auto& faces = embeddedFaces();
    return bold ? faces.bold : faces.regular;
}

juce::Font makeFont (float height, int styleFlags)
{
    const auto face = editorTypeface ((styleFlags & juce::Font::bold) != 0);

    // Only if the module's own data were unreadable: JUCE's default typeface rather than none.
    if (face == nullptr)
        return juce::Font (height, styleFlags);

    // A font made from a typeface keeps that typeface as long as its name and style are left
    // alone, so JUCE's process-wide cache, which finds faces by name, is never asked: the
    // machine's own "DejaVu Sans" and other plug-ins' fonts cannot stand in for it. JUCE's
    // glyph cache, though, tells fonts apart by name, style and height only, so nothing else
    // in the module may draw "DejaVu Sans" by name (say, a machine without it would leave
    // blank glyphs there for the editor's bold captions).
    juce::Font font (face);
    font.setHeight (height);
    font.setUnderline ((styleFlags & juce::Font::underlined) != 0);
    return font;
}

juce::Font inEditorTypeface (const juce::Font& font)
{
    return makeFont (font.getHeight(), font.getStyleFlags())
        .withHorizontalScale (font.getHorizontalScale())
        .withExtraKerningFactor (font.getExtraKerningFactor());
}
