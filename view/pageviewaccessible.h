// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef PAGEVIEWACCESSIBLE_H
#define PAGEVIEWACCESSIBLE_H

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QList>

class PageAccessible;
class PdfGraphicsView;

// The page view as assistive technology sees it: a document whose children are the pages on
// screen (PageAccessible), top to bottom, the one at the viewport's centre holding the focus
// while the view has it. When that page changes, the focus moves to it, so a screen reader reads
// the page now shown.
class PageViewAccessible : public QAccessibleWidget
{
public:
    explicit PageViewAccessible(PdfGraphicsView *view);
    ~PageViewAccessible() override;

    // Makes Qt's accessibility layer use this class for every page view; once per process.
    static void install();

    QAccessible::Role role() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

private:
    PdfGraphicsView *view() const;
    // The pages on screen, top to bottom, by the view's own rule.
    QList<int> visiblePages() const;
    PageAccessible *page(int page) const;

    // The interfaces of pages asked for so far, registered with the accessibility layer.
    mutable QHash<int, QAccessible::Id> m_pages;
};

#endif // PAGEVIEWACCESSIBLE_H
