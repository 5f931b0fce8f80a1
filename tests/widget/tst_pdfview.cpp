// SPDX-License-Identifier: AGPL-3.0-or-later
#include "graphicspageitem.h"
#include "pdfdocument.h"
#include "pdfgraphicsview.h"
#include "pdfview.h"
#include "testdata.h"
#include "testpdf.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <cmath>

namespace {

// The view is 800 by 600. That is small enough that three 600 by 800 pages overflow it, so
// openSettled can require a vertical scroll range above zero.
constexpr int kViewWidth = 800;
constexpr int kViewHeight = 600;
// This count sets the pages built by threePages. It is also the expected size of pageItems(), the
// page spin box maximum and the " / 3" page-count label.
constexpr int kPageCount = 3;
// One zoom step is one wheel notch of 120 at a base of 1.0045.
const double kZoomStep = std::pow(1.0045, 120);
// On a failed open, this is the first line of the view's errorText. failedOpenShowsError expects
// exactly one more line after it, naming the cause.
const QString kOpenError = QStringLiteral("Error:PdfError");
// QNetworkReply::ContentNotFoundError, what an HTTP 404 reports.
constexpr int kContentNotFound = 203;

// Builds kPageCount pages of 600 by 800. Each page n carries the text "Page n" at (72, 700), so
// selectionFillsSearchBox can use "Page 2" as the second page's own text.
QByteArray threePages()
{
    TestPdf pdf;
    for (int i = 1; i <= kPageCount; ++i)
        pdf.addPage(600, 800).texts.append({72, 700, "Page " + QByteArray::number(i)});
    return pdf.toBytes();
}

// A parent that records the key presses its child let through.
class KeyCountingWidget : public QWidget
{
public:
    // Counts every key press that reached this widget. escapeKeyIsConsumed reads it before and
    // after a key to see what the child passed on.
    int keyPresses = 0;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        ++keyPresses;
        // Accepting stops the event here, so nothing above this widget sees the presses being
        // counted.
        event->accept();
    }
};

} // namespace

class tst_PdfView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Builds the three-page PDF once, before any test. Every test that opens pages reuses the same
    // bytes.
    void initTestCase();

    void failedOpenShowsError_data();
    void failedOpenShowsError();
    void failedOpenKeepsPreviousPages();
    void validOpenClearsEarlierError_data();
    void validOpenClearsEarlierError();
    void selectionFillsSearchBox();
    void zoomKeys_data();
    void zoomKeys();
    void rotationKeys_data();
    void rotationKeys();
    void watermarkKey_data();
    void watermarkKey();
    void escapeKeyIsConsumed_data();
    void escapeKeyIsConsumed();

private:
    // Opens the three pages in a shown view and waits for the delayed scroll back to the top.
    void openSettled(PdfView &view);

    // Filled only by initTestCase; tests read it without changing it.
    QByteArray m_threePages;
};

void tst_PdfView::initTestCase()
{
    m_threePages = threePages();
}

void tst_PdfView::openSettled(PdfView &view)
{
    // The size is set before showing, so the first layout already has the final viewport. The
    // scroll range checked below depends on it.
    view.resize(kViewWidth, kViewHeight);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setPdfFile(m_threePages, QByteArray());
    QScrollBar *bar = view.graphicsView()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    // Moving the bar to its far end first means the wait below succeeds only once the view itself
    // has scrolled back to the top. Otherwise the check would pass at once on the initial
    // position.
    bar->setValue(bar->maximum());
    QTRY_COMPARE(bar->value(), bar->minimum()); // the top edge of the scene
}

void tst_PdfView::failedOpenShowsError_data()
{
    // The cause is stored as an int because it is compared with lastLoadError(), which the test
    // reads as an int.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("cause");

    QTest::newRow("missing file") << QStringLiteral("/nonexistent/missing.pdf") << QByteArray()
                                  << QByteArray() << int(PdfDocument::FileError);
    QTest::newRow("damaged file") << testDataPath(QStringLiteral("damaged.pdf")) << QByteArray()
                                  << QByteArray() << int(PdfDocument::FormatError);
    QTest::newRow("wrong password") << testDataPath(QStringLiteral("encrypted.pdf")) << QByteArray()
                                    << QByteArray("wrong") << int(PdfDocument::PasswordError);
    // The empty file name in this row makes the test take the byte-array overload. Zero bytes must
    // count as a format error, not a file error.
    QTest::newRow("empty bytes") << QString() << QByteArray() << QByteArray()
                                 << int(PdfDocument::FormatError);
}

void tst_PdfView::failedOpenShowsError()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, password);
    QFETCH(int, cause);

    PdfView view;
    QSignalSpy loaded(&view, &PdfView::loadFinished);

    // An empty file column marks a byte-array row. Any other row opens by path with its password.
    if (file.isEmpty())
        view.setPdfFile(bytes, password);
    else
        view.setPdfFile(file, password);

    // A failed open still reports completion exactly once, with false as its only checked
    // argument.
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(loaded.first().first().toBool(), false);
    PdfGraphicsView *pages = view.graphicsView();
    // A failed open sets errorCode to -1. A successful one resets it to 0, as
    // validOpenClearsEarlierError checks.
    QCOMPARE(pages->errorCode, -1);
    // A second line names the cause.
    const QStringList lines = pages->errorText.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.first(), kOpenError);
    QVERIFY(!lines.last().isEmpty());
    QCOMPARE(view.lastLoadError(), cause);
    // On a fresh view, a failed open leaves neither a document nor page items.
    QVERIFY(pages->document().isNull());
    QVERIFY(pages->pageItems().isEmpty());
    // No page is shown, so there is none to go to.
    QVERIFY(!view.findChild<QSpinBox *>(QStringLiteral("sbxPageNumber"))->isEnabled());
    QVERIFY(!view.findChild<QAction *>(QStringLiteral("actNextPage"))->isEnabled());
    QVERIFY(!view.findChild<QAction *>(QStringLiteral("actPrevPage"))->isEnabled());
}

void tst_PdfView::failedOpenKeepsPreviousPages()
{
    PdfView view;
    view.setPdfFile(m_threePages, QByteArray());
    // The shared pointer is kept so that identity, not just content, can be compared after the
    // failed open.
    const QSharedPointer<PdfDocument> first = view.graphicsView()->document();
    QVERIFY(first);

    view.setPdfFile(QByteArray("not a PDF"), QByteArray());

    PdfGraphicsView *pages = view.graphicsView();
    QCOMPARE(pages->errorText.section(QLatin1Char('\n'), 0, 0), kOpenError);
    // The same pointer means the failed open did not replace or drop the earlier document.
    QCOMPARE(pages->document(), first);
    // The previous pages are still shown and can be paged through.
    QVERIFY(view.findChild<QSpinBox *>(QStringLiteral("sbxPageNumber"))->isEnabled());
    QCOMPARE(pages->pageItems().size(), kPageCount);
    QCOMPARE(view.findChild<QSpinBox *>(QStringLiteral("sbxPageNumber"))->maximum(), kPageCount);
    QCOMPARE(view.findChild<QLabel *>(QStringLiteral("lblPageCount"))->text(),
             QStringLiteral(" / 3"));
}

void tst_PdfView::validOpenClearsEarlierError_data()
{
    QTest::addColumn<bool>("networkError");
    QTest::addColumn<QString>("earlierText");

    // The earlier error comes from opening empty bytes, which fails with kOpenError as its first
    // line.
    QTest::newRow("after a failed open") << false << kOpenError;
    // Here the earlier error is set by showNetworkError with the code for a missing resource. Its
    // first line is the name of that code.
    QTest::newRow("after a download error") << true << "Error:ContentNotFoundError";
}

void tst_PdfView::validOpenClearsEarlierError()
{
    QFETCH(bool, networkError);
    QFETCH(QString, earlierText);

    PdfView view;
    if (networkError)
        view.showNetworkError(kContentNotFound);
    else
        view.setPdfFile(QByteArray(), QByteArray());
    PdfGraphicsView *pages = view.graphicsView();
    QCOMPARE(pages->errorText.section(QLatin1Char('\n'), 0, 0), earlierText);
    // The spy is created after the earlier error. It therefore counts only the signal from the
    // valid open below.
    QSignalSpy loaded(&view, &PdfView::loadFinished);

    view.setPdfFile(m_threePages, QByteArray());

    QCOMPARE(loaded.count(), 1);
    QCOMPARE(loaded.first().first().toBool(), true);
    QCOMPARE(pages->errorCode, 0);
    QVERIFY(pages->errorText.isEmpty());
    QCOMPARE(pages->pageItems().size(), kPageCount);
}

void tst_PdfView::selectionFillsSearchBox()
{
    PdfView view;
    view.setPdfFile(m_threePages, QByteArray());
    // The test emits the document's own signal below to stand for a user's selection. This needs
    // the document that the view connected to.
    QSharedPointer<PdfDocument> document = view.graphicsView()->document();
    QVERIFY(document);
    QSignalSpy selected(&view, &PdfView::selectedTextChanged);

    // Page index 1 is the second page, whose text is "Page 2".
    Q_EMIT document->pageSelectedTextChanged(1, QStringLiteral("Page 2"));
    QCOMPARE(view.getSearchText(), QStringLiteral("Page 2"));
    // Clearing the selection reports an empty text.
    Q_EMIT document->pageSelectedTextChanged(-1, QString());

    QCOMPARE(view.getSearchText(), QString());
    // Both emissions reach selectedTextChanged, including the empty one that clears the search
    // text.
    QCOMPARE(selected.count(), 2);
    QCOMPARE(selected.at(0), QVariantList{QStringLiteral("Page 2")});
    QCOMPARE(selected.at(1), QVariantList{QString()});
}

void tst_PdfView::zoomKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // The factor is the expected ratio of the view's horizontal scale after the key to before it.
    QTest::addColumn<double>("factor");

    const Qt::KeyboardModifiers keypad = Qt::KeypadModifier;
    // A step is 1.0045 to the power 120, about 1.714. Plus therefore multiplies the scale by about
    // 1.714 and minus divides it by the same amount.
    QTest::newRow("keypad plus enlarges") << int(Qt::Key_Plus) << keypad << kZoomStep;
    QTest::newRow("keypad minus shrinks") << int(Qt::Key_Minus) << keypad << 1 / kZoomStep;
    // Without the keypad or Ctrl modifier, plus and minus must leave the scale unchanged, a ratio
    // of 1.0.
    QTest::newRow("main keyboard plus does nothing")
        << int(Qt::Key_Plus) << Qt::KeyboardModifiers() << 1.0;
    QTest::newRow("main keyboard minus does nothing")
        << int(Qt::Key_Minus) << Qt::KeyboardModifiers() << 1.0;
    QTest::newRow("Ctrl and keypad plus enlarges")
        << int(Qt::Key_Plus) << (keypad | Qt::ControlModifier) << kZoomStep;
    QTest::newRow("Ctrl and plus enlarges")
        << int(Qt::Key_Plus) << Qt::KeyboardModifiers(Qt::ControlModifier) << kZoomStep;
    QTest::newRow("Ctrl and equals enlarges")
        << int(Qt::Key_Equal) << Qt::KeyboardModifiers(Qt::ControlModifier) << kZoomStep;
    QTest::newRow("Ctrl and minus shrinks")
        << int(Qt::Key_Minus) << Qt::KeyboardModifiers(Qt::ControlModifier) << 1 / kZoomStep;
}

void tst_PdfView::zoomKeys()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(double, factor);

    PdfView view;
    openSettled(view);
    // m11 is the horizontal scale of the view's transform. It is read after openSettled, so the
    // starting zoom is the settled one.
    const double before = view.graphicsView()->transform().m11();

    QTest::keyClick(&view, Qt::Key(key), modifiers);

    const double after = view.graphicsView()->transform().m11();
    // Comparing the ratio rather than absolute scales makes the check independent of the starting
    // zoom.
    QVERIFY2(qAbs(after / before - factor) < 1e-9,
             qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
}

void tst_PdfView::rotationKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // The expected rotation after one press from 0. A left turn is reported as 270, not -90.
    QTest::addColumn<int>("rotation");

    const Qt::KeyboardModifiers keypad = Qt::KeypadModifier;
    QTest::newRow("keypad asterisk turns right") << int(Qt::Key_Asterisk) << keypad << 90;
    QTest::newRow("keypad slash turns left") << int(Qt::Key_Slash) << keypad << 270;
    QTest::newRow("main keyboard asterisk does nothing")
        << int(Qt::Key_Asterisk) << Qt::KeyboardModifiers() << 0;
    QTest::newRow("main keyboard slash does nothing")
        << int(Qt::Key_Slash) << Qt::KeyboardModifiers() << 0;
}

void tst_PdfView::rotationKeys()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, rotation);

    PdfView view;
    openSettled(view);

    QTest::keyClick(&view, Qt::Key(key), modifiers);

    QCOMPARE(view.graphicsView()->rotation(), rotation);
}

void tst_PdfView::watermarkKey_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("flips");

    // Only exactly Ctrl+Alt toggles the watermark. Dropping Alt or adding Shift must leave the
    // flag as it was.
    QTest::newRow("Ctrl+Alt+Y") << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier)
                                << true;
    QTest::newRow("Ctrl+Y") << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
    QTest::newRow("Ctrl+Alt+Shift+Y")
        << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)
        << false;
}

void tst_PdfView::watermarkKey()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, flips);

    PdfView view;
    const bool before = watermarkVisible;

    QTest::keyClick(&view, Qt::Key_Y, modifiers);

    const bool after = watermarkVisible;
    watermarkVisible = before; // process-wide: the next row starts from the same state
    // For example, with the flag false before and flips true, the row expects true after the key.
    QCOMPARE(after, flips ? !before : before);
}

void tst_PdfView::escapeKeyIsConsumed_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");

    QTest::newRow("no modifier") << Qt::KeyboardModifiers();
    QTest::newRow("with Shift") << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("with Ctrl and Alt")
        << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier);
}

void tst_PdfView::escapeKeyIsConsumed()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);

    KeyCountingWidget parent;
    // The parent owns the view and deletes it when the parent leaves scope.
    auto *view = new PdfView(&parent);
    QSignalSpy exited(view, &PdfView::exitedFullScreen);
    // Comma serves as a key the view does not handle itself. Its count is the baseline that the
    // Escape press is measured against.
    QTest::keyClick(view, Qt::Key_Comma);
    const int passedOn = parent.keyPresses;
    QVERIFY(passedOn > 0); // other keys reach the base handler and go on to the parent

    QTest::keyClick(view, Qt::Key_Escape, modifiers);

    // Escape reports leaving full screen exactly once, whatever modifiers are held.
    QCOMPARE(exited.count(), 1);
    // Only the modifier keys themselves may have gone on.
    const int modifierKeys = modifiers.testFlag(Qt::ShiftModifier) +
                             modifiers.testFlag(Qt::ControlModifier) +
                             modifiers.testFlag(Qt::AltModifier);
    // keyClick presses each held modifier key before Escape, and the view may pass those on. For
    // the Ctrl and Alt row, two extra presses are allowed and Escape itself adds none.
    QCOMPARE(parent.keyPresses - passedOn, modifierKeys);
}

// Creates the application object and runs each private slot in declaration order. Each data
// function's rows run as separate cases.
QTEST_MAIN(tst_PdfView)
#include "tst_pdfview.moc"
