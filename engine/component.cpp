// SPDX-License-Identifier: AGPL-3.0-or-later
#include "component.h"

#include <QDataStream>
#include <QIODevice>

namespace {

// Fewest bytes a record can take in a block: a null name is its 4-byte length alone, a
// rectangle is four doubles, and a component adds its page and its pad count.
constexpr qint64 kMinPadSize = 4 + 4 * 8;
constexpr qint64 kMinComponentSize = 4 + 4 + 4 * 8 + 4;

// Lets a list read start from a clean status and puts back a failure that was already there,
// so the caller still sees it. A failed transaction keeps its status: its reads stay disabled.
class StreamStatusSaver
{
public:
    explicit StreamStatusSaver(QDataStream &stream) : m_stream(stream), m_status(stream.status())
    {
        if (!stream.device() || !stream.device()->isTransactionStarted())
            stream.resetStatus();
    }
    ~StreamStatusSaver()
    {
        if (m_status != QDataStream::Ok) {
            m_stream.resetStatus();
            m_stream.setStatus(m_status);
        }
    }
    Q_DISABLE_COPY(StreamStatusSaver)

private:
    QDataStream &m_stream;
    const QDataStream::Status m_status;
};

// Reads a count and that many entries; the list ends up empty as soon as one entry fails.
// Room is reserved only for as many entries as the remaining bytes can hold, since the count
// comes from the file and may be hostile.
template <typename T> void readList(QDataStream &stream, QList<T> &list, qint64 minEntrySize)
{
    StreamStatusSaver statusSaver(stream);
    list.clear();
    quint32 count = 0;
    stream >> count;
    const qint64 available = stream.device() ? stream.device()->bytesAvailable() : 0;
    list.reserve(int(qMin<qint64>(count, available / minEntrySize)));
    for (quint32 i = 0; i < count; ++i) {
        T entry;
        stream >> entry;
        if (stream.status() != QDataStream::Ok) {
            list.clear();
            break;
        }
        list.append(entry);
    }
}

// Exact comparison: the block stores doubles, so a round trip gives back the same numbers.
bool sameRect(const QRectF &a, const QRectF &b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

} // namespace

bool operator==(const Pad &a, const Pad &b)
{
    return a.name == b.name && sameRect(a.rect, b.rect);
}

bool operator!=(const Pad &a, const Pad &b)
{
    return !(a == b);
}

bool operator==(const Component &a, const Component &b)
{
    return a.page == b.page && a.name == b.name && sameRect(a.rect, b.rect) && a.pads == b.pads;
}

bool operator!=(const Component &a, const Component &b)
{
    return !(a == b);
}

QDataStream &operator<<(QDataStream &stream, const Pad &pad)
{
    return stream << pad.name << pad.rect;
}

QDataStream &operator>>(QDataStream &stream, Pad &pad)
{
    pad = Pad();
    return stream >> pad.name >> pad.rect;
}

QDataStream &operator<<(QDataStream &stream, const Component &component)
{
    stream << component.page << component.name << component.rect << qint32(component.pads.size());
    for (const Pad &pad : component.pads)
        stream << pad;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, Component &component)
{
    component = Component();
    stream >> component.page >> component.name >> component.rect;
    readList(stream, component.pads, kMinPadSize);
    return stream;
}

QList<Component> readComponentIndex(const QByteArray &block)
{
    if (block.size() < kMinComponentIndexSize)
        return {};
    QDataStream stream(block);
    qint32 count = 0;
    stream >> count;
    if (quint32(count) > kMaxComponentCount)
        return {};
    stream.device()->seek(0);
    QList<Component> components;
    readList(stream, components, kMinComponentSize);
    return components;
}

QByteArray writeComponentIndex(const QList<Component> &components)
{
    QByteArray block;
    QDataStream stream(&block, QIODevice::WriteOnly);
    stream << quint32(components.size());
    for (const Component &component : components)
        stream << component;
    return block;
}
