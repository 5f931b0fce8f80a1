// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pdfviewform.h"
#include "testdata.h"
#include "testpdf.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDataStream>
#include <QDesktopServices>
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QLabel>
#include <QMenu>
#include <QMetaMethod>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

constexpr int kFormWidth = 800;
constexpr int kFormHeight = 600;
// Portrait page size in scene units; the page positions, the fitted scales and pageTop() below are
// all worked out from these two numbers.
constexpr double kPageWidth = 600;
constexpr double kPageHeight = 800;
// The page view stacks pages this many scene units apart, starting one gap below the top.
constexpr double kPageGap = 5;
// Pages built by threePages() and the highest page gotoPage() accepts. centerOnPagePos() counts
// pages from zero, so the same value is one past its last index.
constexpr int kPageCount = 3;
// centerOn works in whole pixels; a scene unit is at least a pixel here.
constexpr double kScrollTolerance = 2;
// One toolbar zoom step is one wheel notch of 120 at a base of 1.0045.
const double kZoomStep = std::pow(1.0045, 120);

// Pages are counted from one. Page 1 starts at 5, page 2 at 5 + 805 = 810 and page 3 at 1615.
// pageNavigation compares the viewport's top edge with these values.
double pageTop(int page)
{
    return kPageGap + (page - 1) * (kPageHeight + kPageGap);
}

QByteArray threePages()
{
    TestPdf pdf;
    // Each page carries the text "Page N" at (72, 700), which gives the search rows something to
    // look for.
    for (int i = 1; i <= kPageCount; ++i)
        pdf.addPage(kPageWidth, kPageHeight)
            .texts.append({72, 700, "Page " + QByteArray::number(i)});
    return pdf.toBytes();
}

// The first page is narrower than the widest one, so it does not start at the scene's left edge.
QByteArray narrowFirstPage()
{
    TestPdf pdf;
    pdf.addPage(kPageWidth, kPageHeight);
    // The second page is landscape, 800 wide, so it sets the scene width. The 600-wide first page
    // is centred under it, at x = (800 − 600) / 2 = 100.
    pdf.addPage(kPageHeight, kPageWidth);
    return pdf.toBytes();
}

// One landscape page the viewport shows whole, so no drag can pan it: "Hello world" near the
// top, a web link in the middle and the component U1 to the right, all in displayed page
// coordinates below.
constexpr double kWidePageWidth = 800;
constexpr double kWidePageHeight = 200;
// All four points are page coordinates. The at() helper in signalHandlerMayOpenOrDeleteLater adds
// kPageGap to their y before mapping them to the viewport.
const QPointF kWordStart(79, 42);        // in "Hello"
const QPointF kWordEnd(194, 42);         // in "world"
const QPointF kLinkPoint(475, 80);       // inside the link
const QPointF kComponentPoint(650, 150); // inside U1

// A page that answers a double click, a link click and a text drag. The component block lets the
// form find "U1" by name.
QByteArray interactivePage()
{
    TestPdf pdf;
    TestPdf::Page &page = pdf.addPage(kWidePageWidth, kWidePageHeight);
    // A larger text size gives the drag points room to land inside each word.
    page.texts.append({72, 150, "Hello world", 24});
    page.links.append({QRectF(400, 100, 150, 40), "https://example.org/", -1, false});
    // The component index block: count, then page, name, rectangle and pad count of each.
    QByteArray block;
    QDataStream stream(&block, QIODevice::WriteOnly);
    // The index counts pages from zero here, so page 0 is the only page this document has.
    stream << quint32(1) << qint32(0) << QByteArray("U1") << QRectF(600, 120, 100, 60) << qint32(0);
    // The block travels behind the PDF bytes. Both searchComponentName("U1") and the double click
    // on kComponentPoint depend on it.
    return TestPdf::withTrailer(pdf.toBytes(), block);
}

// Stands in as the replacing document: after a reload the tests expect " / 2" and exactly two
// scene items.
QByteArray twoPages()
{
    TestPdf pdf;
    pdf.addPage(kPageWidth, kPageHeight).texts.append({72, 700, "Second"});
    pdf.addPage(kPageWidth, kPageHeight);
    return pdf.toBytes();
}

// The parts of the form a host sees on screen, found by their object names.
struct Parts
{
    // A lookup that fails leaves its pointer null, so every test calls complete() before using any
    // part. The progress bar is matched by type alone and is the first one found.
    explicit Parts(PdfViewForm &form)
        : view(form.findChild<QWidget *>(QStringLiteral("PdfView"))),
          pages(form.findChild<QGraphicsView *>(QStringLiteral("pdfGraphicsView"))),
          pageBox(form.findChild<QSpinBox *>(QStringLiteral("sbxPageNumber"))),
          pageCount(form.findChild<QLabel *>(QStringLiteral("lblPageCount"))),
          navWidget(form.findChild<QWidget *>(QStringLiteral("navWidget"))),
          progressBar(form.findChild<QProgressBar *>())
    {
    }
    // True only when all six lookups found their widget.
    bool complete() const
    {
        return view && pages && pageBox && pageCount && navWidget && progressBar;
    }
    // Searches under the PdfView widget only, so toolbar actions are found there by object name.
    // Returns null when none matches.
    QAction *action(const char *name) const
    {
        return view->findChild<QAction *>(QLatin1String(name));
    }
    // The scene y of the viewport's top-left pixel. It tells which page was scrolled to the top,
    // whatever the zoom.
    double viewportTop() const { return pages->mapToScene(QPoint(0, 0)).y(); }
    // The scene point under the viewport's centre. The centerOnPagePos tests compare it before and
    // after a call.
    QPointF viewportCentre() const { return pages->mapToScene(pages->viewport()->rect().center()); }

    // The pointers are owned by the form and are valid only while it lives. After a deleteLater
    // the tests stop reading them.
    QWidget *view;
    QGraphicsView *pages;
    QSpinBox *pageBox;
    QLabel *pageCount;
    QWidget *navWidget;
    QProgressBar *progressBar;
};

// A host form that counts the context menu events reaching it.
class CountingForm : public PdfViewForm
{
public:
    // Counts the context menu events that reach the form itself; contextMenu expects none.
    int menuEvents = 0;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        ++menuEvents;
        // Ignoring passes the event further up, so this counter never claims it for the form.
        event->ignore();
    }
};

// The argument points into the variant's own storage, so the list must outlive the invoke call.
// Indexes past the end give an empty argument, which invoke skips, so one- and two-argument
// signals share one call.
QGenericArgument argument(const QVariantList &args, int i)
{
    return i < args.size() ? QGenericArgument(args.at(i).typeName(), args.at(i).constData())
                           : QGenericArgument();
}

} // namespace

// Receives the addresses the form asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Each URL handed to the handler, in arrival order; translateEncodesText expects exactly one.
    QList<QUrl> urls;

public Q_SLOTS:
    // QDesktopServices reaches this slot through the name "open" given to setUrlHandler. No
    // browser is started.
    void open(const QUrl &url) { urls.append(url); }
};

// QtTest runs the private slots in declaration order after initTestCase(). Each X_data() slot
// fills the rows that X() runs once per row.
class tst_PdfViewForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void openValid_data();
    void openValid();
    void openFailed_data();
    void openFailed();
    void pageNavigation_data();
    void pageNavigation();
    void navigationWithoutDocumentDoesNothing();
    void centerOnPagePosIgnoresPos();
    void centerOnPagePosOutsideThePages_data();
    void centerOnPagePosOutsideThePages();
    void zoom_data();
    void zoom();
    void escapeWhileEmbeddedMovesViewBelowProgressBar();
    void fullScreen_data();
    void fullScreen();
    void destroyingFullScreenFormDeletesViewLater();
    void addWidgetFitsFirstPage_data();
    void addWidgetFitsFirstPage();
    void addWidgetWithoutPagesLeavesWidget_data();
    void addWidgetWithoutPagesLeavesWidget();
    void englishToolbar_data();
    void englishToolbar();
    void englishToolbarTwiceEqualsOnce();
    void contextMenu_data();
    void contextMenu();
    void searchStart_data();
    void searchStart();
    void searchPadNameJoinsNames_data();
    void searchPadNameJoinsNames();
    void documentSignalsReachHost_data();
    void documentSignalsReachHost();
    void translateEncodesText_data();
    void translateEncodesText();
    void copyPutsSearchTextOnClipboard();
    void signalHandlerMayOpenOrDeleteLater_data();
    void signalHandlerMayOpenOrDeleteLater();
    void addedWidgetSurvivesLaterOpens();
    void replacedDocumentReportsNothing();

private:
    // Opens the three pages and waits for the delayed scroll back to the top.
    void openSettled(PdfViewForm &form, const Parts &parts);
    // Returns whether the window was exposed; each caller wraps it in QVERIFY.
    bool showForm(PdfViewForm &form);

    // Lives as long as the test object, so three.pdf and the missing.pdf path stay valid in every
    // test. The directory is removed on destruction.
    QTemporaryDir m_dir;
    // Kept as bytes for loadFromMemory and the setPdfFile(bytes) row, and written once to
    // m_threePagesFile for the file-based rows.
    QByteArray m_threePages;
    QString m_threePagesFile;
};

void tst_PdfViewForm::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_threePages = threePages();
    m_threePagesFile = m_dir.filePath(QStringLiteral("three.pdf"));
    QFile file(m_threePagesFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Comparing the byte count catches a short write, which would otherwise surface later as a
    // confusing open failure.
    QCOMPARE(file.write(m_threePages), qint64(m_threePages.size()));
}

bool tst_PdfViewForm::showForm(PdfViewForm &form)
{
    // Resizing before show() makes the first layout already use 800 × 600, which the scroll and
    // fit checks rely on.
    form.resize(kFormWidth, kFormHeight);
    form.show();
    // Waits until the platform has mapped the window, so geometry and viewport mapping are real
    // before any check.
    return QTest::qWaitForWindowExposed(&form);
}

void tst_PdfViewForm::openSettled(PdfViewForm &form, const Parts &parts)
{
    // Loading completes inside this call: loadFinished has already been emitted when it returns,
    // as openValid checks.
    form.loadFromMemory(m_threePages);
    QScrollBar *bar = parts.pages->verticalScrollBar();
    // The three stacked pages, about 2415 scene units tall, need more room than the viewport, so
    // the bar has a range to test with.
    QVERIFY(bar->maximum() > 0);
    // Jumping to the bottom first proves the form's delayed scroll back to the top runs after
    // loading. QTRY_COMPARE polls while processing events until it does.
    bar->setValue(bar->maximum());
    QTRY_COMPARE(bar->value(), bar->minimum()); // the top edge of the scene
    QCOMPARE(parts.pageBox->value(), 1);
}

void tst_PdfViewForm::openValid_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("pages");

    QTest::newRow("loadFromFile") << "loadFromFile" << QString() << QString() << kPageCount;
    QTest::newRow("loadFromMemory") << "loadFromMemory" << QString() << QString() << kPageCount;
    QTest::newRow("setPdfFile with a file name")
        << "setPdfFile(file)" << QString() << QString() << kPageCount;
    QTest::newRow("setPdfFile with bytes")
        << "setPdfFile(bytes)" << QString() << QString() << kPageCount;
    QTest::newRow("encrypted file with its password")
        << "loadFromFile" << testDataPath(QStringLiteral("encrypted.pdf")) << "secret" << 2;
}

void tst_PdfViewForm::openValid()
{
    QFETCH(QString, how);
    QFETCH(QString, file);
    QFETCH(QString, password);
    QFETCH(int, pages);

    PdfViewForm form;
    Parts parts(form);
    QVERIFY(parts.complete());
    QVERIFY(showForm(form));
    // Before any document the shown form displays its progress bar; a successful load hides it.
    QVERIFY(parts.progressBar->isVisible());
    QSignalSpy loaded(&form, &PdfViewForm::loadFinished);

    // An empty file column means the three-page file written in initTestCase().
    const QString fileName = file.isEmpty() ? m_threePagesFile : file;
    if (how == QLatin1String("loadFromFile"))
        QVERIFY(form.loadFromFile(fileName, password));
    else if (how == QLatin1String("loadFromMemory"))
        QVERIFY(form.loadFromMemory(m_threePages));
    else if (how == QLatin1String("setPdfFile(file)"))
        form.setPdfFile(fileName, QByteArray());
    else
        form.setPdfFile(m_threePages, QByteArray());

    // Reported before the call returned.
    QCOMPARE(loaded.count(), 1);
    // The first emission's first argument: the success flag.
    QCOMPARE(loaded.first().first().toBool(), true);
    QCOMPARE(parts.pageBox->minimum(), 1);
    QCOMPARE(parts.pageBox->maximum(), pages);
    // The count label reads " / N", for example " / 3", next to the page box.
    QCOMPARE(parts.pageCount->text(), QStringLiteral(" / ") + QString::number(pages));
    QVERIFY(!parts.progressBar->isVisible());

    QScrollBar *bar = parts.pages->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    QTRY_COMPARE(bar->value(), bar->minimum()); // the top edge of the scene
}

void tst_PdfViewForm::openFailed_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("password");

    QTest::newRow("missing file") << m_dir.filePath(QStringLiteral("missing.pdf")) << QByteArray()
                                  << QString();
    QTest::newRow("damaged file") << testDataPath(QStringLiteral("damaged.pdf")) << QByteArray()
                                  << QString();
    QTest::newRow("encrypted file, wrong password")
        << testDataPath(QStringLiteral("encrypted.pdf")) << QByteArray() << "wrong";
    QTest::newRow("empty bytes") << QString() << QByteArray() << QString();
    QTest::newRow("bytes that are no PDF") << QString() << QByteArray("not a PDF") << QString();
}

void tst_PdfViewForm::openFailed()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, password);

    PdfViewForm form;
    Parts parts(form);
    QVERIFY(parts.complete());
    // The form is never shown here, so isVisibleTo() tests the bar's own visibility within the
    // form instead of its on-screen state.
    QVERIFY(parts.progressBar->isVisibleTo(&form));
    QSignalSpy loaded(&form, &PdfViewForm::loadFinished);

    // Sentinels: a failed open must leave both out-parameters untouched and still return true. The
    // failure reaches the host only as loadFinished(false).
    constexpr int kUntouched = 42;
    int errorNumber = kUntouched;
    const QString errorString = QStringLiteral("untouched");
    const bool result = file.isEmpty()
                            ? form.loadFromMemory(bytes, password, &errorNumber, &errorString)
                            : form.loadFromFile(file, password, &errorNumber, &errorString);

    QVERIFY(result);
    QCOMPARE(errorNumber, kUntouched);
    QCOMPARE(errorString, QStringLiteral("untouched"));
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(loaded.first().first().toBool(), false);
    // With no pages the box's range collapses to a maximum of 0.
    QCOMPARE(parts.pageBox->maximum(), 0);
    QVERIFY(!parts.progressBar->isVisibleTo(&form));
}

void tst_PdfViewForm::pageNavigation_data()
{
    QTest::addColumn<QString>("operation");
    // One int column serves two uses: the page number for gotoPage rows and the Qt::Key value for
    // key rows.
    QTest::addColumn<int>("argument"); // the page for gotoPage, the key for a key press
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("startPage");
    QTest::addColumn<int>("expectedPage");

    const Qt::KeyboardModifiers none = Qt::NoModifier;
    QTest::newRow("nextPage") << "nextPage" << 0 << none << 1 << 2;
    QTest::newRow("nextPage on the last page") << "nextPage" << 0 << none << 3 << 3;
    QTest::newRow("prevPage") << "prevPage" << 0 << none << 3 << 2;
    QTest::newRow("prevPage on the first page") << "prevPage" << 0 << none << 1 << 1;
    // Period steps forward and comma steps back. The Shift and Ctrl rows show that a modifier
    // stops either key from moving.
    QTest::newRow("period key") << "key" << int(Qt::Key_Period) << none << 1 << 2;
    QTest::newRow("comma key") << "key" << int(Qt::Key_Comma) << none << 2 << 1;
    QTest::newRow("period key with Shift")
        << "key" << int(Qt::Key_Period) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 1 << 1;
    QTest::newRow("comma key with Ctrl")
        << "key" << int(Qt::Key_Comma) << Qt::KeyboardModifiers(Qt::ControlModifier) << 2 << 2;
    QTest::newRow("gotoPage(1) from the last page") << "gotoPage" << 1 << none << 3 << 1;
    QTest::newRow("gotoPage(2)") << "gotoPage" << 2 << none << 1 << 2;
    // Out-of-range targets clamp: 99 goes to page 3 and 0 goes to page 1.
    QTest::newRow("gotoPage(99) clamps to the last page") << "gotoPage" << 99 << none << 1 << 3;
    QTest::newRow("gotoPage(0) clamps to the first page") << "gotoPage" << 0 << none << 3 << 1;
}

void tst_PdfViewForm::pageNavigation()
{
    QFETCH(QString, operation);
    QFETCH(int, argument);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, startPage);
    QFETCH(int, expectedPage);

    PdfViewForm form;
    Parts parts(form);
    QVERIFY(parts.complete());
    QVERIFY(showForm(form));
    openSettled(form, parts);
    // Moves to a known page first. For example, a start of 3 must put the viewport top within 2 of
    // 1615.
    form.gotoPage(startPage);
    QCOMPARE(parts.pageBox->value(), startPage);
    QVERIFY(qAbs(parts.viewportTop() - pageTop(startPage)) <= kScrollTolerance);

    if (operation == QLatin1String("nextPage"))
        form.nextPage();
    else if (operation == QLatin1String("prevPage"))
        form.prevPage();
    else if (operation == QLatin1String("gotoPage"))
        form.gotoPage(argument);
    else
        QTest::keyClick(parts.view, Qt::Key(argument), modifiers);

    QCOMPARE(parts.pageBox->value(), expectedPage);
    QVERIFY2(qAbs(parts.viewportTop() - pageTop(expectedPage)) <= kScrollTolerance,
             qPrintable(QString::number(parts.viewportTop())));
    // The step actions follow the page: Next is disabled on page 3 and Prev on page 1.
    QCOMPARE(parts.action("actNextPage")->isEnabled(), expectedPage < kPageCount);
    QCOMPARE(parts.action("actPrevPage")->isEnabled(), expectedPage > 1);
}

void tst_PdfViewForm::navigationWithoutDocumentDoesNothing()
{
    PdfViewForm form;
    Parts parts(form);
    QVERIFY(parts.complete());
    QVERIFY(showForm(form));

    // Without a document each of these calls returns early; the box stays at value 0 with a
    // maximum of 0.
    form.gotoPage(5);
    form.nextPage();
    form.prevPage();
    form.centerOnPagePos(0, QPointF());
    QCOMPARE(parts.pageBox->value(), 0);
    QCOMPARE(parts.pageBox->maximum(), 0);
}

void tst_PdfViewForm::centerOnPagePosIgnoresPos()
{
    PdfViewForm form;
    Parts parts(form);
    QVERIFY(parts.complete());
    QVERIFY(showForm(form));
    openSettled(form, parts);

    // Index 1 means the second page. The position argument makes no difference: both calls end at
    // one centre, pageTop(2) + 400 = 1210.
    form.centerOnPagePos(1, QPointF(0, 0));
    const QPointF first = parts.viewportCentre();
    // Scrolling away in between makes the second call scroll again instead of finding the view
    // already centred.
    form.gotoPage(1);
    form.centerOnPagePos(1, QPointF(300, 700));

    QCOMPARE(parts.viewportCentre(), first);
    QVERIFY(qAbs(first.y() - (pageTop(2) + kPageHeight / 2)) <= kScrollTolerance);
}

void tst_PdfViewForm::centerOnPagePosOutsideThePages_data()
{
    QTest::addColumn<int>("page");

    // One past the last zero-based index, 2. The negative row tests the other side of the range.
    QTest::newRow("the page count") << kPageCount;
    QTest::newRow("negative") << -1;
}

void tst_PdfViewForm::centerOnPagePosOutsideThePages()
{
    QFETCH(int, page);

    PdfViewForm form;
    Parts parts(form);
    QVERIFY(parts.complete());
    QVERIFY(showForm(form));
    openSettled(form, parts);
    // Page 2 gives a known centre, which an out-of-range call must leave exactly as it was.
    form.gotoPage(2);
    const QPointF before = parts.viewportCentre();

    form.centerOnPagePos(page, QPointF(10, 10));

    QCOMPARE(parts.viewportCentre(), before);
}

void tst_PdfViewForm::zoom_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<double>("factor");

    QTest::newRow("zoomIn() enlarges") << "zoomIn" << kZoomStep;
    QTest::newRow("zoomOut() shrinks") << "zoomOut" << 1 / kZoomStep;
    QTest::newRow("actZoomIn enlarges") << "actZoomIn" << kZoomStep;
    QTest::newRow("actZoomOut shrinks") << "actZoomOut" << 1 / kZoomStep;
}

void tst_PdfViewForm::zoom()
{
    QFETCH(QString, operation);
    QFETCH(double, factor);

    PdfViewForm form;
    Parts parts(form);
    QVERIFY(parts.complete());
    QVERIFY(showForm(form));
    openSettled(form, parts);
    // m11 is the horizontal scale. Comparing the ratio rather than the value works from whatever
    // scale the opening chose.
    const double before = parts.pages->transform().m11();

    if (operation == QLatin1String("zoomIn"))
        form.zoomIn();
    else if (operation == QLatin1String("zoomOut"))
        form.zoomOut();
    else
        parts.action(qPrintable(operation))->trigger();

    const double after = parts.pages->transform().m11();
    // A tolerance of 1e-9 demands exactly one step, not two and not a scale rounded elsewhere.
    QVERIFY2(qAbs(after / before - factor) < 1e-9,
             qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
}

void tst_PdfViewForm::escapeWhileEmbeddedMovesViewBelowProgressBar()
{
    PdfViewForm form;
    Parts parts(form);
    QVERIFY(parts.complete());
    QVERIFY(showForm(form));
    QLayout *layout = form.layout();
    QCOMPARE(layout->indexOf(parts.view), 0);
    QCOMPARE(layout->indexOf(parts.progressBar), 1);
    // Spied by signature string, since the test reaches the view only as a QWidget.
    QSignalSpy exited(parts.view, SIGNAL(exitedFullScreen()));

    // Escape while embedded still runs the leave path: the view is taken out and re-added at the
    // end of the layout.
    QTest::keyClick(parts.view, Qt::Key_Escape);

    QCOMPARE(exited.count(), 1);
    QCOMPARE(parts.view->parentWidget(), &form);
    // Re-adding does not duplicate the view; only the order changes, putting the progress bar
    // first.
    QCOMPARE(layout->count(), 2);
    QCOMPARE(layout->indexOf(parts.progressBar), 0);
    QCOMPARE(layout->indexOf(parts.view), 1);
    QVERIFY(parts.view->isVisible());
}

void tst_PdfViewForm::fullScreen_data()
{
    QTest::addColumn<QString>("enter");
    QTest::addColumn<QString>("leave");

    QTest::newRow("fullScreen() twice") << "fullScreen"
                                        << "fullScreen";
    QTest::newRow("toolbar button twice") << "button"
                                          << "button";
    QTest::newRow("toolbar button, then fullScreen()") << "button"
                                                       << "fullScreen";
    QTest::newRow("fullScreen(), then Escape") << "fullScreen"
                                               << "escape";
}

void tst_PdfViewForm::fullScreen()
{
    QFETCH(QString, enter);
    QFETCH(QString, leave);

    PdfViewForm form;
    Parts parts(form);
    QVERIFY(parts.complete());
    QVERIFY(showForm(form));
    openSettled(form, parts);
    QWidget *view = parts.view;
    // Each call toggles full screen in the named way; "escape" is used only to leave.
    const auto toggle = [&](const QString &how) {
        if (how == QLatin1String("fullScreen"))
            form.fullScreen();
        else if (how == QLatin1String("button"))
            parts.action("actionFullScreen")->trigger();
        else
            QTest::keyClick(view, Qt::Key_Escape);
    };

    toggle(enter);
    // Entering makes the view a parentless top-level window, stay-on-top and full screen, outside
    // the form's layout.
    QVERIFY(!view->parentWidget());
    QVERIFY(view->isWindow());
    QVERIFY(view->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(view->windowState().testFlag(Qt::WindowFullScreen));
    QVERIFY(view->isVisible());
    QCOMPARE(form.layout()->indexOf(view), -1);

    toggle(leave);
    // Leaving hands the view back to the form as the last layout item and clears the stay-on-top
    // flag.
    QCOMPARE(view->parentWidget(), &form);
    QVERIFY(!view->isWindow());
    QVERIFY(!view->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(view->isVisible());
    QCOMPARE(form.layout()->indexOf(view), form.layout()->count() - 1);
}

void tst_PdfViewForm::destroyingFullScreenFormDeletesViewLater()
{
    auto form = std::make_unique<PdfViewForm>();
    Parts parts(*form);
    QVERIFY(parts.complete());
    QVERIFY(showForm(*form));
    openSettled(*form, parts);
    // A full-screen view has no parent, so the form's destructor cannot delete it as a child.
    form->fullScreen();
    QPointer<QWidget> view = parts.view;
    QVERIFY(!view->parentWidget());

    form.reset();

    // Still alive right after the form is gone; it is deleted only once the event loop runs the
    // deferred delete.
    QVERIFY(view);
    QTRY_VERIFY(view.isNull());
}

void tst_PdfViewForm::addWidgetFitsFirstPage_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("scale");

    // The scale is the smaller of 600 / width and 800 / height. So 300 × 100 gives min(2, 8) = 2,
    // 100 × 300 gives min(6, 2.67) = 2.67, and 1200 × 800 gives min(0.5, 1) = 0.5.
    QTest::newRow("wide widget: the width fits") << QSize(300, 100) << 2.0;
    QTest::newRow("tall widget: the height fits") << QSize(100, 300) << kPageHeight / 300;
    QTest::newRow("larger than the page") << QSize(1200, 800) << 0.5;
}

void tst_PdfViewForm::addWidgetFitsFirstPage()
{
    QFETCH(QSize, size);
    QFETCH(double, scale);

    PdfViewForm form;
    Parts parts(form);
    QVERIFY(parts.complete());
    QVERIFY(showForm(form));
    form.loadFromMemory(narrowFirstPage());
    // The widget has no parent; addWidget() wraps it in a proxy in the page scene.
    auto *widget = new QWidget;
    widget->resize(size);

    form.addWidget(widget);

    QGraphicsProxyWidget *proxy = widget->graphicsProxyWidget();
    QVERIFY(proxy);
    QCOMPARE(proxy->scene(), parts.pages->scene());
    QCOMPARE(proxy->scale(), scale);
    // The first page is centred under the wider second one.
    QCOMPARE(proxy->pos(), QPointF((kPageHeight - kPageWidth) / 2, kPageGap));
}

void tst_PdfViewForm::addWidgetWithoutPagesLeavesWidget_data()
{
    QTest::addColumn<bool>("failedOpen");

    QTest::newRow("no document") << false;
    QTest::newRow("after a failed open") << true;
}

void tst_PdfViewForm::addWidgetWithoutPagesLeavesWidget()
{
    QFETCH(bool, failedOpen);

    PdfViewForm form;
    // Empty bytes give a failed open, so the form still has no pages.
    if (failedOpen)
        form.loadFromMemory(QByteArray());
    QWidget host;
    auto *widget = new QWidget(&host);

    form.addWidget(widget);

    QVERIFY(!widget->graphicsProxyWidget());
    // Without pages the widget is not embedded and keeps its parent, which deletes it with the
    // stack-owned host.
    QCOMPARE(widget->parentWidget(), &host);
}

void tst_PdfViewForm::englishToolbar_data()
{
    QTest::addColumn<QString>("object");
    // A property name passed to QObject::property(). Only tool tips and label texts are switched
    // to English.
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("value");

    const QByteArray text = "text";
    const QByteArray tip = "toolTip";
    QTest::newRow("lblPageNumber") << "lblPageNumber" << text << "PageNumber";
    QTest::newRow("actPrevPage") << "actPrevPage" << tip << "PrevPage";
    QTest::newRow("actNextPage") << "actNextPage" << tip << "NextPage";
    QTest::newRow("actZoomOut") << "actZoomOut" << tip << "ZoomOut";
    QTest::newRow("actZoomIn") << "actZoomIn" << tip << "ZoomIn";
    QTest::newRow("actionRotateLeft") << "actionRotateLeft" << tip << "RotateLeft";
    QTest::newRow("actionRotateRight") << "actionRotateRight" << tip << "RotateRight";
    QTest::newRow("actionFullScreen") << "actionFullScreen" << tip << "FullScreen";
    QTest::newRow("lblSearch") << "lblSearch" << text << "Search:";
    QTest::newRow("actSearch") << "actSearch" << tip << "Search (Ctrl+F)";
    QTest::newRow("actPrevResult") << "actPrevResult" << tip << "PrevResult (Shift+F3)";
    QTest::newRow("actNextResult") << "actNextResult" << tip << "NextResult (F3)";
    QTest::newRow("lblNav") << "lblNav" << text << "Navigation bar";
    // The action's own text keeps its value; only its tool tip changes.
    QTest::newRow("action texts stay") << "actZoomIn" << text << QStringLiteral("放大");
    QTest::newRow("actionClose keeps its tool tip") << "actionClose" << tip << "Close";
    // The count label stays empty because no document was loaded.
    QTest::newRow("lblPageCount stays") << "lblPageCount" << text << "";
}

void tst_PdfViewForm::englishToolbar()
{
    QFETCH(QString, object);
    QFETCH(QByteArray, property);
    QFETCH(QString, value);

    PdfViewForm form;
    // Looked up before the switch, so the same object is read afterwards.
    QObject *target = form.findChild<QObject *>(object);
    QVERIFY(target);

    form.setToolbarLanguageToEnglish();

    QCOMPARE(target->property(property.constData()).toString(), value);
}

void tst_PdfViewForm::englishToolbarTwiceEqualsOnce()
{
    PdfViewForm form;
    // A snapshot of every label's text and every action's text and tool tip, keyed by object name,
    // in findChildren() order.
    const auto texts = [&form] {
        QStringList all;
        for (const QLabel *label : form.findChildren<QLabel *>())
            all << label->objectName() + QLatin1Char('=') + label->text();
        for (const QAction *action : form.findChildren<QAction *>())
            all << action->objectName() + QLatin1Char('=') + action->text() + QLatin1Char('|') +
                       action->toolTip();
        return all;
    };
    const QStringList chinese = texts();

    form.setToolbarLanguageToEnglish();
    const QStringList once = texts();
    form.setToolbarLanguageToEnglish();

    // The first call changes something, and the second changes nothing further.
    QVERIFY(once != chinese);
    QCOMPARE(texts(), once);
}

void tst_PdfViewForm::contextMenu_data()
{
    QTest::addColumn<bool>("withMenu");

    QTest::newRow("no menu: nothing shows") << false;
    QTest::newRow("the host's menu pops up") << true;
}

void tst_PdfViewForm::contextMenu()
{
    QFETCH(bool, withMenu);

    CountingForm form;
    Parts parts(form);
    QVERIFY(parts.complete());
    QVERIFY(showForm(form));
    // Declared after the form, so the menu is destroyed before the form that holds a pointer to
    // it.
    QMenu menu;
    menu.addAction(QStringLiteral("Host entry"));
    bool shown = false;
    if (withMenu) {
        // The form keeps the menu and returns it from getMenu(); without this call getMenu() is
        // null.
        form.addMenu(&menu);
        // The menu runs its own loop; this closes it from inside that loop.
        QTimer::singleShot(0, &menu, [&] {
            // The popup is active only while the menu's exec loop runs, so this records that the
            // menu really showed.
            shown = QApplication::activePopupWidget() == &menu;
            menu.close();
        });
    }
    QCOMPARE(form.getMenu(), withMenu ? &menu : nullptr);

    const QPoint pos(20, 20);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, parts.view->mapToGlobal(pos));
    // Delivered synchronously. With a menu this returns only after the timer above has closed it.
    QApplication::sendEvent(parts.view, &event);

    // The view accepts the event with or without a menu, so it never propagates to the form:
    // menuEvents stays 0.
    QVERIFY(event.isAccepted());
    QCOMPARE(form.menuEvents, 0);
    QCOMPARE(shown, withMenu);
    QVERIFY(!QApplication::activePopupWidget());
}

void tst_PdfViewForm::searchStart_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("started");

    // Two rows start nothing because the key or name is empty. started records whether the result
    // navigation bar appears.
    QTest::newRow("searchKey with an empty key") << "searchKey" << QString() << false;
    QTest::newRow("searchKey") << "searchKey"
                               << "Page" << true;
    QTest::newRow("searchText, flags ignored") << "searchText"
                                               << "Page" << true;
    QTest::newRow("setSearchText with every flag false") << "setSearchText"
                                                         << "Page" << true;
    QTest::newRow("searchComponentName with an empty name")
        << "searchComponentName" << QString() << false;
}

void tst_PdfViewForm::searchStart()
{
    QFETCH(QString, call);
    QFETCH(QString, text);
    QFETCH(bool, started);

    PdfViewForm form;
    Parts parts(form);
    QVERIFY(parts.complete());
    QVERIFY(showForm(form));
    openSettled(form, parts);
    // The navigation bar stays hidden until a search starts.
    QVERIFY(!parts.navWidget->isVisible());

    if (call == QLatin1String("searchKey"))
        QVERIFY(form.searchKey(text));
    else if (call == QLatin1String("searchText"))
        form.searchText(text, Qt::CaseSensitive, true);
    else if (call == QLatin1String("setSearchText"))
        form.setSearchText(text);
    else
        form.searchComponentName(text);

    // Every call stores its text as the search text, including calls that start nothing.
    QCOMPARE(form.getSearchText(), text);
    QCOMPARE(parts.navWidget->isVisible(), started);
}

void tst_PdfViewForm::searchPadNameJoinsNames_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("searched");

    // A component and a pad are joined with '-'. One argument is stored as given, and an empty pad
    // leaves a trailing '-'.
    QTest::newRow("component and pad") << QStringList{"U1", "3"} << "U1-3";
    QTest::newRow("joined name") << QStringList{"U1-3"} << "U1-3";
    QTest::newRow("empty pad name") << QStringList{"R1", ""} << "R1-";
}

void tst_PdfViewForm::searchPadNameJoinsNames()
{
    QFETCH(QStringList, names);
    QFETCH(QString, searched);

    PdfViewForm form;
    // No document or shown window is needed; the joining happens regardless.
    if (names.size() == 2)
        form.searchPadName(names.at(0), names.at(1));
    else
        form.searchPadName(names.at(0));

    QCOMPARE(form.getSearchText(), searched);
}

void tst_PdfViewForm::documentSignalsReachHost_data()
{
    QTest::addColumn<QByteArray>("documentSignal");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QByteArray>("formSignal");
    QTest::addColumn<QVariantList>("expected");

    const QVariantList name{QStringLiteral("R1")};
    QTest::newRow("componentPadClicked") << QByteArray("componentPadClicked(QString)") << name
                                         << QByteArray("componentPadClicked(QString)") << name;
    QTest::newRow("componentPadSelected") << QByteArray("componentPadSelected(QString)") << name
                                          << QByteArray("componentPadSelected(QString)") << name;
    const QVariantList found{QStringLiteral("R1-2"), true};
    QTest::newRow("searchFinished") << QByteArray("searchFinished(QString,bool)") << found
                                    << QByteArray("searchFinished(QString,bool)") << found;
    const QVariantList link{QStringLiteral("https://example.org/a?b=c")};
    QTest::newRow("linkClicked") << QByteArray("linkClicked(QString)") << link
                                 << QByteArray("linkClicked(QString)") << link;
    // Here the form's signal drops the page: {2, "selected words"} becomes {"selected words"}.
    QTest::newRow("pageSelectedTextChanged drops the page")
        << QByteArray("pageSelectedTextChanged(int,QString)")
        << QVariantList{2, QStringLiteral("selected words")}
        << QByteArray("selectedTextChanged(QString)")
        << QVariantList{QStringLiteral("selected words")};
    QTest::newRow("loadFinished") << QByteArray("loadFinished(bool)") << QVariantList{false}
                                  << QByteArray("loadFinished(bool)") << QVariantList{false};
}

void tst_PdfViewForm::documentSignalsReachHost()
{
    QFETCH(QByteArray, documentSignal);
    QFETCH(QVariantList, arguments);
    QFETCH(QByteArray, formSignal);
    QFETCH(QVariantList, expected);

    PdfViewForm form;
    form.loadFromMemory(m_threePages);
    QObject *document = nullptr;
    // The document is the PdfView's direct child of class PdfDocument; the last match wins.
    for (QObject *child : form.findChild<QWidget *>(QStringLiteral("PdfView"))->children()) {
        if (qstrcmp(child->metaObject()->className(), "PdfDocument") == 0)
            document = child;
    }
    QVERIFY(document);
    // indexOfSignal needs the normalized signature given in the row.
    const int index = document->metaObject()->indexOfSignal(documentSignal.constData());
    QVERIFY(index >= 0);
    // The string constructor of QSignalSpy expects the same code prefix that SIGNAL() adds to the
    // signature.
    QSignalSpy spy(&form, QByteArray(QByteArray::number(QSIGNAL_CODE) + formSignal).constData());
    QVERIFY(spy.isValid());

    // A direct connection emits in this thread before invoke returns, so the spy already holds the
    // emission.
    QVERIFY(document->metaObject()->method(index).invoke(
        document, Qt::DirectConnection, argument(arguments, 0), argument(arguments, 1)));

    QCOMPARE(spy.count(), 1);
    // Each emission is stored as a QVariantList of its arguments, compared whole with the expected
    // row.
    QCOMPARE(spy.first(), expected);
}

void tst_PdfViewForm::translateEncodesText_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("plain words") << "hello world";
    // '&', '=', '#', '%' and '+' would split, end or alter the query if left raw. The non-ASCII
    // row needs percent-encoded UTF-8.
    QTest::newRow("query delimiters") << "a&tl=de#x=y";
    QTest::newRow("percent and plus") << "100% + 5%1";
    QTest::newRow("non-ASCII") << QStringLiteral("电阻 R1");
}

void tst_PdfViewForm::translateEncodesText()
{
    QFETCH(QString, text);

    UrlCatcher catcher;
    // Routes https URLs to the catcher instead of a browser. Unsetting afterwards keeps other
    // tests unaffected.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    PdfViewForm form;
    form.setSearchText(text);

    // Translates the current search text, set just above, without any document.
    form.translateCurrentText();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

    QCOMPARE(catcher.urls.size(), 1);
    const QUrl url = catcher.urls.first();
    QVERIFY(url.isValid());
    QCOMPARE(url.scheme(), QStringLiteral("https"));
    QVERIFY(!url.host().isEmpty());
    QCOMPARE(url.path(), QStringLiteral("/"));
    // A raw '#' in the text would have started a fragment.
    QVERIFY(!url.hasFragment());
    using Items = QList<QPair<QString, QString>>;
    const Items expected{{"sl", "auto"}, {"tl", "en"}, {"text", text}, {"op", "translate"}};
    // Exactly these four items in this order. Decoded, the text item equals the input, so
    // "a&tl=de" could not add a second tl item.
    QCOMPARE(QUrlQuery(url).queryItems(QUrl::FullyDecoded), expected);
}

void tst_PdfViewForm::copyPutsSearchTextOnClipboard()
{
    PdfViewForm form;
    form.setSearchText(QStringLiteral("R1-2 copied"));

    // Copies the search text, not a page selection; no document is loaded.
    form.copySelectionToclipboard();

    QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard),
             QStringLiteral("R1-2 copied"));
}

// How a row makes the form emit its signal.
enum class Trigger {
    // A double click on U1 in the viewport.
    DoubleClickComponent,
    // The internal document's componentPadSelected is emitted by name.
    DocumentSignal,
    // searchComponentName("U1") uses the component block in the trailer.
    SearchComponent,
    // A click inside the link, retried until the page answers.
    ClickLink,
    // A press, drag and release across "Hello world".
    DragText,
    // loadFromMemory() of the interactive page itself emits loadFinished.
    Open
};

void tst_PdfViewForm::signalHandlerMayOpenOrDeleteLater_data()
{
    // Stored as int because QtTest columns need a registered type; the test casts it back to
    // Trigger.
    QTest::addColumn<int>("trigger");
    QTest::addColumn<bool>("deleteForm");

    const QList<QPair<const char *, Trigger>> signals_{
        {"componentPadClicked", Trigger::DoubleClickComponent},
        {"componentPadSelected", Trigger::DocumentSignal},
        {"searchFinished", Trigger::SearchComponent},
        {"linkClicked", Trigger::ClickLink},
        {"selectedTextChanged", Trigger::DragText},
        {"loadFinished", Trigger::Open}};
    for (const auto &row : signals_) {
        // Two rows per signal: the handler either reloads or schedules the form's deletion.
        QTest::addRow("%s opens another document", row.first) << int(row.second) << false;
        QTest::addRow("%s deletes the form later", row.first) << int(row.second) << true;
    }
}

// Rebinding used to delete the old scene and its page items at once, under the page item's
// handler that had emitted the signal; the form's own signals must allow the same.
void tst_PdfViewForm::signalHandlerMayOpenOrDeleteLater()
{
    QFETCH(int, trigger);
    QFETCH(bool, deleteForm);

    // Heap-allocated so deleteLater is possible. The QPointer becomes null once the form is
    // deleted, which the delete rows wait for.
    QPointer<PdfViewForm> form = new PdfViewForm;
    Parts parts(*form);
    QVERIFY(parts.complete());
    QVERIFY(showForm(*form));
    const QByteArray second = twoPages();
    int answered = 0;
    const auto answer = [&] {
        // Only the first answer acts. Reloading inside a loadFinished handler emits loadFinished
        // again, and that nested call must return here to avoid reloading forever.
        if (answered++ > 0)
            return;
        if (deleteForm)
            form->deleteLater();
        else
            form->loadFromMemory(second);
    };
    switch (Trigger(trigger)) {
    case Trigger::DoubleClickComponent:
        connect(form, &PdfViewForm::componentPadClicked, answer);
        break;
    case Trigger::DocumentSignal:
        connect(form, &PdfViewForm::componentPadSelected, answer);
        break;
    case Trigger::SearchComponent:
        connect(form, &PdfViewForm::searchFinished, answer);
        break;
    case Trigger::ClickLink:
        connect(form, &PdfViewForm::linkClicked, answer);
        break;
    case Trigger::DragText:
        // A press clears the selection with an empty text first; the drag selects words.
        connect(form, &PdfViewForm::selectedTextChanged, [&](const QString &text) {
            if (!text.isEmpty())
                answer();
        });
        break;
    case Trigger::Open:
        connect(form, &PdfViewForm::loadFinished, answer);
        break;
    }
    // For the Open row this call's own loadFinished is the trigger, so answer() runs before it
    // returns.
    form->loadFromMemory(interactivePage());

    QWidget *viewport = parts.pages->viewport();
    // Page point to viewport pixel. For example, kLinkPoint (475, 80) becomes scene (475, 85),
    // then a viewport position.
    const auto at = [&](const QPointF &pagePoint) {
        // The one page lies one gap below the top of the scene.
        return parts.pages->mapFromScene(pagePoint + QPointF(0, kPageGap));
    };
    // The button is LeftButton for presses and releases and NoButton for moves. buttons is the
    // state after the event: LeftButton while held, none after release.
    const auto mouse = [&](QEvent::Type type, const QPointF &pagePoint, Qt::MouseButtons buttons) {
        const QPoint pos = at(pagePoint);
        QMouseEvent event(type, pos, viewport->mapToGlobal(pos),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    };
    switch (Trigger(trigger)) {
    case Trigger::DoubleClickComponent:
        QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, at(kComponentPoint));
        break;
    case Trigger::DocumentSignal: {
        QObject *document = nullptr;
        for (QObject *child : parts.view->children()) {
            if (qstrcmp(child->metaObject()->className(), "PdfDocument") == 0)
                document = child;
        }
        QVERIFY(document);
        // Same-thread delivery, so componentPadSelected reaches the form before invokeMethod
        // returns.
        QVERIFY(QMetaObject::invokeMethod(document, "componentPadSelected",
                                          Q_ARG(QString, QStringLiteral("U1"))));
        break;
    }
    case Trigger::SearchComponent:
        form->searchComponentName(QStringLiteral("U1"));
        break;
    case Trigger::ClickLink:
        // Clicks find the link once the page knows its rotation, which painting asks for.
        QVERIFY(QTest::qWaitFor([&] {
            // Once a delete row's deferred delete has run, clicks stop, so no event goes to a
            // deleted viewport.
            if (form)
                QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at(kLinkPoint));
            return answered > 0;
        }));
        break;
    case Trigger::DragText:
        // The first rounds only hover until the worker has said the pointer is over text.
        QVERIFY(QTest::qWaitFor([&] {
            // The form can vanish while qWaitFor processes events between rounds. These checks
            // stop sending events once it has.
            if (!form)
                return true;
            mouse(QEvent::MouseMove, kWordStart, Qt::NoButton);
            mouse(QEvent::MouseButtonPress, kWordStart, Qt::LeftButton);
            mouse(QEvent::MouseMove, kWordEnd, Qt::LeftButton);
            if (!form)
                return true;
            mouse(QEvent::MouseButtonRelease, kWordEnd, Qt::NoButton);
            return answered > 0;
        }));
        break;
    case Trigger::Open:
        break;
    }
    // Covers the rows whose trigger is not already waited for, such as Open, SearchComponent and
    // DocumentSignal.
    QTRY_VERIFY(answered > 0);

    if (deleteForm) {
        // The delete rows end here, because parts now points into a deleted form.
        QTRY_VERIFY(form.isNull());
        return;
    }
    QCOMPARE(parts.pageCount->text(), QStringLiteral(" / 2"));
    // Runs the pending deletes first. The scene must then hold only the two new pages, with
    // nothing left from the first document.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(parts.pages->scene()->items().size(), 2);
    // The second document's pages paint and answer the pointer.
    viewport->repaint();
    // The click must reach the new page items, not items of the replaced scene.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at(QPointF(100, 100)));
    delete form;
}

void tst_PdfViewForm::addedWidgetSurvivesLaterOpens()
{
    QPointer<PdfViewForm> form = new PdfViewForm;
    Parts parts(*form);
    QVERIFY(parts.complete());
    QVERIFY(showForm(*form));
    form->loadFromMemory(narrowFirstPage());
    QPointer<QWidget> widget = new QWidget;
    widget->resize(300, 100);
    // On the narrow document the widget is fitted at scale 2 and placed at (100, 5).
    form->addWidget(widget);

    form->loadFromMemory(m_threePages);
    // Runs pending deletes, so a widget deleted along with the old scene would show up as a null
    // pointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QVERIFY(widget);
    QGraphicsProxyWidget *proxy = widget->graphicsProxyWidget();
    QVERIFY(proxy);
    QCOMPARE(proxy->scene(), parts.pages->scene());
    // Fitted to the new first page, which starts at the scene's left edge.
    QCOMPARE(proxy->scale(), 2.0);
    // 300 × 100 into 600 × 800 gives min(2, 8) = 2, at the new first page's corner (0, 5).
    QCOMPARE(proxy->pos(), QPointF(0, kPageGap));

    // A failed open leaves the pages, and the widget over them.
    form->loadFromMemory(QByteArray());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(widget);
    QCOMPARE(widget->graphicsProxyWidget()->scene(), parts.pages->scene());

    // The host may delete it; the next open carries nothing over.
    delete widget.data();
    form->loadFromMemory(narrowFirstPage());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Only the two pages of the narrow document remain; no proxy for the deleted widget is
    // recreated.
    QCOMPARE(parts.pages->scene()->items().size(), 2);

    QPointer<QWidget> second = new QWidget;
    second->resize(300, 100);
    form->addWidget(second);
    // Deleting the form also deletes a widget it holds, so the second QPointer becomes null.
    delete form.data();
    QVERIFY(second.isNull());
}

// A replaced document lives until control is back in the event loop; answers its worker had
// queued must not reach the host as if they came from the new one.
void tst_PdfViewForm::replacedDocumentReportsNothing()
{
    PdfViewForm form;
    form.loadFromMemory(m_threePages);
    QPointer<QObject> replaced;
    for (QObject *child : form.findChild<QWidget *>(QStringLiteral("PdfView"))->children()) {
        if (qstrcmp(child->metaObject()->className(), "PdfDocument") == 0)
            replaced = child;
    }
    QVERIFY(replaced);
    // Reopening replaces the document, but the old object still exists until the deferred delete
    // runs.
    form.loadFromMemory(twoPages());
    QVERIFY(replaced);
    QSignalSpy found(&form, &PdfViewForm::searchFinished);

    // The old document emits searchFinished; the form has to drop it, so the spy stays empty.
    QVERIFY(QMetaObject::invokeMethod(replaced, "searchFinished",
                                      Q_ARG(QString, QStringLiteral("R1")), Q_ARG(bool, true)));

    QCOMPARE(found.count(), 0);
    // The deferred delete removes the replaced document.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(replaced.isNull());
}

// Creates the QApplication the widgets need and runs every slot. The moc include builds the
// Q_OBJECT classes defined in this file.
QTEST_MAIN(tst_PdfViewForm)
#include "tst_pdfviewform.moc"
