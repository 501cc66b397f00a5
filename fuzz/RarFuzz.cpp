// The whole-RAR reader, with its own CRC checks of stored RAR 4 data, on any
// bytes.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Sandbox& box = fuzz::Sandbox::shared();
    box.reset(data, size);
    box.run("extractRarToFolder", [&] {
        return platform::ArchiveReader::extractRarToFolder(box.archivePath(), box.outPath(), nullptr,
                                                           fuzz::fuzzLimits());
    });
    return 0;
}
