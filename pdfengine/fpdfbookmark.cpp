// SPDX-License-Identifier: AGPL-3.0-or-later
// Outline calls of the engine layer. A bookmark handle is the outline item dictionary itself,
// resolved and borrowed from the document, so one entry always has one handle.
#include "fpdfengine_p.h"

#include <cstring>
#include <vector>

using fpdf::logCaught;
using fpdf::object;

namespace {

// The outline item under key of parent, when it is a dictionary.
FPDF_BOOKMARK item(fz_context *ctx, pdf_obj *parent, pdf_obj *key, const char *where)
{
    // The result is the resolved dictionary itself, borrowed from the document; a missing key, a
    // value that is not a dictionary, or a thrown error all give null, and errors are only logged.
    pdf_obj *found = nullptr;
    fz_var(found);
    fz_try(ctx)
    {
        found = pdf_resolve_indirect(ctx, pdf_dict_get(ctx, parent, key));
        if (!pdf_is_dict(ctx, found))
            found = nullptr;
    }
    fz_catch(ctx)
    {
        logCaught(ctx, where);
        found = nullptr;
    }
    return reinterpret_cast<FPDF_BOOKMARK>(found);
}

// UTF-8 to UTF-16LE bytes, without a terminator.
std::vector<unsigned char> utf16le(const char *utf8)
{
    std::vector<unsigned char> out;
    auto put = [&out](int unit) {
        out.push_back(static_cast<unsigned char>(unit & 0xff));
        out.push_back(static_cast<unsigned char>((unit >> 8) & 0xff));
    };
    while (*utf8) {
        int rune = 0;
        // fz_chartorune returns how many bytes it consumed, so the loop advances by whole UTF-8
        // sequences.
        utf8 += fz_chartorune(&rune, utf8);
        // Runes past the basic plane become a surrogate pair: U+1F600 gives 0xF600 after
        // subtracting 0x10000, so 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (rune > 0xffff) {
            rune -= 0x10000;
            put(0xd800 + (rune >> 10));
            put(0xdc00 + (rune & 0x3ff));
        } else {
            put(rune);
        }
    }
    return out;
}

} // namespace

FPDF_BOOKMARK FPDFBookmark_GetFirstChild(FPDF_DOCUMENT document, FPDF_BOOKMARK bookmark)
{
    fz_context *ctx = fpdf::context();
    if (!ctx || !document)
        return nullptr;
    // With a bookmark, its first child; without one, the first top-level item under the catalog's
    // /Outlines.
    if (bookmark)
        return item(ctx, object(bookmark), PDF_NAME(First), "FPDFBookmark_GetFirstChild");
    pdf_obj *outlines = nullptr;
    fz_var(outlines);
    fz_try(ctx)
    {
        // A document without /Outlines leaves this null, so the call returns null rather than
        // throwing.
        outlines = pdf_dict_getp(ctx, pdf_trailer(ctx, document->doc), "Root/Outlines");
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "FPDFBookmark_GetFirstChild");
        outlines = nullptr;
    }
    return outlines ? item(ctx, outlines, PDF_NAME(First), "FPDFBookmark_GetFirstChild") : nullptr;
}

FPDF_BOOKMARK FPDFBookmark_GetNextSibling(FPDF_DOCUMENT document, FPDF_BOOKMARK bookmark)
{
    fz_context *ctx = fpdf::context();
    if (!ctx || !document || !bookmark)
        return nullptr;
    return item(ctx, object(bookmark), PDF_NAME(Next), "FPDFBookmark_GetNextSibling");
}

unsigned long FPDFBookmark_GetTitle(FPDF_BOOKMARK bookmark, void *buffer, unsigned long buflen)
{
    fz_context *ctx = fpdf::context();
    if (!ctx || !bookmark)
        return 0;
    unsigned long needed = 0;
    fz_var(needed);
    fz_try(ctx)
    {
        const std::vector<unsigned char> title =
            utf16le(pdf_to_text_string(ctx, pdf_dict_get(ctx, object(bookmark), PDF_NAME(Title))));
        // Two bytes more for the UTF-16 terminator: a title "AB" needs 4 + 2 = 6 bytes.
        needed = static_cast<unsigned long>(title.size()) + 2;
        // A null or too small buffer is left untouched, but the needed size is still returned, so
        // a caller can ask once for the size and again with a buffer.
        if (buffer && buflen >= needed) {
            // An empty title still gets its terminator, and the call returns 2.
            if (!title.empty())
                std::memcpy(buffer, title.data(), title.size());
            static_cast<unsigned char *>(buffer)[title.size()] = 0;
            static_cast<unsigned char *>(buffer)[title.size() + 1] = 0;
        }
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "FPDFBookmark_GetTitle");
        needed = 0;
    }
    return needed;
}

FPDF_DEST FPDFBookmark_GetDest(FPDF_DOCUMENT document, FPDF_BOOKMARK bookmark)
{
    // An outline item carries its /Dest as a link annotation does.
    return bookmark ? FPDFLink_GetDest(document, reinterpret_cast<FPDF_LINK>(bookmark)) : nullptr;
}

FPDF_ACTION FPDFBookmark_GetAction(FPDF_BOOKMARK bookmark)
{
    // The item's /A is read through the link call, since both keep their action under the same
    // key.
    return bookmark ? FPDFLink_GetAction(reinterpret_cast<FPDF_LINK>(bookmark)) : nullptr;
}
