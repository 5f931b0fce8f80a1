// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef TESTPDF_H
#define TESTPDF_H

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>

#include <deque>

// Writes small, valid PDF 1.7 documents in memory for tests: pages with text, filled boxes and
// link annotations, with a correct cross-reference table.
//
// Courier is monospaced, 600/1000 em per character, so character n of a Courier text of size s
// drawn at x spans x + n*0.6*s .. x + (n+1)*0.6*s, and its glyphs sit on the baseline y.
class TestPdf
{
public:
    // Baseline start in PDF user space (y up). Fonts: the base-14 names "Courier" or
    // "Helvetica"; the text bytes are WinAnsi.
    struct Text
    {
        double x, y;
        QByteArray text;
        double size = 12;
        QByteArray font = "Courier";
    };
    // rect in user space (x, y = lower-left corner, positive height). A uri makes a URI action;
    // otherwise gotoPage >= 0 makes a GoTo action, or a plain /Dest when destOnly. The
    // destination fits the page, or with a non-null destPoint shows that user-space point at
    // the top-left (/XYZ); a non-empty destName goes through the document's name tree.
    struct Link
    {
        QRectF rect;
        QByteArray uri;
        int gotoPage = -1;
        bool destOnly = false;
        QPointF destPoint = QPointF();
        QByteArray destName = QByteArray();
    };
    // An outline entry going to a page (fitting it), with entries nested below it.
    struct OutlineEntry
    {
        QByteArray title;
        int page = 0;
        QList<OutlineEntry> children;
    };
    // A filled rectangle in user space; the colour's alpha is ignored.
    struct Box
    {
        QRectF rect;
        QColor color;
    };
    // A null mediaBox means [0 0 width height]; a null cropBox writes none.
    struct Page
    {
        double width = 612, height = 792;
        int rotate = 0;
        double userUnit = 0; // written as /UserUnit when not 0; sizes and texts stay in user units
        QRectF mediaBox;
        QRectF cropBox;
        QList<Text> texts;
        QList<Link> links;
        QList<Box> boxes;
        // Written as they stand: operators after the boxes and texts, entries of the page's
        // /Resources besides its fonts, and references added to its /Annots (extraObject()).
        QByteArray content;
        QByteArray resources;
        QByteArray annotations;
    };

    // The reference stays valid while pages are added.
    Page &addPage(double width = 612, double height = 792);

    // The document outline; written only by toBytes.
    QList<OutlineEntry> outline;
    // The catalog's /PageLabels as written here when not empty, such as
    // "<< /Nums [0 << /S /r >> 4 << /S /D >>] >>"; it may refer to extra objects.
    QByteArray pageLabels;
    // Entries added to the catalog as they stand, such as "/AcroForm 1000 0 R".
    QByteArray catalogEntries;
    // Objects written as they stand, for hand-made structures; extraObject(i) is a reference to
    // the i-th, for use in pageLabels or in other extra objects. Written only by toBytes.
    QList<QByteArray> extraObjects;
    static QByteArray extraObject(int index);

    // The complete file, ending with "%%EOF\n".
    QByteArray toBytes() const;
    // The first revision holds all pages but the last; an incremental update then adds the
    // last page, so the file has two "%%EOF" markers.
    QByteArray toIncrementalBytes() const;

    // pdf cut right after its last "%%EOF" with trailer appended there, as a component index
    // block follows a drawing.
    static QByteArray withTrailer(const QByteArray &pdf, const QByteArray &trailer);

    // A document whose first page never ends drawing in practice: a line of text ("Endless"),
    // then form XObjects nested depth deep, each drawing the next twice, 2^depth small fills in
    // all. Then plainPages ordinary pages, each with the text "Plain".
    static QByteArray endlessDrawing(int depth, int plainPages = 0);
    // A file of the given objects as they stand, numbered from 1; object 1 is the catalog.
    static QByteArray fromObjects(const QList<QByteArray> &objects);

private:
    QByteArray write(bool incremental) const;

    std::deque<Page> m_pages;
};

#endif // TESTPDF_H
