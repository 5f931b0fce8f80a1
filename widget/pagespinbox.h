// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef PAGESPINBOX_H
#define PAGESPINBOX_H

#include <QSharedPointer>
#include <QSpinBox>

class PdfDocument;

// The page box: holds a 1-based page number and shows the page's label where the document
// names its pages ("iv", "421"); it takes a label or a page number typed in.
class PageSpinBox : public QSpinBox
{
    Q_OBJECT
public:
    explicit PageSpinBox(QWidget *parent = nullptr);

    // The document whose labels the box shows; null shows plain numbers.
    void setDocument(const QSharedPointer<PdfDocument> &document);

protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString &text) const override;
    QValidator::State validate(QString &input, int &pos) const override;

private:
    // The page number (1-based) text names: a label first, then a plain number; 0 for none.
    int pageFor(const QString &text) const;

    QSharedPointer<PdfDocument> m_document;
    Q_DISABLE_COPY(PageSpinBox)
};

#endif // PAGESPINBOX_H
