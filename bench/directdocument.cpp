// SPDX-License-Identifier: AGPL-3.0-or-later
#include "directdocument.h"

#include <QFile>

#include <mupdf/pdf.h>

namespace {

// The resource store our engine layer gives its own context.
constexpr size_t kResourceStoreBytes = 256u << 20;
// The room given to each search, so a page reports at most this many hits however often the needle
// occurs.
constexpr int kMaxHitsPerPage = 4096;

} // namespace

void DirectDocument::start()
{
    // Sized before the context exists, so both constructors leave the hit buffer ready even when
    // the context cannot be made.
    m_quads.resize(kMaxHitsPerPage);
    // A null context makes the constructors return at once and the destructor do nothing, so the
    // document stays invalid.
    m_context = fz_new_context(nullptr, nullptr, kResourceStoreBytes);
    // Without the handlers, fz_open_document recognises no file type.
    if (m_context)
        fz_register_document_handlers(m_context);
}

DirectDocument::DirectDocument(const QString &fileName)
{
    start();
    if (!m_context)
        return;
    // Turns the path into the local 8-bit encoding the C file calls expect.
    const QByteArray name = QFile::encodeName(fileName);
    fz_try(m_context)
    {
        m_document = fz_open_document(m_context, name.constData());
        m_pageCount = fz_count_pages(m_context, m_document);
    }
    fz_catch(m_context)
    {
        // Reached when opening or counting fails; a null m_document makes isValid() false, and
        // m_pageCount keeps 0.
        fz_drop_document(m_context, m_document);
        m_document = nullptr;
    }
}

// The member keeps the bytes alive for as long as the stream reads from them.
DirectDocument::DirectDocument(const QByteArray &data, const QByteArray &password) : m_data(data)
{
    start();
    if (!m_context)
        return;
    fz_try(m_context)
    {
        m_stream =
            fz_open_memory(m_context, reinterpret_cast<const unsigned char *>(m_data.constData()),
                           size_t(m_data.size()));
        // The type is given, not detected, so the bytes are always opened as PDF.
        m_document = fz_open_document_with_stream(m_context, "application/pdf", m_stream);
        // Only an encrypted document is checked; a rejected password throws into the catch below,
        // which drops the document.
        if (fz_needs_password(m_context, m_document) &&
            !fz_authenticate_password(m_context, m_document, password.constData()))
            fz_throw(m_context, FZ_ERROR_GENERIC, "wrong password");
        m_pageCount = fz_count_pages(m_context, m_document);
    }
    fz_catch(m_context)
    {
        fz_drop_document(m_context, m_document);
        m_document = nullptr;
    }
}

DirectDocument::~DirectDocument()
{
    if (!m_context)
        return;
    fz_drop_document(m_context, m_document);
    // Dropped after the document that reads from it; it stays null for documents opened from a
    // file.
    fz_drop_stream(m_context, m_stream);
    fz_drop_context(m_context);
}

bool DirectDocument::readPageSizes(QVector<QSizeF> *sizes)
{
    // A non-PDF document has no page tree to read, so it reports failure.
    pdf_document *pdf = pdf_specifics(m_context, m_document);
    if (!pdf)
        return false;
    bool ok = true;
    fz_var(ok);
    fz_try(m_context)
    {
        for (int page = 0; page < m_pageCount; ++page) {
            fz_rect box;
            fz_matrix ctm;
            // The matrix carries the page's rotation and scaling, so transforming the box gives
            // the displayed size: a 612 x 792 page rotated 90 degrees gives 792 x 612.
            pdf_page_obj_transform(m_context, pdf_lookup_page_obj(m_context, pdf, page), &box,
                                   &ctm);
            box = fz_transform_rect(box, ctm);
            // Appends without clearing, so a failure part way leaves the sizes read so far.
            sizes->append(QSizeF(box.x1 - box.x0, box.y1 - box.y0));
        }
    }
    fz_catch(m_context)
    {
        ok = false;
    }
    return ok;
}

bool DirectDocument::render(int page, const QRect &region, double scale, bool white,
                            unsigned char *buffer, int stride)
{
    fz_page *fzPage = nullptr;
    fz_pixmap *pixmap = nullptr;
    fz_device *device = nullptr;
    bool ok = true;
    fz_var(ok);
    fz_var(fzPage);
    fz_var(pixmap);
    fz_var(device);
    fz_try(m_context)
    {
        fzPage = fz_load_page(m_context, m_document, page);
        // The pixmap wraps the caller's buffer: BGR plus alpha is 4 bytes a pixel, rows stride
        // bytes apart, so drawing lands directly in buffer.
        pixmap = fz_new_pixmap_with_data(m_context, fz_device_bgr(m_context), region.width(),
                                         region.height(), nullptr, 1, stride, buffer);
        if (white)
            fz_clear_pixmap_with_value(m_context, pixmap, 0xff);
        else
            fz_clear_pixmap(m_context, pixmap);
        device = fz_new_draw_device(m_context, fz_identity, pixmap);
        // Scales, then shifts the region's corner to the origin: at scale 2 with region x 100,
        // page x 50 maps to pixel 0.
        const fz_matrix ctm = fz_concat(fz_scale(float(scale), float(scale)),
                                        fz_translate(float(-region.x()), float(-region.y())));
        fz_run_page(m_context, fzPage, device, ctm, nullptr);
        // Closing finishes the drawing before the device is dropped.
        fz_close_device(m_context, device);
    }
    fz_always(m_context)
    {
        fz_drop_device(m_context, device);
        fz_drop_pixmap(m_context, pixmap);
        fz_drop_page(m_context, fzPage);
    }
    fz_catch(m_context)
    {
        ok = false;
    }
    return ok;
}

long long DirectDocument::text(int page)
{
    fz_stext_page *stext = nullptr;
    fz_buffer *buffer = nullptr;
    long long length = -1;
    fz_var(stext);
    fz_var(buffer);
    fz_var(length);
    fz_try(m_context)
    {
        stext = fz_new_stext_page_from_page_number(m_context, m_document, page, nullptr);
        buffer = fz_new_buffer_from_stext_page(m_context, stext);
        // Only the byte count is kept; the text itself is freed below.
        length = (long long)fz_buffer_storage(m_context, buffer, nullptr);
    }
    fz_always(m_context)
    {
        fz_drop_buffer(m_context, buffer);
        fz_drop_stext_page(m_context, stext);
    }
    fz_catch(m_context)
    {
        length = -1;
    }
    return length;
}

int DirectDocument::search(int page, const QByteArray &needle)
{
    int hits = 0;
    fz_var(hits);
    fz_try(m_context)
    {
        // Hit quads overwrite m_quads on every call.
        hits = fz_search_page_number(m_context, m_document, page, needle.constData(), nullptr,
                                     m_quads.data(), kMaxHitsPerPage);
    }
    fz_catch(m_context)
    {
        hits = 0;
    }
    return hits;
}
