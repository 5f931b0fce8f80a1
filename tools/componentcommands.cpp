// SPDX-License-Identifier: AGPL-3.0-or-later
#include "componentcommands.h"

#include "component.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QtGlobal>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// Marker that ends a PDF file. The component block is whatever follows the last occurrence of this
// marker.
const QByteArray kEofMarker = "%%EOF";
// Number of values in a rect array: x, y, width and height.
constexpr int kRectNumbers = 4;

// Prefixes each message with the tool's name and writes it to stderr.
void fail(const QString &message)
{
    std::fprintf(stderr, "pdfview-tool: %s\n", qPrintable(message));
}

// Reads the whole file into bytes. If the file cannot be opened, it prints the path with Qt's
// error string, returns false and leaves bytes untouched.
bool readFile(const QString &path, QByteArray *bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        return false;
    }
    *bytes = file.readAll();
    return true;
}

// Where the block of a document starts, or -1 (with a message) when there is no "%%EOF".
int blockStart(const QByteArray &document, const QString &path)
{
    // Uses the last marker, so a file with several "%%EOF" markers is split only at the final one.
    // For example, a last marker starting at offset 990 gives 995, just past the marker;
    // everything from there on is treated as the block.
    const int marker = document.lastIndexOf(kEofMarker);
    if (marker < 0) {
        fail(QStringLiteral("%1: not a PDF file (no %%EOF marker)").arg(path));
        return -1;
    }
    return marker + kEofMarker.size();
}

QJsonValue nameToJson(const QByteArray &name)
{
    // A null name becomes JSON null, while an empty but non-null name becomes "". parseName maps
    // both back the same way, so the two stay distinct.
    return name.isNull() ? QJsonValue() : QJsonValue(QString::fromUtf8(name.constData()));
}

QJsonArray rectToJson(const QRectF &rect)
{
    // Uses the same x, y, width, height order that parseRect reads, so the output of components
    // can be fed back into attach.
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

// Turns the JSON form into records; on failure, error names the offending value.
class ComponentParser
{
public:
    // Parses every component in order and stops at the first bad one. Components parsed before it
    // stay appended, and the caller discards the list when this returns false.
    bool parse(const QByteArray &json, QList<Component> *components)
    {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
        if (document.isNull()) {
            error = QStringLiteral("malformed JSON at offset %1: %2")
                        .arg(parseError.offset)
                        .arg(parseError.errorString());
            return false;
        }
        // object() of a top-level array is an empty object, so such input gets the "components"
        // message rather than a parse error.
        const QJsonValue list = document.object().value(QLatin1String("components"));
        if (!list.isArray()) {
            error = QStringLiteral("expected an object with a \"components\" array");
            return false;
        }
        const QJsonArray array = list.toArray();
        for (int i = 0; i < array.size(); ++i) {
            Component component;
            // The path is passed down, so errors read like "components[3].pads[0].rect: expected
            // an array of four numbers".
            if (!parseComponent(array.at(i), QStringLiteral("components[%1]").arg(i), &component))
                return false;
            components->append(component);
        }
        return true;
    }

    // Message from the last failure; it is meaningful only after parse returned false.
    QString error;

private:
    bool parseComponent(const QJsonValue &value, const QString &where, Component *component)
    {
        if (!value.isObject())
            return wrong(where, QStringLiteral("an object"));
        const QJsonObject object = value.toObject();
        const QJsonValue page = object.value(QLatin1String("page"));
        // JSON numbers arrive as doubles, so the page must be integral and within the qint32
        // range. For example, 2.5 fails because floor gives 2, and a missing page fails the
        // isDouble check.
        const double pageNumber = page.toDouble();
        if (!page.isDouble() || pageNumber != std::floor(pageNumber) ||
            pageNumber < std::numeric_limits<qint32>::min() ||
            pageNumber > std::numeric_limits<qint32>::max())
            return wrong(where + QLatin1String(".page"), QStringLiteral("a 32-bit integer"));
        component->page = qint32(pageNumber);
        if (!parseName(object.value(QLatin1String("name")), where + QLatin1String(".name"),
                       &component->name) ||
            !parseRect(object.value(QLatin1String("rect")), where + QLatin1String(".rect"),
                       &component->rect))
            return false;
        // Pads are optional: an absent key means no pads. A key that is present but not an array,
        // null included, is an error.
        const QJsonValue pads = object.value(QLatin1String("pads"));
        if (pads.isUndefined())
            return true;
        if (!pads.isArray())
            return wrong(where + QLatin1String(".pads"), QStringLiteral("an array"));
        const QJsonArray padArray = pads.toArray();
        for (int i = 0; i < padArray.size(); ++i) {
            const QString padWhere = where + QStringLiteral(".pads[%1]").arg(i);
            if (!padArray.at(i).isObject())
                return wrong(padWhere, QStringLiteral("an object"));
            const QJsonObject padObject = padArray.at(i).toObject();
            Pad pad;
            if (!parseName(padObject.value(QLatin1String("name")),
                           padWhere + QLatin1String(".name"), &pad.name) ||
                !parseRect(padObject.value(QLatin1String("rect")),
                           padWhere + QLatin1String(".rect"), &pad.rect))
                return false;
            component->pads.append(pad);
        }
        return true;
    }

    bool parseName(const QJsonValue &value, const QString &where, QByteArray *name)
    {
        // Only JSON null gives a null name. A missing key reads as undefined, not null, so it
        // fails the string check.
        if (value.isNull()) {
            *name = QByteArray();
            return true;
        }
        if (!value.isString())
            return wrong(where, QStringLiteral("a string or null"));
        *name = value.toString().toUtf8();
        return true;
    }

    bool parseRect(const QJsonValue &value, const QString &where, QRectF *rect)
    {
        // toArray() of a value that is not an array is empty, so reading it first is harmless; the
        // isArray test still decides.
        const QJsonArray numbers = value.toArray();
        if (!value.isArray() || numbers.size() != kRectNumbers)
            return wrong(where, QStringLiteral("an array of four numbers"));
        for (const QJsonValue &number : numbers) {
            // JSON has one number type, and Qt reports every number as a double, so integers pass
            // this check too.
            if (!number.isDouble())
                return wrong(where, QStringLiteral("an array of four numbers"));
        }
        *rect = QRectF(numbers.at(0).toDouble(), numbers.at(1).toDouble(), numbers.at(2).toDouble(),
                       numbers.at(3).toDouble());
        return true;
    }

    // Always returns false, so a caller can write "return wrong(...)".
    bool wrong(const QString &where, const QString &expected)
    {
        error = QStringLiteral("%1: expected %2").arg(where, expected);
        return false;
    }
};

} // namespace

int ComponentCommands::attach(const QStringList &arguments)
{
    const QString &inPath = arguments.at(0);
    const QString &jsonPath = arguments.at(1);
    const QString &outPath = arguments.at(2);

    QByteArray document;
    QByteArray json;
    if (!readFile(inPath, &document) || !readFile(jsonPath, &json))
        return EXIT_FAILURE;
    // Finds the block's start before the JSON is parsed, so a file with no marker fails first.
    const int start = blockStart(document, inPath);
    if (start < 0)
        return EXIT_FAILURE;

    ComponentParser parser;
    QList<Component> components;
    if (!parser.parse(json, &components)) {
        fail(QStringLiteral("%1: %2").arg(jsonPath, parser.error));
        return EXIT_FAILURE;
    }
    // The size is cast to quint32 to compare against kMaxComponentCount; a list size is never
    // negative, so the cast keeps its value.
    if (quint32(components.size()) > kMaxComponentCount) {
        fail(QStringLiteral("%1: %2 components, but a document can carry at most %3")
                 .arg(jsonPath)
                 .arg(components.size())
                 .arg(kMaxComponentCount));
        return EXIT_FAILURE;
    }

    // The viewer splits at the last marker, so a block holding one would be cut apart.
    const QByteArray output = document.left(start) + writeComponentIndex(components);
    // The output's last marker must end where the input's did. For example, if start is 995 and
    // the new block contains "%%EOF", the last marker would move past 995 and the check fails.
    if (output.lastIndexOf(kEofMarker) + kEofMarker.size() != start) {
        fail(QStringLiteral("%1: the component data contains the bytes %%EOF, which would end "
                            "the PDF part early")
                 .arg(jsonPath));
        return EXIT_FAILURE;
    }
    // Reads the new block back with readComponentIndex and compares it with the parsed list, so a
    // value the encoding cannot hold stops here instead of producing a file that reads
    // differently.
    if (readComponentIndex(output.mid(start)) != components) {
        fail(QStringLiteral("%1: the component data would not read back as written").arg(jsonPath));
        return EXIT_FAILURE;
    }

    // QSaveFile writes to a temporary file and replaces outPath only on commit. A failed or short
    // write leaves any existing file untouched.
    QSaveFile file(outPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(output) != output.size() || !file.commit()) {
        fail(QStringLiteral("cannot write %1: %2").arg(outPath, file.errorString()));
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

int ComponentCommands::components(const QStringList &arguments)
{
    const QString &path = arguments.at(0);
    QByteArray document;
    if (!readFile(path, &document))
        return EXIT_FAILURE;
    const int start = blockStart(document, path);
    if (start < 0)
        return EXIT_FAILURE;

    QJsonArray list;
    // Reads the block from the bytes after the last marker; per the header, a document without
    // components gives an empty list.
    for (const Component &component : readComponentIndex(document.mid(start))) {
        QJsonArray pads;
        for (const Pad &pad : component.pads)
            pads.append(QJsonObject{{QStringLiteral("name"), nameToJson(pad.name)},
                                    {QStringLiteral("rect"), rectToJson(pad.rect)}});
        list.append(QJsonObject{{QStringLiteral("page"), component.page},
                                {QStringLiteral("name"), nameToJson(component.name)},
                                {QStringLiteral("rect"), rectToJson(component.rect)},
                                {QStringLiteral("pads"), pads}});
    }
    const QByteArray json =
        QJsonDocument(QJsonObject{{QStringLiteral("components"), list}}).toJson();
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    return EXIT_SUCCESS;
}
