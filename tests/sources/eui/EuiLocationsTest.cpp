/*
 * Checks that encodedAddress turns a text from the service into a percent-encoded address, and
 * that a missing, empty or malformed text gives an empty one.
 */
#include <gtest/gtest.h>

#include "sources/eui/EuiLocations.h"

TEST(EuiLocations, ServiceTextsBecomeFullyEncodedAddresses)
{
    // The text is optional because a description may lack it; both kinds of absence must end in
    // the same empty address.
    struct Case {
        std::optional<QString> text;
        QString address;
    };
    const Case cases[] = {
        {QStringLiteral("http://127.0.0.1:8080/eui/dev/euilist.xml"), QStringLiteral("http://127.0.0.1:8080/eui/dev/euilist.xml")},
        {QStringLiteral("http://h/字体 包.zip"), QStringLiteral("http://h/%E5%AD%97%E4%BD%93%20%E5%8C%85.zip")},
        {QStringLiteral("http://h/a%20b.zip"), QStringLiteral("http://h/a%20b.zip")}, // encoded already: kept
        {QStringLiteral("http://[bad/x.zip"), QString()},
        {QString(), QString()},
        {std::nullopt, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eui::encodedAddress(c.text), c.address) << qPrintable(c.text.value_or(QStringLiteral("(none)")));
}
