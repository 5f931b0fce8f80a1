// SPDX-License-Identifier: AGPL-3.0-or-later
#include "demowindow.h"

#include <pdfviewform.h>

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

namespace {

// A selection can span pages; the status bar shows its start on one line.
constexpr int kStatusTextLength = 80;
constexpr int kDefaultWidth = 1100;
constexpr int kDefaultHeight = 800;

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// simplified() turns the newlines of a text spanning pages into single spaces. Text longer than
// the limit is cut and ends in an ellipsis character: a 100-character selection shows as 80
// characters plus one.
QString statusText(const QString &text)
{
    const QString line = text.simplified();
    if (line.size() <= kStatusTextLength)
        return line;
    return line.left(kStatusTextLength) + QChar(0x2026);
}

} // namespace

// An empty name makes the title the application name alone.
DemoWindow::DemoWindow(QWidget *parent) : QMainWindow(parent), m_viewer(new PdfViewForm(this))
{
    setCentralWidget(m_viewer);
    resize(kDefaultWidth, kDefaultHeight);
    setDocumentTitle(QString());

    QMenu *fileMenu = menuBar()->addMenu(tr("&File"));
    QAction *openAction = fileMenu->addAction(tr("&Open..."), this, &DemoWindow::chooseFile);
    openAction->setShortcut(QKeySequence::Open);
    fileMenu->addSeparator();
    QAction *quitAction = fileMenu->addAction(tr("&Quit"), this, &QWidget::close);
    quitAction->setShortcut(QKeySequence::Quit);

    // Each form signal replaces the status bar message with the signal's name and its argument
    // text.
    connect(m_viewer, &PdfViewForm::componentPadClicked, this, [this](const QString &text) {
        showSignal(QStringLiteral("componentPadClicked"), text);
    });
    connect(m_viewer, &PdfViewForm::componentPadSelected, this, [this](const QString &text) {
        showSignal(QStringLiteral("componentPadSelected"), text);
    });
    connect(m_viewer, &PdfViewForm::searchFinished, this,
            [this](const QString &text, bool success) {
                showSignal(QStringLiteral("searchFinished"),
                           text + QStringLiteral(", ") + boolText(success));
            });
    connect(m_viewer, &PdfViewForm::linkClicked, this,
            [this](const QString &link) { showSignal(QStringLiteral("linkClicked"), link); });
    connect(m_viewer, &PdfViewForm::selectedTextChanged, this, [this](const QString &text) {
        showSignal(QStringLiteral("selectedTextChanged"), text);
    });
    connect(m_viewer, &PdfViewForm::loadFinished, this, [this](bool success) {
        showSignal(QStringLiteral("loadFinished"), boolText(success));
    });
}

// The title is set before loading, so it names the file even when the load fails.
void DemoWindow::openFile(const QString &fileName, const QString &password)
{
    setDocumentTitle(QFileInfo(fileName).fileName());
    m_viewer->loadFromFile(fileName, password);
    // A document that needs a password is opened again with the one the user gives, until it
    // opens or the user cancels, which leaves the failure shown.
    if (m_viewer->lastLoadError() != PdfViewForm::PasswordError)
        return;
    // Recurses with the password typed in, so each wrong password asks again. Cancelling returns
    // with the password error still shown by the viewer.
    bool ok = false;
    // An empty password means no password was tried yet, so the first prompt is shown. Any other
    // password failed.
    const QString prompt = password.isEmpty() ? tr("This document needs a password:")
                                              : tr("Wrong password. Password:");
    const QString given =
        QInputDialog::getText(this, tr("Password"), prompt, QLineEdit::Password, QString(), &ok);
    if (ok)
        openFile(fileName, given);
}

void DemoWindow::openUrl(const QUrl &url, const QString &password)
{
    // Other schemes, including file, stop here with a status message and leave the current
    // document open.
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        statusBar()->showMessage(tr("Not an http or https URL: %1").arg(url.toDisplayString()));
        return;
    }
    const QString name = url.fileName();
    // A URL whose path has no file name, such as a bare host, is titled by its host.
    setDocumentTitle(name.isEmpty() ? url.host() : name);
    // The password goes to the viewer as UTF-8 bytes. Unlike openFile, a wrong password is not
    // asked for again.
    m_viewer->setPdfFile(url, password.toUtf8());
}

void DemoWindow::chooseFile()
{
    const QString fileName = QFileDialog::getOpenFileName(
        this, tr("Open PDF"), QString(), tr("PDF documents (*.pdf);;All files (*)"));
    // A cancelled dialog returns an empty name and opens nothing.
    if (!fileName.isEmpty())
        openFile(fileName);
}

void DemoWindow::showSignal(const QString &name, const QString &value)
{
    statusBar()->showMessage(name + QStringLiteral(": ") + statusText(value));
}

void DemoWindow::setDocumentTitle(const QString &name)
{
    const QString application = tr("PdfViewForm demo");
    // For example, "board.pdf - PdfViewForm demo".
    setWindowTitle(name.isEmpty() ? application : name + QStringLiteral(" - ") + application);
}
