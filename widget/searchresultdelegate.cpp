// SPDX-License-Identifier: AGPL-3.0-or-later
#include "searchresultdelegate.h"

#include "pdfdocument.h"
#include "pdfsearchlistmodel.h"

#include <QApplication>
#include <QPainter>

namespace {

// Space between the label and the context, in widths of "0".
constexpr int kLabelGap = 1;

} // namespace

SearchResultDelegate::SearchResultDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

void SearchResultDelegate::setDocument(const QSharedPointer<PdfDocument> &document)
{
    // The pointer is weak, so the delegate does not keep a document alive. When it has gone,
    // labels fall back to page numbers.
    m_document = document;
}

QString SearchResultDelegate::labelText(const QModelIndex &index) const
{
    const int page = index.data(PdfSearchListModel::PageRole).toInt();
    const QSharedPointer<PdfDocument> document = m_document.toStrongRef();
    // Without a document, page 0 is labelled "1".
    return document ? document->pageLabel(page) : QString::number(page + 1);
}

QString SearchResultDelegate::rowText(const QModelIndex &index) const
{
    const QStringList context = index.data(PdfSearchListModel::ContextRole).toStringList();
    // The context must hold exactly three parts: before, hit and after. Anything else falls back
    // to the display text.
    if (context.size() != 3)
        return index.data().toString();
    // Label "iv" with the context "the ", "word", " here" gives "iv the [word] here".
    return labelText(index) + QLatin1Char(' ') + context.at(0) + QLatin1Char('[') + context.at(1) +
           QLatin1Char(']') + context.at(2);
}

void SearchResultDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    const QStringList context = index.data(PdfSearchListModel::ContextRole).toStringList();
    if (context.size() != 3) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The row's background and selection as the style draws them, then the runs of text.
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    // With the text cleared, the style draws the background and selection but no text.
    base.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &base, widget);
    const QPalette::ColorRole role =
        option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text;
    painter->save();
    painter->setClipRect(textRect);
    painter->setPen(option.palette.color(QPalette::Active, role));
    QFont bold = option.font;
    bold.setBold(true);
    const QFontMetrics plainMetrics(option.font);
    const QFontMetrics boldMetrics(bold);
    const int baseline =
        textRect.top() + (textRect.height() + plainMetrics.ascent() - plainMetrics.descent()) / 2;
    int x = textRect.left();
    const auto drawRun = [&](const QString &text, const QFont &font, const QFontMetrics &metrics) {
        painter->setFont(font);
        painter->drawText(QPoint(x, baseline), text);
        x += metrics.horizontalAdvance(text);
    };
    drawRun(labelText(index), bold, boldMetrics);
    // The gap is one width of "0".
    x += kLabelGap * plainMetrics.horizontalAdvance(QLatin1Char('0'));
    drawRun(context.at(0), option.font, plainMetrics);
    drawRun(context.at(1), bold, boldMetrics);
    // What does not fit ends in an ellipsis.
    painter->setFont(option.font);
    // qMax keeps the width at 0 when the earlier runs have already overflowed the rect.
    painter->drawText(QPoint(x, baseline), plainMetrics.elidedText(context.at(2), Qt::ElideRight,
                                                                   qMax(0, textRect.right() - x)));
    painter->restore();
}

QSize SearchResultDelegate::sizeHint(const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QFontMetrics metrics(option.font);
    // A row is never shorter than the font's height.
    size.setHeight(qMax(size.height(), metrics.height()));
    return size;
}
