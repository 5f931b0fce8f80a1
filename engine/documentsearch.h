// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef DOCUMENTSEARCH_H
#define DOCUMENTSEARCH_H

#include <QString>

#include <functional>

class PageOperations;
class PdfDocumentPrivate;

// The searches of one document, run on its worker thread: a name of the component index
// ("component" or "component-pad") is answered from the index, anything else by the text of
// every page. Text hits fill the document's result list as they are found, each with its place
// and the words around it, so the first can be shown before the last page is searched.
class DocumentSearch
{
public:
    // superseded: true once a newer search waits or the document closes; a running text search
    // asks it before each page and stops.
    DocumentSearch(PdfDocumentPrivate *documentPrivate, std::function<bool()> superseded);

    // flags: PageOperations::SearchFlag values.
    void run(const QString &text, int flags);
    // The text of the last search answered, as the answer named it.
    QString lastText() const { return m_lastText; }

private:
    // Looks the text up as "component" or "component-pad"; true when it was answered that way.
    bool searchComponent(const QString &text);
    void searchPlainText(const QString &text, int flags);

    PdfDocumentPrivate *m_documentPrivate;
    PageOperations *m_operations;
    std::function<bool()> m_superseded;
    QString m_lastText;
    int m_lastFlags = 0;
    int m_repeatCount = 0; // how often the same component name was asked in a row

    Q_DISABLE_COPY(DocumentSearch)
};

#endif // DOCUMENTSEARCH_H
