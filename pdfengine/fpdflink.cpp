// SPDX-License-Identifier: AGPL-3.0-or-later
// Link and action calls of the engine layer. Link and action handles are the annotation and
// action dictionaries themselves, borrowed from the document.
#include "fpdfengine_p.h"

#include <cstring>

using fpdf::logCaught;
using fpdf::object;

// Tests a point in page space against the /Rect of each Link annotation in the page's /Annots and
// returns the borrowed dictionary, or null when none holds it or the walk throws; edges count as
// inside, and with /UserUnit 2 the point (100, 50) is tested as (50, 25).
FPDF_LINK FPDFLink_GetLinkAtPoint(FPDF_PAGE page, double x, double y)
{
    fz_context *ctx = fpdf::context();
    if (!ctx || !page)
        return nullptr;
    pdf_obj *found = nullptr;
    // fz_var keeps found's value reliable after a throw jumps to fz_catch; the other calls mark
    // their results the same way.
    fz_var(found);
    // Annotation rectangles are in user space, unscaled by /UserUnit.
    const double ux = x / page->userUnit;
    const double uy = y / page->userUnit;
    fz_try(ctx)
    {
        pdf_obj *annots = pdf_dict_get(ctx, page->page->obj, PDF_NAME(Annots));
        const int count = pdf_array_len(ctx, annots);
        // Later annotations are drawn on top, so the last one under the point wins.
        for (int i = 0; i < count; ++i) {
            pdf_obj *annot = pdf_array_get(ctx, annots, i);
            if (!pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Link)))
                continue;
            const fz_rect r = pdf_to_rect(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Rect)));
            if (ux >= r.x0 && ux <= r.x1 && uy >= r.y0 && uy <= r.y1)
                found = annot;
        }
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "FPDFLink_GetLinkAtPoint");
        found = nullptr;
    }
    return reinterpret_cast<FPDF_LINK>(found);
}

// *start_pos is the /Annots index to resume from: on success it becomes one past the link found,
// so repeated calls visit every Link in array order. With links at indices 1 and 4, start 0 yields
// index 1 and start 2, then index 4 and start 5, then false.
FPDF_BOOL FPDFLink_Enumerate(FPDF_PAGE page, int *start_pos, FPDF_LINK *link_annot)
{
    fz_context *ctx = fpdf::context();
    if (!ctx || !page || !start_pos || !link_annot || *start_pos < 0)
        return false;
    pdf_obj *found = nullptr;
    int next = *start_pos;
    fz_var(found);
    fz_var(next);
    fz_try(ctx)
    {
        pdf_obj *annots = pdf_dict_get(ctx, page->page->obj, PDF_NAME(Annots));
        const int count = pdf_array_len(ctx, annots);
        for (; next < count && !found; ++next) {
            pdf_obj *annot = pdf_array_get(ctx, annots, next);
            if (pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Link)))
                found = annot;
        }
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "FPDFLink_Enumerate");
        found = nullptr;
    }
    // On failure, end of array or error, *start_pos and *link_annot are left as they were.
    if (!found)
        return false;
    *start_pos = next;
    *link_annot = reinterpret_cast<FPDF_LINK>(found);
    return true;
}

// Gives the link's /Rect scaled into page space; false when /Rect is not an array or reads as an
// empty rectangle, or on error, leaving rect unwritten.
FPDF_BOOL FPDFLink_GetRectOnPage(FPDF_PAGE page, FPDF_LINK link_annot, FS_RECTF *rect)
{
    fz_context *ctx = fpdf::context();
    if (!ctx || !page || !link_annot || !rect)
        return false;
    fz_rect r = fz_empty_rect;
    bool ok = false;
    fz_var(r);
    fz_var(ok);
    fz_try(ctx)
    {
        pdf_obj *box = pdf_dict_get(ctx, object(link_annot), PDF_NAME(Rect));
        if (pdf_is_array(ctx, box)) {
            r = pdf_to_rect(ctx, box);
            ok = !fz_is_empty_rect(r);
        }
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "FPDFLink_GetRectOnPage");
        ok = false;
    }
    if (!ok)
        return false;
    // Annotation rectangles are in user space, unscaled by /UserUnit.
    rect->left = r.x0 * page->userUnit;
    rect->bottom = r.y0 * page->userUnit;
    rect->right = r.x1 * page->userUnit;
    rect->top = r.y1 * page->userUnit;
    return true;
}

// The /A entry is returned only when it is a dictionary; a link without one, such as one using
// /Dest, gives null.
FPDF_ACTION FPDFLink_GetAction(FPDF_LINK link)
{
    fz_context *ctx = fpdf::context();
    if (!ctx || !link)
        return nullptr;
    pdf_obj *action = nullptr;
    fz_var(action);
    fz_try(ctx)
    {
        action = pdf_dict_get(ctx, object(link), PDF_NAME(A));
        if (!pdf_is_dict(ctx, action))
            action = nullptr;
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "FPDFLink_GetAction");
        action = nullptr;
    }
    return reinterpret_cast<FPDF_ACTION>(action);
}

// Maps the action's /S name to a type; GoToE is compared as a plain string, and any other name, a
// missing /S or an error gives PDFACTION_UNSUPPORTED.
unsigned long FPDFAction_GetType(FPDF_ACTION action)
{
    fz_context *ctx = fpdf::context();
    if (!ctx || !action)
        return PDFACTION_UNSUPPORTED;
    unsigned long type = PDFACTION_UNSUPPORTED;
    fz_var(type);
    fz_try(ctx)
    {
        pdf_obj *s = pdf_dict_get(ctx, object(action), PDF_NAME(S));
        if (pdf_name_eq(ctx, s, PDF_NAME(URI)))
            type = PDFACTION_URI;
        else if (pdf_name_eq(ctx, s, PDF_NAME(GoTo)))
            type = PDFACTION_GOTO;
        else if (pdf_name_eq(ctx, s, PDF_NAME(GoToR)))
            type = PDFACTION_REMOTEGOTO;
        else if (pdf_name_eq(ctx, s, PDF_NAME(Launch)))
            type = PDFACTION_LAUNCH;
        else if (pdf_is_name(ctx, s) && std::strcmp(pdf_to_name(ctx, s), "GoToE") == 0)
            type = PDFACTION_EMBEDDEDGOTO;
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "FPDFAction_GetType");
        type = PDFACTION_UNSUPPORTED;
    }
    return type;
}

// Returns the bytes needed for the URI as stored plus a terminating NUL, and copies only when
// buffer holds all of them, so a first call with a null buffer sizes a second. For the 3-byte URI
// "a.b" it returns 4, and a 3-byte buffer is left untouched.
unsigned long FPDFAction_GetURIPath(FPDF_DOCUMENT document, FPDF_ACTION action, void *buffer,
                                    unsigned long buflen)
{
    fz_context *ctx = fpdf::context();
    // Non-URI actions and errors return 0, which no successful call returns, since even an empty
    // URI needs 1.
    if (!ctx || !document || !action || FPDFAction_GetType(action) != PDFACTION_URI)
        return 0;
    unsigned long needed = 0;
    fz_var(needed);
    fz_try(ctx)
    {
        pdf_obj *uri = pdf_dict_get(ctx, object(action), PDF_NAME(URI));
        const char *bytes = pdf_to_str_buf(ctx, uri);
        const size_t length = pdf_to_str_len(ctx, uri);
        needed = static_cast<unsigned long>(length) + 1;
        if (buffer && buflen >= needed) {
            std::memcpy(buffer, bytes, length);
            static_cast<char *>(buffer)[length] = '\0';
        }
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "FPDFAction_GetURIPath");
        needed = 0;
    }
    return needed;
}
