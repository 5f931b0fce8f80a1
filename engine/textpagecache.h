// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef TEXTPAGECACHE_H
#define TEXTPAGECACHE_H

#include "fpdfengine.h"

#include <QVector>
#include <QtGlobal>

#include <deque>

// The text layers of a document's most recently used pages, each with the page it came from, so
// that hovering, selecting, copying and searching a page extract its text once. Bounded by page
// count and by bytes; the least recently used page goes first. Owns its handles and closes them
// on eviction; used, cleared and destroyed only under the document's lock, before the document
// closes.
class TextPageCache
{
public:
    struct Entry
    {
        int page;
        FPDF_PAGE pageHandle;
        FPDF_TEXTPAGE textPage;
        qint64 bytes;
    };

    TextPageCache(int maxPages, qint64 maxBytes);
    ~TextPageCache();

    // The page's entry, now the most recently used; null when it is not cached.
    const Entry *find(int page);
    // Takes ownership of both handles and returns the new entry. Older pages beyond the bounds
    // are evicted; the new one stays even when it alone is over the byte bound.
    const Entry *insert(int page, FPDF_PAGE pageHandle, FPDF_TEXTPAGE textPage);
    void clear();

    // Cached pages, most recently used first, and the bytes their text holds.
    QVector<int> pages() const;
    qint64 bytes() const;

private:
    Q_DISABLE_COPY(TextPageCache)
    void evictLast();

    std::deque<Entry> m_entries; // most recently used first
    int m_maxPages;
    qint64 m_maxBytes;
    qint64 m_bytes = 0;
};

#endif // TEXTPAGECACHE_H
