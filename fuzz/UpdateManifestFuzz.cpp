// The self-update manifest on any reply bytes: read as the request layer
// reads it, its build number as the update check takes it, and the update
// window filled from it (the release's file name must stay inside the cache
// folder).
#include <QApplication>
#include <QUrl>

#include "FuzzSupport.h"
#include "platform/LeadingInteger.h"
#include "platform/PathString.h"
#include "request/HTTPRequestOperations.h"
#include "shell/core/AppDelegate.h"
#include "shell/ui/UpdateWindowController.h"

namespace {

UpdateWindowController& window()
{
    static int argc = 1;
    static char name[] = "fuzz_update_manifest";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    (void)app;
    static auto* controller = new UpdateWindowController;
    return *controller;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto [manifest, error] = HTTPRequestOperations::parseReplyText(fuzz::replyText(data, size));
    if (!manifest)
        return 0;
    const QVariant ver = manifest->value(QStringLiteral("ver"));
    if (ver.typeId() == QMetaType::QString)
        (void)platform::leadingDecimalIntegerIfAny<qint64>(ver.toString());

    UpdateWindowController& w = window();
    w.setData(*manifest);
    const QVariant vername = manifest->value(QStringLiteral("vername"));
    if (vername.typeId() == QMetaType::QString && w.lastVersion() != vername.toString())
        fuzz::fail("the new version shown otherwise");
    const QVariant url = manifest->value(QStringLiteral("url"));
    if (url.typeId() == QMetaType::QString) {
        if (w.url() != url.toString()
            || w.fileName() != platform::path::lastPathComponent(QUrl(url.toString()).path()))
            fuzz::fail("the release address read otherwise", url.toString());
    }
    if (w.savePath() && (!w.fileName() || !platform::path::isStrictlyBelow(AppDelegate::cachePath(), *w.savePath())))
        fuzz::fail("a release saved outside the cache folder", *w.savePath());
    if (!w.url() && (w.fileName() || w.savePath()))
        fuzz::fail("a file name without an address");
    return 0;
}
