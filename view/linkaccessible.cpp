// SPDX-License-Identifier: AGPL-3.0-or-later
#include "linkaccessible.h"

#include "pageaccessible.h"
#include "pdfdocument.h"
#include "pdfgraphicsview.h"

#include <QCoreApplication>

// Keeps a copy of the link and a pointer to its page interface, which it never deletes; every
// query below goes through that page.
LinkAccessible::LinkAccessible(PageAccessible *page, const DocumentNavigation::Link &link)
    : m_page(page), m_link(link)
{
}

// A link is valid for exactly as long as its page is, that is while the view still has an item for
// that page.
bool LinkAccessible::isValid() const
{
    return m_page->isValid();
}

QObject *LinkAccessible::object() const
{
    return nullptr;
}

QWindow *LinkAccessible::window() const
{
    return m_page->window();
}

QAccessibleInterface *LinkAccessible::parent() const
{
    return m_page;
}

QAccessibleInterface *LinkAccessible::child(int) const
{
    return nullptr;
}

int LinkAccessible::childCount() const
{
    return 0;
}

int LinkAccessible::indexOfChild(const QAccessibleInterface *) const
{
    return -1;
}

QAccessibleInterface *LinkAccessible::childAt(int, int) const
{
    return nullptr;
}

// Name and Value give the same string: the link's address when it has one, else the label of the
// destination page, else empty. A destination on page index 4 reads as the label filled with 5.
QString LinkAccessible::text(QAccessible::Text t) const
{
    if (t != QAccessible::Name && t != QAccessible::Value)
        return QString();
    if (!m_link.uri.isEmpty())
        return m_link.uri;
    if (!m_link.destination.isValid())
        return QString();
    // The page it leads to, labelled as its page is.
    return m_page->pageLabel(m_link.destination.page);
}

void LinkAccessible::setText(QAccessible::Text, const QString &) {}

// The link's rectangle in PDF coordinates, turned into global screen pixels by the page; empty
// once the page item is gone.
QRect LinkAccessible::rect() const
{
    return m_page->screenRect(m_link.rect);
}

QAccessible::Role LinkAccessible::role() const
{
    return QAccessible::Link;
}

QAccessible::State LinkAccessible::state() const
{
    QAccessible::State state;
    state.linked = true;
    state.readOnly = true;
    return state;
}

void *LinkAccessible::interface_cast(QAccessible::InterfaceType type)
{
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this)
                                                : nullptr;
}

QStringList LinkAccessible::actionNames() const
{
    return {pressAction()};
}

// Only the press action does anything, and only while the page is valid and the view has a
// document; an address wins over a destination, as in text.
void LinkAccessible::doAction(const QString &actionName)
{
    PdfGraphicsView *view = m_page->view();
    if (actionName != pressAction() || !isValid() || !view->document())
        return;
    // What a click on the link does.
    PdfDocument *document = view->document().data();
    if (!m_link.uri.isEmpty())
        Q_EMIT document->linkClicked(m_link.uri);
    else if (m_link.destination.isValid())
        Q_EMIT document->linkDestinationClicked(m_link.destination);
}

QStringList LinkAccessible::keyBindingsForAction(const QString &) const
{
    return {};
}
