// The line ping's reading of the ping tool's summary, and its host check,
// on any output.
#include <cmath>

#include "FuzzSupport.h"
#include "sources/eui/QMPinger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString output = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto seconds = QMPinger::roundTripFromOutput(output); seconds && *seconds == 0.0)
        fuzz::fail("a round trip of 0 read as a result");
    // A host the tool is given always comes after "--".
    const QString host = output.left(64);
    if (QMPinger::isAcceptableHost(host)) {
        const QStringList arguments = QMPinger::argumentsForHost(host);
        if (arguments.size() < 2 || arguments.last() != host || arguments.at(arguments.size() - 2) != "--")
            fuzz::fail("host not after --", arguments.join(QLatin1Char(' ')));
        if (host.startsWith(QLatin1Char('-')))
            fuzz::fail("a host that reads as an option", host);
    }
    return 0;
}
