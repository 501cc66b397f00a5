// The Mogu version text ("Info.txt") on any reply bytes: its lines and the
// list version of its first "Plug=" line.
#include "FuzzSupport.h"
#include "sources/mogu/MoGuPluginList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<QString> text = fuzz::replyText(data, size);
    if (!text)
        return 0;
    const QStringList lines = MoGuPluginList::infoLines(*text);
    const std::optional<QString> version = MoGuPluginList::listVersionOfLines(lines);
    if (version && !text->contains(QStringLiteral("Plug=") + *version))
        fuzz::fail("a version that is not in the text", *version);
    return 0;
}
