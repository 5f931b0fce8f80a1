// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pageviewaccessible.h"

#include "graphicspageitem.h"
#include "pageaccessible.h"
#include "pdfgraphicsview.h"

#include <algorithm>

namespace {

QAccessibleInterface *pageViewFactory(const QString &, QObject *object)
{
    // Qt asks each installed factory in turn; returning nullptr for any object that is not a page
    // view leaves it to the other factories and the built-in widget interfaces.
    if (auto *view = qobject_cast<PdfGraphicsView *>(object))
        return new PageViewAccessible(view);
    return nullptr;
}

} // namespace

PageViewAccessible::PageViewAccessible(PdfGraphicsView *view)
    : QAccessibleWidget(view, QAccessible::Document)
{
    // The focus follows the page at the centre; a page change is reported once.
    auto shown = std::make_shared<int>(-1);
    QObject::connect(view, &PdfGraphicsView::pageChanged, view, [view, shown](int page) {
        // The view emits pageChanged on every scroll step, even when the centre page stays the
        // same; only a real change gets past this check.
        if (page == *shown)
            return;
        *shown = page;
        // The page is recorded even when nothing is reported, so focusing the view later does not
        // replay an old change.
        if (!QAccessible::isActive() || !view->hasFocus())
            return;
        QAccessibleInterface *self = QAccessible::queryAccessibleInterface(view);
        // The index is the focused page's position among the pages on screen; it is -1 when the
        // centre page is off screen or the view has lost focus.
        const int index = self ? self->indexOfChild(self->focusChild()) : -1;
        if (index < 0)
            return;
        QAccessibleEvent event(view, QAccessible::Focus);
        event.setChild(index);
        QAccessible::updateAccessibility(&event);
    });
}

PageViewAccessible::~PageViewAccessible()
{
    // Each page interface was registered by page(); it is removed here along with the view's
    // interface.
    for (QAccessible::Id id : qAsConst(m_pages))
        QAccessible::deleteAccessibleInterface(id);
}

void PageViewAccessible::install()
{
    // A static local is initialised only once, so every view after the first skips installing the
    // factory.
    static const bool installed = [] {
        QAccessible::installFactory(pageViewFactory);
        return true;
    }();
    Q_UNUSED(installed)
}

PdfGraphicsView *PageViewAccessible::view() const
{
    return static_cast<PdfGraphicsView *>(widget());
}

QAccessible::Role PageViewAccessible::role() const
{
    return QAccessible::Document;
}

QList<int> PageViewAccessible::visiblePages() const
{
    QList<int> pages;
    const QList<QGraphicsItem *> visible =
        view()->items(view()->viewport()->geometry(), Qt::IntersectsItemShape);
    for (QGraphicsItem *candidate : visible) {
        if (candidate->type() == GraphicsPageItem::Type)
            pages.append(static_cast<GraphicsPageItem *>(candidate)->page);
    }
    // items() returns pages in stacking order; sorting by page number puts them top to bottom.
    std::sort(pages.begin(), pages.end());
    return pages;
}

PageAccessible *PageViewAccessible::page(int page) const
{
    // A page gets its interface once and keeps the same registered Id afterwards, so assistive
    // technology sees one stable object per page.
    auto found = m_pages.constFind(page);
    if (found == m_pages.constEnd()) {
        auto *self = const_cast<PageViewAccessible *>(this);
        found = m_pages.insert(
            page, QAccessible::registerAccessibleInterface(new PageAccessible(view(), page, self)));
    }
    return static_cast<PageAccessible *>(QAccessible::accessibleInterface(*found));
}

int PageViewAccessible::childCount() const
{
    return visiblePages().size();
}

QAccessibleInterface *PageViewAccessible::child(int index) const
{
    const QList<int> pages = visiblePages();
    return index >= 0 && index < pages.size() ? page(pages.at(index)) : nullptr;
}

int PageViewAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    // Only a Section child is treated as a page before the cast.
    if (!child || child->role() != QAccessible::Section)
        return -1;
    return visiblePages().indexOf(static_cast<const PageAccessible *>(child)->page());
}

QAccessibleInterface *PageViewAccessible::childAt(int x, int y) const
{
    const QList<int> pages = visiblePages();
    for (int visible : pages) {
        PageAccessible *candidate = page(visible);
        // A link under the point is returned in preference to the page that holds it.
        if (candidate->rect().contains(x, y))
            return candidate->childAt(x, y) ? candidate->childAt(x, y) : candidate;
    }
    return nullptr;
}

QAccessibleInterface *PageViewAccessible::focusChild() const
{
    const int centre = view()->centrePosition().page;
    return view()->hasFocus() && visiblePages().contains(centre) ? page(centre) : nullptr;
}
