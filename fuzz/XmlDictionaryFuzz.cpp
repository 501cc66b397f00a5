// The XML-to-dictionary reader on any bytes, from memory and from a file
// (which must agree), within its depth bound. The file is read in its own
// pieces and in pieces of a few bytes, so that piece boundaries fall inside
// tags, entities, declarations and multi-byte characters.
//
// Of a malformed document (never complete) how much is kept may depend on
// the pieces: Qt meets some errors (bytes that are no text in the encoding,
// characters XML does not allow) a piece at a time. A file is used only
// when complete, so completeness must always agree, and the value then.
#include <QFile>

#include "FuzzSupport.h"
#include "platform/XmlDictionaryReader.h"

using platform::XmlDictionaryReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray xml = fuzz::bytesOf(data, size);
    bool complete = false;
    const auto fromData = XmlDictionaryReader::dictionaryWithData(xml, &complete);
    if (complete && !fromData)
        fuzz::fail("complete without a result");
    // One dictionary per element and at most a list between two: the bound
    // holds for the value as a whole.
    if (fromData && fuzz::depthOf(*fromData) > 2 * XmlDictionaryReader::kMaxDepth)
        fuzz::fail("nested beyond the bound", QString::number(fuzz::depthOf(*fromData)));

    fuzz::Sandbox& box = fuzz::Sandbox::shared();
    box.reset(data, size);
    // The size picks the small piece: every size from 1 to 61 bytes is met.
    for (const qint64 piece : {qint64(0), qint64(1 + size % 61)}) {
        XmlDictionaryReader::setFilePieceSizeForTesting(piece);
        bool fileComplete = false;
        const auto fromFile = XmlDictionaryReader::dictionaryWithContentsOfFile(box.archivePath(), &fileComplete);
        XmlDictionaryReader::setFilePieceSizeForTesting(0);
        if (fileComplete != complete || (complete && fromFile != fromData))
            fuzz::fail("a file reads other than the same bytes in memory", QStringLiteral("pieces of %1").arg(piece));
    }
    return 0;
}
