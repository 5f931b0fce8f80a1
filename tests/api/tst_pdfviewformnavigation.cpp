// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pdfviewform.h"
#include "testdata.h"
#include "testpdf.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolTip>
#include <QTreeView>
#include <QtTest>

#include <memory>

namespace {

// Form size in pixels and page size in points; numberedPages builds pages of this size, and
// kPageGap is the scene gap above each page that pageTop assumes.
constexpr int kFormWidth = 800;
constexpr int kFormHeight = 600;
constexpr double kPageWidth = 600;
constexpr double kPageHeight = 800;
constexpr double kPageGap = 5;
// centerOn works in whole pixels; a scene unit is at least a pixel here.
constexpr double kScrollTolerance = 2;
// A point inside the label of the sample drawing's link to sheet 3, in points from the left.
constexpr double kSampleLinkX = 100;

// Scene y of a page's top edge, with pages stacked one below another at unscaled size and one gap
// above each. For example, page 1 is at 5 and page 4 at 5 + 3 × 805 = 2420.
double pageTop(int page)
{
    return kPageGap + (page - 1) * (kPageHeight + kPageGap);
}

// Pages of text, "Page n" near the top of each.
TestPdf numberedPages(int count)
{
    // y grows upward in PDF user space, so text at y 700 sits 100 points below the top of an
    // 800-point page.
    TestPdf pdf;
    for (int i = 1; i <= count; ++i)
        pdf.addPage(kPageWidth, kPageHeight)
            .texts.append({72, 700, "Page " + QByteArray::number(i)});
    return pdf;
}

// The parts of the form a host sees on screen, found by their object names.
struct Parts
{
    // Each part is looked up by object name and may be null; complete() reports that, and the
    // other members assume it held.
    explicit Parts(PdfViewForm &form)
        : view(form.findChild<QWidget *>(QStringLiteral("PdfView"))),
          pages(form.findChild<QGraphicsView *>(QStringLiteral("pdfGraphicsView"))),
          pageBox(form.findChild<QSpinBox *>(QStringLiteral("sbxPageNumber"))),
          searchBox(form.findChild<QLineEdit *>(QStringLiteral("ldtSearch"))),
          results(form.findChild<QListView *>(QStringLiteral("lvwSearchResult")))
    {
    }
    bool complete() const { return view && pages && pageBox && searchBox && results; }
    // Searches under view only, and returns null when no action has that name.
    QAction *action(const char *name) const
    {
        return view->findChild<QAction *>(QLatin1String(name));
    }
    // Scene y at the viewport's top pixel; tests compare it with pageTop to tell which page and
    // offset are shown.
    double viewportTop() const { return pages->mapToScene(QPoint(0, 0)).y(); }
    QPointF viewportCentre() const { return pages->mapToScene(pages->viewport()->rect().center()); }
    // The viewport point showing a user-space point of a page laid out unrotated.
    QPoint onPage(int page, const QPointF &user) const
    {
        // Pages are centred in a wider scene, so the left margin is half the spare width. User y
        // is flipped: (72, 700) on page 1 lands at scene y 5 + 800 − 700 = 105.
        const double left = (pages->sceneRect().width() - kPageWidth) / 2;
        return pages->mapFromScene(
            QPointF(left + user.x(), pageTop(page) + kPageHeight - user.y()));
    }

    // Moves the pointer onto at, so the page asks what lies under it; the scene finds the
    // hovered item by the global position.
    void hover(const QPoint &at) const
    {
        // Two moves, 3 pixels to the right and then onto at itself, each carrying the global
        // position the scene uses to find the hovered item.
        for (const QPoint &step : {at + QPoint(3, 0), at}) {
            QMouseEvent move(QEvent::MouseMove, step, pages->viewport()->mapToGlobal(step),
                             Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(pages->viewport(), &move);
        }
    }
    // The tool tip the pages show at at.
    QString toolTip(const QPoint &at) const
    {
        // Sends the ToolTip event the viewport would get after a hover pause, then reads whatever
        // text QToolTip shows.
        QHelpEvent help(QEvent::ToolTip, at, pages->viewport()->mapToGlobal(at));
        QApplication::sendEvent(pages->viewport(), &help);
        return QToolTip::text();
    }

    QWidget *view;
    QGraphicsView *pages;
    QSpinBox *pageBox;
    QLineEdit *searchBox;
    QListView *results;
};

} // namespace

// Tests of PdfViewForm on screen: the page box, rotation, links, history, search and its keys,
// outline, load errors, page labels, and leaving an endless page.
class tst_PdfViewFormNavigation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typedPageNumberJumps();
    void emptyCopyKeepsClipboard_data();
    void emptyCopyKeepsClipboard();
    void rotationKeepsPage_data();
    void rotationKeepsPage();
    void internalLinkJumpsAndGoesBack_data();
    void internalLinkJumpsAndGoesBack();
    void sampleLinkToSheetThree();
    void samplePadsCanBePicked_data();
    void samplePadsCanBePicked();
    void historyKeysAndButtons();
    void searchOptions_data();
    void searchOptions();
    void enterShowsFirstThenNextHit();
    void searchWithoutHitSaysSo();
    void keys_data();
    void keys();
    void keysInToolTips();
    void tripleClickSelectsLine();
    void outline();
    void noOutlineNoPanel();
    void failedOpenNamesCause_data();
    void failedOpenNamesCause();
    void pageLabelsInBoxAndToolTips_data();
    void pageLabelsInBoxAndToolTips();
    void webLinkToolTipShowsAddress();
    void endlessPageNeverHoldsTheHost_data();
    void endlessPageNeverHoldsTheHost();

private:
    bool showAndOpen(PdfViewForm &form, const Parts &parts, const QByteArray &pdf);
};

// Returns false instead of failing, so callers wrap it in QVERIFY. The form must become the active
// window so that focus and key tests work, and loading from memory must report success before
// loadFromMemory returns.
bool tst_PdfViewFormNavigation::showAndOpen(PdfViewForm &form, const Parts &parts,
                                            const QByteArray &pdf)
{
    if (!parts.complete())
        return false;
    form.resize(kFormWidth, kFormHeight);
    form.show();
    if (!QTest::qWaitForWindowActive(&form))
        return false;
    QSignalSpy loaded(&form, &PdfViewForm::loadFinished);
    form.loadFromMemory(pdf);
    if (loaded.count() != 1 || !loaded.first().first().toBool())
        return false;
    // The view centres page 1 shortly after binding and scrolls to the top after that.
    QScrollBar *bar = parts.pages->verticalScrollBar();
    // Moving to the bottom first makes the later scroll to the top visible. Waiting for the
    // minimum means that late scroll has already run and cannot undo the test's own jump.
    bar->setValue(bar->maximum());
    return QTest::qWaitFor([&] { return bar->value() == bar->minimum(); });
}

void tst_PdfViewFormNavigation::typedPageNumberJumps()
{
    PdfViewForm form;
    Parts parts(form);
    QVERIFY(showAndOpen(form, parts, numberedPages(5).toBytes()));
    // Five digits fit.
    const int digits = parts.pageBox->fontMetrics().horizontalAdvance(QStringLiteral("99999"));
    // The box's width is reported if it is too narrow.
    QVERIFY2(parts.pageBox->width() > digits, qPrintable(QString::number(parts.pageBox->width())));

    // Click, select all, type, Return: the steps a user takes to replace the shown number.
    QTest::mouseClick(parts.pageBox, Qt::LeftButton);
    QVERIFY(parts.pageBox->hasFocus());
    QTest::keyClick(parts.pageBox, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(parts.pageBox, QStringLiteral("4"));
    QTest::keyClick(parts.pageBox, Qt::Key_Return);

    // Page 4's top is at scene y 5 + 3 × 805 = 2420.
    QVERIFY2(qAbs(parts.viewportTop() - pageTop(4)) <= kScrollTolerance,
             qPrintable(QString::number(parts.viewportTop())));
    QCOMPARE(parts.pageBox->value(), 4);
    // Leaving the box on the page it shows is no second jump.
    parts.pages->verticalScrollBar()->setValue(parts.pages->verticalScrollBar()->value() + 50);
    const int scrolled = parts.pages->verticalScrollBar()->value();
    // Leaving the box must not jump again while it still shows 4, so the scroll position must stay
    // where the test put it.
    parts.pages->setFocus();
    QCOMPARE(parts.pages->verticalScrollBar()->value(), scrolled);
    // The typed jump was recorded in the history, so going back returns to page 1.
    form.goBack();
    QCOMPARE(parts.pageBox->value(), 1);
}

void tst_PdfViewFormNavigation::emptyCopyKeepsClipboard_data()
{
    QTest::addColumn<QString>("searchText");
    QTest::addColumn<QString>("clipboard");

    // An empty search box must leave the clipboard as it was.
    QTest::newRow("empty box keeps the clipboard") << ""
                                                   << "kept";
    QTest::newRow("text in the box is copied") << "copied"
                                               << "copied";
}

void tst_PdfViewFormNavigation::emptyCopyKeepsClipboard()
{
    QFETCH(QString, searchText);
    QFETCH(QString, clipboard);

    PdfViewForm form;
    Parts parts(form);
    QVERIFY(parts.complete());
    // No document is open; the test expects copySelectionToclipboard to copy the search box's text
    // when the box has some.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    parts.searchBox->setText(searchText);
    form.copySelectionToclipboard();
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
}

void tst_PdfViewFormNavigation::rotationKeepsPage_data()
{
    QTest::addColumn<int>("startPage");
    QTest::addColumn<QString>("direction");
    QTest::addColumn<int>("turns");

    // 60 pages. Page 1 and the last page cover both ends, and the multi-turn rows check that
    // repeated turns keep the page too.
    QTest::newRow("page 38, right") << 38 << "right" << 1;
    QTest::newRow("page 38, left") << 38 << "left" << 1;
    QTest::newRow("page 1, right") << 1 << "right" << 1;
    QTest::newRow("last page, left") << 60 << "left" << 1;
    QTest::newRow("page 20, right twice") << 20 << "right" << 2;
    QTest::newRow("page 45, right four times") << 45 << "right" << 4;
}

void tst_PdfViewFormNavigation::rotationKeepsPage()
{
    QFETCH(int, startPage);
    QFETCH(QString, direction);
    QFETCH(int, turns);

    PdfViewForm form;
    Parts parts(form);
    QVERIFY(showAndOpen(form, parts, numberedPages(60).toBytes()));
    form.gotoPage(startPage);
    QCOMPARE(parts.pageBox->value(), startPage);
    // Only rows with an odd number of turns wait for this to change. An even number may end with
    // the same transform.
    const QTransform before = parts.pages->transform();

    for (int i = 0; i < turns; ++i) {
        if (direction == QLatin1String("right"))
            form.rotateRight();
        else
            form.rotateLeft();
    }
    QCOMPARE(parts.pageBox->value(), startPage);
    // The fit to the new width comes a moment later; the page stays through it.
    if (turns % 2 == 1)
        QTRY_VERIFY(parts.pages->transform() != before);
    // A further pause lets any late scroll from the refit run before the page is checked again.
    QTest::qWait(100);
    QCOMPARE(parts.pageBox->value(), startPage);
}

void tst_PdfViewFormNavigation::internalLinkJumpsAndGoesBack_data()
{
    QTest::addColumn<bool>("action");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QPointF>("destination"); // user space of page 3; null fits the page
    QTest::addColumn<double>("expectedTop");  // below the top of page 3

    // The rows cover a GoTo action and a bare /Dest that both fit the page, an explicit point, and
    // a named destination.
    QTest::newRow("GoTo action fitting the page") << true << QByteArray() << QPointF() << 0.0;
    QTest::newRow("plain /Dest fitting the page") << false << QByteArray() << QPointF() << 0.0;
    // A point at user y 500 on an 800-point page lies 800 − 500 = 300 below its top; the named
    // row's y 600 gives 200.
    QTest::newRow("position on the page") << true << QByteArray() << QPointF(50, 500) << 300.0;
    QTest::newRow("named destination")
        << false << QByteArray("chapter.3") << QPointF(50, 600) << 200.0;
}

void tst_PdfViewFormNavigation::internalLinkJumpsAndGoesBack()
{
    QFETCH(bool, action);
    QFETCH(QByteArray, name);
    QFETCH(QPointF, destination);
    QFETCH(double, expectedTop);

    const QRectF linkRect(72, 600, 200, 20);
    TestPdf::Link link;
    link.rect = linkRect;
    // Zero-based: 2 is the third page, the one the page box is expected to show.
    link.gotoPage = 2;
    link.destOnly = !action;
    link.destPoint = destination;
    link.destName = name;
    TestPdf withLink;
    for (int i = 1; i <= 4; ++i) {
        TestPdf::Page &page = withLink.addPage(kPageWidth, kPageHeight);
        page.texts.append({72, 700, "Page " + QByteArray::number(i)});
        if (i == 1) {
            // Visible words inside the link rectangle, which spans y 600 to 620.
            page.texts.append({72, 605, "see page 3"});
            page.links.append(link);
        }
    }

    PdfViewForm form;
    Parts parts(form);
    QVERIFY(showAndOpen(form, parts, withLink.toBytes()));
    // A link inside the document must never come out as linkClicked.
    QSignalSpy webLinks(&form, &PdfViewForm::linkClicked);
    // The rectangle's centre in user space is (172, 610).
    const QPoint onLink = parts.onPage(1, linkRect.center());
    QTest::mouseClick(parts.pages->viewport(), Qt::LeftButton, Qt::NoModifier, onLink);

    // The click acts once the worker has read the page's text.
    QTRY_COMPARE(parts.pageBox->value(), 3);
    QVERIFY2(qAbs(parts.viewportTop() - (pageTop(3) + expectedTop)) <= kScrollTolerance,
             qPrintable(QString::number(parts.viewportTop() - pageTop(3))));
    QCOMPARE(webLinks.count(), 0);

    // Back must restore page 1's top, where showAndOpen left the view; forward reaches page 3
    // again.
    form.goBack();
    QCOMPARE(parts.pageBox->value(), 1);
    QVERIFY(qAbs(parts.viewportTop() - pageTop(1)) <= kScrollTolerance);
    form.goForward();
    QCOMPARE(parts.pageBox->value(), 3);
}

void tst_PdfViewFormNavigation::sampleLinkToSheetThree()
{
    QFile sample(QStringLiteral(PDFVIEW_SAMPLE_DRAWING));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    PdfViewForm form;
    Parts parts(form);
    QVERIFY(showAndOpen(form, parts, sample.readAll()));

    // The search result brings the link's line to the viewport's centre; the link covers the
    // whole label, which starts 40 points from the page's left edge.
    form.searchText(QStringLiteral("see sheet 3"));
    // One hit is expected. Triggering the next-result action then scrolls the view, and the retry
    // waits until the top has moved.
    QTRY_COMPARE(parts.results->model()->rowCount(), 1);
    const double top = parts.viewportTop();
    parts.action("actNextResult")->trigger();
    QTRY_VERIFY(parts.viewportTop() != top);
    // After the jump the viewport centre is the link line's scene position, which the back check
    // at the end compares against.
    const QPointF linkPlace = parts.viewportCentre();
    // kSampleLinkX is used as a scene x directly, since the sample's sheets fill the scene's
    // width.
    const QPoint onLink = parts.pages->mapFromScene(QPointF(kSampleLinkX, linkPlace.y()));

    // Hovering shows where the link goes.
    parts.hover(onLink);
    // The tool tip comes only after the hover has been handled, hence the retry.
    QTRY_COMPARE(parts.toolTip(onLink), QStringLiteral("Page 3"));

    QTest::mouseClick(parts.pages->viewport(), Qt::LeftButton, Qt::NoModifier, onLink);
    // Checked without a retry: the jump is expected before mouseClick returns.
    QCOMPARE(parts.pageBox->value(), 3);
    form.goBack();
    QCOMPARE(parts.pageBox->value(), 1);
    // Back restores the exact view before the click, with the link line at the centre, not merely
    // page 1.
    QVERIFY(qAbs(parts.viewportCentre().y() - linkPlace.y()) <= kScrollTolerance);
}

void tst_PdfViewFormNavigation::samplePadsCanBePicked_data()
{
    QTest::addColumn<QPointF>("at"); // displayed coordinates of the sample's first sheet
    QTest::addColumn<QString>("name");

    // U1's body spans (360, 150) to (460, 300); its pin 1 ends 25 points left of it, at y 180.
    QTest::newRow("pad U1-1 at the end of its pin") << QPointF(335, 180) << "U1-1";
    // Pin 8 ends 25 points to the right of the body's right edge: 460 + 25 = 485.
    QTest::newRow("pad U1-8 on the right") << QPointF(485, 180) << "U1-8";
    QTest::newRow("pad R1-2") << QPointF(250, 200) << "R1-2";
    // Inside the body and away from its pins, the component's own name is reported.
    QTest::newRow("body of U1") << QPointF(410, 225) << "U1";
}

void tst_PdfViewFormNavigation::samplePadsCanBePicked()
{
    QFETCH(QPointF, at);
    QFETCH(QString, name);

    QFile sample(QStringLiteral(PDFVIEW_SAMPLE_DRAWING));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    PdfViewForm form;
    Parts parts(form);
    QVERIFY(showAndOpen(form, parts, sample.readAll()));
    QSignalSpy clicked(&form, &PdfViewForm::componentPadClicked);

    // Every sheet is as wide as the scene, so the first starts at its left edge.
    const QPoint point = parts.pages->mapFromScene(at + QPointF(0, pageTop(1)));
    // A double-click picks the pad; exactly one componentPadClicked carrying the name is expected.
    QTest::mouseDClick(parts.pages->viewport(), Qt::LeftButton, Qt::NoModifier, point);

    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.first().first().toString(), name);
}

void tst_PdfViewFormNavigation::historyKeysAndButtons()
{
    PdfViewForm form;
    Parts parts(form);
    QVERIFY(showAndOpen(form, parts, numberedPages(6).toBytes()));
    // These jumps leave the history as page 1, then 3, then 5.
    form.gotoPage(3);
    form.gotoPage(5);
    parts.pages->setFocus();

    // Alt+Left and the mouse back button each step back one entry.
    QTest::keyClick(parts.pages, Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(parts.pageBox->value(), 3);
    QTest::mouseClick(parts.pages->viewport(), Qt::BackButton);
    QCOMPARE(parts.pageBox->value(), 1);
    // Nothing further back.
    form.goBack();
    QCOMPARE(parts.pageBox->value(), 1);
    QTest::mouseClick(parts.pages->viewport(), Qt::ForwardButton);
    QCOMPARE(parts.pageBox->value(), 3);
    QTest::keyClick(parts.pages, Qt::Key_Right, Qt::AltModifier);
    QCOMPARE(parts.pageBox->value(), 5);
    // A new jump forgets the way forward.
    form.goBack();
    // Back to 3 and then a jump to 2 drops 5 from the way forward, so forward stays on 2.
    form.gotoPage(2);
    form.goForward();
    QCOMPARE(parts.pageBox->value(), 2);
}

void tst_PdfViewFormNavigation::searchOptions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Qt::CaseSensitivity>("caseSensitivity");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<int>("hits");

    // The page reads "Word word WORD words sword".
    QTest::newRow("defaults: any case, inside words")
        << "word" << Qt::CaseInsensitive << false << 5;
    // Exact case matches word, words and sword; only WORD matches the capitals.
    QTest::newRow("case-sensitive") << "word" << Qt::CaseSensitive << false << 3;
    QTest::newRow("case-sensitive capitals") << "WORD" << Qt::CaseSensitive << false << 1;
    // Whole words ignoring case: Word, word and WORD.
    QTest::newRow("whole words") << "word" << Qt::CaseInsensitive << true << 3;
    QTest::newRow("case-sensitive whole words") << "word" << Qt::CaseSensitive << true << 1;
}

void tst_PdfViewFormNavigation::searchOptions()
{
    QFETCH(QString, text);
    QFETCH(Qt::CaseSensitivity, caseSensitivity);
    QFETCH(bool, wholeWord);
    QFETCH(int, hits);

    TestPdf pdf;
    pdf.addPage(kPageWidth, kPageHeight).texts.append({72, 700, "Word word WORD words sword"});
    PdfViewForm form;
    Parts parts(form);
    QVERIFY(showAndOpen(form, parts, pdf.toBytes()));
    // A search without options first, so that the options are what tells the two apart.
    form.searchText(text);
    QTRY_COMPARE(parts.results->model()->rowCount(), 5);

    // The options must also show in the two toolbar toggles.
    form.searchText(text, caseSensitivity, wholeWord);
    QTRY_COMPARE(parts.results->model()->rowCount(), hits);
    QCOMPARE(parts.action("actMatchCase")->isChecked(), caseSensitivity == Qt::CaseSensitive);
    QCOMPARE(parts.action("actWholeWord")->isChecked(), wholeWord);
}

void tst_PdfViewFormNavigation::enterShowsFirstThenNextHit()
{
    TestPdf withHits;
    for (int i = 1; i <= 4; ++i) {
        TestPdf::Page &page = withHits.addPage(kPageWidth, kPageHeight);
        // Hits on pages 2 and 4 only.
        page.texts.append({72, 100, i % 2 == 0 ? "a needle here" : "nothing here"});
    }
    PdfViewForm form;
    Parts parts(form);
    QVERIFY(showAndOpen(form, parts, withHits.toBytes()));

    parts.searchBox->setFocus();
    QTest::keyClicks(parts.searchBox, QStringLiteral("needle"));
    // The first Return shows the first hit and each later one the next, wrapping after the last.
    QTest::keyClick(parts.searchBox, Qt::Key_Return);
    QTRY_COMPARE(parts.pageBox->value(), 2);
    QTest::keyClick(parts.searchBox, Qt::Key_Return);
    QTRY_COMPARE(parts.pageBox->value(), 4);
    // After the last hit, the first again.
    QTest::keyClick(parts.searchBox, Qt::Key_Return);
    QTRY_COMPARE(parts.pageBox->value(), 2);
    QCOMPARE(parts.results->model()->rowCount(), 2);
}

void tst_PdfViewFormNavigation::searchWithoutHitSaysSo()
{
    PdfViewForm form;
    Parts parts(form);
    QVERIFY(showAndOpen(form, parts, numberedPages(2).toBytes()));
    auto *status = form.findChild<QLabel *>(QStringLiteral("lblSearchStatus"));
    QVERIFY(status);

    form.searchText(QStringLiteral("absent"));
    QTRY_VERIFY(status->isVisible());
    QVERIFY2(status->text().contains(QStringLiteral("absent")), qPrintable(status->text()));
    form.searchText(QStringLiteral("Page"));
    QTRY_COMPARE(parts.results->model()->rowCount(), 2);
    QVERIFY(!status->isVisible());
    form.setToolbarLanguageToEnglish();
    form.searchText(QStringLiteral("absent"));
    QTRY_VERIFY(status->isVisible());
    QCOMPARE(status->text(), QStringLiteral("No results for \"absent\""));
}

void tst_PdfViewFormNavigation::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("expectedPage");

    // "Page" has one hit per page; the key comes while the second hit, on page 2, is shown.
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    QTest::newRow("Home") << int(Qt::Key_Home) << none << 1;
    QTest::newRow("End") << int(Qt::Key_End) << none << 4;
    QTest::newRow("F3: next result") << int(Qt::Key_F3) << none << 3;
    QTest::newRow("Shift+F3: previous result")
        << int(Qt::Key_F3) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 1;
}

void tst_PdfViewFormNavigation::keys()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, expectedPage);

    PdfViewForm form;
    Parts parts(form);
    QVERIFY(showAndOpen(form, parts, numberedPages(4).toBytes()));
    parts.searchBox->setFocus();
    QTest::keyClicks(parts.searchBox, QStringLiteral("Page"));
    QTest::keyClick(parts.searchBox, Qt::Key_Return);
    QTRY_COMPARE(parts.results->model()->rowCount(), 4);
    // Waits until the first result is current, so the second Return moves to the second hit, on
    // page 2.
    QTRY_COMPARE(parts.results->currentIndex().row(), 0);
    QTest::keyClick(parts.searchBox, Qt::Key_Return);
    QTRY_COMPARE(parts.pageBox->value(), 2);

    parts.pages->setFocus();
    // The key is stored as an int in the data column and turned back into Qt::Key here.
    QTest::keyClick(parts.pages, Qt::Key(key), modifiers);
    QTRY_COMPARE(parts.pageBox->value(), expectedPage);

    // Ctrl+F takes the focus to the search box with its text selected.
    QTest::keyClick(parts.pages, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(parts.searchBox->hasFocus());
    QCOMPARE(parts.searchBox->selectedText(), QStringLiteral("Page"));
}

void tst_PdfViewFormNavigation::keysInToolTips()
{
    PdfViewForm form;
    Parts parts(form);
    QVERIFY(parts.complete());
    // By default the tool tips are the Chinese texts, each with its shortcut in parentheses.
    QCOMPARE(parts.action("actSearch")->toolTip(), QString::fromUtf8("查找 (Ctrl+F)"));
    QCOMPARE(parts.action("actNextResult")->toolTip(), QString::fromUtf8("下一个结果 (F3)"));
    QCOMPARE(parts.action("actPrevResult")->toolTip(), QString::fromUtf8("上一个结果 (Shift+F3)"));
}

void tst_PdfViewFormNavigation::tripleClickSelectsLine()
{
    TestPdf pdf;
    TestPdf::Page &page = pdf.addPage(kPageWidth, kPageHeight);
    page.texts.append({72, 700, "first line of text"});
    page.texts.append({72, 680, "second line here"});
    PdfViewForm form;
    Parts parts(form);
    QVERIFY(showAndOpen(form, parts, pdf.toBytes()));
    QSignalSpy selected(&form, &PdfViewForm::selectedTextChanged);
    // On "line" of the second line: Courier 12 advances 7.2 points a character.
    const QPoint at = parts.onPage(1, QPointF(72 + 7.5 * 7.2, 684));

    // The double-click selects the word. The click right after it counts as a third click, selects
    // the whole line, and also fills the search box with it.
    QTest::mouseDClick(parts.pages->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(selected.last().first().toString(), QStringLiteral("line"));
    QTest::mouseClick(parts.pages->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(selected.last().first().toString(), QStringLiteral("second line here"));
    QCOMPARE(parts.searchBox->text(), QStringLiteral("second line here"));
}

void tst_PdfViewFormNavigation::outline()
{
    TestPdf pdf = numberedPages(6);
    // Targets are zero-based page indices: Section 1.2 at 3 is page 4, and Appendix at 5 is page
    // 6.
    pdf.outline = {{"Introduction", 0, {}},
                   {"Chapter 1", 1, {{"Section 1.1", 2, {}}, {"Section 1.2", 3, {}}}},
                   {"Appendix", 5, {}}};
    PdfViewForm form;
    Parts parts(form);
    QVERIFY(showAndOpen(form, parts, pdf.toBytes()));
    auto *tree = form.findChild<QTreeView *>(QStringLiteral("tvwOutline"));
    QVERIFY(tree);
    QAction *toggle = parts.action("actOutline");
    QVERIFY(toggle);
    QVERIFY(toggle->isEnabled());
    QVERIFY(!tree->isVisible());

    form.setOutlineVisible(true);
    QVERIFY(tree->isVisible());
    QAbstractItemModel *model = tree->model();
    QCOMPARE(model->rowCount(), 3);
    const QModelIndex chapter = model->index(1, 0);
    QCOMPARE(chapter.data().toString(), QStringLiteral("Chapter 1"));
    QVERIFY(model->hasChildren(chapter));
    tree->expand(chapter);
    // Children may be filled only on expansion, hence the retry.
    QTRY_COMPARE(model->rowCount(chapter), 2);
    const QModelIndex section = model->index(1, 0, chapter);
    QCOMPARE(section.data().toString(), QStringLiteral("Section 1.2"));

    // A click on an entry (the tree's clicked signal) jumps to its page, and back goes where
    // the view was.
    Q_EMIT tree->clicked(section);
    QCOMPARE(parts.pageBox->value(), 4);
    QVERIFY(qAbs(parts.viewportTop() - pageTop(4)) <= kScrollTolerance);
    form.goBack();
    QCOMPARE(parts.pageBox->value(), 1);

    // The entry of the page being read is marked as the view scrolls.
    QCOMPARE(tree->currentIndex().data().toString(), QStringLiteral("Introduction"));
    // gotoPage takes a one-based number here. Page 3 marks Section 1.1 (index 2). Page 5 has no
    // entry of its own, so Section 1.2 on page 4 stays marked.
    form.gotoPage(3);
    QCOMPARE(tree->currentIndex().data().toString(), QStringLiteral("Section 1.1"));
    form.gotoPage(5);
    QCOMPARE(tree->currentIndex().data().toString(), QStringLiteral("Section 1.2"));
    form.gotoPage(6);
    QCOMPARE(tree->currentIndex().data().toString(), QStringLiteral("Appendix"));

    form.setOutlineVisible(false);
    QVERIFY(!tree->isVisible());
    // Hiding the panel from code also unchecks its toggle.
    QVERIFY(!toggle->isChecked());
}

void tst_PdfViewFormNavigation::noOutlineNoPanel()
{
    PdfViewForm form;
    Parts parts(form);
    QVERIFY(showAndOpen(form, parts, numberedPages(2).toBytes()));
    auto *tree = form.findChild<QTreeView *>(QStringLiteral("tvwOutline"));
    QVERIFY(tree);
    // With no outline entries the toggle is disabled, and asking for the panel shows nothing.
    QVERIFY(!parts.action("actOutline")->isEnabled());
    form.setOutlineVisible(true);
    QVERIFY(!tree->isVisible());
}

void tst_PdfViewFormNavigation::failedOpenNamesCause_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("password");
    QTest::addColumn<PdfViewForm::LoadError>("cause");

    // Each cause names the stage that failed: reading the file, parsing it, or the password.
    QTest::newRow("missing file") << "/nonexistent/missing.pdf"
                                  << "" << PdfViewForm::FileError;
    QTest::newRow("damaged file") << testDataPath(QStringLiteral("damaged.pdf")) << ""
                                  << PdfViewForm::FormatError;
    QTest::newRow("encrypted without password")
        << testDataPath(QStringLiteral("encrypted.pdf")) << "" << PdfViewForm::PasswordError;
    QTest::newRow("encrypted with a wrong password")
        << testDataPath(QStringLiteral("encrypted.pdf")) << "wrong" << PdfViewForm::PasswordError;
    QTest::newRow("encrypted with its password")
        << testDataPath(QStringLiteral("encrypted.pdf")) << "secret" << PdfViewForm::NoError;
}

void tst_PdfViewFormNavigation::failedOpenNamesCause()
{
    QFETCH(QString, file);
    QFETCH(QString, password);
    QFETCH(PdfViewForm::LoadError, cause);

    PdfViewForm form;
    Parts parts(form);
    QVERIFY(parts.complete());
    QCOMPARE(form.lastLoadError(), PdfViewForm::NoError);
    // Before any page is shown there is none to go to.
    QVERIFY(!parts.pageBox->isEnabled());
    QVERIFY(!parts.action("actNextPage")->isEnabled());
    QSignalSpy loaded(&form, &PdfViewForm::loadFinished);

    form.loadFromFile(file, password);

    QCOMPARE(loaded.count(), 1);
    QCOMPARE(loaded.first().first().toBool(), cause == PdfViewForm::NoError);
    QCOMPARE(form.lastLoadError(), cause);
    // The page box becomes usable only after a successful load.
    QCOMPARE(parts.pageBox->isEnabled(), cause == PdfViewForm::NoError);
}

void tst_PdfViewFormNavigation::pageLabelsInBoxAndToolTips_data()
{
    QTest::addColumn<QByteArray>("labels"); // the catalog's /PageLabels
    QTest::addColumn<QStringList>("shown"); // the labels of pages 1 to 4
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("typedPage");

    // Lowercase roman from index 0 and decimal from index 2 give i, ii, 1, 2; typing "ii" picks
    // page 2.
    QTest::newRow("roman, then decimal") << QByteArray("<< /Nums [0 << /S /r >> 2 << /S /D >>] >>")
                                         << QStringList{"i", "ii", "1", "2"} << "ii" << 2;
    // "a-3" matches the label "A-3" regardless of case.
    QTest::newRow("prefixed") << QByteArray("<< /Nums [0 << /S /D /P (A-) >>] >>")
                              << QStringList{"A-1", "A-2", "A-3", "A-4"} << "a-3" << 3;
    QTest::newRow("decimal with offset") << QByteArray("<< /Nums [0 << /S /D /St 421 >>] >>")
                                         << QStringList{"421", "422", "423", "424"} << "423" << 3;
    // A typed number that is no label counts as the physical page number, so "4" goes to page 4.
    QTest::newRow("a physical number that is no label")
        << QByteArray("<< /Nums [0 << /S /D /St 421 >>] >>")
        << QStringList{"421", "422", "423", "424"} << "4" << 4;
}

void tst_PdfViewFormNavigation::pageLabelsInBoxAndToolTips()
{
    QFETCH(QByteArray, labels);
    QFETCH(QStringList, shown);
    QFETCH(QString, typed);
    QFETCH(int, typedPage);

    const QRectF linkRect(72, 600, 200, 20);
    TestPdf::Link link;
    link.rect = linkRect;
    // Zero-based, so the target is page 3, whose label the tool tip shows.
    link.gotoPage = 2;
    PdfViewForm form;
    Parts parts(form);
    // The link sits on page 1 and goes to page 3.
    TestPdf withLink;
    withLink.pageLabels = labels;
    for (int i = 1; i <= 4; ++i) {
        TestPdf::Page &page = withLink.addPage(kPageWidth, kPageHeight);
        page.texts.append({72, 700, "Page " + QByteArray::number(i)});
        if (i == 1)
            page.links.append(link);
    }
    QVERIFY(showAndOpen(form, parts, withLink.toBytes()));
    auto *count = form.findChild<QLabel *>(QStringLiteral("lblPageCount"));
    QVERIFY(count);

    // The box shows the page's label, not its number.
    QCOMPARE(parts.pageBox->text(), shown.at(0));
    // The count label is only checked to contain 1 and 4, whatever its layout.
    QVERIFY2(count->text().contains(QLatin1String("1")) &&
                 count->text().contains(QLatin1String("4")),
             qPrintable(count->text()));

    // The link's tool tip names the label of the page it goes to.
    const QPoint onLink = parts.onPage(1, linkRect.center());
    parts.hover(onLink);
    QTRY_COMPARE(parts.toolTip(onLink), QStringLiteral("Page %1").arg(shown.at(2)));
    QToolTip::hideText();

    QTest::mouseClick(parts.pageBox, Qt::LeftButton);
    QTest::keyClick(parts.pageBox, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(parts.pageBox, typed);
    QTest::keyClick(parts.pageBox, Qt::Key_Return);
    QCOMPARE(parts.pageBox->value(), typedPage);
    // currentPage is zero-based, while the box's value is one-based.
    QCOMPARE(form.currentPage(), typedPage - 1);
    QCOMPARE(parts.pageBox->text(), shown.at(typedPage - 1));
}

void tst_PdfViewFormNavigation::webLinkToolTipShowsAddress()
{
    const QRectF linkRect(72, 600, 200, 20);
    TestPdf pdf;
    TestPdf::Page &page = pdf.addPage(kPageWidth, kPageHeight);
    page.texts.append({72, 605, "our web site"});
    TestPdf::Link link;
    link.rect = linkRect;
    link.uri = "https://example.org/manual?page=4";
    page.links.append(link);

    PdfViewForm form;
    Parts parts(form);
    QVERIFY(showAndOpen(form, parts, pdf.toBytes()));
    // On the link's words.
    const QPoint onLink = parts.onPage(1, QPointF(80, 609));
    parts.hover(onLink);
    // The tool tip of a web link is its full address.
    QTRY_COMPARE(parts.toolTip(onLink), QStringLiteral("https://example.org/manual?page=4"));
    QToolTip::hideText();
}

// Defines main; the slot definitions that follow still belong to the class declared above.
QTEST_MAIN(tst_PdfViewFormNavigation)
void tst_PdfViewFormNavigation::endlessPageNeverHoldsTheHost_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("replaced") << QStringLiteral("replace");
    QTest::newRow("form deleted") << QStringLiteral("delete");
    // As when the host quits: the form goes with the last events.
    QTest::newRow("form deleted later") << QStringLiteral("deleteLater");
}

// With no time budget only the abandoning stops the endless page's drawing: clicks on it return
// at once, and the host can replace the document or delete the form while its worker draws.
// A wait on the drawing would hang the test.
void tst_PdfViewFormNavigation::endlessPageNeverHoldsTheHost()
{
    QFETCH(QString, end);
    auto form = std::make_unique<PdfViewForm>();
    // With a budget of 0 there is no time limit, so the endless page's drawing never ends on its
    // own.
    form->setPageTimeBudget(0);
    // The guard restores the budget through a separate form, so this test relies on the budget
    // being shared by all forms rather than kept per form.
    const auto restore = qScopeGuard([] {
        PdfViewForm other;
        other.setPageTimeBudget(5000);
    });
    const Parts parts(*form);
    QVERIFY(showAndOpen(*form, parts, TestPdf::endlessDrawing(40, 1)));

    // On the text "Endless" at the top of the first page, 200 points square.
    constexpr double kSide = 200;
    // The 200-point page is centred like the others. The click point is 20 to the right of its
    // left edge, at scene y 5 + 200 − 182 = 23, which is user y 182 flipped.
    const double left = (parts.pages->sceneRect().width() - kSide) / 2;
    const QPoint onText = parts.pages->mapFromScene(QPointF(left + 20, kPageGap + kSide - 182));
    // Click, double-click and a drag must each return while the worker keeps drawing that page.
    QTest::mouseClick(parts.pages->viewport(), Qt::LeftButton, Qt::NoModifier, onText);
    QTest::mouseDClick(parts.pages->viewport(), Qt::LeftButton, Qt::NoModifier, onText);
    QTest::mousePress(parts.pages->viewport(), Qt::LeftButton, Qt::NoModifier, onText);
    QTest::mouseMove(parts.pages->viewport(), onText + QPoint(30, 0));
    QTest::mouseRelease(parts.pages->viewport(), Qt::LeftButton, Qt::NoModifier,
                        onText + QPoint(30, 0));

    if (end == QLatin1String("replace")) {
        QSignalSpy loaded(form.get(), &PdfViewForm::loadFinished);
        form->loadFromMemory(numberedPages(2).toBytes());
        // The new document loads before loadFromMemory returns, and the box's range follows its 2
        // pages.
        QCOMPARE(loaded.count(), 1);
        QVERIFY(loaded.first().first().toBool());
        QCOMPARE(parts.pageBox->maximum(), 2);
        return;
    }
    if (end == QLatin1String("delete")) {
        form.reset();
    } else {
        // release hands ownership to deleteLater; sending the DeferredDelete events runs that
        // deletion now, as the last events would when a host quits.
        form.release()->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Opening a new form afterwards shows that the application still works once the old form and
    // its drawing are gone.
    PdfViewForm next;
    const Parts nextParts(next);
    QVERIFY(showAndOpen(next, nextParts, numberedPages(2).toBytes()));
}

#include "tst_pdfviewformnavigation.moc"
