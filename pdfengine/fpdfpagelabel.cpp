// SPDX-License-Identifier: AGPL-3.0-or-later
// Page label calls of the engine layer. The catalog's /PageLabels number tree is read once per
// document into its ranges, sorted by first page; a label is then formatted from the range that
// holds the page, without the tree.
#include "fpdfengine_p.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <set>

using fpdf::logCaught;

namespace {

// Trees nest a few levels in practice; deeper ones are damaged or hostile.
constexpr int kMaxTreeDepth = 32;
// A label longer than this is of no use on screen: prefixes and numbers are cut here, so a
// hostile start number or prefix cannot make every page's label huge.
constexpr size_t kMaxLabelUnits = 128;

// What one walk of the tree collects. Lives outside the engine's try block: an engine error
// jumps over the walk's frames, which therefore hold nothing that needs destroying.
struct Walk
{
    fz_context *ctx = nullptr;
    int pageCount = 0;
    // Indirect nodes and arrays already read: a cycle ends, and a shared node or array is read
    // once, so the walk costs no more than the objects it reads.
    std::set<int> visited;
    std::map<int, PageLabelRange> ranges; // the first range for a start wins
};

// False for an indirect object already read, which marks it read.
bool firstVisit(Walk *walk, pdf_obj *object)
{
    return !pdf_is_indirect(walk->ctx, object) ||
           walk->visited.insert(pdf_to_num(walk->ctx, object)).second;
}

// UTF-8 as UTF-16, whole characters up to kMaxLabelUnits units.
std::u16string utf16(const char *utf8)
{
    std::u16string out;
    while (*utf8) {
        int rune = 0;
        utf8 += fz_chartorune(&rune, utf8);
        if (rune > 0xffff) {
            if (out.size() + 2 > kMaxLabelUnits)
                break;
            rune -= 0x10000;
            out += char16_t(0xd800 + (rune >> 10));
            out += char16_t(0xdc00 + (rune & 0x3ff));
        } else {
            if (out.size() + 1 > kMaxLabelUnits)
                break;
            out += char16_t(rune);
        }
    }
    return out;
}

// The style letter of a /S name, 0 for none or one the format does not know.
char styleOf(fz_context *ctx, pdf_obj *style)
{
    const char *name = pdf_is_name(ctx, style) ? pdf_to_name(ctx, style) : "";
    return std::strlen(name) == 1 && std::strchr("DRrAa", name[0]) ? name[0] : 0;
}

// /St: whole numbers from 1; anything below counts as 1.
std::int64_t firstNumberOf(fz_context *ctx, pdf_obj *start)
{
    if (pdf_is_int(ctx, start))
        return std::clamp<std::int64_t>(pdf_to_int64(ctx, start), 1, INT_MAX);
    const double value = pdf_is_real(ctx, start) ? pdf_to_real(ctx, start) : 1;
    if (value > INT_MAX)
        return INT_MAX;
    return value >= 1 ? std::int64_t(value) : 1; // NaN too
}

void readNums(Walk *walk, pdf_obj *nums)
{
    fz_context *ctx = walk->ctx;
    if (!firstVisit(walk, nums))
        return;
    const int length = pdf_array_len(ctx, nums); // 0 for anything but an array
    for (int i = 0; i + 1 < length; i += 2) {
        pdf_obj *key = pdf_array_get(ctx, nums, i);
        if (!pdf_is_int(ctx, key))
            continue;
        const std::int64_t start = pdf_to_int64(ctx, key);
        if (start < 0 || start >= walk->pageCount || walk->ranges.count(int(start)))
            continue;
        pdf_obj *label = pdf_array_get(ctx, nums, i + 1);
        if (!pdf_is_dict(ctx, label))
            continue;
        const char style = styleOf(ctx, pdf_dict_get(ctx, label, PDF_NAME(S)));
        const std::int64_t first = firstNumberOf(ctx, pdf_dict_gets(ctx, label, "St"));
        // PDFDocEncoding or UTF-16BE with its mark, as UTF-8.
        const char *prefix = pdf_to_text_string(ctx, pdf_dict_get(ctx, label, PDF_NAME(P)));
        walk->ranges.emplace(int(start), PageLabelRange{int(start), style, first, utf16(prefix)});
    }
}

void readNode(Walk *walk, pdf_obj *node, int depth)
{
    fz_context *ctx = walk->ctx;
    if (depth > kMaxTreeDepth || !firstVisit(walk, node) || !pdf_is_dict(ctx, node))
        return;
    readNums(walk, pdf_dict_get(ctx, node, PDF_NAME(Nums)));
    pdf_obj *kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    if (!firstVisit(walk, kids))
        return;
    const int count = pdf_array_len(ctx, kids);
    for (int i = 0; i < count; ++i)
        readNode(walk, pdf_array_get(ctx, kids, i), depth + 1);
}

// The document's label ranges, read from its catalog on the first call. Every entry of the tree
// is read, in tree order, whatever its /Limits say, so unsorted keys still find their pages.
const std::vector<PageLabelRange> &labelRanges(fz_context *ctx, fpdf_document_t *document)
{
    if (document->pageLabelsRead)
        return document->pageLabelRanges;
    document->pageLabelsRead = true;
    Walk walk;
    walk.ctx = ctx;
    walk.pageCount = document->pageCount;
    fz_try(ctx)
    {
        readNode(&walk, pdf_dict_getp(ctx, pdf_trailer(ctx, document->doc), "Root/PageLabels"), 0);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "FPDF_GetPageLabel");
        walk.ranges.clear();
    }
    for (auto &entry : walk.ranges)
        document->pageLabelRanges.push_back(std::move(entry.second));
    return document->pageLabelRanges;
}

void appendRoman(std::u16string *out, std::int64_t number, bool lower)
{
    static const struct
    {
        int value;
        const char *digits;
    } kNumerals[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"},
                     {90, "XC"},  {50, "L"},   {40, "XL"}, {10, "X"},   {9, "IX"},
                     {5, "V"},    {4, "IV"},   {1, "I"}};
    for (const auto &numeral : kNumerals) {
        // Thousands repeat as M, which a huge number would do without end: stop at the cut.
        while (number >= numeral.value && out->size() < kMaxLabelUnits) {
            for (const char *digit = numeral.digits; *digit; ++digit)
                *out += char16_t(lower ? *digit - 'A' + 'a' : *digit);
            number -= numeral.value;
        }
    }
}

// A, B, ..., Z, AA, BB, ..., ZZ, AAA, ...
void appendLetters(std::u16string *out, std::int64_t number, bool lower)
{
    const char16_t letter = char16_t((lower ? 'a' : 'A') + (number - 1) % 26);
    const std::int64_t repeats = (number - 1) / 26 + 1;
    const std::int64_t room = std::int64_t(kMaxLabelUnits) - std::int64_t(out->size());
    out->append(size_t(std::max<std::int64_t>(0, std::min(repeats, room))), letter);
}

std::u16string formatLabel(const PageLabelRange &range, int page)
{
    std::u16string label = range.prefix;
    const std::int64_t number = range.first + (page - range.start);
    switch (range.style) {
    case 'D':
        for (const char digit : std::to_string(number))
            label += char16_t(digit);
        break;
    case 'R':
    case 'r':
        appendRoman(&label, number, range.style == 'r');
        break;
    case 'A':
    case 'a':
        appendLetters(&label, number, range.style == 'a');
        break;
    default:
        break; // the prefix alone
    }
    if (label.size() > kMaxLabelUnits)
        label.resize(kMaxLabelUnits);
    return label;
}

} // namespace

unsigned long FPDF_GetPageLabel(FPDF_DOCUMENT document, int page_index, void *buffer,
                                unsigned long buflen)
{
    fz_context *ctx = fpdf::context();
    if (!ctx || !document || page_index < 0 || page_index >= document->pageCount)
        return 0;
    const std::vector<PageLabelRange> &ranges = labelRanges(ctx, document);
    // The range with the largest start at or before the page.
    const auto after =
        std::upper_bound(ranges.begin(), ranges.end(), page_index,
                         [](int page, const PageLabelRange &range) { return page < range.start; });
    if (after == ranges.begin())
        return 0;
    const std::u16string label = formatLabel(*(after - 1), page_index);
    const unsigned long needed = static_cast<unsigned long>(label.size() + 1) * 2;
    if (buffer && buflen >= needed) {
        auto *bytes = static_cast<unsigned char *>(buffer);
        for (size_t i = 0; i <= label.size(); ++i) {
            const char16_t unit = i < label.size() ? label[i] : 0;
            bytes[2 * i] = static_cast<unsigned char>(unit & 0xff);
            bytes[2 * i + 1] = static_cast<unsigned char>(unit >> 8);
        }
    }
    return needed;
}
