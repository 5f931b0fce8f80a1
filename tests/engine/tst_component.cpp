// SPDX-License-Identifier: AGPL-3.0-or-later
#include "component.h"

#include <QDataStream>
#include <QtEndian>
#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Hand-made block bytes, so the tests pin the encoding rather than restate the writer.
QByteArray u32(quint32 value)
{
    // Big-endian, so u32(2) is the bytes 00 00 00 02.
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray f64(double value)
{
    QByteArray bytes(8, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A length-prefixed name: name("U1") is 00 00 00 02 followed by 'U' and '1', 6 bytes in all.
QByteArray name(const QByteArray &text)
{
    return u32(quint32(text.size())) + text;
}

// Four big-endian doubles in x, y, width, height order, 32 bytes per rectangle.
QByteArray rect(double x, double y, double w, double h)
{
    return f64(x) + f64(y) + f64(w) + f64(h);
}

// The length 0xFFFFFFFF marks a null name, as opposed to the length 0 of an empty one;
// nameNullnessSurvivesRoundTrip checks both encodings.
const QByteArray nullName = u32(0xFFFFFFFF);

// Components that differ only in page, used to build blocks right at and just past the accepted
// component count.
QList<Component> defaultComponents(int count)
{
    QList<Component> components;
    components.reserve(count);
    for (int i = 0; i < count; ++i) {
        Component component;
        component.page = i;
        components.append(component);
    }
    return components;
}

// Covers a negative page, an empty but non-null name, tiny and huge coordinates, and a
// default-constructed component.
QList<Component> sampleComponents()
{
    Component u1;
    u1.page = 2;
    u1.name = "U1";
    u1.rect = QRectF(10.5, -3.25, 100, 0.1);
    u1.pads = {{"1", QRectF(11, 12, 1.5, 2.5)}, {"GND", QRectF(20, 30, 4, 4)}};
    Component r7;
    r7.page = -1;
    r7.name = "";
    r7.rect = QRectF(1e-9, 1e9, 3, 4);
    return {u1, r7, Component()};
}

// Caps the address space for one scope, so an allocation sized from a hostile count fails
// instead of quietly succeeding on a machine with room to spare.
class AddressSpaceLimit
{
public:
    // The first field of /proc/self/statm is the current virtual size in pages; times the page
    // size it gives the bytes in use, and the new soft limit is that plus headroom. If statm
    // cannot be opened, no limit is set and isActive stays false, while the destructor still
    // writes back the limits read at the start.
    explicit AddressSpaceLimit(rlim_t headroom)
    {
        getrlimit(RLIMIT_AS, &m_saved);
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            return;
        const rlim_t used =
            statm.readAll().split(' ').value(0).toULongLong() * rlim_t(sysconf(_SC_PAGESIZE));
        rlimit limit = m_saved;
        // The soft limit is capped at the hard limit, since setrlimit refuses a soft limit above
        // it.
        limit.rlim_cur = qMin(used + headroom, m_saved.rlim_max);
        m_active = setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &m_saved); }
    bool isActive() const { return m_active; }
    Q_DISABLE_COPY(AddressSpaceLimit)

private:
    rlimit m_saved{};
    bool m_active = false;
};

// 512 MiB, far below what a reservation of anywhere near 2^31 pads would need.
constexpr rlim_t kAllocationHeadroom = 512 * 1024 * 1024;

} // namespace

Q_DECLARE_METATYPE(Component)
Q_DECLARE_METATYPE(QDataStream::Status)

class TestComponent : public QObject
{
    Q_OBJECT

private slots:
    void readComponentIndex_data();
    void readComponentIndex();
    void hostilePadCountReservesNoHugeList_data();
    void hostilePadCountReservesNoHugeList();
    void nameNullnessSurvivesRoundTrip_data();
    void nameNullnessSurvivesRoundTrip();
    void roundTripGivesEqualRecords();
    void listReadRestoresBadStreamStatus_data();
    void listReadRestoresBadStreamStatus();
};

void TestComponent::readComponentIndex_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QList<Component>>("expected");

    // Page 3, name "U1", a rectangle, a pad count of 2, then pad "1" and a pad with a null name: 4
    // + 6 + 32 + 4 + 37 + 36 = 119 bytes.
    const QByteArray u1 = u32(3) + name("U1") + rect(1, 2, 3, 4) + u32(2) + name("1") +
                          rect(1.5, 2.5, 0.5, 0.25) + nullName + rect(-1, -2, 0, 0);
    Component expectedU1;
    expectedU1.page = 3;
    expectedU1.name = "U1";
    expectedU1.rect = QRectF(1, 2, 3, 4);
    expectedU1.pads = {{"1", QRectF(1.5, 2.5, 0.5, 0.25)}, {QByteArray(), QRectF(-1, -2, 0, 0)}};
    // Page 0, name "R1", a rectangle and no pads: 4 + 6 + 32 + 4 = 46 bytes.
    const QByteArray r1 = u32(0) + name("R1") + rect(5, 6, 7, 8) + u32(0);
    Component expectedR1;
    expectedR1.name = "R1";
    expectedR1.rect = QRectF(5, 6, 7, 8);

    // A block is a component count followed by that many records.
    QTest::newRow("two components") << u32(2) + u1 + r1 << QList<Component>{expectedU1, expectedR1};
    QTest::newRow("bytes after the last component are ignored")
        << u32(1) + r1 + "trailing" << QList<Component>{expectedR1};
    // The count-0 row is 16 bytes and the next row is 15; both must give an empty list.
    QTest::newRow("count 0") << u32(0) + QByteArray(12, '\0') << QList<Component>();
    QTest::newRow("shorter than 16 bytes") << u32(0) + QByteArray(11, '\0') << QList<Component>();
    // 65534 is the largest count that is read; at 65535 the whole block is dropped.
    QTest::newRow("count 65534 is read")
        << writeComponentIndex(defaultComponents(65534)) << defaultComponents(65534);
    QTest::newRow("count 65535 is ignored")
        << writeComponentIndex(defaultComponents(65535)) << QList<Component>();
    // 0xFFFFFFFF as a count yields nothing, even though two complete records follow it.
    QTest::newRow("negative count is ignored") << u32(0xFFFFFFFF) + r1 + r1 << QList<Component>();
    // Count 1, page 0 and an empty name fill 12 bytes, leaving 4 bytes where a 32-byte rectangle
    // belongs.
    QTest::newRow("16 bytes with count 1 and a truncated record")
        << u32(1) + u32(0) + name("") + QByteArray(4, '\0') << QList<Component>();
    // The first record, r1, is complete, yet the result is empty: any broken record drops the
    // whole list. Cutting 10 bytes from u1 ends inside its last pad's rectangle.
    QTest::newRow("cut inside a pad list")
        << u32(2) + r1 + u1.left(u1.size() - 10) << QList<Component>();
    // The pad count says 2 but only one pad follows.
    QTest::newRow("pad count larger than its pads")
        << u32(1) + u32(0) + name("R1") + rect(5, 6, 7, 8) + u32(2) + name("1") + rect(0, 0, 1, 1)
        << QList<Component>();
    QTest::newRow("component count larger than its records")
        << u32(3) + u1 + r1 << QList<Component>();
}

void TestComponent::readComponentIndex()
{
    QFETCH(QByteArray, block);
    QFETCH(QList<Component>, expected);

    QCOMPARE(::readComponentIndex(block), expected);
}

void TestComponent::hostilePadCountReservesNoHugeList_data()
{
    QTest::addColumn<quint32>("padCount");

    QTest::newRow("near 2^32") << 0xFFFFFFF0u;
    QTest::newRow("near 2^31") << 0x7FFFFFF0u;
}

void TestComponent::hostilePadCountReservesNoHugeList()
{
    QFETCH(quint32, padCount);

    // Count 1, page 0, a null name, a rectangle, then the hostile pad count followed by a single
    // pad. A reader that reserved padCount entries up front would run into the address-space cap
    // instead of returning an empty list.
    const QByteArray block = u32(1) + u32(0) + nullName + rect(0, 0, 1, 1) + u32(padCount) +
                             name("1") + rect(0, 0, 1, 1);
    AddressSpaceLimit limit(kAllocationHeadroom);
    // Without the cap the test could not tell a huge reservation from a modest one, so it is
    // skipped.
    if (!limit.isActive())
        QSKIP("cannot limit the address space here");
    QVERIFY(::readComponentIndex(block).isEmpty());
}

void TestComponent::nameNullnessSurvivesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("componentName");
    QTest::addColumn<QByteArray>("encodedLength");

    QTest::newRow("null name") << QByteArray() << u32(0xFFFFFFFF);
    QTest::newRow("empty name") << QByteArray("") << u32(0);
}

void TestComponent::nameNullnessSurvivesRoundTrip()
{
    QFETCH(QByteArray, componentName);
    QFETCH(QByteArray, encodedLength);

    Component component;
    component.name = componentName;
    component.pads = {{componentName, QRectF()}};
    const QByteArray block = writeComponentIndex({component});
    // Bytes 0 to 3 hold the component count and 4 to 7 the page, so bytes 8 to 11 are the name
    // length: 0xFFFFFFFF for null, 0 for empty.
    QCOMPARE(block.mid(8, 4), encodedLength);

    const QList<Component> read = ::readComponentIndex(block);
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.first().name.isNull(), componentName.isNull());
    // Both names read back empty; only isNull tells them apart, for the component name and the pad
    // name alike.
    QCOMPARE(read.first().name.isEmpty(), true);
    QCOMPARE(read.first().pads.value(0).name.isNull(), componentName.isNull());
}

void TestComponent::roundTripGivesEqualRecords()
{
    const QList<Component> components = sampleComponents();
    const QList<Component> read = ::readComponentIndex(writeComponentIndex(components));
    QCOMPARE(read, components);

    Component moved = components.first();
    // A shift of 1e-9 in one pad's left edge must make the records unequal, so record equality
    // must not round such a difference away.
    moved.pads[1].rect.moveLeft(moved.pads[1].rect.left() + 1e-9);
    QVERIFY(moved != components.first());
}

void TestComponent::listReadRestoresBadStreamStatus_data()
{
    QTest::addColumn<QDataStream::Status>("statusBefore");
    QTest::addColumn<int>("cut");
    QTest::addColumn<QDataStream::Status>("statusAfter");
    QTest::addColumn<int>("padsRead");

    QTest::newRow("bad status kept, pads read")
        << QDataStream::ReadCorruptData << 0 << QDataStream::ReadCorruptData << 2;
    QTest::newRow("bad status kept over a cut pad list")
        << QDataStream::ReadCorruptData << 10 << QDataStream::ReadCorruptData << 0;
    QTest::newRow("ok status becomes read past end")
        << QDataStream::Ok << 10 << QDataStream::ReadPastEnd << 0;
}

void TestComponent::listReadRestoresBadStreamStatus()
{
    QFETCH(QDataStream::Status, statusBefore);
    QFETCH(int, cut);
    QFETCH(QDataStream::Status, statusAfter);
    QFETCH(int, padsRead);

    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // One component written with the QDataStream operator, as opposed to writeComponentIndex.
        out << sampleComponents().first();
    }
    // Chopping 10 bytes ends the stream inside the pad list; a cut of 0 leaves the record whole.
    bytes.chop(cut);
    QDataStream in(bytes);
    // The status set before reading decides what must come out: a bad status is left as it was
    // while the fields are still read, and an Ok status must become ReadPastEnd when the pad list
    // is cut.
    in.setStatus(statusBefore);
    Component component;
    // A stale pad must not survive the read: it is replaced by the two read pads, or the list is
    // left empty when the pad list is cut.
    component.pads = {{"stale", QRectF()}};
    in >> component;

    QCOMPARE(in.status(), statusAfter);
    QCOMPARE(component.name, QByteArray("U1"));
    QCOMPARE(component.pads.size(), padsRead);
    if (padsRead)
        QCOMPARE(component.pads, sampleComponents().first().pads);
}

QTEST_GUILESS_MAIN(TestComponent)
#include "tst_component.moc"
