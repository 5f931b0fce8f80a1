// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef COMPONENT_H
#define COMPONENT_H

#include <QByteArray>
#include <QList>
#include <QRectF>

class QDataStream;

// One pad of a component; rect is in displayed page coordinates (points, y down).
struct Pad
{
    QByteArray name;
    QRectF rect;
};

// One component drawn on a page, as listed in the index block that may follow a PDF's last
// "%%EOF"; rect is in displayed page coordinates (points, y down).
struct Component
{
    qint32 page = 0;
    QByteArray name;
    QRectF rect;
    QList<Pad> pads;
};

// Equal when names and the four rectangle numbers match exactly (and, for components, the
// page and the pads in order); a null and an empty name compare equal, as QByteArrays do.
bool operator==(const Pad &a, const Pad &b);
bool operator!=(const Pad &a, const Pad &b);
bool operator==(const Component &a, const Component &b);
bool operator!=(const Component &a, const Component &b);

QDataStream &operator<<(QDataStream &stream, const Pad &pad);
// Resets pad first, so a failed read leaves no stale fields.
QDataStream &operator>>(QDataStream &stream, Pad &pad);
// Writes the pad count as a signed 32-bit integer.
QDataStream &operator<<(QDataStream &stream, const Component &component);
// Resets component first; a pad list that fails part way is left empty.
QDataStream &operator>>(QDataStream &stream, Component &component);

// Shortest block worth reading: anything shorter is a line end or noise after "%%EOF".
constexpr int kMinComponentIndexSize = 16;
// Largest component count a block may declare; a larger one means the bytes are not an index.
constexpr quint32 kMaxComponentCount = 65534;

// The components of an index block, in block order; empty when the block is too short,
// declares too many components, or is cut short or damaged anywhere.
QList<Component> readComponentIndex(const QByteArray &block);

// The index block for components, to be appended directly after a PDF's last "%%EOF".
QByteArray writeComponentIndex(const QList<Component> &components);

#endif // COMPONENT_H
