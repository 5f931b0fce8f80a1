// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef SEARCHPANEL_H
#define SEARCHPANEL_H

#include <QObject>
#include <QRectF>
#include <QSharedPointer>
#include <QString>

class PdfDocument;
class QAction;
class QLabel;
class QMenu;
class QWidget;

namespace Ui {
class PdfView;
}

// The viewer's search: the search box with its options menu and completer, the result list
// with its next and previous actions, and the note when a search found nothing. It runs the
// document's search and says which hit the user chose; showing the hit is the viewer's.
class SearchPanel : public QObject
{
    Q_OBJECT
public:
    // ui: the viewer's form, whose search widgets this panel drives; owner: the viewer.
    SearchPanel(Ui::PdfView *ui, QWidget *owner);

    void setDocument(const QSharedPointer<PdfDocument> &document);
    // Runs a search of the box's text with the current options, showing the result list.
    void search();
    // Enter in the search box: a new search showing its first hit, or the next hit of the same.
    void searchFromBox();
    void setOptions(Qt::CaseSensitivity caseSensitivity, bool wholeWord);
    void setEnglish(bool english);
    // The box, its actions and the result list act only while a document is shown.
    void setSearchEnabled(bool enabled);
    void focusSearch();

    QAction *matchCaseAction() const { return m_actMatchCase; }
    QAction *wholeWordAction() const { return m_actWholeWord; }

Q_SIGNALS:
    // The user chose a hit from the list: rect is the hit in engine page space, empty when the
    // search gave none (the document's jump request then finds it).
    void hitChosen(int page, qlonglong hit, QRectF rect);

private:
    void bindResults();
    void buildCompleter();
    void updateResultActions(int row);
    void chooseRow(int row);
    // The box's text with the options, telling one search from another.
    QString searchKey() const;

    Ui::PdfView *ui;
    QSharedPointer<PdfDocument> m_document;
    QAction *m_actMatchCase;
    QAction *m_actWholeWord;
    QMenu *m_options;
    QLabel *m_status;
    QString m_noResultText;
    QString m_lastSearch; // searchKey() of the last search started
    bool m_showFirstHit = false;
    Q_DISABLE_COPY(SearchPanel)
};

#endif // SEARCHPANEL_H
