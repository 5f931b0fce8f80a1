// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef PDFFILESOURCE_H
#define PDFFILESOURCE_H

#include "fpdfengine.h"

#include <QByteArray>
#include <QFile>
#include <QMutex>
#include <QString>

// A PDF file read in place: the engine reads the blocks it needs when it needs them, so opening
// a large file reads it neither whole nor twice, and its pages stay in the system's file cache.
// Only the bytes after the last "%%EOF" (the component index block) are read up front. A file
// that changes on disk after opening makes the reads fail or return other bytes, which the
// engine treats as a damaged document; it is never mapped, so a file cut short under it cannot
// bring the process down.
class PdfFileSource
{
public:
    explicit PdfFileSource(const QString &fileName);

    // The bytes up to and including the last "%%EOF"; 0 when the file cannot be read or has no
    // such marker.
    qint64 pdfSize() const { return m_pdfSize; }
    // Whether the file could be opened for reading.
    bool isReadable() const { return m_file.isOpen(); }
    // The bytes after the last "%%EOF".
    QByteArray trailer() const { return m_trailer; }
    // The engine's reader of the first pdfSize bytes; valid while this object lives.
    FPDF_FILEACCESS *fileAccess() { return &m_access; }

private:
    Q_DISABLE_COPY(PdfFileSource)
    // The offset of the last "%%EOF" in the file, or -1.
    qint64 findLastEofMarker();
    static int readBlock(void *source, unsigned long position, unsigned char *buffer,
                         unsigned long size);

    QFile m_file;
    QMutex m_readMutex; // the engine may read from the GUI thread and the worker's
    qint64 m_pdfSize = 0;
    QByteArray m_trailer;
    FPDF_FILEACCESS m_access;
};

#endif // PDFFILESOURCE_H
