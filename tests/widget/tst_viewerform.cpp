// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ui_pdfview.h"

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QSplitter>
#include <QToolBar>
#include <QTranslator>
#include <QtTest>

#include <type_traits>

// QMargins is declared as a metatype so the layoutSpacingAndMargins table can hold a QMargins
// column; QTest::addColumn and QFETCH accept only types known to the meta-type system.
Q_DECLARE_METATYPE(QMargins)

// The page view must be the promoted class, not a plain QGraphicsView.
static_assert(std::is_same_v<decltype(Ui::PdfView::pdfGraphicsView), PdfGraphicsView *>);

namespace {

// Name that itemName gives a spacer item, which has no object name. The expected lists in
// containerOrder_data use it to mark where a spacer must sit.
const QString kSpacer = QStringLiteral("<spacer>");
// Entry that toolbarActions records for a separator action, so separators are compared by position
// and not by an object name.
const QString kSeparator = QStringLiteral("|");

// Marks every text looked up in the form's context, so a test can see which ones go
// through translation and under which context.
class MarkingTranslator : public QTranslator
{
public:
    // Returns "[text]" only for the "PdfView" context, so ("PdfView", "Form") gives "[Form]". For
    // any other context it returns a null string, and translation falls back to the next
    // translator or the source text. Each bracketed text therefore proves which context it was
    // looked up under.
    QString translate(const char *context, const char *sourceText, const char * = nullptr,
                      int = -1) const override
    {
        if (qstrcmp(context, "PdfView") != 0)
            return QString();
        return QLatin1Char('[') + QString::fromUtf8(sourceText) + QLatin1Char(']');
    }
    // The translator loads no .qm data, so the base QTranslator would report itself empty; this
    // override reports it as holding translations.
    bool isEmpty() const override { return false; }
};

// Maps a layout item to a comparable name: the widget's or nested layout's object name, kSpacer
// for a spacer, and a null string for any other item. A layout's contents can then be checked as a
// list of strings.
QString itemName(QLayoutItem *item)
{
    if (QWidget *widget = item->widget())
        return widget->objectName();
    if (QLayout *layout = item->layout())
        return layout->objectName();
    return item->spacerItem() ? kSpacer : QString();
}

} // namespace

// Data-driven tests of the generated PdfView form. In most tables the row tag is itself the object
// name that child() looks up, so a tag and the object it names must be spelled alike. Tests that
// need a fresh or translated form build their own, leaving the shared one untouched.
class TestViewerForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void rootWidget();
    void objectClasses_data();
    void objectClasses();
    void widgetProperties_data();
    void widgetProperties();
    void layoutSpacingAndMargins_data();
    void layoutSpacingAndMargins();
    void containerOrder_data();
    void containerOrder();
    void spacers_data();
    void spacers();
    void toolbarActions_data();
    void toolbarActions();
    void actionTextsAndState_data();
    void actionTextsAndState();
    void labelTexts_data();
    void labelTexts();
    void textsUsePdfViewContext();
    void bundledIcons_data();
    void bundledIcons();

private:
    // Finds a descendant of m_form by object name at any depth, returning null when none matches;
    // every test checks the result with QVERIFY before using it.
    QObject *child(const QString &name) const;

    // Host widget built once in initTestCase and shared by every test that goes through child(),
    // so a test that changed it would affect the tests after it.
    QWidget m_form;
    Ui::PdfView m_ui;
};

void TestViewerForm::initTestCase()
{
    // The icons sit in a static library; nothing else references them.
    Q_INIT_RESOURCE(icons);
    // The form is set up once for the whole run; the slots that need a separately built form
    // create their own.
    m_ui.setupUi(&m_form);
}

QObject *TestViewerForm::child(const QString &name) const
{
    return m_form.findChild<QObject *>(name);
}

// Checks the root widget after setupUi: its object name, a size of 933x641, a 12-point font and
// the untranslated window title.
void TestViewerForm::rootWidget()
{
    QCOMPARE(m_form.objectName(), QStringLiteral("PdfView"));
    QCOMPARE(m_form.size(), QSize(933, 641));
    QCOMPARE(m_form.font().pointSize(), 12);
    QCOMPARE(m_form.windowTitle(), QStringLiteral("Form"));

    // A host that names the view first keeps its name.
    QWidget named;
    named.setObjectName(QStringLiteral("hostView"));
    Ui::PdfView ui;
    ui.setupUi(&named);
    // setupUi names its host only when the host has no name yet; a name set beforehand survives.
    QCOMPARE(named.objectName(), QStringLiteral("hostView"));
}

// Each row tag is an object name and the column is the class it must inherit. Because
// objectClasses tests with inherits(), a subclass passes. The pdfGraphicsView row therefore passes
// only if the PdfGraphicsView type required by the static_assert derives from QGraphicsView.
void TestViewerForm::objectClasses_data()
{
    QTest::addColumn<QString>("className");
    const std::pair<const char *, const char *> rows[] = {
        {"verticalLayout_2", "QVBoxLayout"},
        {"horizontalLayout", "QHBoxLayout"},
        {"lblPageNumber", "QLabel"},
        {"sbxPageNumber", "QSpinBox"},
        {"lblPageCount", "QLabel"},
        {"toolBar1", "QToolBar"},
        {"lblSearch", "QLabel"},
        {"ldtSearch", "QLineEdit"},
        {"toolBar2", "QToolBar"},
        {"splitter", "QSplitter"},
        {"pdfGraphicsView", "QGraphicsView"},
        {"navWidget", "QWidget"},
        {"verticalLayout", "QVBoxLayout"},
        {"navToolBarWidget", "QWidget"},
        {"horizontalLayout_2", "QHBoxLayout"},
        {"lblNav", "QLabel"},
        {"closeToolBar", "QToolBar"},
        {"lvwSearchResult", "QListView"},
        {"actNextResult", "QAction"},
        {"actPrevResult", "QAction"},
        {"actSearch", "QAction"},
        {"actZoomIn", "QAction"},
        {"actZoomOut", "QAction"},
        {"actNextPage", "QAction"},
        {"actPrevPage", "QAction"},
        {"actionClose", "QAction"},
        {"actionRotateLeft", "QAction"},
        {"actionRotateRight", "QAction"},
        {"actionFullScreen", "QAction"},
    };
    // Each pair becomes one row tagged by the object name, carrying the class name as a QString.
    for (const auto &[name, className] : rows)
        QTest::newRow(name) << QString::fromLatin1(className);
}

void TestViewerForm::objectClasses()
{
    QFETCH(QString, className);
    // The object name is read from the row's data tag rather than from a column.
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    const QObject *object = child(name);
    QVERIFY2(object, qPrintable(name));
    // On failure the message shows the object's actual class, for example QPushButton where a
    // QLabel was expected.
    QVERIFY2(object->inherits(className.toLatin1().constData()), object->metaObject()->className());
    // Actions must be children of the form widget itself, not of the toolbar or layout that shows
    // them.
    if (className == QLatin1String("QAction"))
        QCOMPARE(object->parent(), &m_form);
}

void TestViewerForm::widgetProperties_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("expected");

    // QWIDGETSIZE_MAX in both directions is Qt's default maximum size, so these rows assert that
    // no maximum was set.
    const QSize unlimited(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Labels are limited to 20 pixels in height and are unlimited in width.
    const QSize labelMax(QWIDGETSIZE_MAX, 20);
    // Builds one row of object, property and expected value. Enum and flag values are passed as
    // int so that widgetProperties can compare them after conversion.
    auto row = [](const char *tag, const char *object, const char *property, QVariant value) {
        QTest::newRow(tag) << QString::fromLatin1(object) << QByteArray(property) << value;
    };
    row("lblPageNumber max", "lblPageNumber", "maximumSize", labelMax);
    row("sbxPageNumber min", "sbxPageNumber", "minimumSize", QSize(50, 0));
    row("sbxPageNumber max", "sbxPageNumber", "maximumSize", QSize(50, QWIDGETSIZE_MAX));
    // A page number is typed into the box: a click gives it the focus.
    row("sbxPageNumber focus", "sbxPageNumber", "focusPolicy", int(Qt::ClickFocus));
    row("sbxPageNumber alignment", "sbxPageNumber", "alignment", int(Qt::AlignCenter));
    row("sbxPageNumber buttons", "sbxPageNumber", "buttonSymbols",
        int(QAbstractSpinBox::NoButtons));
    // With both minimum and maximum at 0, the spin box as the form creates it can hold only 0.
    row("sbxPageNumber minimum", "sbxPageNumber", "minimum", 0);
    row("sbxPageNumber maximum", "sbxPageNumber", "maximum", 0);
    row("lblPageCount max", "lblPageCount", "maximumSize", labelMax);
    row("toolBar1 max", "toolBar1", "maximumSize", unlimited);
    row("lblSearch max", "lblSearch", "maximumSize", labelMax);
    row("ldtSearch max", "ldtSearch", "maximumSize", QSize(250, QWIDGETSIZE_MAX));
    row("splitter orientation", "splitter", "orientation", int(Qt::Horizontal));
    row("pdfGraphicsView min", "pdfGraphicsView", "minimumSize", QSize(20, 0));
    row("pdfGraphicsView focus", "pdfGraphicsView", "focusPolicy", int(Qt::StrongFocus));
    // QGraphicsView accepts drops by default; the page view must not.
    row("pdfGraphicsView drops", "pdfGraphicsView", "acceptDrops", false);
    row("navWidget max", "navWidget", "maximumSize", unlimited);
    // A minimum size of 0x0 means that no minimum was set on the widget.
    row("navToolBarWidget min", "navToolBarWidget", "minimumSize", QSize(0, 0));
    row("navToolBarWidget max", "navToolBarWidget", "maximumSize", QSize(QWIDGETSIZE_MAX, 20));
    row("lvwSearchResult min", "lvwSearchResult", "minimumSize", QSize(0, 0));
    row("lvwSearchResult max", "lvwSearchResult", "maximumSize", unlimited);
    row("lvwSearchResult edit", "lvwSearchResult", "editTriggers",
        int(QAbstractItemView::NoEditTriggers));
}

void TestViewerForm::widgetProperties()
{
    QFETCH(QString, object);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, expected);
    const QObject *target = child(object);
    QVERIFY(target);
    // property() returns an invalid QVariant for a name the object does not have, so a misspelt
    // property fails the next check instead of being compared against an empty value.
    QVariant actual = target->property(property.constData());
    QVERIFY2(actual.isValid(), property.constData());
    // Enum and flag properties come back as their own types; compare their values.
    if (expected.userType() == QMetaType::Int) {
        // If the value has no integer conversion, isInt stays false and the test fails, rather
        // than comparing as 0. For example, focusPolicy comes back as a Qt::FocusPolicy and
        // becomes int(Qt::ClickFocus).
        bool isInt = false;
        actual = actual.toInt(&isInt);
        QVERIFY(isInt);
    }
    QCOMPARE(actual, expected);
}

void TestViewerForm::layoutSpacingAndMargins_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<QMargins>("margins");
    // Only the outer vertical layout has a margin: 2 pixels on its left side.
    QTest::newRow("verticalLayout_2") << "verticalLayout_2" << 0 << QMargins(2, 0, 0, 0);
    QTest::newRow("horizontalLayout") << "horizontalLayout" << 2 << QMargins();
    QTest::newRow("verticalLayout") << "verticalLayout" << 0 << QMargins();
    QTest::newRow("horizontalLayout_2") << "horizontalLayout_2" << 0 << QMargins();
}

void TestViewerForm::layoutSpacingAndMargins()
{
    QFETCH(QString, layout);
    QFETCH(int, spacing);
    QFETCH(QMargins, margins);
    // qobject_cast yields null when the name belongs to something other than a layout, and the
    // QVERIFY then fails.
    const auto *target = qobject_cast<QLayout *>(child(layout));
    QVERIFY(target);
    QCOMPARE(target->spacing(), spacing);
    QCOMPARE(target->contentsMargins(), margins);
}

void TestViewerForm::containerOrder_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<QStringList>("children");
    // The expected children in order. Splitter rows list widgets; layout rows list items through
    // itemName, so nested layouts appear by name and spacers as kSpacer.
    QTest::newRow("verticalLayout_2")
        << "verticalLayout_2" << QStringList{"horizontalLayout", "splitter"};
    QTest::newRow("horizontalLayout")
        << "horizontalLayout"
        << QStringList{"lblPageNumber", "sbxPageNumber", "lblPageCount", "toolBar1",
                       "lblSearch",     "ldtSearch",     "toolBar2",     kSpacer};
    QTest::newRow("splitter") << "splitter" << QStringList{"pdfGraphicsView", "navWidget"};
    QTest::newRow("verticalLayout")
        << "verticalLayout" << QStringList{"navToolBarWidget", "lvwSearchResult"};
    QTest::newRow("horizontalLayout_2")
        << "horizontalLayout_2" << QStringList{"lblNav", kSpacer, "closeToolBar"};
}

void TestViewerForm::containerOrder()
{
    QFETCH(QString, container);
    QFETCH(QStringList, children);
    QObject *target = child(container);
    QVERIFY(target);
    QStringList actual;
    // A QSplitter holds widgets, not layout items, so its widgets are read by index. Anything else
    // must be a QLayout or the test fails.
    if (const auto *splitter = qobject_cast<QSplitter *>(target)) {
        for (int i = 0; i < splitter->count(); ++i)
            actual << splitter->widget(i)->objectName();
    } else {
        auto *layout = qobject_cast<QLayout *>(target);
        QVERIFY(layout);
        for (int i = 0; i < layout->count(); ++i)
            actual << itemName(layout->itemAt(i));
    }
    // QStringList comparison is element by element, so both order and membership are checked.
    QCOMPARE(actual, children);
}

void TestViewerForm::spacers_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("index");
    QTest::addColumn<QSize>("sizeHint");
    // The index is the spacer's position as listed in containerOrder_data: 7 is the last item of
    // horizontalLayout, and 1 is the middle item of horizontalLayout_2.
    QTest::newRow("toolbar row") << "horizontalLayout" << 7 << QSize(2, 5);
    QTest::newRow("navigation bar") << "horizontalLayout_2" << 1 << QSize(40, 20);
}

void TestViewerForm::spacers()
{
    QFETCH(QString, layout);
    QFETCH(int, index);
    QFETCH(QSize, sizeHint);
    auto *target = qobject_cast<QLayout *>(child(layout));
    QVERIFY(target);
    // spacerItem() is null when the item at that index is not a spacer, which the next check
    // reports.
    QSpacerItem *spacer = target->itemAt(index)->spacerItem();
    QVERIFY(spacer);
    QCOMPARE(spacer->sizeHint(), sizeHint);
    // An Expanding horizontal policy lets each spacer take up the row's free width. Minimum
    // vertically means the spacer never grows the row's height.
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
}

void TestViewerForm::toolbarActions_data()
{
    QTest::addColumn<QString>("toolbar");
    QTest::addColumn<QStringList>("actions");
    // toolBar1 groups its actions with separators and ends with one.
    QTest::newRow("toolBar1") << "toolBar1"
                              << QStringList{"actPrevPage",      "actNextPage",       kSeparator,
                                             "actZoomOut",       "actZoomIn",         "actFitWidth",
                                             "actFitPage",       "actActualSize",     kSeparator,
                                             "actionRotateLeft", "actionRotateRight", kSeparator,
                                             "actionFullScreen", kSeparator};
    QTest::newRow("toolBar2") << "toolBar2"
                              << QStringList{"actSearch", "actPrevResult", "actNextResult"};
    QTest::newRow("closeToolBar") << "closeToolBar" << QStringList{"actionClose"};
}

void TestViewerForm::toolbarActions()
{
    QFETCH(QString, toolbar);
    QFETCH(QStringList, actions);
    const auto *target = qobject_cast<QToolBar *>(child(toolbar));
    QVERIFY(target);
    QStringList actual;
    // QWidget::actions() lists actions in the order they were added, separators included, which is
    // the order the toolbar shows them.
    for (const QAction *action : target->actions())
        actual << (action->isSeparator() ? kSeparator : action->objectName());
    QCOMPARE(actual, actions);
}

void TestViewerForm::actionTextsAndState_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("icon");
    // An action without its own tool tip shows its text instead.
    auto row = [](const char *name, const char *text, const char *toolTip, bool enabled,
                  const char *icon) {
        // The icon column is a resource path, so "right.png" becomes ":/icon/right.png".
        QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(toolTip) << enabled
                            << QString(QStringLiteral(":/icon/") + QLatin1String(icon));
    };
    // Only the next-result and previous-result actions start disabled; every other row expects the
    // action to be enabled.
    row("actNextResult", "下一个结果", "下一个结果", false, "right.png");
    row("actPrevResult", "上一个结果", "上一个结果", false, "left.png");
    row("actSearch", "查找", "查找", true, "search.png");
    row("actZoomIn", "放大", "放大", true, "zoomIn.png");
    row("actZoomOut", "缩小", "缩小", true, "zoomOut.png");
    row("actNextPage", "下一页", "下一页", true, "down.png");
    row("actPrevPage", "上一页", "上一页", true, "up.png");
    row("actionClose", "Close", "Close", true, "close.png");
    // For the two rotate actions the tool tip differs from the text, so the form sets a tool tip
    // of its own on them.
    row("actionRotateLeft", "actRotateLeft", "向左旋转", true, "rotate_ccw.png");
    row("actionRotateRight", "rotate_cw", "向右旋转", true, "rotate_cw.png");
    row("actionFullScreen", "全屏", "全屏", true, "fullscreen.png");
}

void TestViewerForm::actionTextsAndState()
{
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    QFETCH(bool, enabled);
    QFETCH(QString, icon);
    // As in objectClasses, the action is looked up by the row's data tag.
    const auto *action =
        qobject_cast<QAction *>(child(QString::fromLatin1(QTest::currentDataTag())));
    QVERIFY(action);
    QCOMPARE(action->text(), text);
    QCOMPARE(action->toolTip(), toolTip);
    QCOMPARE(action->isEnabled(), enabled);

    // The action shows exactly the bundled image at that path.
    const QImage expected = QImage(icon).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QVERIFY2(!expected.isNull(), qPrintable(icon));
    // The pixmap is requested at the file image's own size, and both images are converted to the
    // same premultiplied format. QImage equality then compares pixels, not format or scale.
    const QImage shown = action->icon()
                             .pixmap(expected.size())
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(shown, expected);
}

void TestViewerForm::labelTexts_data()
{
    QTest::addColumn<QString>("text");
    // The label texts are compared exactly, including the trailing colon on the page-number and
    // search labels.
    QTest::newRow("lblPageNumber") << QString::fromUtf8("页码:");
    // Empty until a document is shown.
    QTest::newRow("lblPageCount") << QString();
    QTest::newRow("lblSearch") << QString::fromUtf8("查找:");
    QTest::newRow("lblNav") << QString::fromUtf8("导航栏");
}

void TestViewerForm::labelTexts()
{
    QFETCH(QString, text);
    // The label is looked up by the row's data tag.
    const auto *label = qobject_cast<QLabel *>(child(QString::fromLatin1(QTest::currentDataTag())));
    QVERIFY(label);
    QCOMPARE(label->text(), text);
    // None of the labels carries a tool tip.
    QVERIFY(label->toolTip().isEmpty());
}

// Builds a separate form so the shared one keeps its untranslated texts. The marking translator is
// installed only around retranslateUi, so a text comes back bracketed exactly when retranslateUi
// looked it up under the "PdfView" context.
void TestViewerForm::textsUsePdfViewContext()
{
    QWidget form;
    Ui::PdfView ui;
    ui.setupUi(&form);
    MarkingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    ui.retranslateUi(&form);
    // Removing the translator before the checks keeps it away from later tests; the texts already
    // set stay bracketed.
    QCoreApplication::removeTranslator(&translator);

    // The window title is looked up under the "PdfView" context too, so it becomes "[Form]".
    QCOMPARE(form.windowTitle(), QStringLiteral("[Form]"));
    QCOMPARE(ui.lblNav->text(), QString::fromUtf8("[导航栏]"));
    QCOMPARE(ui.actionRotateLeft->toolTip(), QString::fromUtf8("[向左旋转]"));
    QCOMPARE(ui.actZoomOut->text(), QString::fromUtf8("[缩小]"));
}

void TestViewerForm::bundledIcons_data()
{
    QTest::addColumn<QString>("path");
    // Lists the resource icons by base name. The list also includes fitWidth and outline, which no
    // row of actionTextsAndState checks.
    for (const char *name : {"right", "left", "search", "zoomIn", "zoomOut", "down", "up", "close",
                             "rotate_ccw", "rotate_cw", "fullscreen", "fitWidth", "outline"})
        QTest::newRow(name) << QString(QStringLiteral(":/icon/") + QLatin1String(name) +
                                       QLatin1String(".png"));
}

void TestViewerForm::bundledIcons()
{
    QFETCH(QString, path);
    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    // Loads the same path through QIcon at 16x16 as well, to check that an icon, not only a plain
    // image, can be made from it.
    QVERIFY(!QIcon(path).pixmap(QSize(16, 16)).isNull());
    // Drawn on a transparent ground with something visible in the middle.
    QVERIFY(image.hasAlphaChannel());
    // The top-left pixel must be fully transparent.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    bool inked = false;
    // Scans the image row by row until it finds a fully opaque pixel; both loops stop as soon as
    // inked becomes true.
    for (int y = 0; y < image.height() && !inked; ++y)
        for (int x = 0; x < image.width() && !inked; ++x)
            inked = qAlpha(image.pixel(x, y)) == 255;
    QVERIFY(inked);
}

// Supplies main(), which creates the application object the widgets need and runs each private
// slot as a test, with the _data slots feeding their tables.
QTEST_MAIN(TestViewerForm)

#include "tst_viewerform.moc"
