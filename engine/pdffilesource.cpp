// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pdffilesource.h"

#include <QMutexLocker>

#include <algorithm>

namespace {

const QByteArray kEofMarker = QByteArrayLiteral("%%EOF");
// Bytes read at a time while looking for the last marker from the end of the file.
constexpr qint64 kScanChunk = 64 << 10;

} // namespace

PdfFileSource::PdfFileSource(const QString &fileName)
    : m_file(fileName), m_access{0, &PdfFileSource::readBlock, this}
{
    if (!m_file.open(QIODevice::ReadOnly))
        return;
    const qint64 eof = findLastEofMarker();
    if (eof < 0)
        return;
    m_pdfSize = eof + kEofMarker.size();
    if (!m_file.seek(m_pdfSize)) {
        m_pdfSize = 0;
        return;
    }
    m_trailer = m_file.readAll();
    m_access.m_FileLen = static_cast<unsigned long>(m_pdfSize);
}

qint64 PdfFileSource::findLastEofMarker()
{
    const qint64 size = m_file.size();
    // Each chunk overlaps the next by the marker's length less one, so a marker across the
    // border is found too.
    const qint64 overlap = kEofMarker.size() - 1;
    for (qint64 end = size; end > overlap;) {
        const qint64 start = std::max<qint64>(0, end - kScanChunk);
        if (!m_file.seek(start))
            return -1;
        const QByteArray chunk = m_file.read(end - start);
        if (chunk.size() != end - start)
            return -1;
        const int found = chunk.lastIndexOf(kEofMarker);
        if (found >= 0)
            return start + found;
        if (start == 0)
            break;
        end = start + overlap;
    }
    return -1;
}

int PdfFileSource::readBlock(void *source, unsigned long position, unsigned char *buffer,
                             unsigned long size)
{
    auto *self = static_cast<PdfFileSource *>(source);
    QMutexLocker lock(&self->m_readMutex);
    const auto wanted = static_cast<qint64>(size);
    return self->m_file.seek(static_cast<qint64>(position)) &&
           self->m_file.read(reinterpret_cast<char *>(buffer), wanted) == wanted;
}
