// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pagespinbox.h"

#include "pdfdocument.h"

PageSpinBox::PageSpinBox(QWidget *parent) : QSpinBox(parent) {}

void PageSpinBox::setDocument(const QSharedPointer<PdfDocument> &document)
{
    // Only a document that names its pages is kept. Without labels, every override falls back to
    // plain QSpinBox behaviour.
    m_document = document && document->hasPageLabels() ? document : nullptr;
}

QString PageSpinBox::textFromValue(int value) const
{
    if (!m_document || value < 1)
        return QSpinBox::textFromValue(value);
    // The box holds 1-based values and the document 0-based pages, so value 3 shows the label of
    // page 2.
    return m_document->pageLabel(value - 1);
}

int PageSpinBox::pageFor(const QString &text) const
{
    const QString typed = text.trimmed();
    if (m_document) {
        // A label wins over a number: if a document labels some page "3", typing 3 goes to that
        // page rather than to the third one.
        const int page = m_document->pageForLabel(typed);
        if (page >= 0)
            return page + 1;
    }
    bool isNumber = false;
    const int number = typed.toInt(&isNumber);
    return isNumber && number >= minimum() && number <= maximum() ? number : 0;
}

int PageSpinBox::valueFromText(const QString &text) const
{
    if (!m_document)
        return QSpinBox::valueFromText(text);
    const int page = pageFor(text);
    // Text that names no page keeps the current value instead of moving the box.
    return page > 0 ? page : value();
}

QValidator::State PageSpinBox::validate(QString &input, int &pos) const
{
    if (!m_document)
        return QSpinBox::validate(input, pos);
    // Any text may be the start of a label.
    return pageFor(input) > 0 ? QValidator::Acceptable : QValidator::Intermediate;
}
