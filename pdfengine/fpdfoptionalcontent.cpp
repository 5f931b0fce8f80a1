// SPDX-License-Identifier: AGPL-3.0-or-later
// Optional content memberships of a page, settled before it is drawn.
#include "fpdfengine_p.h"

#include <cstring>
#include <unordered_set>
#include <vector>

namespace {

// Nesting followed in visibility expressions and form XObjects; deeper ones, only found in
// hostile files, are left as they are.
constexpr int kMaxDepth = 32;

// Objects looked at while settling one page at most. Expressions and forms may refer to
// themselves, several times over, which without a bound would take exponential time.
constexpr int kMaxSteps = 100000;

// The usage the groups' states are read for: the screen.
constexpr const char *kUsage = "View";

// The work of settling one page.
struct Walk
{
    int steps = kMaxSteps;
    std::unordered_set<int> forms; // form XObjects settled already, by object number
    // Counts one object looked at; false once the bound is reached.
    bool step() { return --steps >= 0; }
    bool exhausted() const { return steps < 0; }
};

bool isName(fz_context *ctx, pdf_obj *obj, const char *name)
{
    return pdf_is_name(ctx, obj) && std::strcmp(pdf_to_name(ctx, obj), name) == 0;
}

bool groupShown(fz_context *ctx, pdf_document *doc, pdf_obj *group)
{
    return !pdf_is_ocg_hidden(ctx, doc, nullptr, kUsage, group);
}

// Every group a membership names, in /OCGs or anywhere in /VE.
void collectGroups(fz_context *ctx, Walk &walk, pdf_obj *obj, int depth,
                   std::vector<pdf_obj *> *groups)
{
    if (depth > kMaxDepth || !walk.step())
        return;
    if (pdf_is_array(ctx, obj)) {
        const int n = pdf_array_len(ctx, obj);
        for (int i = 0; i < n; ++i)
            collectGroups(ctx, walk, pdf_array_get(ctx, obj, i), depth + 1, groups);
    } else if (pdf_is_dict(ctx, obj)) {
        groups->push_back(obj);
    }
}

// A visibility expression: [/And e...], [/Or e...], [/Not e] over groups and expressions. A
// malformed one, or one nested too deep, shows the content, as a membership without effect does.
bool expressionShown(fz_context *ctx, Walk &walk, pdf_document *doc, pdf_obj *expression, int depth)
{
    if (!walk.step())
        return true;
    if (pdf_is_dict(ctx, expression))
        return groupShown(ctx, doc, expression);
    if (!pdf_is_array(ctx, expression) || depth > kMaxDepth)
        return true;
    const int n = pdf_array_len(ctx, expression);
    pdf_obj *op = pdf_array_get(ctx, expression, 0);
    if (isName(ctx, op, "Not"))
        return n < 2 ||
               !expressionShown(ctx, walk, doc, pdf_array_get(ctx, expression, 1), depth + 1);
    const bool all = isName(ctx, op, "And");
    if ((!all && !isName(ctx, op, "Or")) || n < 2)
        return true;
    bool any = false;
    for (int i = 1; i < n; ++i) {
        const bool shown =
            expressionShown(ctx, walk, doc, pdf_array_get(ctx, expression, i), depth + 1);
        if (all && !shown)
            return false;
        any = any || shown;
    }
    return all || any;
}

// Whether a membership dictionary shows its content: its /VE when it has one, else its policy
// /P (AnyOn by default) over its groups. Without groups it has no effect.
bool membershipShown(fz_context *ctx, Walk &walk, pdf_document *doc, pdf_obj *membership)
{
    pdf_obj *expression = pdf_dict_get(ctx, membership, PDF_NAME(VE));
    if (pdf_is_array(ctx, expression))
        return expressionShown(ctx, walk, doc, expression, 0);
    // /OCGs is one group or an array of them: one level is followed, and null entries count
    // for nothing.
    std::vector<pdf_obj *> groups;
    collectGroups(ctx, walk, pdf_dict_get(ctx, membership, PDF_NAME(OCGs)), kMaxDepth - 1, &groups);
    if (groups.empty())
        return true;
    int on = 0;
    for (pdf_obj *group : groups)
        on += groupShown(ctx, doc, group) ? 1 : 0;
    const int count = int(groups.size());
    pdf_obj *policy = pdf_dict_get(ctx, membership, PDF_NAME(P));
    if (isName(ctx, policy, "AllOn"))
        return on == count;
    if (isName(ctx, policy, "AnyOff"))
        return on < count;
    if (isName(ctx, policy, "AllOff"))
        return on == 0;
    return on > 0;
}

// Rewrites a membership dictionary, in memory only, to the plainest one with the same outcome:
// one of its own groups under a policy that gives that outcome from the group's state. MuPDF
// evaluates such a membership correctly, while it reads /VE as always shown and gets AllOn and
// AnyOff wrong for several groups. Settled once: the groups' states do not change while the
// document is open, and the rewritten form settles to itself.
void settleMembership(fz_context *ctx, Walk &walk, pdf_document *doc, pdf_obj *membership)
{
    if (!pdf_is_dict(ctx, membership) ||
        !pdf_name_eq(ctx, pdf_dict_get(ctx, membership, PDF_NAME(Type)), PDF_NAME(OCMD)))
        return;
    const bool shown = membershipShown(ctx, walk, doc, membership);
    std::vector<pdf_obj *> groups;
    collectGroups(ctx, walk, pdf_dict_get(ctx, membership, PDF_NAME(OCGs)), 0, &groups);
    collectGroups(ctx, walk, pdf_dict_get(ctx, membership, PDF_NAME(VE)), 0, &groups);
    // A membership not fully read is left as the file has it.
    if (walk.exhausted())
        return;
    pdf_obj *kept = pdf_new_array(ctx, doc, 1);
    fz_try(ctx)
    {
        // Over no group a membership has no effect: the content shows, as it does for every
        // membership without a group.
        const char *policy = "AllOn";
        if (!groups.empty()) {
            pdf_obj *group = groups.front();
            pdf_array_push(ctx, kept, group);
            // AnyOn of one group follows it, AllOff goes against it.
            policy = shown == groupShown(ctx, doc, group) ? "AnyOn" : "AllOff";
        }
        pdf_dict_del(ctx, membership, PDF_NAME(VE));
        pdf_dict_put(ctx, membership, PDF_NAME(OCGs), kept);
        pdf_dict_put_name(ctx, membership, PDF_NAME(P), policy);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, kept);
    }
    fz_catch(ctx)
    {
        fz_rethrow(ctx);
    }
}

void settleResources(fz_context *ctx, Walk &walk, pdf_document *doc, pdf_obj *resources, int depth)
{
    if (!pdf_is_dict(ctx, resources) || depth > kMaxDepth)
        return;
    pdf_obj *properties = pdf_dict_get(ctx, resources, PDF_NAME(Properties));
    for (int i = 0, n = pdf_dict_len(ctx, properties); i < n && walk.step(); ++i)
        settleMembership(ctx, walk, doc, pdf_dict_get_val(ctx, properties, i));
    pdf_obj *xobjects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
    for (int i = 0, n = pdf_dict_len(ctx, xobjects); i < n && walk.step(); ++i) {
        pdf_obj *xobject = pdf_dict_get_val(ctx, xobjects, i);
        settleMembership(ctx, walk, doc, pdf_dict_get(ctx, xobject, PDF_NAME(OC)));
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, xobject, PDF_NAME(Subtype)), PDF_NAME(Form)))
            continue;
        // Each form once, however many others use it, itself included.
        const int number = pdf_to_num(ctx, xobject);
        if (number > 0 && !walk.forms.insert(number).second)
            continue;
        settleResources(ctx, walk, doc, pdf_dict_get(ctx, xobject, PDF_NAME(Resources)), depth + 1);
    }
}

} // namespace

namespace fpdf {

void settleMemberships(fz_context *ctx, pdf_page *page)
{
    pdf_document *doc = page->doc;
    // Without optional content properties no group is ever hidden.
    if (!pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/OCProperties"))
        return;
    Walk walk;
    settleResources(ctx, walk, doc, pdf_page_resources(ctx, page), 0);
    pdf_obj *annotations = pdf_dict_get(ctx, page->obj, PDF_NAME(Annots));
    for (int i = 0, n = pdf_array_len(ctx, annotations); i < n && walk.step(); ++i)
        settleMembership(ctx, walk, doc,
                         pdf_dict_get(ctx, pdf_array_get(ctx, annotations, i), PDF_NAME(OC)));
}

} // namespace fpdf
