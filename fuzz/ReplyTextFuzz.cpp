// The request layer's reading of a reply on any bytes: the body decoded
// strictly with the character set a reply declares (or the GB 18030 its GET
// requests assume), then parsed as the block road parses it.
// Input: "<character set>\n<body>" when the first line is short, else the
// whole input as a body without a declared character set.
#include "FuzzSupport.h"
#include "platform/DocumentDepth.h"
#include "platform/HttpClient.h"
#include "request/HTTPRequestOperations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytesOf(data, size);
    const qsizetype newline = input.indexOf('\n');
    const bool declared = newline >= 0 && newline <= 32;
    const platform::ResponseText reply{declared ? input.mid(newline + 1) : input,
                                       declared ? input.left(newline) : QByteArray("GB18030")};
    const std::optional<QString> text = reply.decoded();
    if (reply.data.isEmpty() && text)
        fuzz::fail("text from an empty body");
    if (text && reply.codec.compare("UTF-8", Qt::CaseInsensitive) == 0) {
        // Strict UTF-8 loses nothing but a byte order mark.
        QByteArray again = text->toUtf8();
        if (again != reply.data && QByteArray("\xEF\xBB\xBF") + again != reply.data)
            fuzz::fail("UTF-8 that does not read back", QString::fromLatin1(reply.data.toHex()));
    }

    const auto [object, error] = HTTPRequestOperations::parseReplyText(text);
    if (!text) {
        if (object || error)
            fuzz::fail("a result without a text");
        return 0;
    }
    if (!object && !error)
        fuzz::fail("neither an object nor an error");
    if (object) {
        if (error.has_value() != Service::isServiceError(*object))
            fuzz::fail("a service error not told apart");
        if (fuzz::depthOf(QVariant(*object)) > platform::kMaxDocumentDepth)
            fuzz::fail("nested beyond the bound");
    }
    return 0;
}
