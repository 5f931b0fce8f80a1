/*
 * Finds the text line under a point. The point is shifted by the page's bounding box from engine
 * page space into user space and picks a character. That character widens to its neighbours up to
 * the nearest CR or LF in the page's extracted text. The rectangles of those characters are united
 * and shifted back, and the line's text is given when asked for.
 */
#include "lineselection.h"

#include "enginehandle.h"
#include "enginelock.h"

#include <QVector>

namespace {

bool isLineBreak(ushort c)
{
    return c == '\r' || c == '\n';
}

} // namespace

QRectF LineSelection::lineAt(FPDF_DOCUMENT document, int page, const QPointF &point, QString *text,
                             double toleranceX, double toleranceY)
{
    EngineLocker lock;
    PageHandle pageHandle(FPDF_LoadPage(document, page));
    if (!pageHandle)
        return QRectF();
    TextPageHandle textPage(FPDFText_LoadPage(pageHandle));
    const int count = textPage ? FPDFText_CountChars(textPage) : 0;
    if (count <= 0)
        return QRectF();
    FS_RECTF box = {0, 0, 0, 0};
    FPDF_GetPageBoundingBox(pageHandle, &box);
    const int index = FPDFText_GetCharIndexAtPos(textPage, point.x() + box.left,
                                                 point.y() + box.bottom, toleranceX, toleranceY);
    if (index < 0)
        return QRectF();

    // One unit more for the terminator, which the engine writes and counts in written; length
    // leaves it out.
    QVector<ushort> chars(count + 1);
    const int written = FPDFText_GetText(textPage, 0, count, chars.data());
    const int length = qMax(0, written - 1);
    if (index >= length)
        return QRectF();
    int start = index;
    // Example: in "ab", a line break, then "cde", with index 4, start stops at 3 just after the
    // break and end at 5, giving "cde".
    while (start > 0 && !isLineBreak(chars.at(start - 1)))
        --start;
    int end = index;
    while (end + 1 < length && !isLineBreak(chars.at(end + 1)))
        ++end;

    QRectF line;
    const int rects = FPDFText_CountRects(textPage, start, end - start + 1);
    for (int r = 0; r < rects; ++r) {
        double left, top, right, bottom;
        if (FPDFText_GetRect(textPage, r, &left, &top, &right, &bottom))
            line = line.united(QRectF(QPointF(left, bottom), QPointF(right, top)));
    }
    if (line.isEmpty())
        return QRectF();
    if (text)
        *text = QString::fromUtf16(chars.constData() + start, end - start + 1);
    // Engine page space as selectPageWord gives it: top-left at the line's top, height negative.
    return QRectF(line.left() - box.left, line.bottom() - box.bottom, line.width(), -line.height());
}
