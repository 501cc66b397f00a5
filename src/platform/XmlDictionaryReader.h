#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

#include "platform/DocumentDepth.h"

namespace platform {

// Reads an XML document into nested dictionaries, the way the source tabs
// expect their documents:
// - the result is the root element's dictionary (the root's name appears
//   nowhere); element names are never recorded as values;
// - attributes become plain keys of their element's dictionary;
// - a child element is stored under its name; a second child of that name
//   (or a child named like an attribute) turns the entry into a list;
// - character data (CDATA included) is gathered in runs ended by tags,
//   trimmed, and kept under "__text" (a second run makes a list);
// - an element without attributes and children becomes its text, or, with
//   no text either, is removed;
// - comments are dropped; namespace prefixes are kept as part of names.
// Malformed XML gives what was built up to the error; empty or unreadable
// input gives nothing, and so does a document nested deeper than kMaxDepth
// elements or one that declares entities (each reference would expand
// again: a small document could grow to gigabytes). A document declared as GB2312, GBK or GB18030 is
// decoded as GB 18030.
// `complete`, when given, is set to true exactly when the whole document was
// read to its end without an XML error: callers that keep a document (a
// cached list) must not keep one that stopped part way.
// Stateless and reentrant.
class XmlDictionaryReader {
public:
    static const QString kTextKey; // "__text"
    static constexpr int kMaxDepth = kMaxDocumentDepth;

    static std::optional<QVariantMap> dictionaryWithData(const QByteArray& xml, bool* complete = nullptr);
    // The same for a file, read in pieces (never whole into memory); a file
    // that cannot be opened gives nothing. Wherever the pieces fall it is
    // complete exactly when its bytes are in memory, and then gives what they
    // give. Of a malformed document (not complete) how much is kept may
    // depend on the pieces: Qt meets some errors, such as bytes that are no
    // text in the encoding or characters XML does not allow, a piece at a time.
    static std::optional<QVariantMap> dictionaryWithContentsOfFile(const QString& path, bool* complete = nullptr);

    // The size of the pieces a file is read in, 64 KiB. Tests and the fuzz
    // targets set a few bytes, so that piece boundaries fall inside tags,
    // entities and characters; 0 restores the default. Any thread.
    static void setFilePieceSizeForTesting(qint64 bytes);
};

} // namespace platform
