// The XML-to-dictionary reader on any bytes, from memory and from a file
// (which must agree), within its depth bound.
#include <QFile>

#include "FuzzSupport.h"
#include "platform/XmlDictionaryReader.h"

using platform::XmlDictionaryReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char*>(data), qsizetype(size));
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
    bool fileComplete = false;
    const auto fromFile = XmlDictionaryReader::dictionaryWithContentsOfFile(box.archivePath(), &fileComplete);
    if (fromFile != fromData || fileComplete != complete)
        fuzz::fail("a file reads other than the same bytes in memory");
    return 0;
}
