// SPDX-License-Identifier: AGPL-3.0-or-later
// Text layer and text search calls of the engine layer.
#include "fpdfengine_p.h"

#include <QChar>

#include <algorithm>
#include <cmath>
#include <limits>

using fpdf::logCaught;

namespace {

constexpr unsigned short kCarriageReturn = 0x000D;
constexpr unsigned short kLineFeed = 0x000A;

// Keeps text and chars in step: every unit appended to text gets exactly one CharInfo at the same
// index, so every other call here indexes chars with positions in text (validIndex checks
// text.size(), then chars is read).
void appendUnit(fpdf_textpage_t *textPage, unsigned short unit, const fz_rect &box, int line,
                bool hasBox)
{
    textPage->text.push_back(unit);
    fpdf_textpage_t::CharInfo info;
    info.box = box;
    info.line = line;
    info.hasBox = hasBox;
    textPage->chars.push_back(info);
}

// Code points outside 0..0x10FFFF are stored as U+FFFD. Above the BMP the character takes two
// units, so for 0x1F600 CountChars grows by 2 and both indices return the same box.
void appendCodePoint(fpdf_textpage_t *textPage, int c, const fz_rect &box, int line)
{
    if (c < 0 || c > 0x10FFFF)
        c = 0xFFFD;
    if (c >= 0x10000) {
        // Both halves of a surrogate pair share the character's box.
        appendUnit(textPage, QChar::highSurrogate(static_cast<uint>(c)), box, line, true);
        appendUnit(textPage, QChar::lowSurrogate(static_cast<uint>(c)), box, line, true);
    } else {
        appendUnit(textPage, static_cast<unsigned short>(c), box, line, true);
    }
}

// Walks MuPDF's structured text into one flat array of UTF-16 units with user-space boxes,
// inserting a box-less "\r\n" between lines.
void flatten(fpdf_textpage_t *textPage, fz_stext_page *stext, const fz_matrix &toUser)
{
    // Line numbers count only non-empty text lines from 0. The inserted separators carry line -1,
    // so CountRects never joins them to a neighbouring line.
    int line = 0;
    bool first = true;
    for (fz_stext_block *block = stext->first_block; block; block = block->next) {
        // Blocks of any other type (images, for example) add nothing to the text.
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line *l = block->u.t.first_line; l; l = l->next) {
            // Lines without characters are skipped before the separator is written, so no "\r\n"
            // pairs pile up around them.
            if (!l->first_char)
                continue;
            // The separator goes before each line after the first, so the text neither starts nor
            // ends with "\r\n".
            if (!first) {
                appendUnit(textPage, kCarriageReturn, fz_empty_rect, -1, false);
                appendUnit(textPage, kLineFeed, fz_empty_rect, -1, false);
                ++line;
            }
            first = false;
            for (fz_stext_char *ch = l->first_char; ch; ch = ch->next)
                appendCodePoint(textPage, ch->c,
                                fz_transform_rect(fz_rect_from_quad(ch->quad), toUser), line);
        }
    }
}

// Valid for both text and chars, which appendUnit keeps the same length.
bool validIndex(const fpdf_textpage_t *textPage, int index)
{
    return textPage && index >= 0 && index < static_cast<int>(textPage->text.size());
}

bool isSpaceUnit(unsigned short unit)
{
    return QChar(unit).isSpace();
}

unsigned short foldUnit(unsigned short unit)
{
    // Surrogates pass through unchanged, so only BMP characters are case folded. Each unit maps to
    // exactly one unit, which keeps folded text the same length as the original.
    return QChar::isSurrogate(unit) ? unit : QChar(unit).toCaseFolded().unicode();
}

bool isWordUnit(unsigned short unit)
{
    return QChar(unit).isLetterOrNumber() || unit == '_';
}

} // namespace

FPDF_TEXTPAGE FPDFText_LoadPage(FPDF_PAGE page, FPDF_ABORT abort)
{
    fz_context *ctx = fpdf::context();
    if (!ctx || !page)
        return nullptr;
    fpdf::Cookie cookie(abort);

    fz_stext_page *stext = nullptr;
    fz_device *device = nullptr;
    fz_var(stext);
    fz_var(device);
    fz_try(ctx)
    {
        fz_page *fzPage = reinterpret_cast<fz_page *>(page->page);
        stext = fz_new_stext_page(ctx, fz_bound_page(ctx, fzPage));
        fz_stext_options options = {};
        device = fz_new_stext_device(ctx, stext, &options);
        // A recording of the page's contents is reused when there is one, whether the render
        // that made it drew annotations or not; a search through the whole document neither
        // waits for recordings nor pushes the pages on screen out of the cache.
        if (fz_display_list *list = fpdf::recordedContents(page))
            fz_run_display_list(ctx, list, device, fz_identity, fz_infinite_rect, cookie.get());
        else
            fpdf::runPage(ctx, page, device, fz_identity, false, cookie.get());
        // The device is closed before the abort check, so an abort reported during closing also
        // rejects the result.
        fz_close_device(ctx, device);
        // Part of a page's text would be taken for all of it: hits and selections missing.
        if (cookie.isAborted())
            fz_throw(ctx, FZ_ERROR_ABORT, "text extraction abandoned");
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, device);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "FPDFText_LoadPage");
        fz_drop_stext_page(ctx, stext);
        return nullptr;
    }

    auto *textPage = new fpdf_textpage_t;
    textPage->page = page;
    // Boxes leave MuPDF in the space the page was run in and are mapped back through the inverse
    // of page->ctm before being stored.
    flatten(textPage, stext, fz_invert_matrix(page->ctm));
    fz_drop_stext_page(ctx, stext);
    return textPage;
}

void FPDFText_ClosePage(FPDF_TEXTPAGE text_page)
{
    delete text_page;
}

int FPDFText_CountChars(FPDF_TEXTPAGE text_page)
{
    // The count is in UTF-16 units and includes the box-less "\r\n" separators between lines.
    return text_page ? static_cast<int>(text_page->text.size()) : -1;
}

unsigned long FPDFText_GetByteSize(FPDF_TEXTPAGE text_page)
{
    if (!text_page)
        return 0;
    // An estimate from vector capacities plus the object itself; heap bookkeeping is not counted.
    return sizeof(*text_page) + text_page->text.capacity() * sizeof(unsigned short) +
           text_page->chars.capacity() * sizeof(fpdf_textpage_t::CharInfo) +
           text_page->rects.capacity() * sizeof(fpdf_textpage_t::RectF);
}

int FPDFText_GetCharIndexAtPos(FPDF_TEXTPAGE text_page, double x, double y, double xTolerance,
                               double yTolerance)
{
    if (!text_page)
        return -1;
    // A box that contains the point wins at once, first in text order. Otherwise the box with the
    // smallest squared gap within tolerance wins, earlier on ties: a point 2 left of a box and
    // level with it scores 4.
    int nearest = -1;
    double nearestDistance = std::numeric_limits<double>::max();
    const int count = static_cast<int>(text_page->chars.size());
    for (int i = 0; i < count; ++i) {
        const auto &info = text_page->chars[static_cast<size_t>(i)];
        if (!info.hasBox)
            continue;
        const fz_rect &b = info.box;
        if (x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1)
            return i;
        // The tolerance widens each box separately on each axis; a box outside that widened
        // rectangle is never a candidate.
        if (x < b.x0 - xTolerance || x > b.x1 + xTolerance || y < b.y0 - yTolerance ||
            y > b.y1 + yTolerance)
            continue;
        const double dx = x < b.x0 ? b.x0 - x : (x > b.x1 ? x - b.x1 : 0.0);
        const double dy = y < b.y0 ? b.y0 - y : (y > b.y1 ? y - b.y1 : 0.0);
        const double distance = dx * dx + dy * dy;
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = i;
        }
    }
    return nearest;
}

int FPDFText_GetText(FPDF_TEXTPAGE text_page, int start_index, int count, unsigned short *result)
{
    if (!validIndex(text_page, start_index) || !result || count <= 0)
        return 0;
    // Copies at most count units and then writes a terminator, so result must hold count + 1
    // units. With 10 units, start 8 and count 5, two units are copied and 3 is returned, the
    // terminator included.
    const int available = static_cast<int>(text_page->text.size()) - start_index;
    const int n = std::min(count, available);
    std::copy_n(text_page->text.begin() + start_index, n, result);
    result[n] = 0;
    return n + 1;
}

FPDF_BOOL FPDFText_GetCharBox(FPDF_TEXTPAGE text_page, int index, double *left, double *right,
                              double *bottom, double *top)
{
    if (!validIndex(text_page, index))
        return false;
    const auto &info = text_page->chars[static_cast<size_t>(index)];
    // Separators have no box, so their indices report failure here.
    if (!info.hasBox)
        return false;
    if (left)
        *left = info.box.x0;
    if (right)
        *right = info.box.x1;
    if (bottom)
        *bottom = info.box.y0;
    if (top)
        *top = info.box.y1;
    return true;
}

int FPDFText_CountRects(FPDF_TEXTPAGE text_page, int start_index, int count)
{
    if (!text_page)
        return -1;
    // Every call rebuilds the list that GetRect reads, so rectangle indices only hold until the
    // next CountRects.
    text_page->rects.clear();
    const int size = static_cast<int>(text_page->text.size());
    const int start = std::max(0, start_index);
    // A negative count runs to the end. The sum is taken in long long so start + count cannot
    // overflow int.
    const int end =
        count < 0 ? size : static_cast<int>(std::min<long long>(size, 0LL + start + count));
    int currentLine = -1;
    for (int i = start; i < end; ++i) {
        const auto &info = text_page->chars[static_cast<size_t>(i)];
        if (!info.hasBox || fz_is_empty_rect(info.box))
            continue;
        // A new rectangle begins whenever the line changes. Its top is the box's y1 and its bottom
        // its y0, and later boxes on the same line widen it to their union.
        if (info.line != currentLine || text_page->rects.empty()) {
            text_page->rects.push_back({info.box.x0, info.box.y1, info.box.x1, info.box.y0});
            currentLine = info.line;
            continue;
        }
        auto &r = text_page->rects.back();
        r.left = std::min<double>(r.left, info.box.x0);
        r.right = std::max<double>(r.right, info.box.x1);
        r.top = std::max<double>(r.top, info.box.y1);
        r.bottom = std::min<double>(r.bottom, info.box.y0);
    }
    return static_cast<int>(text_page->rects.size());
}

FPDF_BOOL FPDFText_GetRect(FPDF_TEXTPAGE text_page, int rect_index, double *left, double *top,
                           double *right, double *bottom)
{
    // Reads from the list built by the last CountRects, not from the text.
    if (!text_page || rect_index < 0 || rect_index >= static_cast<int>(text_page->rects.size()))
        return false;
    const auto &r = text_page->rects[static_cast<size_t>(rect_index)];
    if (left)
        *left = r.left;
    if (top)
        *top = r.top;
    if (right)
        *right = r.right;
    if (bottom)
        *bottom = r.bottom;
    return true;
}

int FPDFText_GetBoundedText(FPDF_TEXTPAGE text_page, double left, double top, double right,
                            double bottom, unsigned short *buffer, int buflen)
{
    if (!text_page)
        return 0;
    // Either corner order is accepted; the rectangle is normalised first.
    const double x0 = std::min(left, right), x1 = std::max(left, right);
    const double y0 = std::min(top, bottom), y1 = std::max(top, bottom);
    // Without a buffer the call only counts, and the limit of buflen does not apply.
    const bool measuring = !buffer || buflen <= 0;
    int written = 0;
    const int count = static_cast<int>(text_page->text.size());
    for (int i = 0; i < count; ++i) {
        const auto &info = text_page->chars[static_cast<size_t>(i)];
        if (!info.hasBox)
            continue;
        // A character belongs to the area when the centre of its box lies inside it, edges
        // included.
        const double cx = (info.box.x0 + info.box.x1) / 2;
        const double cy = (info.box.y0 + info.box.y1) / 2;
        if (cx < x0 || cx > x1 || cy < y0 || cy > y1)
            continue;
        if (!measuring) {
            // One slot is kept for the terminator: with buflen 1 only the terminator is written
            // and 0 returned. Unlike GetText, the count returned leaves the terminator out.
            if (written >= buflen - 1)
                break;
            buffer[written] = text_page->text[static_cast<size_t>(i)];
        }
        ++written;
    }
    if (!measuring)
        buffer[written] = 0;
    return written;
}

FPDF_SCHHANDLE FPDFText_FindStart(FPDF_TEXTPAGE text_page, FPDF_WIDESTRING findwhat,
                                  unsigned long flags, int start_index)
{
    // An empty query yields no handle at all, not a handle with no matches.
    if (!text_page || !findwhat || !findwhat[0])
        return nullptr;

    const bool matchCase = flags & FPDF_MATCHCASE;
    const bool wholeWord = flags & FPDF_MATCHWHOLEWORD;
    // -1 cannot equal any unsigned short unit, so it can mark whitespace inside the same int
    // pattern.
    constexpr int kWhitespace = -1;

    // The query as a pattern: a run of white space becomes one element that matches any run.
    std::vector<int> pattern;
    // For example, "a  b" becomes 'a', kWhitespace, 'b', and it then matches "a b" as well as
    // "a\r\nb".
    for (const unsigned short *p = findwhat; *p; ++p) {
        if (isSpaceUnit(*p)) {
            if (pattern.empty() || pattern.back() != kWhitespace)
                pattern.push_back(kWhitespace);
        } else {
            pattern.push_back(matchCase ? *p : foldUnit(*p));
        }
    }

    const std::vector<unsigned short> &text = text_page->text;
    const int size = static_cast<int>(text.size());
    // Matching runs on a folded copy of the same length, so a match's position and length refer
    // directly to the original text.
    std::vector<unsigned short> folded(text);
    if (!matchCase)
        std::transform(folded.begin(), folded.end(), folded.begin(), foldUnit);

    auto *handle = new fpdf_schhandle_t;
    // Every match from start_index on is found here. The Find calls below only move through this
    // list.
    int i = std::max(0, start_index);
    while (i < size) {
        int j = i;
        bool matched = true;
        for (int element : pattern) {
            if (element == kWhitespace) {
                // A whitespace element needs at least one space and then takes the whole run of
                // spaces greedily.
                if (j >= size || !isSpaceUnit(folded[static_cast<size_t>(j)])) {
                    matched = false;
                    break;
                }
                while (j < size && isSpaceUnit(folded[static_cast<size_t>(j)]))
                    ++j;
            } else if (j < size && folded[static_cast<size_t>(j)] == element) {
                ++j;
            } else {
                matched = false;
                break;
            }
        }
        if (matched && wholeWord) {
            // Word boundaries are judged on the unfolded units on either side of the match.
            const bool startsWord = i == 0 || !isWordUnit(text[static_cast<size_t>(i - 1)]);
            const bool endsWord = j >= size || !isWordUnit(text[static_cast<size_t>(j)]);
            matched = startsWord && endsWord;
        }
        // Each pattern element consumes at least one unit, so j > i and the scan always advances.
        // Resuming at j keeps matches from overlapping.
        if (matched) {
            handle->matches.push_back({i, j - i});
            i = j;
        } else {
            ++i;
        }
    }
    return handle;
}

FPDF_BOOL FPDFText_FindNext(FPDF_SCHHANDLE handle)
{
    // Moves to the next match. At the last one it returns false and leaves the position unchanged.
    if (!handle || handle->current + 1 >= static_cast<int>(handle->matches.size()))
        return false;
    ++handle->current;
    return true;
}

FPDF_BOOL FPDFText_FindPrev(FPDF_SCHHANDLE handle)
{
    // Moving back stops at the first match, index 0; from there it returns false.
    if (!handle || handle->current <= 0)
        return false;
    --handle->current;
    return true;
}

int FPDFText_GetSchResultIndex(FPDF_SCHHANDLE handle)
{
    // Before any match has been selected (current negative), no result is reported.
    if (!handle || handle->current < 0)
        return -1;
    return handle->matches[static_cast<size_t>(handle->current)].index;
}

int FPDFText_GetSchCount(FPDF_SCHHANDLE handle)
{
    if (!handle || handle->current < 0)
        return 0;
    // The length is in text units, so a whitespace run may make it differ from the query: "a b"
    // found in "a   b" gives 5.
    return handle->matches[static_cast<size_t>(handle->current)].count;
}

void FPDFText_FindClose(FPDF_SCHHANDLE handle)
{
    delete handle;
}
