// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pdfviewform.h"
#include "testpdf.h"

#include <QPluginLoader>
#include <QtTest>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

class TestPdfViewFormPlugin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pluginOffersPdfViewForm();
    void createdWidgetOpensDocuments();

private:
    QDesignerCustomWidgetInterface *load();

    // One loader serves both test slots, so both get the same plugin instance; the library path
    // comes from the PDFVIEW_DESIGNER_PLUGIN macro.
    QPluginLoader m_loader{QStringLiteral(PDFVIEW_DESIGNER_PLUGIN)};
};

QDesignerCustomWidgetInterface *TestPdfViewFormPlugin::load()
{
    // A failed load only logs the loader's error, so instance() yields null and the caller's
    // QVERIFY(plugin) reports the failure with the reason already printed.
    if (!m_loader.load())
        qWarning("%s", qPrintable(m_loader.errorString()));
    return qobject_cast<QDesignerCustomWidgetInterface *>(m_loader.instance());
}

void TestPdfViewFormPlugin::pluginOffersPdfViewForm()
{
    QDesignerCustomWidgetInterface *plugin = load();
    QVERIFY(plugin);
    QCOMPARE(plugin->name(), QStringLiteral("PdfViewForm"));
    QCOMPARE(plugin->group(), QStringLiteral("Display Widgets"));
    QCOMPARE(plugin->includeFile(), QStringLiteral("pdfviewform.h"));
    QVERIFY(!plugin->isContainer());
    QVERIFY(!plugin->icon().isNull());
    QVERIFY(!plugin->icon().pixmap(QSize(32, 32)).isNull());
    // Designer reads the class of the widget it drops from here.
    QVERIFY(plugin->domXml().contains(QLatin1String("<widget class=\"PdfViewForm\"")));

    // The false-then-true check holds only if nothing else has called initialize on the shared
    // instance; the other slot never does, and Qt runs the slots in declaration order.
    QVERIFY(!plugin->isInitialized());
    plugin->initialize(nullptr);
    QVERIFY(plugin->isInitialized());
}

void TestPdfViewFormPlugin::createdWidgetOpensDocuments()
{
    QDesignerCustomWidgetInterface *plugin = load();
    QVERIFY(plugin);
    QWidget parent;
    // The widget is created with a parent on the stack, so it is deleted when the test returns,
    // and the parent check proves createWidget passed the parent on.
    QWidget *widget = plugin->createWidget(&parent);
    QCOMPARE(widget->parentWidget(), &parent);
    auto *form = qobject_cast<PdfViewForm *>(widget);
    QVERIFY(form);

    TestPdf pdf;
    pdf.addPage();
    // The spy is attached before the load so that a loadFinished emitted during loadFromMemory is
    // counted; exactly one emission is expected, and its first argument must be true.
    QSignalSpy loaded(form, &PdfViewForm::loadFinished);
    QVERIFY(form->loadFromMemory(pdf.toBytes()));
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(loaded.at(0).at(0).toBool(), true);
}

QTEST_MAIN(TestPdfViewFormPlugin)
#include "tst_pdfviewformplugin.moc"
