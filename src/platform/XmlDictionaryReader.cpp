#include "platform/XmlDictionaryReader.h"

#include <QFile>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <atomic>
#include <functional>
#include <vector>

#include "platform/Log.h"

namespace platform {

const QString XmlDictionaryReader::kTextKey = QStringLiteral("__text");

namespace {

constexpr qint64 kDefaultPieceBytes = 64 * 1024;
std::atomic<qint64> g_pieceBytes{kDefaultPieceBytes};
// declaresGbEncoding looks no further than this.
constexpr qint64 kDeclarationBytes = 1024;

struct Node {
    QString name;
    QVariantMap map;
};

// A second value under one key turns the entry into a list; further ones
// are appended.
void addValue(QVariantMap& map, const QString& key, const QVariant& value)
{
    auto it = map.find(key);
    if (it == map.end()) {
        map.insert(key, value);
        return;
    }
    if (it->metaType().id() == QMetaType::QVariantList) {
        // In place: a copy per append would make long lists quadratic.
        static_cast<QVariantList*>(it->data())->append(value);
    } else {
        *it = QVariantList{*it, value};
    }
}

// An element that ended empty is taken out of its parent. When it repeated
// an earlier sibling, that sibling's entry had already become a list (the
// empty one was its last entry), and the list stays.
void removeEmpty(QVariantMap& parent, const QString& key)
{
    auto it = parent.find(key);
    if (it != parent.end() && it->metaType().id() != QMetaType::QVariantList)
        *it = QVariantList{*it};
}

// The element's value in its parent: its text when it holds nothing else,
// its dictionary otherwise; nothing when it is empty.
std::optional<QVariant> collapsed(const QVariantMap& map)
{
    if (map.isEmpty())
        return std::nullopt;
    if (map.size() == 1 && map.constBegin().key() == XmlDictionaryReader::kTextKey)
        return map.constBegin().value();
    return QVariant(map);
}

// Documents declared in a GB encoding; GB 18030 reads all of them (GB2312-
// declared documents carry GBK characters too).
bool declaresGbEncoding(const QByteArray& xml)
{
    if (!xml.startsWith("<?xml"))
        return false;
    const qsizetype end = xml.indexOf("?>");
    if (end < 0 || end > 512)
        return false;
    const QByteArray declaration = xml.left(end);
    qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return false;
    at += qsizetype(sizeof("encoding") - 1);
    const auto skipBlanks = [&] {
        while (at < declaration.size() && QChar::isSpace(uchar(declaration[at])))
            ++at;
    };
    skipBlanks();
    if (at >= declaration.size() || declaration[at] != '=')
        return false;
    ++at;
    skipBlanks();
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\''))
        return false;
    const char quote = declaration[at];
    const qsizetype close = declaration.indexOf(quote, at + 1);
    if (close < 0)
        return false;
    const QByteArray name = declaration.mid(at + 1, close - at - 1).toUpper();
    return name == "GB2312" || name == "GBK" || name == "GB18030";
}

} // namespace

namespace {

// Hands the reader its next piece of input; false when there is none left.
using Feed = std::function<bool(QXmlStreamReader&)>;

std::optional<QVariantMap> readDocument(QXmlStreamReader& reader, const Feed& feed, bool* complete)
{
    std::vector<Node> stack;
    QString run;
    std::optional<QVariantMap> result;

    auto flushRun = [&] {
        const QString text = run.trimmed();
        run.clear();
        if (!text.isEmpty() && !stack.empty())
            addValue(stack.back().map, XmlDictionaryReader::kTextKey, text);
    };

    for (;;) {
        if (reader.atEnd()) {
            // Out of input so far: the reader takes up where it stopped. It
            // also stops without an error when a piece ends right after the
            // root element; what follows must still be read (more content
            // there is an error, as it is in a document read at once).
            const QXmlStreamReader::Error error = reader.error();
            if ((error == QXmlStreamReader::NoError || error == QXmlStreamReader::PrematureEndOfDocumentError)
                && feed(reader))
                continue;
            break;
        }
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // Declared entities expand on every reference (a few kilobytes
            // each, however often they are used): a small document could
            // grow to gigabytes of text. None of our documents declares any.
            if (!reader.entityDeclarations().isEmpty()) {
                qCWarning(lcApp) << "XML: entity declarations are not read; document not read";
                return std::nullopt;
            }
            break;
        case QXmlStreamReader::StartElement: {
            if (result) // past the root: the reader reports the error
                break;
            if (stack.size() >= size_t(XmlDictionaryReader::kMaxDepth)) {
                // Deeper than any document of ours; nested that far, the
                // result would also be freed by deep recursion.
                qCWarning(lcApp) << "XML: nested deeper than" << XmlDictionaryReader::kMaxDepth
                                 << "elements; document not read";
                return std::nullopt;
            }
            flushRun();
            Node node;
            node.name = reader.qualifiedName().toString();
            const QXmlStreamAttributes attributes = reader.attributes();
            for (const QXmlStreamAttribute& attribute : attributes)
                addValue(node.map, attribute.qualifiedName().toString(), attribute.value().toString());
            stack.push_back(std::move(node));
            break;
        }
        case QXmlStreamReader::Characters:
            if (!stack.empty())
                run += reader.text();
            break;
        case QXmlStreamReader::EndElement: {
            if (result)
                break;
            flushRun();
            Node node = std::move(stack.back());
            stack.pop_back();
            if (stack.empty()) {
                result = std::move(node.map);
                break;
            }
            QVariantMap& parent = stack.back().map;
            if (const auto value = collapsed(node.map))
                addValue(parent, node.name, *value);
            else
                removeEmpty(parent, node.name);
            break;
        }
        default: // comments, processing instructions
            break;
        }
    }
    if (result) {
        // Read on past the root so that a malformed tail is noticed.
        if (complete)
            *complete = !reader.hasError();
        return result;
    }
    if (stack.empty())
        return std::nullopt;
    // Malformed: keep what was built, the open elements as they stood.
    while (stack.size() > 1) {
        Node node = std::move(stack.back());
        stack.pop_back();
        addValue(stack.back().map, node.name, node.map);
    }
    return std::move(stack.front().map);
}

std::optional<QStringDecoder> gbDecoder()
{
    QStringDecoder decoder("GB18030");
    if (!decoder.isValid()) {
        qCWarning(lcApp) << "XML: no GB 18030 decoder; document not read";
        return std::nullopt;
    }
    return decoder;
}

} // namespace

std::optional<QVariantMap> XmlDictionaryReader::dictionaryWithData(const QByteArray& xml, bool* complete)
{
    if (complete)
        *complete = false;
    if (xml.isEmpty())
        return std::nullopt;

    QXmlStreamReader reader;
    reader.setNamespaceProcessing(false);
    if (declaresGbEncoding(xml)) {
        auto decoder = gbDecoder();
        if (!decoder)
            return std::nullopt;
        // Handed over as decoded text, the declared encoding no longer applies.
        reader.addData(QString((*decoder)(xml)));
    } else {
        reader.addData(xml);
    }
    return readDocument(reader, [](QXmlStreamReader&) { return false; }, complete);
}

std::optional<QVariantMap> XmlDictionaryReader::dictionaryWithContentsOfFile(const QString& path, bool* complete)
{
    if (complete)
        *complete = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // In pieces, so a large list never sits in memory as bytes as well as
    // in its dictionary.
    const qint64 piece = g_pieceBytes.load(std::memory_order_relaxed);
    // The declaration is looked for whole, however small the pieces.
    const QByteArray head = file.peek(kDeclarationBytes);
    if (head.isEmpty())
        return std::nullopt;
    const bool gb = declaresGbEncoding(head);
    const QByteArray first = file.read(piece);

    QXmlStreamReader reader;
    reader.setNamespaceProcessing(false);
    if (gb && !gbDecoder())
        return std::nullopt;
    // Where a piece handed to the reader may end. A GB 18030 decoder that is
    // handed a broken sequence cut between two calls loses the character
    // after it (a quote, say, which changes the document), so GB text is
    // decoded in stretches that each end after a byte below 0x30: no
    // multi-byte character holds one, and the decoder starts afresh after it
    // just as it would in one pass over the whole. And the reader takes a
    // "]]>" cut after its "]" or "]]" for text, where whole it is an error,
    // so no piece ends with "]" (GB stretches never do). The rest of a piece
    // waits for the next one; it holds no place to end, so only the new bytes
    // are looked through.
    const auto mayEndAfter = [gb](uchar byte) { return gb ? byte < 0x30 : byte != ']'; };
    QByteArray pending;
    const auto add = [&](QXmlStreamReader& r, const QByteArray& bytes, bool last) {
        qsizetype end = bytes.size();
        while (!last && end > 0 && !mayEndAfter(uchar(bytes.at(end - 1))))
            --end;
        if (end == 0 && !last) {
            pending += bytes;
            return;
        }
        pending.append(QByteArrayView(bytes).first(end));
        if (gb)
            r.addData(QString((*gbDecoder())(pending)));
        else
            r.addData(pending);
        pending = bytes.mid(end);
    };
    add(reader, first, false);
    const Feed feed = [&](QXmlStreamReader& r) {
        const QByteArray next = file.read(piece);
        if (next.isEmpty() && pending.isEmpty())
            return false;
        add(r, next, next.isEmpty());
        return true;
    };
    return readDocument(reader, feed, complete);
}

void XmlDictionaryReader::setFilePieceSizeForTesting(qint64 bytes)
{
    g_pieceBytes.store(bytes > 0 ? bytes : kDefaultPieceBytes, std::memory_order_relaxed);
}

} // namespace platform
