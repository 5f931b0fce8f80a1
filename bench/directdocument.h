// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef DIRECTDOCUMENT_H
#define DIRECTDOCUMENT_H

#include <QByteArray>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QVector>

#include <mupdf/fitz.h>

#include <vector>

// MuPDF used directly, the floor the benchmarks compare our classes with: its own context and
// document, every page loaded for each operation, every render into the caller's buffer.
class DirectDocument
{
public:
    // Opens a file as MuPDF's own document handlers do.
    explicit DirectDocument(const QString &fileName);
    // Opens bytes held in memory, which must outlive the document.
    DirectDocument(const QByteArray &data, const QByteArray &password);
    ~DirectDocument();

    bool isValid() const { return m_document != nullptr; }
    int pageCount() const { return m_pageCount; }

    // Every page's displayed size from the page tree, no page loaded.
    bool readPageSizes(QVector<QSizeF> *sizes);
    // Draws region (pixels of the page at scale) over white or transparent, premultiplied.
    bool render(int page, const QRect &region, double scale, bool white, unsigned char *buffer,
                int stride);
    // The page's text as UTF-8; its length, or -1.
    long long text(int page);
    // The hits of needle on the page.
    int search(int page, const QByteArray &needle);

private:
    void start();

    QByteArray m_data;
    fz_context *m_context = nullptr;
    fz_stream *m_stream = nullptr;
    fz_document *m_document = nullptr;
    int m_pageCount = 0;
    std::vector<fz_quad> m_quads;
};

#endif // DIRECTDOCUMENT_H
