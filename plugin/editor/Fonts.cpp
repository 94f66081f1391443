#include "Fonts.h"

#include "KestroveTypefaceData.h"

namespace
{
/** Both faces, read from the module's own data on first use. They go with JUCE's other shared
    objects when JUCE shuts down (when the host lets go of the plug-in's last instance), so
    that none outlives the framework, and are read again if JUCE starts once more. A first use
    from several threads at once waits for one reading. */
class EmbeddedFaces : private juce::DeletedAtShutdown
{
public:
    EmbeddedFaces()
        : regular (load (KestroveTypefaceData::EditorSans_ttf, KestroveTypefaceData::EditorSans_ttfSize)),
          bold (load (KestroveTypefaceData::EditorSansBold_ttf, KestroveTypefaceData::EditorSansBold_ttfSize))
    {
    }

    ~EmbeddedFaces() override { clearSingletonInstance(); }

    const juce::Typeface::Ptr regular, bold;

    JUCE_DECLARE_SINGLETON (EmbeddedFaces, false)

private:
    static juce::Typeface::Ptr load (const char* data, int size)
    {
        // From memory through JUCE's portable call: FreeType here, CoreText on macOS, GDI on
        // Windows. The face is this module's alone: it is not installed for the system, nor
        // put in JUCE's typeface cache.
        auto face = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);

        // A face that could not be read has no name.
        return face != nullptr && face->getName().isNotEmpty() ? face : nullptr;
    }

    JUCE_DECLARE_NON_COPYABLE (EmbeddedFaces)
};

JUCE_IMPLEMENT_SINGLETON (EmbeddedFaces)
} // namespace

juce::Typeface::Ptr editorTypeface (bool bold)
{
    const auto* faces = EmbeddedFaces::getInstance();  // null only for a call from inside its own construction
    if (faces == nullptr)
        return nullptr;

    return bold ? faces->bold : faces->regular;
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
