// SPDX-License-Identifier: AGPL-3.0-or-later
#include "textpagecache.h"

#include <algorithm>

TextPageCache::TextPageCache(int maxPages, qint64 maxBytes)
    : m_maxPages(maxPages), m_maxBytes(maxBytes)
{
}

TextPageCache::~TextPageCache()
{
    clear();
}

// Searches the entries front to back. A hit that is not already first is copied, erased and pushed
// to the front, so the pointer returned always points at the front element. Because the deque is
// modified, a pointer from an earlier find or insert may no longer be valid.
const TextPageCache::Entry *TextPageCache::find(int page)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [page](const Entry &entry) { return entry.page == page; });
    if (it == m_entries.end())
        return nullptr;
    if (it != m_entries.begin()) {
        const Entry hit = *it;
        m_entries.erase(it);
        m_entries.push_front(hit);
    }
    return &m_entries.front();
}

const TextPageCache::Entry *TextPageCache::insert(int page, FPDF_PAGE pageHandle,
                                                  FPDF_TEXTPAGE textPage)
{
    const qint64 bytes = qint64(FPDFText_GetByteSize(textPage));
    m_entries.push_front({page, pageHandle, textPage, bytes});
    m_bytes += bytes;
    // The size check keeps at least the new front entry, so one page larger than maxBytes still
    // stays. Example: with maxPages 3 and three pages cached, inserting a fourth evicts the oldest
    // once.
    while (m_entries.size() > 1 && (int(m_entries.size()) > m_maxPages || m_bytes > m_maxBytes))
        evictLast();
    return &m_entries.front();
}

void TextPageCache::clear()
{
    while (!m_entries.empty())
        evictLast();
}

QVector<int> TextPageCache::pages() const
{
    QVector<int> pages;
    for (const Entry &entry : m_entries)
        pages.append(entry.page);
    return pages;
}

qint64 TextPageCache::bytes() const
{
    return m_bytes;
}

void TextPageCache::evictLast()
{
    // The caller must ensure the deque is not empty.
    const Entry &last = m_entries.back();
    // The text page first: it is closed before its page.
    FPDFText_ClosePage(last.textPage);
    FPDF_ClosePage(last.pageHandle);
    // The byte count is taken from last before pop_back, because last refers to the element that
    // pop_back destroys.
    m_bytes -= last.bytes;
    m_entries.pop_back();
}
