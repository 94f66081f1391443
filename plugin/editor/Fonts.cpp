#include "Fonts.h"

#include "KestroveTypefaceData.h"

namespace
{
#if JUCE_WINDOWS
/** A face from memory under the family name and style that FreeType and CoreText give it.
    JUCE 7.0.5's Windows typeface from memory names itself by the face's full name ("DejaVu Sans
    Bold") with no style, so a font made from the bold face would not count as bold, and
    JUCE's drawing, which restyles fonts by name, would drop the face. The glyphs, metrics and
    outlines stay the Windows typeface's own (GDI finds the face by its full name). */
class RenamedTypeface final : public juce::Typeface
{
public:
    RenamedTypeface (juce::Typeface::Ptr face, const juce::String& family, const juce::String& style)
        : juce::Typeface (family, style), inner (std::move (face))
    {
    }

    float getAscent() const override { return inner->getAscent(); }
    float getDescent() const override { return inner->getDescent(); }
    float getHeightToPointsFactor() const override { return inner->getHeightToPointsFactor(); }
    float getStringWidth (const juce::String& text) override { return inner->getStringWidth (text); }
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
    {
        inner->getGlyphPositions (text, glyphs, xOffsets);
    }
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override { return inner->getOutlineForGlyph (glyphNumber, path); }
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override
    {
        return inner->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);
    }
    bool isHinted() const override { return inner->isHinted(); }

private:
    const juce::Typeface::Ptr inner;
};
#endif

/** Both faces, read from the module's own data on first use. They go with JUCE's other shared
    objects when JUCE shuts down (when the host lets go of the plug-in's last instance), so
    that none outlives the framework, and are read again if JUCE starts once more. A first use
    from several threads at once waits for one reading. */
class EmbeddedFaces : private juce::DeletedAtShutdown
{
public:
    EmbeddedFaces()
        : regular (load (KestroveTypefaceData::EditorSans_ttf, KestroveTypefaceData::EditorSans_ttfSize, false)),
          bold (load (KestroveTypefaceData::EditorSansBold_ttf, KestroveTypefaceData::EditorSansBold_ttfSize, true))
    {
    }

    ~EmbeddedFaces() override { clearSingletonInstance(); }

    const juce::Typeface::Ptr regular, bold;

    JUCE_DECLARE_SINGLETON (EmbeddedFaces, false)

private:
    static juce::Typeface::Ptr load (const char* data, int size, bool isBold)
    {
        // From memory through JUCE's portable call: FreeType here, CoreText on macOS, GDI on
        // Windows. The face is this module's alone: it is not installed for the system, nor
        // put in JUCE's typeface cache.
        auto face = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);

        // A face that could not be read has no name.
        if (face == nullptr || face->getName().isEmpty())
            return nullptr;

       #if JUCE_WINDOWS
        const auto family = isBold ? face->getName().upToLastOccurrenceOf (" Bold", false, false) : face->getName();
        return new RenamedTypeface (face, family, isBold ? "Bold" : "Regular");
       #else
        juce::ignoreUnused (isBold);
        return face;
       #endif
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
