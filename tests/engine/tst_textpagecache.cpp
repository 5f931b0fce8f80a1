// SPDX-License-Identifier: AGPL-3.0-or-later
#include "enginelock.h"
#include "fpdfengine.h"
#include "testpdf.h"
#include "textpagecache.h"

#include <QtTest>

namespace {

// Six pages are more than any row's used list needs, since the highest page any row uses is 4.
constexpr int kPages = 6;

// Pages with the same text, so that every text layer takes the same bytes.
QByteArray sameTextPages()
{
    TestPdf pdf;
    for (int i = 0; i < kPages; ++i)
        pdf.addPage(300, 200).texts = {{20, 100, "The same line on every page"}};
    return pdf.toBytes();
}

} // namespace

// Drives one TextPageCache per data row against a single loaded document, then checks which pages
// remain, in what order, and the byte total.
class TestTextPageCache : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void evictsLeastRecentlyUsed_data();
    void evictsLeastRecentlyUsed();

private:
    // Looks the page up and, as the document does, extracts and inserts it when it is missing.
    void use(TextPageCache *cache, int page);

    // Held as a member so the buffer stays alive for as long as the document loaded from it.
    QByteArray m_bytes;
    FPDF_DOCUMENT m_document = nullptr;
    // Size of one page's text layer. Every page carries the same text, so each cache entry costs
    // this much, which lets the rows state byte bounds in whole layers.
    qint64 m_pageBytes = 0;
};

void TestTextPageCache::initTestCase()
{
    // Paired with releaseLibraryUser in cleanupTestCase, and called before any FPDF function is
    // used.
    EngineLocker::addLibraryUser();
    m_bytes = sameTextPages();
    m_document = FPDF_LoadMemDocument(m_bytes.constData(), m_bytes.size(), "");
    QVERIFY(m_document);
    FPDF_PAGE page = FPDF_LoadPage(m_document, 0);
    FPDF_TEXTPAGE text = FPDFText_LoadPage(page, nullptr);
    // Measured on page 0 only; this holds for every page because sameTextPages gives each page
    // identical text.
    m_pageBytes = qint64(FPDFText_GetByteSize(text));
    QVERIFY(m_pageBytes > 0);
    FPDFText_ClosePage(text);
    FPDF_ClosePage(page);
}

void TestTextPageCache::cleanupTestCase()
{
    FPDF_CloseDocument(m_document);
    EngineLocker::releaseLibraryUser();
}

void TestTextPageCache::use(TextPageCache *cache, int page)
{
    // A hit returns without inserting; the "a page used again stays" row relies on a hit counting
    // as a use.
    if (cache->find(page))
        return;
    FPDF_PAGE pageHandle = FPDF_LoadPage(m_document, page);
    QVERIFY(pageHandle);
    // The test closes neither handle itself; both are left to the cache.
    const TextPageCache::Entry *entry =
        cache->insert(page, pageHandle, FPDFText_LoadPage(pageHandle, nullptr));
    QCOMPARE(entry->page, page);
    QCOMPARE(entry->pageHandle, pageHandle);
}

void TestTextPageCache::evictsLeastRecentlyUsed_data()
{
    QTest::addColumn<int>("maxPages");
    QTest::addColumn<double>("maxBytesInPages"); // the byte bound, in text layers of one page
    QTest::addColumn<QVector<int>>("used");
    QTest::addColumn<QVector<int>>("cached");

    // Three pages at most and bytes to spare: inserting 4 evicts 0 and then 1, and pages() lists
    // the rest most recent first.
    QTest::newRow("by count") << 3 << 100.0 << QVector<int>{0, 1, 2, 3, 4} << QVector<int>{4, 3, 2};
    QTest::newRow("a page used again stays")
        << 3 << 100.0 << QVector<int>{0, 1, 2, 0, 3} << QVector<int>{3, 0, 2};
    // A bound of 2.5 layers allows only two entries: inserting page 2 makes three layers, so 0
    // goes, and inserting 3 then evicts 1.
    QTest::newRow("by bytes") << 10 << 2.5 << QVector<int>{0, 1, 2, 3} << QVector<int>{3, 2};
    // Trace: after 0, 1 and a hit on 0, inserting 2 evicts 1, leaving {2, 0}. The hit on 0 gives
    // {0, 2}, and inserting 3 evicts 2, so {3, 0} remain.
    QTest::newRow("bytes freed by eviction count again")
        << 10 << 2.5 << QVector<int>{0, 1, 0, 2, 0, 3} << QVector<int>{3, 0};
    // Half a layer is below any single entry; the newest insert is still kept, evicting only older
    // pages, so page 1 remains alone.
    QTest::newRow("a page over the bytes alone stays")
        << 10 << 0.5 << QVector<int>{0, 1} << QVector<int>{1};
}

void TestTextPageCache::evictsLeastRecentlyUsed()
{
    QFETCH(int, maxPages);
    QFETCH(double, maxBytesInPages);
    QFETCH(QVector<int>, used);
    QFETCH(QVector<int>, cached);

    // The bound in layers is scaled to bytes and truncated; for example, 2.5 times the measured
    // size.
    TextPageCache cache(maxPages, qint64(maxBytesInPages * double(m_pageBytes)));
    for (const int page : qAsConst(used))
        use(&cache, page);
    QCOMPARE(cache.pages(), cached);
    // With equal layers, the byte total must be the entry count times one layer.
    QCOMPARE(cache.bytes(), cached.size() * m_pageBytes);
    // clear must empty both the page list and the byte total.
    cache.clear();
    QVERIFY(cache.pages().isEmpty());
    QCOMPARE(cache.bytes(), 0);
}

QTEST_MAIN(TestTextPageCache)
#include "tst_textpagecache.moc"
