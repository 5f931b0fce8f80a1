// SPDX-License-Identifier: AGPL-3.0-or-later
#include "documentsearch.h"

#include "component.h"
#include "pageoperations.h"
#include "renderworker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QVector>

#include <utility>

namespace {

// A search sends the rows it found to the result list at most this often after the first ones.
constexpr qint64 kSearchRowBatchMs = 100;

// Equal when the UTF-8 bytes match, ignoring ASCII letter case.
bool sameName(const QByteArray &stored, const QByteArray &typed)
{
    return stored.size() == typed.size() &&
           qstrnicmp(stored.constData(), stored.size(), typed.constData(), typed.size()) == 0;
}

} // namespace

DocumentSearch::DocumentSearch(RenderWorker *worker, const QList<Component> *components,
                               std::function<bool()> superseded)
    : m_worker(worker), m_components(components), m_superseded(std::move(superseded))
{
}

void DocumentSearch::run(PageOperations *operations, const QString &text, int flags)
{
    if (!searchComponent(text))
        searchPlainText(operations, text, flags);
}

bool DocumentSearch::searchComponent(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('-'), Qt::SkipEmptyParts, Qt::CaseSensitive);
    if (parts.isEmpty() || parts.size() > 2)
        return false;
    const QByteArray componentName = parts.at(0).toUtf8();
    const QList<Component> &components = *m_components;

    if (parts.size() == 2) {
        const QByteArray padName = parts.at(1).toUtf8();
        for (const Component &component : components) {
            if (!sameName(component.name, componentName))
                continue;
            for (const Pad &pad : component.pads) {
                if (!sameName(pad.name, padName))
                    continue;
                Q_EMIT m_worker->searchResultsCleared();
                m_lastText = QString::fromUtf8(
                    QByteArray(component.name).append('-').append(pad.name).constData());
                Q_EMIT m_worker->padNameFounded(component.page,
                                                QString::fromUtf8(component.name.constData()),
                                                QString::fromUtf8(pad.name.constData()), pad.rect);
                Q_EMIT m_worker->searchFinished(m_lastText, true);
                return true;
            }
        }
    }

    // The same component name again shows the next component of that name.
    if (m_lastText.compare(text, Qt::CaseInsensitive) == 0)
        ++m_repeatCount;
    else
        m_repeatCount = 0;

    QVector<int> matches;
    for (int i = 0; i < components.size(); ++i) {
        if (sameName(components.at(i).name, componentName))
            matches.append(i);
    }
    if (matches.isEmpty())
        return false;

    const Component &component = components.at(matches.at(m_repeatCount % matches.size()));
    Q_EMIT m_worker->searchResultsCleared();
    m_lastText = QString::fromUtf8(component.name.constData());
    Q_EMIT m_worker->componentNameFounded(
        component.page, QString::fromUtf8(component.name.constData()), component.rect);
    Q_EMIT m_worker->searchFinished(m_lastText, true);
    return true;
}

void DocumentSearch::searchPlainText(PageOperations *operations, const QString &text, int flags)
{
    // The same search again keeps the results it already produced; a case-sensitive search
    // differs from another by the case of its text.
    const Qt::CaseSensitivity sameText =
        flags & PageOperations::MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (flags == m_lastFlags && m_lastText.compare(text, sameText) == 0) {
        Q_EMIT m_worker->searchResultsFinished();
        return;
    }
    Q_EMIT m_worker->searchResultsCleared();
    m_lastText = text;
    m_lastFlags = flags;

    // The rows of the pages searched since the last batch went out. The first rows go out at
    // once; the rest in batches, one model insertion each, so a document with many hits pays
    // for a few thread hops and list updates instead of one per page.
    QStringList texts;
    QVector<int> pages;
    QVector<qlonglong> hits;
    QVector<QRectF> rects;
    QVector<QStringList> contexts;
    QElapsedTimer sinceBatch;
    sinceBatch.start();
    bool anyBatch = false;
    auto sendBatch = [&] {
        if (texts.isEmpty())
            return;
        Q_EMIT m_worker->searchResultsFound(texts, pages, hits, rects, contexts);
        texts.clear();
        pages.clear();
        hits.clear();
        rects.clear();
        contexts.clear();
        anyBatch = true;
        sinceBatch.restart();
    };

    const int pageCount = operations->pageCount();
    for (int page = 0; page < pageCount; ++page) {
        if (m_superseded()) {
            // Superseded: forget the text so that the same search asked again runs in full.
            // The rows not sent yet go too: the next search clears the list anyway.
            m_lastText.clear();
            return;
        }
        const QVector<SearchHit> pageHits = operations->findText(page, text, flags);
        if (!pageHits.isEmpty()) {
            // One text for all rows of the page, shared rather than built per hit.
            const QString row =
                QCoreApplication::translate("RenderWorker", "page %1:%2").arg(page + 1).arg(text);
            const QVector<SearchMatch> matches = operations->describeHits(page, pageHits);
            for (int i = 0; i < pageHits.size(); ++i) {
                texts.append(row);
                pages.append(page);
                const SearchMatch match = i < matches.size() ? matches.at(i) : SearchMatch();
                rects.append(match.rect);
                contexts.append({match.before, match.text, match.after});
            }
            hits += pageHits;
        }
        if (!anyBatch || sinceBatch.elapsed() >= kSearchRowBatchMs)
            sendBatch();
    }
    sendBatch();
    Q_EMIT m_worker->searchResultsFinished();
}
