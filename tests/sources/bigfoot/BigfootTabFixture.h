#pragma once

#include "sample/BigFootSample.h"
#include "sources/bigfoot/BigfootViewController.h"
#include "support/TabTestFixture.h"

namespace bigfoottest {

using bigfootsample::SampleAddOn;
using bigfootsample::SampleFile;

// The BigFoot tab in the main window, against the sample server on 127.0.0.1.
class BigfootTabTest : public testsupport::TabTestFixture<BigfootViewController> {
protected:
    BigfootTabTest() : TabTestFixture(TabRegistry::BigFoot) {}

    void configure(BuildSettings& settings) const override
    {
        settings.bigfootBaseUrl = server.url(QString::fromLatin1(bigfootsample::kBasePath));
    }
    QString cacheFolder() const override { return bigfootCache(); }
    static QString bigfootCache() { return AppDelegate::cachePath() + QStringLiteral("/BigFoot"); }

    // Every file of the add-on, as the list has it.
    void installUpToDate(const SampleAddOn& addOn)
    {
        for (const SampleFile& f : addOn.files)
            install(addOn.name.value_or(QString()) + QLatin1Char('/') + QString(f.path).replace(QLatin1Char('\\'), QLatin1Char('/')),
                    f.content);
    }
    // The user presses the update toggle.
    void pressToggle() { tab->btnUpdate()->click(); }
};

} // namespace bigfoottest
