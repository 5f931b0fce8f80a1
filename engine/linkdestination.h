// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef LINKDESTINATION_H
#define LINKDESTINATION_H

#include <QMetaType>
#include <QPointF>

// A place inside the document that a link or an outline entry goes to. point is in engine page
// space; hasX and hasY tell which of its coordinates the destination fixes (a "fit page"
// destination fixes neither).
struct LinkDestination
{
    int page = -1; // 0-based; -1 for no destination
    QPointF point;
    bool hasX = false;
    bool hasY = false;

    bool isValid() const { return page >= 0; }
};

Q_DECLARE_METATYPE(LinkDestination)

#endif // LINKDESTINATION_H
