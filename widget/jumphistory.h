// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef JUMPHISTORY_H
#define JUMPHISTORY_H

#include "pdfgraphicsview.h"

#include <QVector>

// The places the viewer jumped away from, for back and forward as a web browser has them.
class JumpHistory
{
public:
    using Position = PdfGraphicsView::PagePosition;

    // A jump leaves from: that place becomes the way back, the way forward is forgotten.
    void record(const Position &from);
    bool canGoBack() const;
    bool canGoForward() const;
    // The place to return to, current becoming the way forward; the caller checks canGoBack.
    Position back(const Position &current);
    // The place to go forward to, current becoming the way back; the caller checks canGoForward.
    Position forward(const Position &current);
    void clear();

private:
    QVector<Position> m_back;
    QVector<Position> m_forward;
};

#endif // JUMPHISTORY_H
