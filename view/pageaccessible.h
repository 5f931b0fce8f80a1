// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef PAGEACCESSIBLE_H
#define PAGEACCESSIBLE_H

#include "documentnavigation.h"

#include <QAccessibleInterface>
#include <QPointer>
#include <QString>
#include <QVector>

class GraphicsPageItem;
class PdfDocument;
class PdfGraphicsView;

// One page of the page view as assistive technology sees it: named by its page label, with the
// page's text in the engine's reading order behind a text interface, the selection made on it,
// and its links as children. The text and links are read from the document once, when first
// asked for, and again after another document is bound. Dies with the view's interface, which
// creates it.
class PageAccessible : public QAccessibleInterface, public QAccessibleTextInterface
{
public:
    // The view's dynamic property holding the page label, "%1" the page number and "%2" the
    // page count; the widget sets it in the language of its texts.
    static const char *const kPageLabelProperty;

    PageAccessible(PdfGraphicsView *view, int page, QAccessibleInterface *parent);
    ~PageAccessible() override;

    int page() const { return m_page; }
    PdfGraphicsView *view() const { return m_view; }
    // The label of a page of the view's document, in the view's language.
    QString pageLabel(int page) const;

    bool isValid() const override;
    QObject *object() const override;
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString &text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    // A rectangle of engine page space on screen, in global coordinates.
    QRect screenRect(const QRectF &pdfRect) const;

private:
    GraphicsPageItem *item() const;
    // Reads the text and links of the bound document's page unless read already.
    void load() const;
    // The selection's first and last offset past the end in the page text; false for none.
    bool selectionRange(int *start, int *end) const;

    QPointer<PdfGraphicsView> m_view;
    int m_page;
    QAccessibleInterface *m_parent;
    mutable const PdfDocument *m_loadedFrom = nullptr;
    mutable QString m_text;
    mutable QVector<DocumentNavigation::Link> m_links;
    mutable QVector<QAccessible::Id> m_linkInterfaces; // registered, one per link
};

#endif // PAGEACCESSIBLE_H
