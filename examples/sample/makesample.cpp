// SPDX-License-Identifier: AGPL-3.0-or-later
// Writes the sample drawing shown by pdfview-demo: a four-sheet schematic of a small board as
// a plain PDF, and the JSON description of its components for `pdfview-tool attach`
// (see README.md). Both come from the same geometry, so the index matches the drawing.

#include "testpdf.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace {

// 792 by 612 points is 11 by 8.5 inches at 72 points per inch: a landscape sheet.
constexpr double kSheetWidth = 792;
constexpr double kSheetHeight = 612;
// Appears in every title block as "Sheet n of 4". main builds this many sheets.
constexpr int kSheetCount = 4;
constexpr double kLineWidth = 1.2;
// Wires are drawn thinner than outlines and leads, so they are told apart from the parts.
constexpr double kWireWidth = 0.8;
// Half the side of the square that marks a pin's end; pads are drawn and indexed this big. A
// part's indexed rectangle is its body only: its pins are stubs outside it, with their pads at
// the ends, so a pointer finds the pads (a part is tested before its pins).
constexpr double kPinHalf = 3;
// Courier advances 0.6 em per character.
constexpr double kCourierAdvance = 0.6;
// A body line of 62 Courier characters at 9 points is 62 × 0.6 × 9 = 334.8 points wide. Paragraphs
// starting at x 40 therefore end before x 375, left of the drawings placed to their right.
constexpr double kBodySize = 9;
constexpr double kBodyLeading = 12;
constexpr int kBodyColumns = 62;

const QColor kInk(20, 40, 110);
const QColor kPinColor(190, 30, 30);
const QColor kWireColor(20, 110, 40);
const QColor kLinkColor(0, 70, 200);

// Rectangles go into the JSON as [x, y, width, height].
QJsonArray rectArray(const QRectF &rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

// Words wrapped to lines of at most `columns` characters.
QList<QByteArray> wrap(const QByteArray &text, int columns)
{
    QList<QByteArray> lines;
    QByteArray line;
    for (const QByteArray &word : text.simplified().split(' ')) {
        // A line is emitted only when the next word would overflow it. A single word longer than
        // columns gets a line of its own that is over the limit. Example with columns 10 and "aaa
        // bbbb cc": "aaa bbbb" is 8 characters, adding " cc" would make 11, so the lines are "aaa
        // bbbb" and "cc".
        if (!line.isEmpty() && line.size() + 1 + word.size() > columns) {
            lines.append(line);
            line.clear();
        }
        line += (line.isEmpty() ? "" : " ") + word;
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

// One sheet, drawn in the coordinates of the unrotated page: points, origin top-left, y down.
// The component rectangles are stored in displayed page coordinates, after the page rotation.
class Sheet
{
public:
    // A quarter-turned sheet is stored with width and height swapped, 612 by 792. Its rotation
    // then displays it landscape.
    Sheet(TestPdf &pdf, int index, QJsonArray &components, int rotate = 0)
        : m_page(rotate == 90 ? pdf.addPage(kSheetHeight, kSheetWidth)
                              : pdf.addPage(kSheetWidth, kSheetHeight)),
          m_index(index), m_components(components)
    {
        // displayed() handles only these two rotations.
        Q_ASSERT(rotate == 0 || rotate == 90);
        m_page.rotate = rotate;
    }

    double width() const { return m_page.width; }
    double height() const { return m_page.height; }

    // Baseline starts at (x, y).
    void text(double x, double y, const QByteArray &text, double size = 10,
              const QByteArray &font = "Helvetica")
    {
        // PDF text positions have their origin at the bottom-left with y up, so y is flipped. On a
        // 612-point page, a baseline at 52 becomes 560.
        m_page.texts.append({x, m_page.height - y, text, size, font});
    }

    // Courier paragraph; returns the baseline below its last line.
    double paragraph(double x, double y, const QByteArray &text)
    {
        for (const QByteArray &line : wrap(text, kBodyColumns)) {
            this->text(x, y, line, kBodySize, "Courier");
            y += kBodyLeading;
        }
        // The return value leaves half a leading as a gap. Three lines starting at 400 have
        // baselines 400, 412 and 424, and the next paragraph starts at 436 + 6 = 442.
        return y + kBodyLeading / 2;
    }

    void fill(const QRectF &rect, const QColor &color)
    {
        m_page.boxes.append({toPdf(rect), color});
    }

    // Draws four filled strips centred on the edges. The top and bottom strips reach half a width
    // past each side, so the corners are covered. With width 1.2, the top strip starts 0.6 left of
    // the rectangle and is 1.2 wider than it.
    void outline(const QRectF &rect, const QColor &color = kInk, double width = kLineWidth)
    {
        const double half = width / 2;
        fill(QRectF(rect.left() - half, rect.top() - half, rect.width() + width, width), color);
        fill(QRectF(rect.left() - half, rect.bottom() - half, rect.width() + width, width), color);
        fill(QRectF(rect.left() - half, rect.top(), width, rect.height()), color);
        fill(QRectF(rect.right() - half, rect.top(), width, rect.height()), color);
    }

    // Endpoints may come in either order. The line is a filled rectangle centred on y.
    void hline(double x1, double x2, double y, const QColor &color = kInk,
               double width = kLineWidth)
    {
        fill(QRectF(qMin(x1, x2), y - width / 2, qAbs(x2 - x1), width), color);
    }

    void vline(double x, double y1, double y2, const QColor &color = kInk,
               double width = kLineWidth)
    {
        fill(QRectF(x - width / 2, qMin(y1, y2), width, qAbs(y2 - y1)), color);
    }

    // Each pair of consecutive points makes one segment. Points sharing y give a horizontal
    // segment; any other pair is drawn vertically at the first point's x. Consecutive points are
    // therefore meant to share x or y.
    void wire(const QList<QPointF> &points)
    {
        for (int i = 1; i < points.size(); ++i) {
            const QPointF a = points.at(i - 1);
            const QPointF b = points.at(i);
            if (a.y() == b.y())
                hline(a.x(), b.x(), a.y(), kWireColor, kWireWidth);
            else
                vline(a.x(), a.y(), b.y(), kWireColor, kWireWidth);
        }
    }

    // Returns the pad rectangle: the square that marks a pin's end at `point`.
    QRectF pin(const QPointF &point)
    {
        // Makes a 6 by 6 square centred on the pin's end.
        const QRectF rect(point.x() - kPinHalf, point.y() - kPinHalf, 2 * kPinHalf, 2 * kPinHalf);
        fill(rect, kPinColor);
        return rect;
    }

    // An underlined text that opens a web page.
    void uriLink(double x, double y, const QByteArray &label, const QByteArray &uri)
    {
        linkText(x, y, label);
        m_page.links.append({linkRect(x, y, label), uri});
    }

    // An underlined text that goes to another sheet (0-based page index).
    void gotoLink(double x, double y, const QByteArray &label, int page)
    {
        linkText(x, y, label);
        // An empty URI with a page index makes the link a jump within the document.
        m_page.links.append({linkRect(x, y, label), QByteArray(), page});
    }

    void frame(const QByteArray &title)
    {
        // The border is inset 20 points. The title block is 220 by 60 and sits 20 points from the
        // right and bottom edges, split by a rule 24 points below its top.
        constexpr double margin = 20;
        outline(QRectF(margin, margin, width() - 2 * margin, height() - 2 * margin));
        text(40, 52, title, 16);
        const QRectF block(width() - 240, height() - 80, 220, 60);
        outline(block);
        hline(block.left(), block.right(), block.top() + 24);
        text(block.left() + 8, block.top() + 17, "PDFVIEW DEMO BOARD", 11);
        text(block.left() + 8, block.top() + 42,
             "Sheet " + QByteArray::number(m_index + 1) + " of " + QByteArray::number(kSheetCount) +
                 "    Rev A",
             9);
    }

    void addComponent(const QByteArray &name, const QRectF &rect,
                      const QList<QPair<QByteArray, QRectF>> &pads)
    {
        // The pad and body rectangles are stored after rotation, in the coordinates a viewer
        // shows. m_index ties each component to the sheet's page.
        QJsonArray padArray;
        for (const auto &pad : pads) {
            padArray.append(
                QJsonObject{{QStringLiteral("name"), QString::fromLatin1(pad.first)},
                            {QStringLiteral("rect"), rectArray(displayed(pad.second))}});
        }
        m_components.append(QJsonObject{{QStringLiteral("page"), m_index},
                                        {QStringLiteral("name"), QString::fromLatin1(name)},
                                        {QStringLiteral("rect"), rectArray(displayed(rect))},
                                        {QStringLiteral("pads"), padArray}});
    }

    // A two-pin part lying horizontally from `start`, 70 points long: a resistor body or a
    // capacitor's plates, the name above and the value below.
    void twoPin(const QByteArray &name, const QByteArray &value, const QPointF &start,
                bool capacitor)
    {
        const double x = start.x();
        const double y = start.y();
        // The body is the plates or the resistor box; the leads are the pins' stubs outside it.
        QRectF body;
        // The capacitor's plates are two 3-point bars at x+30 and x+37, and its body is the 10 by
        // 24 box spanning both. The resistor's body is 40 by 14 from x+15. Either way, leads fill
        // the rest of the 70 points up to the pads at both ends.
        if (capacitor) {
            body = QRectF(x + 30, y - 12, 10, 24);
            hline(x, x + 30, y);
            fill(QRectF(x + 30, y - 12, 3, 24), kInk);
            fill(QRectF(x + 37, y - 12, 3, 24), kInk);
            hline(x + 40, x + 70, y);
        } else {
            body = QRectF(x + 15, y - 7, 40, 14);
            hline(x, x + 15, y);
            outline(body);
            hline(x + 55, x + 70, y);
        }
        const QRectF pad1 = pin(QPointF(x, y));
        const QRectF pad2 = pin(QPointF(x + 70, y));
        text(x + 27, y - 16, name, 10);
        text(x + 24, y + 24, value, 8);
        addComponent(name, body, {{"1", pad1}, {"2", pad2}});
    }

    // An 8-pin dual in-line part at `topLeft` (body 100 x 150): pins 1-4 down the left side,
    // 5-8 up the right side, each 25 points long.
    void dip8(const QByteArray &name, const QByteArray &value, const QPointF &topLeft,
              const QList<QByteArray> &pinNames)
    {
        // A 30-point pitch puts the four pins of a side 30, 60, 90 and 120 below the body's top,
        // inside its 150 height.
        constexpr double bodyWidth = 100, bodyHeight = 150, lead = 25, pitch = 30;
        const QRectF body(topLeft, QSizeF(bodyWidth, bodyHeight));
        outline(body);
        // A small square near the top-left corner marks pin 1.
        fill(QRectF(body.left() + 6, body.top() + 6, 5, 5), kInk);
        text(body.left(), body.top() - 8, name, 11);
        text(body.left(), body.bottom() + 16, value, 8);
        QList<QPair<QByteArray, QRectF>> pads;
        for (int n = 1; n <= 8; ++n) {
            const bool left = n <= 4;
            // Right-side pins count back up, as on a dual in-line package. Pin 5 sits at 9 − 5 = 4
            // pitches (120 below the top) and pin 8 at 30, level with pin 1.
            const double y = body.top() + pitch * (left ? n : 9 - n);
            const double end = left ? body.left() - lead : body.right() + lead;
            hline(qMin(end, left ? body.left() : body.right()),
                  qMax(end, left ? body.left() : body.right()), y);
            const QRectF pad = pin(QPointF(end, y));
            const QByteArray number = QByteArray::number(n);
            text(left ? end + 6 : end - 12, y - 4, number, 7);
            // value() gives an empty label when fewer than eight names are passed.
            const QByteArray label = pinNames.value(n - 1);
            // Right-side labels are right-aligned by estimating their width as characters × 0.6 ×
            // 7 points. "VOUT" is 16.8 wide, so it starts 21.8 left of the body's right edge.
            text(left ? body.left() + 5 : body.right() - 5 - label.size() * kCourierAdvance * 7,
                 y + 3, label, 7, "Courier");
            pads.append({number, pad});
        }
        addComponent(name, body, pads);
    }

private:
    QRectF toPdf(const QRectF &rect) const
    {
        // Flips the bottom edge into PDF space. On a 612-point page, a rectangle at y 150 with
        // height 150 has bottom 300, so its PDF y is 312.
        return QRectF(rect.x(), m_page.height - rect.bottom(), rect.width(), rect.height());
    }

    // A page turned 90 degrees clockwise shows the unrotated left edge at its top.
    QRectF displayed(const QRectF &rect) const
    {
        if (m_page.rotate == 0)
            return rect;
        // Example on the fourth sheet, stored 612 by 792: J1's body (150, 200, 50, 140) has bottom
        // 340. It is displayed at x 792 − 340 = 452, y 150, width 140, height 50.
        return QRectF(m_page.height - rect.bottom(), rect.x(), rect.height(), rect.width());
    }

    QRectF linkRect(double x, double y, const QByteArray &label) const
    {
        const double width = label.size() * kCourierAdvance * kBodySize;
        // Covers from one font size above the baseline to 3 below it, so the underline at baseline
        // + 2 is included in the clickable area.
        return toPdf(QRectF(x, y - kBodySize, width, kBodySize + 3));
    }

    void linkText(double x, double y, const QByteArray &label)
    {
        text(x, y, label, kBodySize, "Courier");
        hline(x, x + label.size() * kCourierAdvance * kBodySize, y + 2, kLinkColor, 0.6);
    }

    TestPdf::Page &m_page;
    int m_index;
    QJsonArray &m_components;
};

void powerSupply(Sheet &sheet)
{
    sheet.frame("Power supply");
    sheet.text(50, 203, "J1-1 VIN 5 V", 9);
    // Wire ends meet pad centres: this wire ends at R1's left pad at 180, and the next one starts
    // at its right pad at 250. That next wire ends at 335, U1 pin 1: 25 left of the body at x 360,
    // and 30 below its top at 150.
    sheet.wire({{110, 200}, {180, 200}});
    sheet.twoPin("R1", "0R 1%", QPointF(180, 200), false);
    sheet.wire({{250, 200}, {300, 200}, {300, 180}, {335, 180}});
    sheet.dip8("U1", "REG3V3 LDO", QPointF(360, 150),
               {"VIN", "EN", "GND", "NC", "RESET", "ADJ", "PG", "VOUT"});
    // Starts at U1 pin 8, the right lead end at 360 + 100 + 25 = 485, level with pin 1 at 180.
    sheet.wire({{485, 180}, {700, 180}});
    sheet.text(700, 172, "+3V3", 9);
    // Starts at pin 6, ADJ, which is three pitches down at 240.
    sheet.wire({{485, 240}, {560, 240}});
    sheet.twoPin("R2", "100k 1%", QPointF(560, 240), false);
    sheet.wire({{630, 240}, {650, 240}, {650, 180}});
    sheet.twoPin("C3", "10uF 16V", QPointF(600, 310), true);
    sheet.wire({{670, 310}, {690, 310}, {690, 180}});
    sheet.wire({{600, 310}, {580, 310}, {580, 340}});
    sheet.text(570, 355, "GND", 9);
    // Starts at pin 3, GND, on the left side at 240.
    sheet.wire({{335, 240}, {300, 240}, {300, 320}});
    sheet.text(290, 335, "GND", 9);

    double y = sheet.paragraph(
        40, 400,
        "Notes: U1 regulates the 5 V input from connector J1 down to 3.3 V. R1 is a zero ohm "
        "link that can be opened to measure the input current. R2 sets the adjust pin; keep the "
        "trace to the ADJ pin short. C3 is the output capacitor; place it within 5 mm of the VOUT "
        "pin.");
    y = sheet.paragraph(40, y,
                        "Double-click a component or a pin to see its name; search for U1 or "
                        "U1-8 to jump to it. Search for C3 twice: it appears on two sheets.");
    sheet.uriLink(40, y + 4, "Regulator datasheet: https://example.com/reg3v3",
                  "https://example.com/reg3v3");
    // Page index 2 is the third sheet, "Sheet 3 of 4".
    sheet.gotoLink(40, y + 22, "Decoupling capacitors: see sheet 3", 2);
}

void designNotes(Sheet &sheet)
{
    sheet.frame("Design notes");
    double y = 90;
    const QList<QByteArray> notes = {
        "1. Input protection. The board takes 5 V from connector J1 on sheet 4. A reverse "
        "voltage on J1 is blocked by the regulator's own protection; no series diode is fitted, "
        "to keep the dropout low.",
        "2. Ripple. The output ripple of the regulator stays below 10 mV with C3 fitted. The "
        "filter R5 and C4 below removes the remaining switching noise from the reference input "
        "of the analog section.",
        "3. Tolerance. All resistors are 1% thin film parts unless noted. The output voltage "
        "tolerance is 2% over temperature with the divider on sheet 1.",
        "4. Reset. The RESET output of U1 is open drain; Q1 on sheet 3 buffers it for the "
        "connector. The power good output PG is left unconnected.",
        "5. Assembly. Fit C3, C5 and C6 first; they share the ground pour next to U1. Check the "
        "orientation mark of U1 against pin 1 before soldering.",
    };
    // Each note starts at the baseline the previous paragraph returned.
    for (const QByteArray &note : notes)
        y = sheet.paragraph(40, y, note);

    // The filter is drawn right of the note column, which ends before x 375.
    sheet.text(470, 100, "Reference filter", 10);
    sheet.wire({{450, 140}, {480, 140}});
    sheet.twoPin("R5", "1k 1%", QPointF(480, 140), false);
    sheet.wire({{550, 140}, {600, 140}, {600, 170}});
    sheet.twoPin("C4", "100nF", QPointF(600, 240), true);
    sheet.wire({{600, 170}, {590, 170}, {590, 240}, {600, 240}});
    sheet.wire({{670, 240}, {700, 240}, {700, 280}});
    sheet.text(690, 295, "GND", 9);
    // The link sits 10 points below the last note's returned baseline.
    sheet.gotoLink(40, y + 10, "Back to the power supply on sheet 1", 0);
}

void decoupling(Sheet &sheet)
{
    sheet.frame("Decoupling and reset");
    sheet.text(40, 90, "Bulk and high-frequency decoupling of the 3.3 V rail, next to U1.", 10);
    sheet.wire({{60, 150}, {360, 150}});
    sheet.text(60, 142, "+3V3", 9);
    const QList<QPair<QByteArray, QByteArray>> caps = {
        {"C3", "10uF 16V"}, {"C5", "100nF"}, {"C6", "10nF"}};
    // The three capacitors sit at 100, 190 and 280. Each hangs from the +3V3 rail at 150 to the
    // ground rail at 250, and its right pad at x+70 (350 at most) stays within the rails' end at
    // 360.
    double x = 100;
    for (const auto &cap : caps) {
        sheet.wire({{x, 150}, {x, 200}});
        // C3 is indexed here as well as on the first sheet, so a search for it finds two
        // components.
        sheet.twoPin(cap.first, cap.second, QPointF(x, 200), true);
        sheet.wire({{x + 70, 200}, {x + 70, 250}});
        x += 90;
    }
    sheet.wire({{60, 250}, {360, 250}});
    sheet.text(60, 265, "GND", 9);

    // Q1, an NPN buffer for the reset line: base on the left, collector up, emitter down.
    const QRectF body(520, 170, 40, 50);
    sheet.outline(body);
    sheet.text(body.left() + 8, body.top() + 30, "NPN", 8);
    sheet.text(body.right() + 6, body.top() + 12, "Q1", 11);
    sheet.hline(body.left() - 30, body.left(), body.center().y());
    sheet.vline(body.center().x(), body.top() - 30, body.top());
    sheet.vline(body.center().x(), body.bottom(), body.bottom() + 30);
    // The body centre is (540, 195). The base pad is 30 to the left at (490, 195); the collector
    // and emitter pads are 30 above and below the body.
    const QRectF base = sheet.pin(QPointF(body.left() - 30, body.center().y()));
    const QRectF collector = sheet.pin(QPointF(body.center().x(), body.top() - 30));
    const QRectF emitter = sheet.pin(QPointF(body.center().x(), body.bottom() + 30));
    sheet.text(body.left() - 30, body.center().y() - 6, "B", 8);
    sheet.text(body.center().x() + 6, body.top() - 24, "C", 8);
    sheet.text(body.center().x() + 6, body.bottom() + 28, "E", 8);
    sheet.addComponent("Q1", body, {{"B", base}, {"C", collector}, {"E", emitter}});
    // Runs from the reset label to the base pad.
    sheet.wire({{420, body.center().y()}, {body.left() - 30, body.center().y()}});
    sheet.text(400, body.center().y() - 6, "U1-5 RESET", 8);

    sheet.paragraph(40, 330,
                    "C3 is drawn on sheet 1 as well; both symbols are the same part. The "
                    "decoupling capacitors C5 and C6 sit directly at the VOUT and GND pins of "
                    "U1. Q1 inverts the open drain RESET output for the connector J1.");
}

// Drawn upright on a portrait page that is stored with a quarter turn, as scanned sheets are.
void connector(Sheet &sheet)
{
    // No frame() here: the sheet draws its own border and title but no title block. width() is the
    // stored 612, because coordinates are those of the unrotated page.
    constexpr double margin = 20;
    sheet.outline(QRectF(margin, margin, sheet.width() - 2 * margin, sheet.height() - 2 * margin));
    sheet.text(40, 52, "Connector J1", 16);
    sheet.text(40, 72, "Sheet 4 of 4 - stored rotated; use rotate left to read it.", 9);

    const QRectF body(150, 200, 50, 140);
    sheet.outline(body);
    sheet.text(body.left(), body.top() - 8, "J1", 11);
    sheet.text(body.left(), body.bottom() + 16, "HEADER 1x4", 8);
    const QList<QByteArray> signalNames = {"VIN", "GND", "RESET", "GND"};
    QList<QPair<QByteArray, QRectF>> pads;
    for (int n = 1; n <= 4; ++n) {
        // Pins fall 28, 56, 84 and 112 below the body's top, inside its 140 height.
        const double y = body.top() + 28 * n;
        sheet.hline(body.right(), body.right() + 25, y);
        const QByteArray number = QByteArray::number(n);
        pads.append({number, sheet.pin(QPointF(body.right() + 25, y))});
        sheet.text(body.left() + 6, y + 3, number, 8);
        sheet.text(body.right() + 40, y + 3, signalNames.at(n - 1), 8);
    }
    sheet.addComponent("J1", body, pads);

    sheet.paragraph(40, 440,
                    "J1 brings the 5 V input and takes the buffered reset from Q1. Pin 1 is "
                    "marked on the board with a square pad.");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // An open failure and a short write are reported alike.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Takes exactly two paths: the PDF first, the JSON second.
    if (argc != 3) {
        std::fprintf(stderr, "usage: pdfview-makesample PLAIN.pdf COMPONENTS.json\n");
        return EXIT_FAILURE;
    }
    TestPdf pdf;
    QJsonArray components;
    // Sheets are added in order, so each index passed is also the page's position. Every sheet
    // appends to the same components array.
    Sheet first(pdf, 0, components);
    powerSupply(first);
    Sheet second(pdf, 1, components);
    designNotes(second);
    Sheet third(pdf, 2, components);
    decoupling(third);
    // The only sheet stored with a quarter turn.
    Sheet fourth(pdf, 3, components, 90);
    connector(fourth);

    const QByteArray json =
        QJsonDocument(QJsonObject{{QStringLiteral("components"), components}}).toJson();
    // If the PDF cannot be written, the JSON is not attempted.
    const bool ok = writeFile(QString::fromLocal8Bit(argv[1]), pdf.toBytes()) &&
                    writeFile(QString::fromLocal8Bit(argv[2]), json);
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
