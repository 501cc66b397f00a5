// The WowBox documents on any reply bytes, read as the request layer reads
// a reply (GB 18030 text, the nesting bound, the JSON reader) and mapped to
// each document kind: the updater manifest, the catalogue, the CRC list.
#include "FuzzSupport.h"
#include "platform/DocumentDepth.h"
#include "sources/wowbox/AddonsUpdater.h"
#include "sources/wowbox/PluginCrcList.h"
#include "sources/wowbox/PluginList.h"
#include "utility/FlintwellString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<QString> text = fuzz::replyText(data, size);
    if (!text)
        return 0;
    const bool within = platform::jsonDepthWithin(*text);
    const std::optional<QVariant> parsed = Flintwell::toUTF8JsonDictError(*text, nullptr);
    if (!parsed)
        return 0;
    // The one-pass bound must say what the parser found.
    const int depth = fuzz::depthOf(*parsed);
    if (within != (depth <= platform::kMaxDocumentDepth))
        fuzz::fail("depth bound and parser disagree", QStringLiteral("depth %1, within %2").arg(depth).arg(within));
    if (!within || parsed->metaType().id() != QMetaType::QVariantMap)
        return 0;
    const QVariantMap reply = parsed->toMap();

    if (const auto manifest = AddonsUpdater::fromReply(reply))
        (void)manifest->plugjsonaddr.value_or(QString()).size();
    if (const auto list = PluginList::fromReply(reply)) {
        qsizetype items = 0;
        for (const auto& category : list->plugins.value_or(QList<std::shared_ptr<PluginList_PluginsItem>>()))
            items += category->pluginitems ? category->pluginitems->size() : 0;
        // The all-add-ons category holds every add-on of the others.
        if (list->plugins && !list->plugins->isEmpty()) {
            const auto& all = list->plugins->first()->pluginitems;
            if (2 * (all ? all->size() : 0) != items)
                fuzz::fail("the all-add-ons category does not hold every add-on");
        }
    }
    if (const auto crcs = PluginCrcList::fromReply(reply)) {
        for (const auto& folder : crcs->Crc32.value_or(QList<std::shared_ptr<PluginCrcList_Crc32Item>>()))
            for (const auto& file : folder->files.value_or(QList<std::shared_ptr<PluginCrcList_FilesItem>>())) {
                if (file->file().value_or(QString()).contains(QLatin1Char('\\')))
                    fuzz::fail("a file path kept a backslash");
                (void)file->checksum();
            }
    }
    return 0;
}
