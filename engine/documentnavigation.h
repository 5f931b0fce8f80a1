// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef DOCUMENTNAVIGATION_H
#define DOCUMENTNAVIGATION_H

#include "linkdestination.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>

struct fpdf_document_t;
struct fpdf_page_t;

// The document's own navigation: where its internal links go and its outline. The caller holds
// the document's lock (PageOperations does); a document or page the engine cannot read yields
// nothing.
class DocumentNavigation
{
public:
    struct OutlineEntry
    {
        QString title;
        LinkDestination destination; // invalid for an entry that goes nowhere in the document
        quintptr id = 0;             // names the entry for outlineChildren while the document lives
        bool hasChildren = false;
    };

    // A link of a page: where it lies and where it goes.
    struct Link
    {
        QRectF rect; // the page's user space (y up); PageOperations gives engine page space
        QString uri; // a web link's address; empty for others
        LinkDestination destination; // invalid for a link that goes nowhere in the document
    };

    // Every link of page, loaded from document, in drawing order.
    static QVector<Link> pageLinks(fpdf_document_t *document, fpdf_page_t *page);

    // The destination of the link under userPoint (the page's user space) of page, loaded from
    // document; invalid for no link or a link that leaves the document.
    static LinkDestination linkAt(fpdf_document_t *document, fpdf_page_t *page,
                                  const QPointF &userPoint);

    // The entries below the entry parent, or the top level for parent 0, in outline order.
    static QVector<OutlineEntry> outlineChildren(fpdf_document_t *document, quintptr parent);

    // Whether the document has at least one outline entry.
    static bool hasOutline(fpdf_document_t *document);
};

#endif // DOCUMENTNAVIGATION_H
