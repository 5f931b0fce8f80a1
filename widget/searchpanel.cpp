// SPDX-License-Identifier: AGPL-3.0-or-later
#include "searchpanel.h"

#include "component.h"
#include "pdfdocument.h"
#include "pdfsearchlistmodel.h"
#include "searchresultdelegate.h"
#include "ui_pdfview.h"

#include <QCompleter>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QStringListModel>

// The actions and the menu are children of owner. The status label sits in navWidget and is added
// to its layout.
SearchPanel::SearchPanel(Ui::PdfView *ui, QWidget *owner)
    : QObject(owner), ui(ui), m_actMatchCase(new QAction(owner)),
      m_actWholeWord(new QAction(owner)), m_options(new QMenu(owner)),
      m_status(new QLabel(ui->navWidget))
{
    // Enter goes through searchFromBox, which may step through the hits of the same search. The
    // search action always starts a new search.
    connect(ui->ldtSearch, &QLineEdit::returnPressed, this, &SearchPanel::searchFromBox);
    connect(ui->actSearch, &QAction::triggered, this, &SearchPanel::search);

    // The search options, in a small menu opened from the search box.
    m_actMatchCase->setObjectName(QStringLiteral("actMatchCase"));
    m_actMatchCase->setCheckable(true);
    m_actWholeWord->setObjectName(QStringLiteral("actWholeWord"));
    m_actWholeWord->setCheckable(true);
    m_options->setObjectName(QStringLiteral("searchOptions"));
    m_options->addActions({m_actMatchCase, m_actWholeWord});
    QAction *options = ui->ldtSearch->addAction(QIcon(QStringLiteral(":/icon/search.png")),
                                                QLineEdit::LeadingPosition);
    options->setObjectName(QStringLiteral("actSearchOptions"));
    connect(options, &QAction::triggered, this, [this] {
        QLineEdit *edit = this->ui->ldtSearch;
        // The menu opens just below the box's left edge.
        m_options->popup(edit->mapToGlobal(QPoint(0, edit->height())));
    });
    // Says so when a search found nothing.
    m_status->setObjectName(QStringLiteral("lblSearchStatus"));
    m_status->setWordWrap(true);
    m_status->hide();
    ui->verticalLayout->addWidget(m_status);
    // This also sets m_noResultText, which the resultsFinished handler needs.
    setEnglish(false);

    // The result list's handlers act on whatever model is bound, so they are connected once.
    ui->lvwSearchResult->setItemDelegate(new SearchResultDelegate(ui->lvwSearchResult));
    connect(ui->lvwSearchResult, &QListView::clicked, this,
            [this](const QModelIndex &index) { chooseRow(index.row()); });
    // When there is no row above, the current row stays and is shown again. If there is no current
    // row at all, chooseRow only updates the actions.
    connect(ui->actPrevResult, &QAction::triggered, this, [this] {
        QListView *list = this->ui->lvwSearchResult;
        const QModelIndex current = list->currentIndex();
        const QModelIndex above = current.sibling(current.row() - 1, 0);
        if (above.isValid())
            list->setCurrentIndex(above);
        chooseRow(list->currentIndex().row());
    });
    // When there is no current row, this goes to row 0. When the current row is the last one, it
    // stays there and its hit is shown again.
    connect(ui->actNextResult, &QAction::triggered, this, [this] {
        QListView *list = this->ui->lvwSearchResult;
        const QModelIndex current = list->currentIndex();
        const QModelIndex below =
            current.isValid() ? current.sibling(current.row() + 1, 0)
                              : (list->model() ? list->model()->index(0, 0) : QModelIndex());
        if (below.isValid())
            list->setCurrentIndex(below);
        chooseRow(list->currentIndex().row());
    });
}

void SearchPanel::setDocument(const QSharedPointer<PdfDocument> &document)
{
    // A new document drops the last search key, any pending first-hit jump and the note.
    m_document = document;
    m_lastSearch.clear();
    m_showFirstHit = false;
    m_status->hide();
    auto *delegate = static_cast<SearchResultDelegate *>(ui->lvwSearchResult->itemDelegate());
    delegate->setDocument(document);
    if (!document->isNull()) {
        PdfDocument *doc = document.data();
        // Text selected on a page is copied into the search box.
        connect(doc, &PdfDocument::pageSelectedTextChanged, ui->ldtSearch,
                [this](int, const QString &text) { ui->ldtSearch->setText(text); });
        // A component or pad hit answers the search; no text hit is to be shown for it.
        connect(doc, &PdfDocument::componentNameFounded, ui->navWidget, &QWidget::hide);
        connect(doc, &PdfDocument::padNameFounded, ui->navWidget, &QWidget::hide);
        // Clearing the flag keeps the rowsInserted handler from jumping to a text hit.
        connect(doc, &PdfDocument::componentNameFounded, this, [this] { m_showFirstHit = false; });
        connect(doc, &PdfDocument::padNameFounded, this, [this] { m_showFirstHit = false; });
    }
    // Both of these read m_document, so it must be set first.
    bindResults();
    buildCompleter();
}

void SearchPanel::bindResults()
{
    QListView *list = ui->lvwSearchResult;
    PdfSearchListModel *model = m_document->searchListModel();
    QItemSelectionModel *oldSelection = list->selectionModel();
    list->setModel(model);
    // setModel gives the list a new selection model without deleting the old one, so the old one
    // is deleted here.
    if (oldSelection && oldSelection != list->selectionModel())
        oldSelection->deleteLater();
    // A reset clears the list, so neither step action has a row to move to.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        ui->actPrevResult->setEnabled(false);
        ui->actNextResult->setEnabled(false);
    });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this, model] {
        ui->actPrevResult->setEnabled(false);
        // While the list is still filling, next is enabled as soon as there is one row.
        ui->actNextResult->setEnabled(model->rowCount() >= 1);
        // The first hit is shown as soon as it is found; the list keeps filling.
        if (m_showFirstHit) {
            m_showFirstHit = false;
            // The current index is cleared so that the next action picks row 0. Emitting triggered
            // runs that action's handler directly.
            ui->lvwSearchResult->setCurrentIndex(QModelIndex());
            Q_EMIT ui->actNextResult->triggered(false);
        }
    });
    connect(model, &PdfSearchListModel::resultsFinished, this, [this, model] {
        m_showFirstHit = false;
        if (model->rowCount() > 0)
            return;
        // Only the text part of the key, before the newline, is quoted. A key of "R12" followed by
        // a newline and "10" shows "R12".
        m_status->setText(m_noResultText.arg(m_lastSearch.section(QLatin1Char('\n'), 0, 0)));
        m_status->show();
    });
}

void SearchPanel::buildCompleter()
{
    QStringList words;
    const QList<Component> components = m_document->components();
    for (const Component &component : components) {
        // Names end at their first zero byte.
        const QString name = QString::fromUtf8(component.name.constData());
        words.append(name);
        for (const Pad &pad : component.pads)
            words.append(name + QLatin1Char('-') + QString::fromUtf8(pad.name.constData()));
    }
    QLineEdit *edit = ui->ldtSearch;
    // QLineEdit may itself delete a replaced completer that is its child (Qt 5.15 does):
    // guarded, so the old one goes exactly once.
    QPointer<QCompleter> old = edit->completer();
    auto *completer = new QCompleter(edit);
    completer->setModel(new QStringListModel(words, completer));
    // Suggestions match anywhere in a word and ignore case.
    completer->setFilterMode(Qt::MatchContains);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    edit->setCompleter(completer);
    delete old.data();
}

void SearchPanel::updateResultActions(int row)
{
    const QAbstractItemModel *model = ui->lvwSearchResult->model();
    // For row 0, row -1 gives an invalid index, so previous is disabled.
    ui->actPrevResult->setEnabled(model && model->index(row - 1, 0).isValid());
    ui->actNextResult->setEnabled(model && model->index(row + 1, 0).isValid());
}

void SearchPanel::chooseRow(int row)
{
    updateResultActions(row);
    const QAbstractItemModel *model = ui->lvwSearchResult->model();
    const QModelIndex index = model ? model->index(row, 0) : QModelIndex();
    // Without a document or a valid row, only the actions are updated.
    if (!m_document || !index.isValid())
        return;
    Q_EMIT hitChosen(index.data(PdfSearchListModel::PageRole).toInt(),
                     index.data(PdfSearchListModel::HitRole).toLongLong(),
                     index.data(PdfSearchListModel::RectRole).toRectF());
}

QString SearchPanel::searchKey() const
{
    // The flags are appended as digits: "abc" with match case on and whole words off gives "abc",
    // a newline, then "10".
    return ui->ldtSearch->text() + QLatin1Char('\n') +
           QString::number(m_actMatchCase->isChecked()) +
           QString::number(m_actWholeWord->isChecked());
}

void SearchPanel::search()
{
    const QString text = ui->ldtSearch->text();
    if (text.isEmpty() || !m_document || m_document->isNull())
        return;
    const Qt::CaseSensitivity caseSensitivity =
        m_actMatchCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    m_document->requestSearch(text, caseSensitivity, m_actWholeWord->isChecked());
    // The key is stored after the search is requested, so searchFromBox can tell a repeat from a
    // new search.
    m_lastSearch = searchKey();
    m_status->hide();
    // The navigation area is shown again, since a component or pad hit may have hidden it.
    ui->navWidget->show();
}

void SearchPanel::searchFromBox()
{
    QListView *list = ui->lvwSearchResult;
    // Enter again on the same search shows its next hit, after the last the first again.
    if (searchKey() == m_lastSearch && list->model() && list->model()->rowCount() > 0) {
        const QModelIndex current = list->currentIndex();
        if (current.isValid() && !current.sibling(current.row() + 1, 0).isValid())
            list->setCurrentIndex(QModelIndex());
        Q_EMIT ui->actNextResult->triggered(false);
        return;
    }
    // The flag makes the first inserted row be shown. Emitting the action runs search through its
    // connection.
    m_showFirstHit = true;
    Q_EMIT ui->actSearch->triggered(false);
}

void SearchPanel::setOptions(Qt::CaseSensitivity caseSensitivity, bool wholeWord)
{
    m_actMatchCase->setChecked(caseSensitivity == Qt::CaseSensitive);
    m_actWholeWord->setChecked(wholeWord);
}

void SearchPanel::setEnglish(bool english)
{
    if (english) {
        m_actMatchCase->setText(QStringLiteral("Match case"));
        m_actWholeWord->setText(QStringLiteral("Whole words"));
        m_noResultText = QStringLiteral("No results for \"%1\"");
    } else {
        m_actMatchCase->setText(QCoreApplication::translate("PdfView", "区分大小写"));
        m_actWholeWord->setText(QCoreApplication::translate("PdfView", "全字匹配"));
        // Each text keeps %1 for the searched text.
        m_noResultText = QCoreApplication::translate("PdfView", "未找到“%1”");
    }
}

void SearchPanel::setSearchEnabled(bool enabled)
{
    ui->ldtSearch->setEnabled(enabled);
    ui->actSearch->setEnabled(enabled);
    if (!enabled) {
        ui->actPrevResult->setEnabled(false);
        ui->actNextResult->setEnabled(false);
        // Disabling also hides the result navigation.
        ui->navWidget->hide();
    }
}

void SearchPanel::focusSearch()
{
    ui->ldtSearch->setFocus(Qt::ShortcutFocusReason);
    // Everything in the box is selected, so typing replaces the old text.
    ui->ldtSearch->selectAll();
}
