// SPDX-License-Identifier: AGPL-3.0-or-later
// Destination calls of the engine layer. A destination handle is the explicit destination array
// itself, borrowed from the document.
#include "fpdfengine_p.h"

#include <algorithm>
#include <cmath>

using fpdf::logCaught;
using fpdf::object;

namespace {

// The explicit array behind a destination: a name or string is looked up in the document's
// destinations once (a name that leads to another name goes nowhere), a dictionary gives its /D.
pdf_obj *explicitDestination(fz_context *ctx, pdf_document *doc, pdf_obj *dest)
{
    dest = pdf_resolve_indirect(ctx, dest);
    if (pdf_is_name(ctx, dest) || pdf_is_string(ctx, dest))
        dest = pdf_resolve_indirect(ctx, pdf_lookup_dest(ctx, doc, dest));
    if (pdf_is_dict(ctx, dest))
        dest = pdf_resolve_indirect(ctx, pdf_dict_get(ctx, dest, PDF_NAME(D)));
    return pdf_is_array(ctx, dest) && pdf_array_len(ctx, dest) > 0 ? dest : nullptr;
}

FPDF_DEST resolve(fz_context *ctx, FPDF_DOCUMENT document, pdf_obj *dest, const char *where)
{
    pdf_obj *found = nullptr;
    fz_var(found);
    fz_try(ctx)
    {
        found = explicitDestination(ctx, document->doc, dest);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, where);
        found = nullptr;
    }
    return reinterpret_cast<FPDF_DEST>(found);
}

// A number of a destination array, or nothing for null (which keeps that coordinate).
bool numberAt(fz_context *ctx, pdf_obj *array, int index, float *value)
{
    pdf_obj *item = pdf_array_get(ctx, array, index);
    if (!pdf_is_number(ctx, item))
        return false;
    *value = pdf_to_real(ctx, item);
    return true;
}

// Points per unit of a page's user space, from its page transform, as FPDF_LoadPage takes it.
float pageUnit(const fz_matrix &ctm)
{
    const float unit = fz_matrix_expansion(ctm);
    return unit > 0 && std::isfinite(unit) ? unit : 1;
}

} // namespace

FPDF_DEST FPDFLink_GetDest(FPDF_DOCUMENT document, FPDF_LINK link)
{
    fz_context *ctx = fpdf::context();
    if (!ctx || !document || !link)
        return nullptr;
    pdf_obj *dest = nullptr;
    fz_var(dest);
    fz_try(ctx)
    {
        dest = pdf_dict_get(ctx, object(link), PDF_NAME(Dest));
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "FPDFLink_GetDest");
        dest = nullptr;
    }
    if (dest)
        return resolve(ctx, document, dest, "FPDFLink_GetDest");
    return FPDFAction_GetDest(document, FPDFLink_GetAction(link));
}

FPDF_DEST FPDFAction_GetDest(FPDF_DOCUMENT document, FPDF_ACTION action)
{
    fz_context *ctx = fpdf::context();
    if (!ctx || !document || !action || FPDFAction_GetType(action) != PDFACTION_GOTO)
        return nullptr;
    pdf_obj *dest = nullptr;
    fz_var(dest);
    fz_try(ctx)
    {
        dest = pdf_dict_get(ctx, object(action), PDF_NAME(D));
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "FPDFAction_GetDest");
        dest = nullptr;
    }
    return dest ? resolve(ctx, document, dest, "FPDFAction_GetDest") : nullptr;
}

int FPDFDest_GetDestPageIndex(FPDF_DOCUMENT document, FPDF_DEST dest)
{
    fz_context *ctx = fpdf::context();
    if (!ctx || !document || !dest)
        return -1;
    int index = -1;
    fz_var(index);
    fz_try(ctx)
    {
        pdf_obj *target = pdf_array_get(ctx, object(dest), 0);
        if (pdf_is_int(ctx, target)) {
            // Some writers give a page number where the page itself belongs.
            index = pdf_to_int(ctx, target);
        } else if (pdf_is_indirect(ctx, target)) {
            const int number = pdf_to_num(ctx, target);
            const std::vector<int> &map = fpdf::pageObjectNumbers(ctx, document);
            const auto it = std::find(map.begin(), map.end(), number);
            index = it != map.end() ? int(it - map.begin())
                                    : pdf_lookup_page_number(ctx, document->doc, target);
        }
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "FPDFDest_GetDestPageIndex");
        index = -1;
    }
    return index >= 0 && index < document->pageCount ? index : -1;
}

FPDF_BOOL FPDFDest_GetLocationInPage(FPDF_DEST dest, FPDF_BOOL *hasXVal, FPDF_BOOL *hasYVal,
                                     FPDF_BOOL *hasZoomVal, float *x, float *y, float *zoom)
{
    fz_context *ctx = fpdf::context();
    if (!ctx || !dest || !hasXVal || !hasYVal || !hasZoomVal || !x || !y || !zoom)
        return false;
    FPDF_BOOL ok = false;
    fz_var(ok);
    fz_try(ctx)
    {
        pdf_obj *array = object(dest);
        pdf_obj *kind = pdf_array_get(ctx, array, 1);
        bool knowsX = false, knowsY = false, knowsZoom = false;
        float left = 0, top = 0, scale = 0;
        ok = true;
        if (pdf_name_eq(ctx, kind, PDF_NAME(XYZ))) {
            knowsX = numberAt(ctx, array, 2, &left);
            knowsY = numberAt(ctx, array, 3, &top);
            knowsZoom = numberAt(ctx, array, 4, &scale) && scale > 0;
        } else if (pdf_name_eq(ctx, kind, PDF_NAME(FitH)) ||
                   pdf_name_eq(ctx, kind, PDF_NAME(FitBH))) {
            knowsY = numberAt(ctx, array, 2, &top);
        } else if (pdf_name_eq(ctx, kind, PDF_NAME(FitV)) ||
                   pdf_name_eq(ctx, kind, PDF_NAME(FitBV))) {
            knowsX = numberAt(ctx, array, 2, &left);
        } else if (pdf_name_eq(ctx, kind, PDF_NAME(FitR))) {
            // [page /FitR left bottom right top]: the rectangle's top-left corner.
            knowsX = numberAt(ctx, array, 2, &left);
            knowsY = numberAt(ctx, array, 5, &top);
        } else if (!pdf_name_eq(ctx, kind, PDF_NAME(Fit)) &&
                   !pdf_name_eq(ctx, kind, PDF_NAME(FitB))) {
            ok = false;
        }
        *hasXVal = knowsX;
        *hasYVal = knowsY;
        *hasZoomVal = knowsZoom;
        // The view is given in the target page's user space; page space is in points.
        float unit = pdf_dict_get_real(ctx, pdf_array_get(ctx, array, 0), PDF_NAME(UserUnit));
        if (!(unit > 0) || !std::isfinite(unit))
            unit = 1;
        *x = knowsX ? left * unit : 0;
        *y = knowsY ? top * unit : 0;
        *zoom = knowsZoom ? scale : 0;
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "FPDFDest_GetLocationInPage");
        ok = false;
    }
    return ok;
}

FPDF_BOOL FPDF_GetPageBoundingBoxByIndex(FPDF_DOCUMENT document, int page_index, FS_RECTF *rect)
{
    fz_context *ctx = fpdf::context();
    if (!ctx || !document || !rect || page_index < 0 || page_index >= document->pageCount)
        return false;
    FPDF_BOOL ok = false;
    fz_var(ok);
    fz_try(ctx)
    {
        fz_rect box;
        fz_matrix ctm;
        fpdf::pageTransformByIndex(ctx, document, page_index, &box, &ctm);
        // In points, as FPDF_LoadPage gives a page's box on a /UserUnit page.
        box = fz_transform_rect(box, fz_scale(pageUnit(ctm), pageUnit(ctm)));
        rect->left = box.x0;
        rect->bottom = box.y0;
        rect->right = box.x1;
        rect->top = box.y1;
        ok = true;
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "FPDF_GetPageBoundingBoxByIndex");
    }
    return ok;
}
