// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pdfdocument.h"
#include "pdfgraphicsview.h"
#include "pdfview.h"
#include "testpdf.h"
#include "thumbnailpanel.h"

#include <QAction>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Three pages, so every thumbnail fits in the panel's box at once.
constexpr int kPageCount = 3;
// So many pages that only a few can be in view; onlyThumbnailsInViewAreRendered requires fewer
// than 20 visible.
constexpr int kLongDocument = 2000;
constexpr int kPanelWidth = 160;
constexpr int kPanelHeight = 400;
constexpr int kViewWidth = 900;
constexpr int kViewHeight = 600;

// Each page is 600 × 800 points with its 1-based number as text; withOutline adds one entry,
// "Start", at page 0, used where the outline panel is toggled.
QByteArray pages(int count, bool withOutline = false)
{
    TestPdf pdf;
    for (int i = 1; i <= count; ++i)
        pdf.addPage(600, 800).texts.append({72, 700, "Page " + QByteArray::number(i)});
    if (withOutline)
        pdf.outline.append({"Start", 0, {}});
    return pdf.toBytes();
}

// Duplicates collapse, so visible lists from several scroll positions merge into one set.
QSet<int> toSet(const QList<int> &list)
{
    return QSet<int>(list.begin(), list.end());
}

} // namespace

class tst_ThumbnailPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowsAreThePages();
    void onlyThumbnailsInViewAreRendered();
    void panelFollowsAndMovesTheView();
};

void tst_ThumbnailPanel::rowsAreThePages()
{
    const QSharedPointer<PdfDocument> document(new PdfDocument(pages(kPageCount), QByteArray()));
    ThumbnailPanel panel;
    panel.resize(kPanelWidth, kPanelHeight);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // The document is set after the panel is shown, so the list has a size from which to work out
    // the visible pages.
    panel.setDocument(document);

    QAbstractItemModel *model = panel.model();
    QCOMPARE(model->rowCount(), kPageCount);
    for (int row = 0; row < kPageCount; ++row) {
        const QModelIndex index = model->index(row, 0);
        // Display text is the 1-based page number.
        QCOMPARE(index.data(Qt::DisplayRole).toString(), QString::number(row + 1));
        QVERIFY(!index.data(Qt::AccessibleTextRole).toString().isEmpty());
        // The page's shape: 600 x 800 points fitted into the box keep 3:4.
        const QPixmap pixmap = index.data(Qt::DecorationRole).value<QPixmap>();
        QVERIFY(!pixmap.isNull());
        // Example: a 200-pixel-high pixmap must be 150 wide.
        QCOMPARE(qRound(pixmap.height() * 3.0 / 4.0), pixmap.width());
    }
    // The first page is in view; its thumbnail comes from the document's store.
    QVERIFY(panel.visiblePages().contains(0));
    QTRY_VERIFY(document->hasThumbnailImage(0));
    // A null document empties the model.
    panel.setDocument(QSharedPointer<PdfDocument>());
    QCOMPARE(model->rowCount(), 0);
}

void tst_ThumbnailPanel::onlyThumbnailsInViewAreRendered()
{
    const QSharedPointer<PdfDocument> document(new PdfDocument(pages(kLongDocument), QByteArray()));
    // The spy is made before setDocument, so every thumbnail rendered for the panel is recorded.
    QSignalSpy rendered(document.data(), &PdfDocument::thumbnailImageFinished);
    ThumbnailPanel panel;
    panel.resize(kPanelWidth, kPanelHeight);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.setDocument(document);

    QSet<int> shown = toSet(panel.visiblePages());
    QVERIFY(!shown.isEmpty());
    QVERIFY(shown.size() < kLongDocument / 100);
    const auto allShownRendered = [&] {
        const QList<int> visible = panel.visiblePages();
        return std::all_of(visible.begin(), visible.end(),
                           [&](int page) { return document->hasThumbnailImage(page); });
    };
    QTRY_VERIFY(allShownRendered());

    // Half way down the document at once, and to its end.
    for (int page : {kLongDocument / 2, kLongDocument - 1}) {
        // setCurrentPage scrolls the list so that page is in view.
        panel.setCurrentPage(page);
        const QList<int> visible = panel.visiblePages();
        QVERIFY(visible.contains(page));
        shown += toSet(visible);
        QTRY_VERIFY(allShownRendered());
    }
    QSet<int> renderedPages;
    for (const QList<QVariant> &arguments : qAsConst(rendered))
        renderedPages.insert(arguments.first().toInt());
    // Every rendered page must have been visible at some point; QSet::contains with a set tests
    // for a subset.
    QVERIFY2(shown.contains(renderedPages), qPrintable(QStringLiteral("%1 pages rendered, %2 shown")
                                                           .arg(renderedPages.size())
                                                           .arg(shown.size())));
}

void tst_ThumbnailPanel::panelFollowsAndMovesTheView()
{
    PdfView view;
    view.resize(kViewWidth, kViewHeight);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setPdfFile(pages(kPageCount, true), QByteArray());
    QScrollBar *bar = view.graphicsView()->verticalScrollBar();
    bar->setValue(bar->maximum());
    // The bar is pushed to the bottom, yet the view must end up at the top, checked by polling.
    QTRY_COMPARE(bar->value(), bar->minimum());

    auto *showThumbnails = view.findChild<QAction *>(QStringLiteral("actThumbnails"));
    auto *showOutline = view.findChild<QAction *>(QStringLiteral("actOutline"));
    auto *panel = view.findChild<ThumbnailPanel *>(QStringLiteral("lvwThumbnails"));
    QVERIFY(showThumbnails && showOutline && panel);
    QVERIFY(showThumbnails->isEnabled());
    QVERIFY(!panel->isVisible());
    // The outline is opened first, so showing thumbnails must close it.
    showOutline->trigger();
    showThumbnails->trigger();
    QVERIFY(panel->isVisible());
    // One side panel at a time.
    QVERIFY(!showOutline->isChecked());
    // The view is at the top, so row 0 is current.
    QCOMPARE(panel->currentIndex().row(), 0);

    // The highlight follows the view.
    view.gotoPage(3);
    QTRY_COMPARE(panel->currentIndex().row(), 2);

    // A click on page 2 shows it; going back returns to page 3.
    const QRect second = panel->visualRect(panel->model()->index(1, 0));
    QTest::mouseClick(panel->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
    // centrePosition().page counts from 0, so 1 is the clicked second page.
    QTRY_COMPARE(view.graphicsView()->centrePosition().page, 1);
    QTRY_COMPARE(panel->currentIndex().row(), 1);
    view.goBack();
    QTRY_COMPARE(view.graphicsView()->centrePosition().page, 2);

    showThumbnails->trigger();
    QVERIFY(!panel->isVisible());
    // A hidden panel reports no visible pages.
    QVERIFY(panel->visiblePages().isEmpty());
}

QTEST_MAIN(tst_ThumbnailPanel)
#include "tst_thumbnailpanel.moc"
