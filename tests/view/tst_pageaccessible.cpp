// SPDX-License-Identifier: AGPL-3.0-or-later
#include "graphicspageitem.h"
#include "linkdestination.h"
#include "pageaccessible.h"
#include "pdfdocument.h"
#include "pdfgraphicsview.h"
#include "testpdf.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A view of 700 by 500 is small enough that not all three pages are on screen at once, which the
// visible-children check relies on.
constexpr int kViewWidth = 700;
constexpr int kViewHeight = 500;
// Every page label ends in "of 3" because of this count.
constexpr int kPageCount = 3;
const QByteArray kFirstLine = "Hello accessible world";
const QByteArray kSecondLine = "Second line here";
const QByteArray kWebAddress = "https://example.com/read";
// Link rectangles in user space (y up) on the first page of 600 x 800 points.
const QRectF kWebLinkRect(72, 690, 150, 20);
// The second rectangle sits 100 points below the first: the web link spans y 690 to 710 over the
// baseline at 700, and the page link spans 590 to 610 over the baseline at 600.
const QRectF kPageLinkRect(72, 590, 150, 20);

// Page 1: two lines of text, a web link over the first and a link to page 3 over the second.
QSharedPointer<PdfDocument> makeDocument()
{
    TestPdf pdf;
    TestPdf::Page &first = pdf.addPage(600, 800);
    first.texts.append({72, 700, kFirstLine});
    first.texts.append({72, 600, kSecondLine});
    first.links.append({kWebLinkRect, kWebAddress});
    TestPdf::Link toPage;
    toPage.rect = kPageLinkRect;
    // The page index is zero-based, so 2 is the third page; the tests expect the label "Page 3 of
    // 3" and a LinkDestination with page 2.
    toPage.gotoPage = 2;
    first.links.append(toPage);
    // Pages 2 and 3 each carry a single line, "Page 2" and "Page 3", since i counts from zero.
    for (int i = 1; i < kPageCount; ++i)
        pdf.addPage(600, 800).texts.append({72, 700, "Page " + QByteArray::number(i + 1)});
    return QSharedPointer<PdfDocument>::create(pdf.toBytes(), QByteArray());
}

} // namespace

class tst_PageAccessible : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void visiblePageReadsItsText();
    void linksAreChildrenWithTargets_data();
    void linksAreChildrenWithTargets();
    void selectionIsReported();
    void focusIsThePageAtTheCentre();

private:
    // Returns null until the view exposes at least one page, so callers poll it with QTRY_VERIFY
    // before using it.
    QAccessibleInterface *firstPage();

    std::unique_ptr<PdfGraphicsView> m_view;
    QSharedPointer<PdfDocument> m_document;
};

void tst_PageAccessible::init()
{
    m_view.reset(new PdfGraphicsView);
    m_view->resize(kViewWidth, kViewHeight);
    // The label is a format string: %1 takes the one-based page number and %2 the page count,
    // giving "Page 1 of 3" for the first page.
    m_view->setProperty(PageAccessible::kPageLabelProperty, QStringLiteral("Page %1 of %2"));
    m_view->show();
    // The view must be exposed before the document is set, so that pages can be laid out and
    // counted as visible.
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    m_document = makeDocument();
    m_view->setDocument(m_document);
}

void tst_PageAccessible::cleanup()
{
    // The view goes first, while the document is still held here.
    m_view.reset();
    m_document.clear();
}

QAccessibleInterface *tst_PageAccessible::firstPage()
{
    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(m_view.get());
    if (!view || view->childCount() < 1)
        return nullptr;
    return view->child(0);
}

void tst_PageAccessible::visiblePageReadsItsText()
{
    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(m_view.get());
    QVERIFY(view);
    QCOMPARE(view->role(), QAccessible::Document);
    // Only the pages on screen are children: the first two of three at most.
    QTRY_VERIFY(view->childCount() >= 1);
    QVERIFY(view->childCount() < kPageCount);

    QAccessibleInterface *page = view->child(0);
    QCOMPARE(page->role(), QAccessible::Section);
    QCOMPARE(page->text(QAccessible::Name), QStringLiteral("Page 1 of 3"));
    QCOMPARE(view->indexOfChild(page), 0);
    QCOMPARE(page->parent(), view);
    QAccessibleTextInterface *text = page->textInterface();
    QVERIFY(text);
    // Reading from 0 to characterCount yields the whole text of the page.
    const QString all = text->text(0, text->characterCount());
    // In reading order: the first line before the second.
    const int first = all.indexOf(QString::fromLatin1(kFirstLine));
    const int second = all.indexOf(QString::fromLatin1(kSecondLine));
    QVERIFY2(first >= 0 && second > first, qPrintable(all));
    // A character lies on screen inside its page.
    const QRect character = text->characterRect(first);
    QVERIFY(!character.isEmpty());
    QVERIFY(page->rect().contains(character));
    // The hit lands on a link rather than the page, because the web link's rectangle covers the
    // first line.
    QCOMPARE(view->childAt(character.center().x(), character.center().y())->role(),
             QAccessible::Link);
}

void tst_PageAccessible::linksAreChildrenWithTargets_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRectF>("userRect");

    // The child index follows the order in which the links were appended to the page.
    QTest::newRow("web link") << 0 << QString::fromLatin1(kWebAddress) << kWebLinkRect;
    QTest::newRow("link to a page") << 1 << QStringLiteral("Page 3 of 3") << kPageLinkRect;
}

void tst_PageAccessible::linksAreChildrenWithTargets()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(QRectF, userRect);

    QTRY_VERIFY(firstPage());
    QAccessibleInterface *page = firstPage();
    // Exactly the two links added to the first page; text is not a child.
    QCOMPARE(page->childCount(), 2);
    QAccessibleInterface *link = page->child(index);
    QCOMPARE(link->role(), QAccessible::Link);
    QCOMPARE(link->text(QAccessible::Name), name);
    QCOMPARE(link->parent(), page);
    QCOMPARE(page->indexOfChild(link), index);

    // On screen where the page shows it: the page is 800 points high, y grows downwards.
    GraphicsPageItem *item = m_view->pageItems().first();
    // Flipping y: the web link's bottom at 710 becomes a top of 90 on the item, and the page
    // link's bottom at 610 becomes 190.
    const QRectF onItem(userRect.left(), 800 - userRect.bottom(), userRect.width(),
                        userRect.height());
    const QRect onView = m_view->mapFromScene(item->mapToScene(onItem)).boundingRect();
    // mapToGlobal is needed because accessible rectangles are reported in screen coordinates.
    const QPoint centre = m_view->viewport()->mapToGlobal(onView.center());
    QVERIFY(link->rect().contains(centre));

    // Pressing it does what a click does.
    QSignalSpy web(m_document.data(), &PdfDocument::linkClicked);
    QSignalSpy internal(m_document.data(), &PdfDocument::linkDestinationClicked);
    QAccessibleActionInterface *actions = link->actionInterface();
    QVERIFY(actions);
    // The press action should emit the same document signal that a mouse click on the link emits.
    actions->doAction(QAccessibleActionInterface::pressAction());
    if (index == 0) {
        QCOMPARE(web.count(), 1);
        QCOMPARE(web.first().first().toString(), name);
    } else {
        QCOMPARE(internal.count(), 1);
        QCOMPARE(internal.first().first().value<LinkDestination>().page, 2);
    }
}

void tst_PageAccessible::selectionIsReported()
{
    QTRY_VERIFY(firstPage());
    QAccessibleTextInterface *text = firstPage()->textInterface();
    QCOMPARE(text->selectionCount(), 0);
    // A selection made with the pointer: the word "accessible" of the first line.
    m_view->pageItems().first()->selectedText = QStringLiteral("accessible");
    QCOMPARE(text->selectionCount(), 1);
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    // The selection's end offset is exclusive, so text(start, end) yields exactly the selected
    // word.
    QCOMPARE(text->text(start, end), QStringLiteral("accessible"));
}

void tst_PageAccessible::focusIsThePageAtTheCentre()
{
    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(m_view.get());
    m_view->setFocus();
    QTRY_VERIFY(m_view->hasFocus());
    QTRY_VERIFY(view->focusChild());
    QCOMPARE(view->focusChild()->text(QAccessible::Name),
             QStringLiteral("Page %1 of 3").arg(m_view->centrePosition().page + 1));
    QVERIFY(view->focusChild()->state().focused);
}

// QTEST_MAIN creates the application needed for widgets and accessibility before running the
// slots.
QTEST_MAIN(tst_PageAccessible)
#include "tst_pageaccessible.moc"
