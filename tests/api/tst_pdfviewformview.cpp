// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pdfviewform.h"
#include "testpdf.h"

#include <QAction>
#include <QComboBox>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

namespace {

// The form's size in pixels; the page sizes below are in PDF points, so each page is portrait, 600
// by 800 points.
constexpr int kFormWidth = 800;
constexpr int kFormHeight = 600;
constexpr double kPageWidth = 600;
constexpr double kPageHeight = 800;
constexpr int kPages = 5;

// Five pages, each labelled "Page n" at (72, 700), give the view enough height to scroll and to
// page through.
QByteArray numberedPages()
{
    TestPdf pdf;
    for (int i = 1; i <= kPages; ++i)
        pdf.addPage(kPageWidth, kPageHeight)
            .texts.append({72, 700, "Page " + QByteArray::number(i)});
    return pdf.toBytes();
}

// The parts of the form a host sees on screen, found by their object names.
struct Parts
{
    // A name that is not found leaves a null pointer; complete() reports whether all six were
    // found, and showAndOpen stops with false otherwise.
    explicit Parts(PdfViewForm &form)
        : view(form.findChild<QWidget *>(QStringLiteral("PdfView"))),
          pages(form.findChild<QGraphicsView *>(QStringLiteral("pdfGraphicsView"))),
          pageBox(form.findChild<QSpinBox *>(QStringLiteral("sbxPageNumber"))),
          pageCount(form.findChild<QLabel *>(QStringLiteral("lblPageCount"))),
          searchBox(form.findChild<QLineEdit *>(QStringLiteral("ldtSearch"))),
          zoomBox(form.findChild<QComboBox *>(QStringLiteral("cbxZoom")))
    {
    }
    bool complete() const { return view && pages && pageBox && pageCount && searchBox && zoomBox; }
    QAction *action(const char *name) const
    {
        // Searches below the view widget, not the whole form, so an action placed elsewhere comes
        // back null, which callers check.
        return view->findChild<QAction *>(QLatin1String(name));
    }
    // The area the page is drawn in, which the fit computations must fill.
    QSize viewport() const { return pages->viewport()->size(); }

    QWidget *view;
    QGraphicsView *pages;
    QSpinBox *pageBox;
    QLabel *pageCount;
    QLineEdit *searchBox;
    QComboBox *zoomBox;
};

// The zoom at which a page of the given extent fits the viewport's width, or whole.
double fitFactor(const PdfViewForm &form, const QSize &viewport, PdfViewForm::ZoomMode mode,
                 bool turned = false)
{
    // A quarter turn swaps the extents, so a turned page is 800 points wide and 600 high.
    const double width = turned ? kPageHeight : kPageWidth;
    const double height = turned ? kPageWidth : kPageHeight;
    // Pixels per point. For example, a viewport 780 by 500 on an unturned page gives 1.3 for
    // width; FitPage takes the smaller 500 / 800 = 0.625.
    double scale = viewport.width() / width;
    if (mode == PdfViewForm::FitPage)
        scale = qMin(scale, viewport.height() / height);
    // Converts pixels per point to a zoom factor where 1.0 means 72 points per logical inch; at 96
    // dpi, 1.3 becomes 0.975 and 0.625 becomes 0.46875.
    return scale * 72.0 / form.logicalDpiX();
}

// The darkest grey the viewport shows.
int darkestShown(const Parts &parts)
{
    // Grabs what the viewport currently paints and scans every pixel.
    const QImage image = parts.pages->viewport()->grab().toImage();
    // Starts at white; qGray gives 0 for black up to 255 for white.
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            darkest = qMin(darkest, qGray(image.pixel(x, y)));
    }
    return darkest;
}

bool near(double a, double b)
{
    // Relative tolerance for values above one, absolute 1e-6 below it: with b = 64 the limit is
    // 6.4e-5, with b = 0.1 it is 1e-6.
    return qAbs(a - b) < 1e-6 * qMax(1.0, qAbs(b));
}

} // namespace

class tst_PdfViewFormView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void zoomControls_data();
    void zoomControls();
    void fitModeFollowsResizeAndRotation_data();
    void fitModeFollowsResizeAndRotation();
    void wheelZoomsOrScrolls_data();
    void wheelZoomsOrScrolls();
    void spacePagesDownAndUp();
    void hostReadsPageAndZoom();
    void controlsNeedAShownDocument();
    void thinLinesFollowTheSetting();

private:
    bool showAndOpen(PdfViewForm &form, const Parts &parts, const QByteArray &pdf);
};

// Returns false instead of using QVERIFY so the caller can wrap it in QVERIFY; the form is sized
// and shown first so the viewport has its final size when the document is loaded.
bool tst_PdfViewFormView::showAndOpen(PdfViewForm &form, const Parts &parts, const QByteArray &pdf)
{
    if (!parts.complete())
        return false;
    form.resize(kFormWidth, kFormHeight);
    form.show();
    if (!QTest::qWaitForWindowActive(&form))
        return false;
    QSignalSpy loaded(&form, &PdfViewForm::loadFinished);
    form.loadFromMemory(pdf);
    // The spy is read right after the call, so the load must have reported success exactly once
    // before loadFromMemory returned.
    if (loaded.count() != 1 || !loaded.first().first().toBool())
        return false;
    // The view scrolls to the top a moment after binding.
    QScrollBar *bar = parts.pages->verticalScrollBar();
    // Moving to the bottom and waiting until the view puts it back at the top shows that the
    // delayed scroll has happened, so each test starts at the first page.
    bar->setValue(bar->maximum());
    return QTest::qWaitFor([&] { return bar->value() == bar->minimum(); });
}

void tst_PdfViewFormView::zoomControls_data()
{
    // A "how" starting with "act" triggers that action, "Ctrl+0" is pressed on the view, "#" picks
    // that preset from the list, and anything else is typed into the editable box; the two limit
    // rows show typed values held to 0.1 and 64.
    QTest::addColumn<QString>("how");
    QTest::addColumn<double>("factor"); // 0: fit width, -1: fit page
    QTest::addColumn<int>("mode");

    QTest::newRow("fit width button") << "actFitWidth" << 0.0 << int(PdfViewForm::FitWidth);
    QTest::newRow("fit page button") << "actFitPage" << -1.0 << int(PdfViewForm::FitPage);
    QTest::newRow("actual size button") << "actActualSize" << 1.0 << int(PdfViewForm::CustomZoom);
    QTest::newRow("Ctrl+0 fits width") << "Ctrl+0" << 0.0 << int(PdfViewForm::FitWidth);
    QTest::newRow("typed zoom") << "150" << 1.5 << int(PdfViewForm::CustomZoom);
    QTest::newRow("typed zoom with percent sign") << "75 %" << 0.75 << int(PdfViewForm::CustomZoom);
    QTest::newRow("typed zoom above the limit") << "9999" << 64.0 << int(PdfViewForm::CustomZoom);
    QTest::newRow("typed zoom below the limit") << "1" << 0.1 << int(PdfViewForm::CustomZoom);
    QTest::newRow("preset chosen from the box") << "#200%" << 2.0 << int(PdfViewForm::CustomZoom);
}

void tst_PdfViewFormView::zoomControls()
{
    QFETCH(QString, how);
    QFETCH(double, factor);
    QFETCH(int, mode);

    PdfViewForm form;
    Parts parts(form);
    QVERIFY(showAndOpen(form, parts, numberedPages()));
    // Start away from every fit.
    form.setZoomFactor(3.3);
    QCOMPARE(form.zoomMode(), PdfViewForm::CustomZoom);
    // Made after setZoomFactor so only changes caused by the control under test are recorded.
    QSignalSpy zoomed(&form, &PdfViewForm::zoomChanged);

    if (how.startsWith(QLatin1String("act"))) {
        QAction *action = parts.action(qPrintable(how));
        QVERIFY(action && action->isEnabled());
        action->trigger();
    } else if (how == QLatin1String("Ctrl+0")) {
        parts.pages->setFocus();
        QTest::keyClick(parts.pages, Qt::Key_0, Qt::ControlModifier);
    } else if (how.startsWith(QLatin1Char('#'))) {
        const int index = parts.zoomBox->findText(how.mid(1));
        QVERIFY(index >= 0);
        parts.zoomBox->setCurrentIndex(index);
        // setCurrentIndex alone does not emit activated, which is the signal a user's choice
        // sends, so it is emitted here by hand.
        Q_EMIT parts.zoomBox->activated(index);
    } else {
        // Selecting first makes the typed text replace what the box shows instead of adding to it.
        parts.zoomBox->lineEdit()->selectAll();
        QTest::keyClicks(parts.zoomBox->lineEdit(), how);
        QTest::keyClick(parts.zoomBox->lineEdit(), Qt::Key_Return);
    }

    // Fit factors are computed from the viewport's size after the change.
    const double expected =
        factor > 0 ? factor
                   : fitFactor(form, parts.viewport(),
                               factor == 0 ? PdfViewForm::FitWidth : PdfViewForm::FitPage);
    QVERIFY2(near(form.zoomFactor(), expected),
             qPrintable(QStringLiteral("%1, expected %2").arg(form.zoomFactor()).arg(expected)));
    QCOMPARE(int(form.zoomMode()), mode);
    QVERIFY(!zoomed.isEmpty());
    QVERIFY(near(zoomed.last().first().toDouble(), form.zoomFactor()));
    // The box shows the zoom in whole percent.
    QCOMPARE(parts.zoomBox->currentText(),
             QString::number(qRound(form.zoomFactor() * 100)) + QLatin1Char('%'));
}

void tst_PdfViewFormView::fitModeFollowsResizeAndRotation_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("fit width") << int(PdfViewForm::FitWidth);
    QTest::newRow("fit page") << int(PdfViewForm::FitPage);
    QTest::newRow("custom zoom stays") << int(PdfViewForm::CustomZoom);
}

// A fit mode must recompute its factor when the form grows and when the page is turned, while a
// custom 1.25 stays the same through both.
void tst_PdfViewFormView::fitModeFollowsResizeAndRotation()
{
    QFETCH(int, mode);
    const auto zoomMode = PdfViewForm::ZoomMode(mode);

    PdfViewForm form;
    Parts parts(form);
    QVERIFY(showAndOpen(form, parts, numberedPages()));
    if (zoomMode == PdfViewForm::CustomZoom)
        form.setZoomFactor(1.25);
    else
        form.setZoomMode(zoomMode);
    // Reads the viewport when called, so each check uses the size after the resize or rotation.
    const auto expected = [&](bool turned) {
        return zoomMode == PdfViewForm::CustomZoom
                   ? 1.25
                   : fitFactor(form, parts.viewport(), zoomMode, turned);
    };

    form.resize(kFormWidth + 200, kFormHeight + 100);
    // Polled, as the new size and the refit need not be done by the time resize returns.
    QTRY_VERIFY2(near(form.zoomFactor(), expected(false)),
                 qPrintable(QString::number(form.zoomFactor())));
    QCOMPARE(form.zoomMode(), zoomMode);

    // One quarter turn, hence turned is true below.
    form.rotateRight();
    QTRY_VERIFY2(near(form.zoomFactor(), expected(true)),
                 qPrintable(QString::number(form.zoomFactor())));
    QCOMPARE(form.zoomMode(), zoomMode);

    // A zoom step by the user ends the fit.
    form.zoomIn();
    QCOMPARE(form.zoomMode(), PdfViewForm::CustomZoom);
}

void tst_PdfViewFormView::wheelZoomsOrScrolls_data()
{
    // wheelZooms sets what a plain wheel does; with Ctrl the wheel zooms in both settings.
    QTest::addColumn<bool>("wheelZooms");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("zooms");

    // Default-constructed, so no modifier is held.
    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers ctrl(Qt::ControlModifier);
    QTest::newRow("drawing viewer: plain wheel zooms") << true << none << true;
    QTest::newRow("drawing viewer: Ctrl+wheel zooms") << true << ctrl << true;
    QTest::newRow("document viewer: plain wheel scrolls") << false << none << false;
    QTest::newRow("document viewer: Ctrl+wheel zooms") << false << ctrl << true;
}

void tst_PdfViewFormView::wheelZoomsOrScrolls()
{
    QFETCH(bool, wheelZooms);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, zooms);

    PdfViewForm form;
    Parts parts(form);
    QVERIFY(showAndOpen(form, parts, numberedPages()));
    form.setWheelZooms(wheelZooms);
    const double before = form.zoomFactor();
    const int scroll = parts.pages->verticalScrollBar()->value();

    // The wheel reads the application's modifier state, which only spontaneous input updates.
    QWidget *viewport = parts.pages->viewport();
    // A key press that types nothing and only carries the modifiers.
    QTest::sendKeyEvent(QTest::Press, viewport, Qt::Key_unknown, QString(), modifiers);
    const QPoint centre = viewport->rect().center();
    // An angle delta of (0, -120) is one notch toward the user, so the zoom must drop or the view
    // must scroll down.
    QWheelEvent wheel(centre, viewport->mapToGlobal(centre), QPoint(), QPoint(0, -120),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
    // Releasing with no modifiers leaves the modifier state clear for the next row.
    QTest::sendKeyEvent(QTest::Release, viewport, Qt::Key_unknown, QString(), Qt::NoModifier);

    QCOMPARE(form.zoomFactor() < before, zooms);
    if (!zooms)
        QVERIFY(parts.pages->verticalScrollBar()->value() > scroll);
}

// Space moves the view down by one page step of the scroll bar and Shift+Space moves it back, from
// the top where showAndOpen leaves it.
void tst_PdfViewFormView::spacePagesDownAndUp()
{
    PdfViewForm form;
    Parts parts(form);
    QVERIFY(showAndOpen(form, parts, numberedPages()));
    QScrollBar *bar = parts.pages->verticalScrollBar();
    parts.pages->setFocus();

    QTest::keyClick(parts.pages, Qt::Key_Space);
    QCOMPARE(bar->value(), bar->minimum() + bar->pageStep());
    QTest::keyClick(parts.pages, Qt::Key_Space, Qt::ShiftModifier);
    QCOMPARE(bar->value(), bar->minimum());
}

void tst_PdfViewFormView::hostReadsPageAndZoom()
{
    PdfViewForm form;
    Parts parts(form);
    // Before a document is loaded there are no pages and the current page is -1.
    QCOMPARE(form.pageCount(), 0);
    QCOMPARE(form.currentPage(), -1);
    QVERIFY(showAndOpen(form, parts, numberedPages()));
    QCOMPARE(form.pageCount(), kPages);
    QCOMPARE(form.currentPage(), 0);

    QSignalSpy pageChanged(&form, &PdfViewForm::currentPageChanged);
    // gotoPage takes a page number counted from one, while currentPage counts from zero, so 4
    // yields 3.
    form.gotoPage(4);
    // Polled, as the page is reported once the view has moved; the spy then shows exactly one
    // change with that page.
    QTRY_COMPARE(form.currentPage(), 3);
    QCOMPARE(pageChanged.count(), 1);
    QCOMPARE(pageChanged.first().first().toInt(), 3);
    // Scrolling within the page is no change of page.
    parts.pages->verticalScrollBar()->setValue(parts.pages->verticalScrollBar()->value() + 10);
    QCOMPARE(pageChanged.count(), 1);

    QSignalSpy zoomed(&form, &PdfViewForm::zoomChanged);
    const double before = form.zoomFactor();
    // A single zoom step emits exactly one zoomChanged before returning, carrying the new factor.
    form.zoomIn();
    QCOMPARE(zoomed.count(), 1);
    QVERIFY(zoomed.first().first().toDouble() > before);
    QVERIFY(near(zoomed.first().first().toDouble(), form.zoomFactor()));
}

// The form is never shown here: a failed load leaves every control disabled and the page count
// blank, and a good one enables them all.
void tst_PdfViewFormView::controlsNeedAShownDocument()
{
    PdfViewForm form;
    Parts parts(form);
    QVERIFY(parts.complete());
    const QList<QAction *> actions = {
        parts.action("actZoomIn"),         parts.action("actZoomOut"),
        parts.action("actFitWidth"),       parts.action("actFitPage"),
        parts.action("actActualSize"),     parts.action("actionRotateLeft"),
        parts.action("actionRotateRight"), parts.action("actionFullScreen"),
        parts.action("actSearch")};
    const auto controlsEnabled = [&](bool enabled) {
        for (QAction *action : actions) {
            // A missing action counts as a failure, so a null can never pass for a disabled
            // control.
            if (!action || action->isEnabled() != enabled)
                return false;
        }
        return parts.pageBox->isEnabled() == enabled && parts.zoomBox->isEnabled() == enabled &&
               parts.searchBox->isEnabled() == enabled;
    };

    QSignalSpy loaded(&form, &PdfViewForm::loadFinished);
    // Data that is not a PDF reports failure through loadFinished before the call returns.
    form.loadFromMemory("not a PDF");
    QCOMPARE(loaded.count(), 1);
    QVERIFY(!loaded.first().first().toBool());
    QVERIFY(controlsEnabled(false));
    QCOMPARE(parts.pageCount->text(), QString());
    QCOMPARE(form.pageCount(), 0);

    form.loadFromMemory(numberedPages());
    QVERIFY(controlsEnabled(true));
    // The label shows the count after a slash, " / 5" for five pages.
    QCOMPARE(parts.pageCount->text(), QStringLiteral(" / %1").arg(kPages));
    QCOMPARE(form.pageCount(), kPages);
}

// Hairlines at the view's zoom cover a fraction of a pixel: widened they show at least half
// dark, exact they are a faint grey; each change of the setting draws the pages again.
void tst_PdfViewFormView::thinLinesFollowTheSetting()
{
    TestPdf pdf;
    // "0 G" strokes in black and "0.1 w" sets a line width of a tenth of a point; the loop adds
    // fourteen horizontal lines from x 50 to 550, at y 100 to 750 in steps of 50, and " S" strokes
    // them all.
    QByteArray lines = "0 G 0.1 w";
    for (int y = 100; y < 800; y += 50)
        lines += " 50 " + QByteArray::number(y) + " m 550 " + QByteArray::number(y) + " l";
    pdf.addPage(kPageWidth, kPageHeight).content = lines + " S";
    PdfViewForm form;
    Parts parts(form);
    QVERIFY(showAndOpen(form, parts, pdf.toBytes()));
    // At this zoom each line is well under one pixel thick.
    form.setZoomFactor(1.0);

    constexpr int kWidened = 128; // a one-pixel line covers half of each of two pixels or more
    constexpr int kFaint = 200;   // a tenth of a pixel or so
    // Polled because redrawing after a change of the setting may finish later; the message prints
    // the darkest grey found.
    QTRY_VERIFY2(darkestShown(parts) <= kWidened, qPrintable(QString::number(darkestShown(parts))));
    form.setThinLinesEnhanced(false);
    QTRY_VERIFY2(darkestShown(parts) >= kFaint, qPrintable(QString::number(darkestShown(parts))));
    form.setThinLinesEnhanced(true);
    QTRY_VERIFY2(darkestShown(parts) <= kWidened, qPrintable(QString::number(darkestShown(parts))));
}

QTEST_MAIN(tst_PdfViewFormView)
#include "tst_pdfviewformview.moc"
