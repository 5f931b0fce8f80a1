// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef DEMOWINDOW_H
#define DEMOWINDOW_H

#include <QMainWindow>
#include <QString>
#include <QUrl>

class PdfViewForm;

// The demo's host window: a PdfViewForm as its central widget, a File menu to open documents,
// and a status bar that shows the form's signals as they arrive.
class DemoWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit DemoWindow(QWidget *parent = nullptr);

    PdfViewForm *viewer() const { return m_viewer; }

    void openFile(const QString &fileName, const QString &password = QString());
    // Downloads the document; only http and https URLs are handed to the viewer.
    void openUrl(const QUrl &url, const QString &password = QString());

public Q_SLOTS:
    void chooseFile();

private:
    void showSignal(const QString &name, const QString &value);
    void setDocumentTitle(const QString &name);

    Q_DISABLE_COPY(DemoWindow)
    PdfViewForm *m_viewer;
};

#endif // DEMOWINDOW_H
