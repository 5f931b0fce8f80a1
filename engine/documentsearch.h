// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef DOCUMENTSEARCH_H
#define DOCUMENTSEARCH_H

#include <QList>
#include <QString>

#include <functional>

class PageOperations;
class RenderWorker;
struct Component;

// The searches of one document, run on its worker thread: a name of the component index
// ("component" or "component-pad") is answered from the index, anything else by the text of
// every page. Text hits go out as they are found, each with its place and the words around it,
// so the first can be shown before the last page is searched. Answers leave as the worker's
// signals; nothing of the document is touched, which the worker may outlive.
class DocumentSearch
{
public:
    // superseded: true once a newer search waits or the document closes; a running text search
    // asks it before each page and stops. components: the index, read on the worker thread.
    DocumentSearch(RenderWorker *worker, const QList<Component> *components,
                   std::function<bool()> superseded);

    // flags: PageOperations::SearchFlag values.
    void run(PageOperations *operations, const QString &text, int flags);
    // The text of the last search answered, as the answer named it.
    QString lastText() const { return m_lastText; }

private:
    // Looks the text up as "component" or "component-pad"; true when it was answered that way.
    bool searchComponent(const QString &text);
    void searchPlainText(PageOperations *operations, const QString &text, int flags);

    RenderWorker *m_worker;
    const QList<Component> *m_components;
    std::function<bool()> m_superseded;
    QString m_lastText;
    int m_lastFlags = 0;
    int m_repeatCount = 0; // how often the same component name was asked in a row

    Q_DISABLE_COPY(DocumentSearch)
};

#endif // DOCUMENTSEARCH_H
