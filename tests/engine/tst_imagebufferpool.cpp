// SPDX-License-Identifier: AGPL-3.0-or-later
#include "imagebufferpool.h"

#include <QtTest>

// Checks that ImageBufferPool::createImage reuses a pixel buffer only after every QImage sharing
// it is gone, lets a larger free buffer serve a smaller image, and returns null for sizes it
// cannot serve.
class TestImageBufferPool : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void bufferComesBackWhenTheLastCopyIsGone();
    void largerBufferServesSmallerImage();
    void unusableSizesGiveNullImages_data();
    void unusableSizesGiveNullImages();
};

void TestImageBufferPool::bufferComesBackWhenTheLastCopyIsGone()
{
    QImage image = ImageBufferPool::createImage(300, 200, QImage::Format_ARGB32);
    QVERIFY(!image.isNull());
    // 300 ARGB32 pixels at 4 bytes each make 1200 bytes per line, so rows carry no padding.
    QCOMPARE(image.bytesPerLine(), 300 * 4);
    image.fill(Qt::red);
    const uchar *pixels = image.constBits();

    // A copy holds the pixels after the original is gone; the buffer is not reused meanwhile.
    QImage copy = image;
    // The copy is now the only holder, so the buffer must stay out of the pool.
    image = QImage();
    const QImage other = ImageBufferPool::createImage(300, 200, QImage::Format_ARGB32);
    QVERIFY(other.constBits() != pixels);
    QCOMPARE(copy.pixelColor(150, 100), QColor(Qt::red));

    copy = QImage();
    const QImage again = ImageBufferPool::createImage(300, 200, QImage::Format_ARGB32);
    // With the last holder gone, the same request gets back the very same pixel address.
    QCOMPARE(again.constBits(), pixels);
}

void TestImageBufferPool::largerBufferServesSmallerImage()
{
    const uchar *pixels = nullptr;
    {
        const QImage large = ImageBufferPool::createImage(400, 400, QImage::Format_ARGB32);
        pixels = large.constBits();
    }
    // Within twice the size a free buffer is taken; a much smaller image gets its own.
    const QImage smaller = ImageBufferPool::createImage(300, 300, QImage::Format_ARGB32);
    // 400 x 400 is 160000 pixels; 300 x 300 is 90000, and twice that, 180000, covers 160000, so
    // the larger buffer is taken.
    QCOMPARE(smaller.constBits(), pixels);
    QCOMPARE(smaller.size(), QSize(300, 300));
}

void TestImageBufferPool::unusableSizesGiveNullImages_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("empty") << QSize(0, 10);
    QTest::newRow("negative") << QSize(-5, 10);
    // 100000 x 100000 pixels at 4 bytes each come to 40 billion bytes.
    QTest::newRow("beyond what an image can address") << QSize(100000, 100000);
}

void TestImageBufferPool::unusableSizesGiveNullImages()
{
    QFETCH(QSize, size);
    QVERIFY(
        ImageBufferPool::createImage(size.width(), size.height(), QImage::Format_ARGB32).isNull());
}

QTEST_GUILESS_MAIN(TestImageBufferPool)
#include "tst_imagebufferpool.moc"
