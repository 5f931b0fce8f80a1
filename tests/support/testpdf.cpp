// SPDX-License-Identifier: AGPL-3.0-or-later
#include "testpdf.h"

#include <QMap>
#include <QPair>

#include <functional>

namespace {

// Enough precision for test geometry, without the exponent form PDF numbers cannot take.
constexpr int kNumberDecimals = 4;
// Offsets in the cross-reference table are ten digits wide, so every entry is 20 bytes.
constexpr int kXrefOffsetDigits = 10;

// Fixed object numbers: the catalog is 1 and the page tree 2; fonts follow from 3, one per
// distinct font name, and page objects are numbered after the last font.
constexpr int kCatalogObject = 1;
constexpr int kPagesObject = 2;
constexpr int kFirstFontObject = 3;
// Extra objects take numbers well above those of every test document's own objects.
constexpr int kFirstExtraObject = 1000;

// Fixed-point text with trailing zeros and then a bare point removed: 72 gives "72.0000", then
// "72"; 0.5 gives "0.5"; 100 stops at the point, so its own zeros stay. A tiny negative such as
// -0.00001 rounds to "-0.0000", trimmed to "-0", which is written as "0".
QByteArray number(double value)
{
    QByteArray text = QByteArray::number(value, 'f', kNumberDecimals);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text == "-0" ? QByteArray("0") : text;
}

// Turns x, y, width and height into the [left bottom right top] form: QRectF(50, 592, 100, 100)
// gives [50 592 150 692].
QByteArray rectArray(const QRectF &rect)
{
    return '[' + number(rect.x()) + ' ' + number(rect.y()) + ' ' + number(rect.x() + rect.width()) +
           ' ' + number(rect.y() + rect.height()) + ']';
}

// An indirect reference with generation 0, the only generation this writer uses.
QByteArray reference(int object)
{
    return QByteArray::number(object) + " 0 R";
}

// A literal string; CR and LF are escaped too, as a reader would turn a bare CR into LF.
QByteArray literalString(const QByteArray &text)
{
    QByteArray out = "(";
    for (const char c : text) {
        switch (c) {
        case '(':
        case ')':
        case '\\':
            // A backslash before parentheses and backslashes keeps the string's own delimiters
            // balanced.
            out += '\\';
            out += c;
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out + ')';
}

// One revision of the file: its objects and the cross-reference section that lists them.
class Revision
{
public:
    // Appends straight into the caller's buffer, so offsets are positions in the whole file,
    // including every earlier revision.
    explicit Revision(QByteArray &out) : m_out(out) {}

    void addObject(int object, const QByteArray &body)
    {
        // The offset is taken before writing; a second object with the same number in one revision
        // replaces the first offset.
        m_offsets.insert(object, m_out.size());
        m_out += QByteArray::number(object) + " 0 obj\n" + body + "\nendobj\n";
    }

    // Writes the cross-reference section and trailer; returns where the section starts.
    int finish(int size, int previousXref)
    {
        // startxref must name this offset, and the next revision's /Prev receives it from the
        // return value.
        const int xref = m_out.size();
        m_out += "xref\n";
        // Only the first section lists object 0, the head of the free list; -1 marks that it has
        // no offset. An update section lists just the objects it rewrites.
        if (previousXref < 0)
            m_offsets.insert(0, -1);
        auto it = m_offsets.cbegin();
        while (it != m_offsets.cend()) {
            auto end = it;
            int count = 0;
            // Groups consecutive object numbers into subsections: keys 0, 1, 2, 3 and 7 give a "0
            // 4" subsection and a "7 1" subsection, each header followed by its entries.
            while (end != m_offsets.cend() && end.key() == it.key() + count) {
                ++end;
                ++count;
            }
            m_out += QByteArray::number(it.key()) + ' ' + QByteArray::number(count) + '\n';
            for (; it != end; ++it) {
                // Each entry is exactly 20 bytes: a ten-digit offset, a five-digit generation, the
                // type and a two-byte line end.
                if (it.value() < 0)
                    m_out += "0000000000 65535 f \n";
                else
                    m_out += QByteArray::number(it.value()).rightJustified(kXrefOffsetDigits, '0') +
                             " 00000 n \n";
            }
        }
        // The caller passes as /Size one past the highest object number written so far in the
        // file.
        m_out +=
            "trailer\n<< /Size " + QByteArray::number(size) + " /Root " + reference(kCatalogObject);
        // /Prev chains an update back to the earlier section.
        if (previousXref >= 0)
            m_out += " /Prev " + QByteArray::number(previousXref);
        m_out += " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
        return xref;
    }

private:
    QByteArray &m_out;
    QMap<int, int> m_offsets;
};

} // namespace

// Pages live in a std::deque, whose push_back leaves references to existing elements valid, so a
// caller may hold several page references at once.
TestPdf::Page &TestPdf::addPage(double width, double height)
{
    Page page;
    page.width = width;
    page.height = height;
    m_pages.push_back(page);
    return m_pages.back();
}

QByteArray TestPdf::toBytes() const
{
    return write(false);
}

QByteArray TestPdf::toIncrementalBytes() const
{
    // The last page forms the update on its own, so there must be at least one page.
    Q_ASSERT(!m_pages.empty());
    return write(true);
}

QByteArray TestPdf::write(bool incremental) const
{
    // Fonts in order of first use across all pages; font i becomes resource /F(i+1) and object 3 +
    // i.
    QList<QByteArray> fonts;
    for (const Page &page : m_pages) {
        for (const Text &text : page.texts) {
            if (!fonts.contains(text.font))
                fonts.append(text.font);
        }
    }

    // Each page takes its page object, its content stream and one object per link, in page
    // order, so the last page's objects come last and can form the update on their own.
    const int pageCount = int(m_pages.size());
    QList<int> pageObjects;
    // Example: one font and two pages, the first with one link: page 0 is object 4 (contents 5,
    // link 6), page 1 is object 7 (contents 8), and nextObject ends at 9.
    int nextObject = kFirstFontObject + fonts.size();
    for (const Page &page : m_pages) {
        pageObjects.append(nextObject);
        nextObject += 2 + page.links.size();
    }

    QByteArray fontResources = "<< ";
    for (int i = 0; i < fonts.size(); ++i)
        fontResources +=
            "/F" + QByteArray::number(i + 1) + ' ' + reference(kFirstFontObject + i) + ' ';
    fontResources += ">>";

    // The count lets the first revision of an incremental file list every page but the last, while
    // the update rewrites the tree with all of them.
    auto pagesObject = [&](int count) -> QByteArray {
        QByteArray kids;
        for (int i = 0; i < count; ++i)
            kids += reference(pageObjects.at(i)) + ' ';
        return "<< /Type /Pages /Kids [" + kids.trimmed() + "] /Count " +
               QByteArray::number(count) + " >>";
    };

    // A null destPoint fits the page; otherwise /XYZ places the point with zoom 0. Example:
    // destPoint (50, 500) on a page at object 7 gives [7 0 R /XYZ 50 500 0].
    auto explicitDestination = [&](const Link &link) -> QByteArray {
        const QByteArray page = reference(pageObjects.at(link.gotoPage));
        if (link.destPoint.isNull())
            return '[' + page + " /Fit]";
        return '[' + page + " /XYZ " + number(link.destPoint.x()) + ' ' +
               number(link.destPoint.y()) + " 0]";
    };

    // Named destinations, sorted as a name tree requires, and the outline take the objects
    // after the pages.
    QMap<QByteArray, QByteArray> namedDestinations;
    // Only links with a page target and a name enter the tree; QMap keeps the names in byte order,
    // and a repeated name keeps the last destination.
    for (const Page &page : m_pages) {
        for (const Link &link : page.links) {
            if (link.gotoPage >= 0 && !link.destName.isEmpty())
                namedDestinations.insert(link.destName, explicitDestination(link));
        }
    }
    // The first revision of an incremental file has /Size pageObjects.last(), so outline or extra
    // objects, numbered after the pages, would fall outside it, and page labels or catalog entries
    // may refer to extra objects; incremental output therefore takes none of these.
    Q_ASSERT(!incremental ||
             (outline.isEmpty() && namedDestinations.isEmpty() && pageLabels.isEmpty() &&
              extraObjects.isEmpty() && catalogEntries.isEmpty()));
    QByteArray catalog = "<< /Type /Catalog /Pages " + reference(kPagesObject);
    if (!namedDestinations.isEmpty()) {
        QByteArray names;
        for (auto it = namedDestinations.cbegin(); it != namedDestinations.cend(); ++it)
            names += literalString(it.key()) + ' ' + it.value() + ' ';
        // A flat /Names array of alternating name strings and destinations, in the sorted order of
        // the map.
        catalog += " /Names << /Dests << /Names [" + names.trimmed() + "] >> >>";
    }
    QList<QPair<int, QByteArray>> outlineObjects;
    if (!outline.isEmpty()) {
        // The outline root takes the first number after the pages, and entries follow in the order
        // writeLevel hands them out.
        const int root = nextObject++;
        catalog += " /Outlines " + reference(root);
        // Writes one level below parent; returns the first and last objects of the level.
        std::function<QPair<int, int>(const QList<OutlineEntry> &, int)> writeLevel =
            [&](const QList<OutlineEntry> &entries, int parent) {
                QList<int> objects;
                // Numbers all siblings before descending, so each entry's /Prev and /Next are
                // known; children get numbers after the whole level.
                for (int i = 0; i < entries.size(); ++i)
                    objects.append(nextObject++);
                for (int i = 0; i < entries.size(); ++i) {
                    const OutlineEntry &entry = entries.at(i);
                    Q_ASSERT(entry.page >= 0 && entry.page < pageCount);
                    QByteArray dict = "<< /Title " + literalString(entry.title) + " /Parent " +
                                      reference(parent) + " /Dest [" +
                                      reference(pageObjects.at(entry.page)) + " /Fit]";
                    if (i > 0)
                        dict += " /Prev " + reference(objects.at(i - 1));
                    if (i + 1 < entries.size())
                        dict += " /Next " + reference(objects.at(i + 1));
                    // /Count is the number of direct children only; grandchildren are not added
                    // in.
                    if (!entry.children.isEmpty()) {
                        const QPair<int, int> children = writeLevel(entry.children, objects.at(i));
                        dict += " /First " + reference(children.first) + " /Last " +
                                reference(children.second) + " /Count " +
                                QByteArray::number(entry.children.size());
                    }
                    outlineObjects.append({objects.at(i), dict + " >>"});
                }
                // first() and last() need a non-empty level, which holds because writeLevel is
                // only called for a non-empty outline or a non-empty children list.
                return qMakePair(objects.first(), objects.last());
            };
        const QPair<int, int> top = writeLevel(outline, root);
        // The root is appended after its entries; file order does not matter, since every offset
        // is recorded.
        outlineObjects.append({root, "<< /Type /Outlines /First " + reference(top.first) +
                                         " /Last " + reference(top.second) + " /Count " +
                                         QByteArray::number(outline.size()) + " >>"});
    }
    if (!pageLabels.isEmpty())
        catalog += " /PageLabels " + pageLabels;
    if (!catalogEntries.isEmpty())
        catalog += ' ' + catalogEntries;
    catalog += " >>";
    // Generated objects must stay below 1000 so they never share a number with an extra object.
    Q_ASSERT(nextObject <= kFirstExtraObject);

    auto addPageObjects = [&](Revision &revision, int index) {
        const Page &page = m_pages.at(size_t(index));
        const int object = pageObjects.at(index);
        // A null mediaBox falls back to the page's width and height from the origin.
        const QRectF mediaBox =
            page.mediaBox.isNull() ? QRectF(0, 0, page.width, page.height) : page.mediaBox;
        QByteArray dict = "<< /Type /Page /Parent " + reference(kPagesObject) + " /MediaBox " +
                          rectArray(mediaBox);
        if (!page.cropBox.isNull())
            dict += " /CropBox " + rectArray(page.cropBox);
        if (page.rotate != 0)
            dict += " /Rotate " + QByteArray::number(page.rotate);
        if (page.userUnit != 0)
            dict += " /UserUnit " + QByteArray::number(page.userUnit);
        // Every page gets all document fonts, whether it uses them or not.
        dict += " /Resources << /Font " + fontResources;
        if (!page.resources.isEmpty())
            dict += ' ' + page.resources;
        dict += " >> /Contents " + reference(object + 1);
        // Link annotations take object + 2 onward, matching the numbers reserved in pageObjects;
        // the caller's raw annotation references follow them.
        if (!page.links.isEmpty() || !page.annotations.isEmpty()) {
            QByteArray annots;
            for (int i = 0; i < page.links.size(); ++i)
                annots += reference(object + 2 + i) + ' ';
            annots += page.annotations;
            dict += " /Annots [" + annots.trimmed() + ']';
        }
        revision.addObject(object, dict + " >>");

        QByteArray content;
        for (const Box &box : page.boxes) {
            // Each box is saved and restored around its fill, so its colour does not reach later
            // boxes or texts; alpha is not written.
            content += "q " + number(box.color.redF()) + ' ' + number(box.color.greenF()) + ' ' +
                       number(box.color.blueF()) + " rg " + number(box.rect.x()) + ' ' +
                       number(box.rect.y()) + ' ' + number(box.rect.width()) + ' ' +
                       number(box.rect.height()) + " re f Q\n";
        }
        for (const Text &text : page.texts) {
            // indexOf always finds the font, because every text's font was collected above, and
            // gives the matching /F resource name.
            content += "BT /F" + QByteArray::number(fonts.indexOf(text.font) + 1) + ' ' +
                       number(text.size) + " Tf " + number(text.x) + ' ' + number(text.y) + " Td " +
                       literalString(text.text) + " Tj ET\n";
        }
        content += page.content;
        // /Length counts the content bytes only; the newline before endstream is outside it.
        revision.addObject(object + 1, "<< /Length " + QByteArray::number(content.size()) +
                                           " >>\nstream\n" + content + "\nendstream");

        for (int i = 0; i < page.links.size(); ++i) {
            const Link &link = page.links.at(i);
            QByteArray target;
            // A URI takes precedence over gotoPage; a link with neither gets no action or
            // destination at all.
            if (!link.uri.isEmpty()) {
                target = "/A << /S /URI /URI " + literalString(link.uri) + " >>";
            } else if (link.gotoPage >= 0) {
                Q_ASSERT(link.gotoPage < pageCount);
                // A named link refers to its entry in the catalog's name tree by string; otherwise
                // the destination array is written inline.
                const QByteArray destination = link.destName.isEmpty()
                                                   ? explicitDestination(link)
                                                   : literalString(link.destName);
                if (link.destOnly)
                    target = "/Dest " + destination;
                else
                    target = "/A << /S /GoTo /D " + destination + " >>";
            }
            revision.addObject(object + 2 + i, "<< /Type /Annot /Subtype /Link /Rect " +
                                                   rectArray(link.rect) + " /Border [0 0 0] " +
                                                   target + " >>");
        }
    };

    // The second header line is a comment of bytes above 127, the customary sign that the file
    // holds binary data.
    QByteArray out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    const int firstPages = incremental ? pageCount - 1 : pageCount;
    // One past the highest object of the first revision. Incremental: the last page's own number,
    // since its objects come last; one font and two linkless pages give page objects 4 to 7, so
    // the first section has size 6 and the update size 8. With extra objects, 1000 plus their
    // count.
    const int firstSize = incremental              ? pageObjects.last()
                          : extraObjects.isEmpty() ? nextObject
                                                   : kFirstExtraObject + extraObjects.size();

    Revision first(out);
    first.addObject(kCatalogObject, catalog);
    first.addObject(kPagesObject, pagesObject(firstPages));
    for (int i = 0; i < fonts.size(); ++i) {
        first.addObject(kFirstFontObject + i, "<< /Type /Font /Subtype /Type1 /BaseFont /" +
                                                  fonts.at(i) + " /Encoding /WinAnsiEncoding >>");
    }
    for (int i = 0; i < firstPages; ++i)
        addPageObjects(first, i);
    for (const auto &object : qAsConst(outlineObjects))
        first.addObject(object.first, object.second);
    for (int i = 0; i < extraObjects.size(); ++i)
        first.addObject(kFirstExtraObject + i, extraObjects.at(i));
    const int firstXref = first.finish(firstSize, -1);

    // The update rewrites object 2 with every page and adds the last page's objects, its /Prev
    // pointing at the first section.
    if (incremental) {
        Revision update(out);
        update.addObject(kPagesObject, pagesObject(pageCount));
        addPageObjects(update, pageCount - 1);
        update.finish(nextObject, firstXref);
    }
    return out;
}

// No bounds check; the index is only turned into a reference.
QByteArray TestPdf::extraObject(int index)
{
    return reference(kFirstExtraObject + index);
}

QByteArray TestPdf::withTrailer(const QByteArray &pdf, const QByteArray &trailer)
{
    const QByteArray marker = "%%EOF";
    // Keeps everything up to and including the last marker, dropping the line end and anything
    // after it; toBytes output ending in "%%EOF\n" thus loses only the newline.
    return pdf.left(pdf.lastIndexOf(marker) + marker.size()) + trailer;
}

QByteArray TestPdf::endlessDrawing(int depth, int plainPages)
{
    // Objects: 1 catalog, 2 page tree, 3 font, 4 and 5 the endless page and its contents,
    // 6 .. 5 + depth the forms, then a page and its contents per plain page.
    QList<QByteArray> objects;
    const int firstForm = 6;
    const int firstPlain = firstForm + depth;
    QByteArray kids = "4 0 R";
    for (int i = 0; i < plainPages; ++i)
        kids += ' ' + QByteArray::number(firstPlain + 2 * i) + " 0 R";
    // Builds a stream object whose /Length is computed from the data.
    auto stream = [](const QByteArray &dictionary, const QByteArray &data) -> QByteArray {
        return "<<" + dictionary + "/Length " + QByteArray::number(data.size()) + ">>stream\n" +
               data + "\nendstream";
    };
    objects << "<</Type/Catalog/Pages 2 0 R>>"
            << "<</Type/Pages/Kids[" + kids + "]/Count " + QByteArray::number(1 + plainPages) + ">>"
            << "<</Type/Font/Subtype/Type1/BaseFont/Courier>>"
            << "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 5 0 R"
               "/Resources<</Font<</F1 3 0 R>>/XObject<</X " +
                   QByteArray::number(firstForm) + " 0 R>>>>>>"
            << stream("", "BT /F1 12 Tf 10 180 Td (Endless) Tj ET /X Do");
    for (int i = 0; i < depth; ++i) {
        // Each form but the last draws form i + 1 twice at half scale, once at the origin and once
        // shifted by one unit; the last only fills a 2 by 2 square.
        const bool last = i == depth - 1;
        const QByteArray resources =
            last ? QByteArray()
                 : "/Resources<</XObject<</X " + QByteArray::number(firstForm + i + 1) + " 0 R>>>>";
        const QByteArray data = last ? "0 0 1 rg 0 0 2 2 re f"
                                     : "q 0.5 0 0 0.5 0 0 cm /X Do Q q 0.5 0 0 0.5 1 1 cm /X Do Q";
        objects << stream("/Type/XObject/Subtype/Form/BBox[0 0 200 200]" + resources, data);
    }
    for (int i = 0; i < plainPages; ++i) {
        objects << "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents " +
                       QByteArray::number(firstPlain + 2 * i + 1) +
                       " 0 R/Resources<</Font<</F1 3 0 R>>>>>>"
                << stream("", "BT /F1 12 Tf 10 180 Td (Plain) Tj ET");
    }
    return fromObjects(objects);
}

QByteArray TestPdf::fromObjects(const QList<QByteArray> &objects)
{
    // Writes no binary marker line and a single cross-reference subsection from 0, with /Size one
    // more than the object count; object n sits at offsets[n - 1].
    QByteArray out = "%PDF-1.7\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const int xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const int offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<</Size " + QByteArray::number(objects.size() + 1) +
           "/Root 1 0 R>>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}
