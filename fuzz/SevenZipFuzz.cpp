// The named 7z entry reader on any bytes (the entry asked for is
// "Foo.lua", as the seeds name it).
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Sandbox& box = fuzz::Sandbox::shared();
    box.reset(data, size);
    box.run("extract7zEntry", [&] {
        return platform::ArchiveReader::extract7zEntry(box.archivePath(), QStringLiteral("Foo.lua"),
                                                       box.outPath() + QStringLiteral("/Foo.lua"), nullptr,
                                                       fuzz::fuzzLimits());
    });
    return 0;
}
