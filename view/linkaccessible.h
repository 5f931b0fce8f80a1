// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef LINKACCESSIBLE_H
#define LINKACCESSIBLE_H

#include "documentnavigation.h"

#include <QAccessibleInterface>

class PageAccessible;

// A link of a page as assistive technology sees it: named by where it goes (a web address, or
// the page it leads to), and pressed as a click on it would follow it. Owned by its page's
// interface.
class LinkAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    LinkAccessible(PageAccessible *page, const DocumentNavigation::Link &link);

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

    // QAccessibleActionInterface
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &actionName) const override;

private:
    PageAccessible *m_page;
    DocumentNavigation::Link m_link;
};

#endif // LINKACCESSIBLE_H
