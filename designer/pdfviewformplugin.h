// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef PDFVIEWFORMPLUGIN_H
#define PDFVIEWFORMPLUGIN_H

#include <QObject>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

// Offers PdfViewForm in Qt Designer's widget box; forms that use it include "pdfviewform.h".
class PdfViewFormPlugin : public QObject, public QDesignerCustomWidgetInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetInterface")
    Q_INTERFACES(QDesignerCustomWidgetInterface)

public:
    // Designer loads the plugin through its metadata and interface declared above.
    explicit PdfViewFormPlugin(QObject *parent = nullptr);

    QString name() const override;
    QString group() const override;
    QString toolTip() const override;
    QString whatsThis() const override;
    QString includeFile() const override;
    QIcon icon() const override;
    bool isContainer() const override;
    // Builds a new PdfViewForm under parent.
    QWidget *createWidget(QWidget *parent) override;
    bool isInitialized() const override;
    // Only records that it was called, which isInitialized() then reports.
    void initialize(QDesignerFormEditorInterface *core) override;
    QString domXml() const override;

private:
    // Copies are removed, as QObject requires.
    Q_DISABLE_COPY(PdfViewFormPlugin)
    bool m_initialized = false;
};

#endif // PDFVIEWFORMPLUGIN_H
