/*
 * Checks how lists and long texts are shortened for display. listedNames joins names up to a bound
 * and adds a line with the total when some were left out, and it shortens each name as elidedText
 * does.
 */
#include <gtest/gtest.h>

#include "platform/ShownText.h"

using namespace platform;

TEST(ShownText, ListsAreCutAfterTheBoundAndCounted)
{
    auto names = [](int n) {
        QStringList list;
        for (int i = 0; i < n; ++i)
            list.append(QStringLiteral("AddOn%1").arg(i));
        return list;
    };
    struct Case { int names; qsizetype bound; QString expected; };
    // The total appears once a name is left out: three names with bound 3 have no tail, four do.
    // With bound 0 the tail stands alone, without a separator before it.
    const Case cases[] = {
        {0, 3, QString()},
        {2, 0, QStringLiteral("…等共 2 个")},
        {1, 3, QStringLiteral("AddOn0")},
        {3, 3, QStringLiteral("AddOn0\nAddOn1\nAddOn2")},
        {4, 3, QStringLiteral("AddOn0\nAddOn1\nAddOn2\n…等共 4 个")},
        {30000, 3, QStringLiteral("AddOn0\nAddOn1\nAddOn2\n…等共 30000 个")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(listedNames(names(c.names), QStringLiteral("\n"), c.bound), c.expected) << c.names;
    EXPECT_EQ(listedNames(names(2), QStringLiteral(", ")), QStringLiteral("AddOn0, AddOn1"));
    EXPECT_EQ(listedNames(names(100)).count(QLatin1Char('\n')), kMaxListedNames);  // 20 names, then the count
}

TEST(ShownText, LongTextsAreElidedWithoutSplittingACharacter)
{
    EXPECT_EQ(elidedText(QStringLiteral("abc"), 3), QStringLiteral("abc"));
    EXPECT_EQ(elidedText(QStringLiteral("abcd"), 3), QStringLiteral("abc…"));
    const QString clef = QString::fromUcs4(U"ab\U0001D11Ecd");  // a surrogate pair at 2-3
    // A cut after 3 units would split the pair, so it moves back to 2.
    EXPECT_EQ(elidedText(clef, 3), QStringLiteral("ab…"));
    EXPECT_EQ(elidedText(clef, 4), QString::fromUcs4(U"ab\U0001D11E…"));
    const QString huge(1 << 20, QLatin1Char('x'));
    EXPECT_EQ(elidedText(huge).size(), kMaxShownLineChars + 1);
    const QString listed = listedNames({huge, huge});
    // Two shortened names, each with its ellipsis, plus the newline between them.
    EXPECT_EQ(listed.size(), 2 * (kMaxShownLineChars + 1) + 1);
}
