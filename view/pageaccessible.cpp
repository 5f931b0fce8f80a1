// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pageaccessible.h"

#include "graphicspageitem.h"
#include "linkaccessible.h"
#include "pageoperations.h"
#include "pdfdocument.h"
#include "pdfgraphicsview.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QScrollBar>
#include <QWidget>

// Name of a view property that may hold the label pattern; pageLabel fills its %1 with the
// one-based page and %2 with the page count.
const char *const PageAccessible::kPageLabelProperty = "pdfviewPageLabel";

PageAccessible::PageAccessible(PdfGraphicsView *view, int page, QAccessibleInterface *parent)
    : m_view(view), m_page(page), m_parent(parent)
{
}

// The link interfaces live in the registry under the ids kept here, and this page deletes each one
// it made.
PageAccessible::~PageAccessible()
{
    for (QAccessible::Id id : qAsConst(m_linkInterfaces))
        QAccessible::deleteAccessibleInterface(id);
}

// Looks the item up by index on every call, so a page beyond the view's current page count gives
// null and the page turns invalid.
GraphicsPageItem *PageAccessible::item() const
{
    if (!m_view)
        return nullptr;
    const QList<GraphicsPageItem *> items = m_view->pageItems();
    return m_page < items.size() ? items.at(m_page) : nullptr;
}

// Reads text and links lazily, once per document: it reloads only when the view's document differs
// from the one last read, first deleting the old link interfaces. Without a document it keeps what
// it had.
void PageAccessible::load() const
{
    const QSharedPointer<PdfDocument> document = m_view ? m_view->document() : nullptr;
    if (!document || document.data() == m_loadedFrom)
        return;
    for (QAccessible::Id id : qAsConst(m_linkInterfaces))
        QAccessible::deleteAccessibleInterface(id);
    m_linkInterfaces.clear();
    m_loadedFrom = document.data();
    PageOperations *operations = document->pageOperations();
    m_text = operations->pageText(m_page);
    m_links = operations->pageLinks(m_page);
    // Links need a non-const parent pointer, while load runs from const queries.
    auto *self = const_cast<PageAccessible *>(this);
    for (const DocumentNavigation::Link &link : qAsConst(m_links))
        m_linkInterfaces.append(
            QAccessible::registerAccessibleInterface(new LinkAccessible(self, link)));
}

QString PageAccessible::pageLabel(int page) const
{
    QString label = m_view ? m_view->property(kPageLabelProperty).toString() : QString();
    if (label.isEmpty())
        label = QCoreApplication::translate("PdfView", "第 %1 页，共 %2 页");
    return label.arg(page + 1).arg(m_view ? m_view->pageItems().size() : 0);
}

QRect PageAccessible::screenRect(const QRectF &pdfRect) const
{
    GraphicsPageItem *pageItem = item();
    if (!pageItem)
        return QRect();
    // The item's rotation is -1 until known; it is fetched from the document here and kept on the
    // item for later calls.
    if (pageItem->rotation < 0 && pageItem->document)
        pageItem->rotation = pageItem->document->pageRotation(m_page);
    const QRectF onItem =
        PdfDocument::mapRectFromPdf(pageItem->pageRect, pdfRect, pageItem->rotation);
    // Item to scene to viewport gives a polygon under rotation or zoom; its bounding rectangle is
    // then moved to global screen coordinates.
    const QRect onView = m_view->mapFromScene(pageItem->mapToScene(onItem)).boundingRect();
    return QRect(m_view->viewport()->mapToGlobal(onView.topLeft()), onView.size());
}

bool PageAccessible::isValid() const
{
    return item() != nullptr;
}

QObject *PageAccessible::object() const
{
    return nullptr;
}

QWindow *PageAccessible::window() const
{
    return m_parent->window();
}

QAccessibleInterface *PageAccessible::parent() const
{
    return m_parent;
}

QAccessibleInterface *PageAccessible::child(int index) const
{
    load();
    return index >= 0 && index < m_linkInterfaces.size()
               ? QAccessible::accessibleInterface(m_linkInterfaces.at(index))
               : nullptr;
}

int PageAccessible::childCount() const
{
    load();
    return m_linkInterfaces.size();
}

int PageAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    load();
    return m_linkInterfaces.indexOf(
        QAccessible::uniqueId(const_cast<QAccessibleInterface *>(child)));
}

QAccessibleInterface *PageAccessible::childAt(int x, int y) const
{
    // x and y are global screen coordinates, as rect gives them; links are tried in order, so the
    // first of overlapping links wins.
    for (int i = 0; i < childCount(); ++i) {
        QAccessibleInterface *link = child(i);
        if (link && link->rect().contains(x, y))
            return link;
    }
    return nullptr;
}

QString PageAccessible::text(QAccessible::Text t) const
{
    switch (t) {
    case QAccessible::Name:
        return pageLabel(m_page);
    case QAccessible::Value:
        load();
        return m_text;
    default:
        return QString();
    }
}

void PageAccessible::setText(QAccessible::Text, const QString &) {}

QRect PageAccessible::rect() const
{
    GraphicsPageItem *pageItem = item();
    if (!pageItem)
        return QRect();
    const QRect onView = m_view->mapFromScene(pageItem->sceneBoundingRect()).boundingRect();
    return QRect(m_view->viewport()->mapToGlobal(onView.topLeft()), onView.size());
}

QAccessible::Role PageAccessible::role() const
{
    return QAccessible::Section;
}

QAccessible::State PageAccessible::state() const
{
    QAccessible::State state;
    state.readOnly = true;
    state.selectableText = true;
    state.multiLine = true;
    state.focusable = true;
    // Focus is reported only for the page at the view's centre, and only while the view has focus.
    state.focused = m_view && m_view->hasFocus() && m_view->centrePosition().page == m_page;
    return state;
}

void *PageAccessible::interface_cast(QAccessible::InterfaceType type)
{
    return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface *>(this)
                                              : nullptr;
}

// The selection is found by text, not position: its first occurrence in the page text counts. For
// "ab\ncd", "ab\r\ncd" is searched; if absent, only "ab" is, giving start at and end at+2.
bool PageAccessible::selectionRange(int *start, int *end) const
{
    GraphicsPageItem *pageItem = item();
    if (!pageItem || pageItem->selectedText.isEmpty())
        return false;
    load();
    // The selection's text breaks lines with "\n", the page's with "\r\n".
    QString wanted = pageItem->selectedText;
    wanted.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    int at = m_text.indexOf(wanted);
    if (at < 0) {
        wanted = pageItem->selectedText.section(QLatin1Char('\n'), 0, 0);
        at = m_text.indexOf(wanted);
    }
    if (at < 0 || wanted.isEmpty())
        return false;
    *start = at;
    *end = at + wanted.size();
    return true;
}

// Only index 0 exists; any other index, or no selection, leaves both offsets at 0.
void PageAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex == 0)
        selectionRange(startOffset, endOffset);
}

int PageAccessible::selectionCount() const
{
    int start = 0;
    int end = 0;
    return selectionRange(&start, &end) ? 1 : 0;
}

// The selection is made with the pointer; assistive technology reads it but does not set it.
void PageAccessible::addSelection(int, int) {}
void PageAccessible::removeSelection(int) {}
void PageAccessible::setSelection(int, int, int) {}

int PageAccessible::cursorPosition() const
{
    return 0;
}

void PageAccessible::setCursorPosition(int) {}

QString PageAccessible::text(int startOffset, int endOffset) const
{
    load();
    // mid cuts an end beyond the text, so offsets 5 to 100 on a 10-character text give characters
    // 5 to 9.
    if (startOffset < 0 || endOffset < startOffset)
        return QString();
    return m_text.mid(startOffset, endOffset - startOffset);
}

int PageAccessible::characterCount() const
{
    load();
    return m_text.size();
}

QRect PageAccessible::characterRect(int offset) const
{
    const QSharedPointer<PdfDocument> document = m_view ? m_view->document() : nullptr;
    if (!document || offset < 0 || offset >= characterCount())
        return QRect();
    // The page text's characters are the text layer's, index for index.
    const QRectF box = document->pageOperations()->searchTargetRect(m_page, offset, 1);
    // A null box, for a character the text layer gives no place, yields an empty rectangle.
    return box.isNull() ? QRect() : screenRect(box);
}

int PageAccessible::offsetAtPoint(const QPoint &point) const
{
    // Tries every character in order, asking the document for each box, so the cost grows with the
    // page's text; point is in global screen coordinates, and -1 means no hit.
    for (int offset = 0; offset < characterCount(); ++offset) {
        if (characterRect(offset).contains(point))
            return offset;
    }
    return -1;
}

void PageAccessible::scrollToSubstring(int startIndex, int)
{
    // Only the start character is brought to the view's centre; the end offset is ignored, and
    // nothing moves when that character has no box.
    const QRect target = characterRect(startIndex);
    if (!target.isEmpty())
        m_view->centerOn(m_view->mapToScene(m_view->viewport()->mapFromGlobal(target.center())));
}

QString PageAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = offset;
    *endOffset = offset;
    // No text attributes: the range is collapsed at offset.
    return QString();
}
