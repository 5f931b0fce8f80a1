// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef PDFVIEWFORM_P_H
#define PDFVIEWFORM_P_H

#include <QObject>

class PdfView;
class PdfViewForm;
class QProgressBar;

class PdfViewFormPrivate : public QObject
{
    Q_OBJECT
public:
    explicit PdfViewFormPrivate(PdfViewForm *q);

    // Moves the view out into a full-screen window, or back into the form.
    void enterFullScreen();
    void exitFullScreen();

    QProgressBar *progressBar = nullptr;
    PdfView *pdfView = nullptr; // parentless while full screen
    PdfViewForm *q;

private:
    Q_DISABLE_COPY(PdfViewFormPrivate)
};

#endif // PDFVIEWFORM_P_H
