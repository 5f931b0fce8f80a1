// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pdfview.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QToolBar>
#include <QtTest>

#include <algorithm>
#include <utility>

namespace {

// The size the glyphs are drawn at; a pixel of full coverage there carries the ink alone.
const QSize kGlyphSize(48, 48);
// Smoothing may move a channel by a step or two.
constexpr int kChannelTolerance = 2;
// The toolbar's own icons: page, zoom, rotation, full screen, outline, search and result
// buttons and the panel's close button.
constexpr int kFewestIconActions = 12;

// Where the palette goes: the application's before the viewer is made, or after it, or the
// viewer's own.
enum class Applied { ToApplicationBefore, ToViewerAfter, ToApplicationAfter };

// Starts from ground, then gives the three text roles ink when Active or Inactive and disabledInk
// when Disabled; the icons are expected to take their colours from these roles.
QPalette paletteOf(const QColor &ground, const QColor &ink, const QColor &disabledInk)
{
    QPalette palette(ground);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        palette.setColor(QPalette::Active, role, ink);
        palette.setColor(QPalette::Inactive, role, ink);
        palette.setColor(QPalette::Disabled, role, disabledInk);
    }
    return palette;
}

// Every action that shows an icon in the viewer's tool bars or its line edits.
QList<QAction *> iconActions(const QWidget &view)
{
    // Gathers from tool bars and from line edits, whose embedded buttons are actions, then drops
    // actions without icons, e.g. tool bar separators.
    QList<QAction *> actions;
    const QList<QToolBar *> toolBars = view.findChildren<QToolBar *>();
    for (const QToolBar *toolBar : toolBars)
        actions += toolBar->actions();
    const QList<QLineEdit *> edits = view.findChildren<QLineEdit *>();
    for (const QLineEdit *edit : edits)
        actions += edit->actions();
    actions.erase(std::remove_if(actions.begin(), actions.end(),
                                 [](const QAction *action) { return action->icon().isNull(); }),
                  actions.end());
    return actions;
}

QImage glyph(const QAction *action, QIcon::Mode mode = QIcon::Normal)
{
    // Converted to ARGB32 so pixel() gives plain colours and qAlpha reads the same whatever format
    // the pixmap had.
    return action->icon().pixmap(kGlyphSize, mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The colours of the fully covered pixels; empty when there are none.
QSet<QRgb> inks(const QImage &image)
{
    // Only fully opaque pixels count; edge pixels are partly transparent and blended, so their
    // colours would not match the ink.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                colours.insert(image.pixel(x, y));
    return colours;
}

bool closeTo(QRgb colour, const QColor &expected)
{
    // Each channel may be off by up to 2; alpha is not compared.
    return qAbs(qRed(colour) - expected.red()) <= kChannelTolerance &&
           qAbs(qGreen(colour) - expected.green()) <= kChannelTolerance &&
           qAbs(qBlue(colour) - expected.blue()) <= kChannelTolerance;
}

QString describe(const QAction *action, QRgb colour)
{
    // The object name plus the colour as "#rrggbb", for failure messages.
    return action->objectName() + QStringLiteral(" has ") + QColor(colour).name();
}

} // namespace

// Lets Applied serve as a data column of a test.
Q_DECLARE_METATYPE(Applied)

class tst_ToolbarIcons : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void iconsTakeThePaletteInk_data();
    void iconsTakeThePaletteInk();
    void darkIconsDifferFromLightOnesAndComeBack();
    void iconGivenLaterIsTintedFromItsOwnShape();

private:
    // Taken once in initTestCase and set back by cleanup after each test function and data row, so
    // one row's application palette does not reach the next.
    QPalette m_applicationPalette;
};

void tst_ToolbarIcons::initTestCase()
{
    m_applicationPalette = QApplication::palette();
}

void tst_ToolbarIcons::cleanup()
{
    QApplication::setPalette(m_applicationPalette);
}

void tst_ToolbarIcons::iconsTakeThePaletteInk_data()
{
    QTest::addColumn<QColor>("ground");
    QTest::addColumn<QColor>("ink");
    QTest::addColumn<QColor>("disabledInk");
    QTest::addColumn<Applied>("applied");

    // A light and a dark ground, with inks chosen to contrast with each.
    const QColor light(0xf0, 0xf0, 0xf0), dark(0x2b, 0x2b, 0x2b);
    const QColor black(Qt::black), white(0xf2, 0xf2, 0xf2), grey(0x80, 0x80, 0x80);
    QTest::newRow("light application") << light << black << grey << Applied::ToApplicationBefore;
    QTest::newRow("dark application") << dark << white << grey << Applied::ToApplicationBefore;
    QTest::newRow("dark set on the viewer")
        << dark << white << QColor(0x60, 0x60, 0x60) << Applied::ToViewerAfter;
    QTest::newRow("application turns dark") << dark << white << grey << Applied::ToApplicationAfter;
    QTest::newRow("coloured ink on the viewer")
        << light << QColor(0x10, 0x60, 0xc0) << QColor(0xa0, 0xb0, 0xc0) << Applied::ToViewerAfter;
}

void tst_ToolbarIcons::iconsTakeThePaletteInk()
{
    QFETCH(QColor, ground);
    QFETCH(QColor, ink);
    QFETCH(QColor, disabledInk);
    QFETCH(Applied, applied);

    const QPalette palette = paletteOf(ground, ink, disabledInk);
    // Set before the viewer exists, so the viewer is built under it.
    if (applied == Applied::ToApplicationBefore)
        QApplication::setPalette(palette);
    PdfView view;
    if (applied == Applied::ToViewerAfter) {
        // A palette on the viewer itself, set after it is built, must still retint its icons.
        view.setPalette(palette);
    } else if (applied == Applied::ToApplicationAfter) {
        QApplication::setPalette(palette);
        // Qt 6 tells the widgets by a posted event.
        QTRY_COMPARE(view.palette().color(QPalette::ButtonText), ink);
    }

    const QList<QAction *> actions = iconActions(view);
    // At least the toolbar's own icons must be found, or the loop below would check too little.
    QVERIFY(actions.size() >= kFewestIconActions);
    for (const QAction *action : actions) {
        for (const auto &[mode, expected] :
             {std::pair(QIcon::Normal, ink), std::pair(QIcon::Disabled, disabledInk)}) {
            const QSet<QRgb> colours = inks(glyph(action, mode));
            // An icon with no fully opaque pixel would pass the colour loop with nothing checked,
            // so emptiness fails on its own.
            QVERIFY2(!colours.isEmpty(), qPrintable(action->objectName()));
            for (QRgb colour : colours)
                QVERIFY2(closeTo(colour, expected), qPrintable(describe(action, colour)));
        }
    }
}

void tst_ToolbarIcons::darkIconsDifferFromLightOnesAndComeBack()
{
    const QPalette light = paletteOf(QColor(0xf0, 0xf0, 0xf0), Qt::black, Qt::gray);
    const QPalette dark = paletteOf(QColor(0x2b, 0x2b, 0x2b), Qt::white, Qt::gray);
    PdfView view;
    view.setPalette(light);
    const QList<QAction *> actions = iconActions(view);
    QVERIFY(actions.size() >= kFewestIconActions);
    // Normal-mode glyphs under the light palette, kept in action order for the comparisons below.
    QList<QImage> lightGlyphs;
    for (const QAction *action : actions)
        lightGlyphs.append(glyph(action));

    view.setPalette(dark);
    for (int i = 0; i < actions.size(); ++i) {
        const QImage darkGlyph = glyph(actions.at(i));
        // The dark palette must change every icon.
        QVERIFY2(darkGlyph != lightGlyphs.at(i), qPrintable(actions.at(i)->objectName()));
        // The same shape in another colour.
        QCOMPARE(darkGlyph.convertToFormat(QImage::Format_Alpha8),
                 lightGlyphs.at(i).convertToFormat(QImage::Format_Alpha8));
    }

    // Drawn from the original each time, so a round trip loses nothing.
    view.setPalette(light);
    for (int i = 0; i < actions.size(); ++i)
        QCOMPARE(glyph(actions.at(i)), lightGlyphs.at(i));
}

void tst_ToolbarIcons::iconGivenLaterIsTintedFromItsOwnShape()
{
    PdfView view;
    view.setPalette(paletteOf(Qt::white, Qt::black, Qt::gray));
    // value(0) gives null when no action has an icon, hence the check.
    QAction *action = iconActions(view).value(0);
    QVERIFY(action);

    // Its left half drawn, its right half empty.
    QPixmap halfInked(kGlyphSize);
    halfInked.fill(Qt::transparent);
    // Red is unlike every ink used, so a red pixel left in the result would show the icon was not
    // recoloured.
    QPainter(&halfInked).fillRect(0, 0, kGlyphSize.width() / 2, kGlyphSize.height(), Qt::red);
    action->setIcon(QIcon(halfInked));
    const QColor ink(0x20, 0xa0, 0x40);
    // The palette changes after setIcon, so the tint must be drawn from the new icon's shape.
    view.setPalette(paletteOf(Qt::white, ink, Qt::gray));

    const QImage image = glyph(action);
    // The sample at (12, 24) lies in the drawn left half and must carry the new ink.
    QVERIFY(closeTo(image.pixel(kGlyphSize.width() / 4, kGlyphSize.height() / 2), ink));
    // The sample at (36, 24) lies in the empty right half and must stay fully transparent.
    QCOMPARE(qAlpha(image.pixel(kGlyphSize.width() * 3 / 4, kGlyphSize.height() / 2)), 0);
}

QTEST_MAIN(tst_ToolbarIcons)

#include "tst_toolbaricons.moc"
