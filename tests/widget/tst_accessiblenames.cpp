// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pdfview.h"

#include <QAccessible>
#include <QAction>
#include <QToolBar>
#include <QtTest>

class tst_AccessibleNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyToolbarButtonIsNamed_data();
    void everyToolbarButtonIsNamed();
};

void tst_AccessibleNames::everyToolbarButtonIsNamed_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("rotateLeftName");

    // The english flag decides whether setToolbarLanguageToEnglish is called; this row leaves it
    // uncalled and so checks the name the toolbar gives by default.
    QTest::newRow("chinese") << false << QString::fromUtf8("向左旋转");
    QTest::newRow("english") << true << QStringLiteral("Rotate left");
}

void tst_AccessibleNames::everyToolbarButtonIsNamed()
{
    QFETCH(bool, english);
    QFETCH(QString, rotateLeftName);

    PdfView view;
    if (english)
        view.setToolbarLanguageToEnglish();
    // The view is shown and exposed before its toolbars' buttons and their accessible interfaces
    // are looked up.
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QList<QToolBar *> toolBars = view.findChildren<QToolBar *>();
    QVERIFY(!toolBars.isEmpty());
    for (QToolBar *toolBar : toolBars) {
        for (QAction *action : toolBar->actions()) {
            // Separators get no button, so they have no name to check.
            if (action->isSeparator())
                continue;
            // The accessible interface belongs to the button that widgetForAction returns for the
            // action; the QVERIFY below fails if no interface comes back.
            QAccessibleInterface *button =
                QAccessible::queryAccessibleInterface(toolBar->widgetForAction(action));
            QVERIFY(button);
            const QString name = button->text(QAccessible::Name);
            // On failure the message gives the action's object name, so the unnamed button can be
            // found.
            QVERIFY2(!name.isEmpty(), qPrintable(action->objectName()));
            // Names, not the actions' code names ("actRotateLeft").
            QVERIFY2(!name.startsWith(QLatin1String("act")), qPrintable(name));
            // Only this action's name is compared to a fixed string per language; the others only
            // have to be non-empty and not look like code names.
            if (action->objectName() == QLatin1String("actionRotateLeft"))
                QCOMPARE(name, rotateLeftName);
        }
    }
    // The page view and the boxes are named too.
    for (const char *name :
         {"pdfGraphicsView", "sbxPageNumber", "ldtSearch", "lvwThumbnails", "cbxZoom"}) {
        // The QVERIFY2 fails both when no widget has this object name and when it has no
        // accessible name; the message is the object name.
        auto *widget = view.findChild<QWidget *>(QLatin1String(name));
        QVERIFY2(widget && !widget->accessibleName().isEmpty(), name);
    }
}

QTEST_MAIN(tst_AccessibleNames)
#include "tst_accessiblenames.moc"
