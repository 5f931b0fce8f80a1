#ifndef LINESELECTION_H
#define LINESELECTION_H

#include "fpdfengine.h"

#include <QPointF>
#include <QRectF>
#include <QString>

// The text line under a point, as a triple click selects it.
class LineSelection
{
public:
    // The rectangle (engine page space) and text of the line under point (engine page space) of
    // page; an empty rectangle and no text beside any text. Takes the engine lock.
    static QRectF lineAt(FPDF_DOCUMENT document, int page, const QPointF &point, QString *text,
                         double toleranceX, double toleranceY);
};

#endif // LINESELECTION_H
