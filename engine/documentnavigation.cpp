// SPDX-License-Identifier: AGPL-3.0-or-later
#include "documentnavigation.h"

#include "fpdfengine.h"

#include <QSet>

namespace {

// A damaged or hostile outline may chain its entries into a loop or hold millions of them; one
// level shows at most this many.
constexpr int kMaxOutlineSiblings = 10000;

// The engine gives the title's size in bytes of UTF-16 with a two-byte terminator, so fewer than
// two bytes means no title. Example: "Ab" reports 6 bytes, which is 3 code units, and the last
// unit, the terminator, is dropped.
QString bookmarkTitle(FPDF_BOOKMARK bookmark)
{
    const unsigned long bytes = FPDFBookmark_GetTitle(bookmark, nullptr, 0);
    if (bytes < 2)
        return QString();
    QVector<ushort> buffer(int(bytes / 2));
    FPDFBookmark_GetTitle(bookmark, buffer.data(), bytes);
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.constData()),
                              buffer.size() - 1);
}

// A destination whose page does not resolve stays invalid. One that fixes neither coordinate, or
// whose page box cannot be read, keeps only its page. Otherwise the point is taken relative to the
// page's bounding box: with box left 10 and bottom 20, (110, 220) becomes (100, 200).
LinkDestination destination(FPDF_DOCUMENT document, FPDF_DEST dest)
{
    LinkDestination result;
    const int page = FPDFDest_GetDestPageIndex(document, dest);
    if (page < 0)
        return result;
    result.page = page;
    FPDF_BOOL hasX = false, hasY = false, hasZoom = false;
    float x = 0, y = 0, zoom = 0;
    if (!FPDFDest_GetLocationInPage(dest, &hasX, &hasY, &hasZoom, &x, &y, &zoom) ||
        (!hasX && !hasY))
        return result;
    FS_RECTF box = {0, 0, 0, 0};
    if (!FPDF_GetPageBoundingBoxByIndex(document, page, &box))
        return result;
    result.hasX = hasX;
    result.hasY = hasY;
    result.point = QPointF(x - box.left, y - box.bottom);
    return result;
}

} // namespace

QVector<DocumentNavigation::Link> DocumentNavigation::pageLinks(FPDF_DOCUMENT document,
                                                                FPDF_PAGE page)
{
    QVector<Link> links;
    FPDF_LINK annot = nullptr;
    // FPDFLink_Enumerate advances position itself and stops after the last link; a link whose
    // rectangle cannot be read is skipped.
    for (int position = 0; FPDFLink_Enumerate(page, &position, &annot);) {
        FS_RECTF rect = {0, 0, 0, 0};
        if (!FPDFLink_GetRectOnPage(page, annot, &rect))
            continue;
        Link link;
        link.rect = QRectF(QPointF(rect.left, rect.bottom), QPointF(rect.right, rect.top));
        FPDF_ACTION action = FPDFLink_GetAction(annot);
        // The byte count includes the terminator, so more than one byte means a non-empty address;
        // a link may keep both an address and a destination.
        const unsigned long bytes = FPDFAction_GetURIPath(document, action, nullptr, 0);
        if (bytes > 1) {
            QByteArray uri(int(bytes), '\0');
            FPDFAction_GetURIPath(document, action, uri.data(), bytes);
            link.uri = QString::fromUtf8(uri.constData());
        }
        if (FPDF_DEST dest = FPDFLink_GetDest(document, annot))
            link.destination = destination(document, dest);
        links.append(link);
    }
    return links;
}

LinkDestination DocumentNavigation::linkAt(FPDF_DOCUMENT document, FPDF_PAGE page,
                                           const QPointF &userPoint)
{
    FPDF_LINK link = FPDFLink_GetLinkAtPoint(page, userPoint.x(), userPoint.y());
    FPDF_DEST dest = link ? FPDFLink_GetDest(document, link) : nullptr;
    return dest ? destination(document, dest) : LinkDestination();
}

QVector<DocumentNavigation::OutlineEntry>
DocumentNavigation::outlineChildren(FPDF_DOCUMENT document, quintptr parent)
{
    QVector<OutlineEntry> entries;
    if (!document)
        return entries;
    // The id is the bookmark handle itself, and parent 0 becomes a null handle, which asks for the
    // top level as hasOutline does. The set ends the walk at the first sibling seen before, so a
    // looped chain lists each entry once.
    QSet<FPDF_BOOKMARK> seen;
    FPDF_BOOKMARK bookmark =
        FPDFBookmark_GetFirstChild(document, reinterpret_cast<FPDF_BOOKMARK>(parent));
    while (bookmark && !seen.contains(bookmark) && entries.size() < kMaxOutlineSiblings) {
        seen.insert(bookmark);
        OutlineEntry entry;
        entry.title = bookmarkTitle(bookmark);
        if (FPDF_DEST dest = FPDFBookmark_GetDest(document, bookmark))
            entry.destination = destination(document, dest);
        entry.id = reinterpret_cast<quintptr>(bookmark);
        // Only the existence of a first child is checked; the children themselves are read by a
        // later call with this entry's id.
        entry.hasChildren = FPDFBookmark_GetFirstChild(document, bookmark) != nullptr;
        entries.append(entry);
        bookmark = FPDFBookmark_GetNextSibling(document, bookmark);
    }
    return entries;
}

bool DocumentNavigation::hasOutline(FPDF_DOCUMENT document)
{
    return document && FPDFBookmark_GetFirstChild(document, nullptr) != nullptr;
}
