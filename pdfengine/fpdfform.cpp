// SPDX-License-Identifier: AGPL-3.0-or-later
// Form field appearances of a page, brought up to date before it is drawn.
#include "fpdfengine_p.h"

namespace fpdf {

void regenerateFieldAppearances(fz_context *ctx, pdf_page *page)
{
    pdf_document *doc = page->doc;
    pdf_obj *form = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm");
    if (!pdf_to_bool(ctx, pdf_dict_gets(ctx, form, "NeedAppearances")))
        return;
    // The fields whose appearance shows their value; buttons keep theirs, which their state
    // only selects.
    for (pdf_annot *widget = pdf_first_widget(ctx, page); widget;
         widget = pdf_next_widget(ctx, widget)) {
        switch (pdf_widget_type(ctx, widget)) {
        case PDF_WIDGET_TYPE_TEXT:
        case PDF_WIDGET_TYPE_COMBOBOX:
        case PDF_WIDGET_TYPE_LISTBOX:
            // The stale appearance goes; MuPDF then writes one from the field's value into the
            // document in memory (it takes a request for that only from a changed document).
            pdf_dict_del(ctx, pdf_annot_obj(ctx, widget), PDF_NAME(AP));
            pdf_annot_request_resynthesis(ctx, widget);
            pdf_update_annot(ctx, widget);
            break;
        default:
            break;
        }
    }
}

} // namespace fpdf
