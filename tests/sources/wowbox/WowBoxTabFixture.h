/*
 * Points the tab's service address at the local sample server and gives the tests shorthands to
 * install a sample folder, press the update button and count document requests.
 */
#pragma once

#include "WowBoxSample.h"
#include "sources/wowbox/WowBoxViewController.h"
#include "support/TabTestFixture.h"

namespace wowboxtest {

// The WowBox tab in the main window, against the sample service on
// 127.0.0.1. WowBox is the stored first tab: selectTab() clicks it again.
class WowBoxTabTest : public testsupport::TabTestFixture<WowBoxViewController> {
protected:
    WowBoxTabTest() : TabTestFixture(TabRegistry::WowBox) {}

    void configure(BuildSettings& settings) const override
    {
        settings.wowboxBaseUrl = server.url(QString::fromLatin1(wowboxsample::kBasePath));
    }
    QString cacheFolder() const override { return cache(); }
    static QString cache() { return AppDelegate::cachePath() + QStringLiteral("/Vovediz"); }

    void installFolder(const wowboxsample::Folder& folder)
    {
        // Sample names may hold backslashes, so libs\Lib.lua in Alpha is installed as
        // Alpha/libs/Lib.lua. The replace works on a copy because the sample is const.
        for (const wowboxsample::File& f : folder.files)
            install(folder.folder + QLatin1Char('/') + QString(f.file).replace(QLatin1Char('\\'), QLatin1Char('/')), f.content);
    }

    void pressToggle() { tab->btnUpdate()->click(); }
    int requests(const char* path) const { return server.requestCount(QString::fromLatin1(path)); }
    // Sums the requests so far, so repeated chains add up: 3 after one full chain, 6 after two.
    int documentRequests() const
    {
        return requests(wowboxsample::kManifestPath) + requests(wowboxsample::kCataloguePath)
               + requests(wowboxsample::kCrcListPath);
    }
};

} // namespace wowboxtest
