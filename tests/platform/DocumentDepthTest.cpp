/*
 * Checks the nesting limit on JSON texts from both sides: texts exactly at the bound pass and
 * texts one level deeper fail. Two builders make texts of an exact depth, a table pairs each text
 * with its expected verdict, and one loop runs the table with the default bound. Two last checks
 * pass a bound of their own.
 */
#include <gtest/gtest.h>

#include <QString>

#include "platform/DocumentDepth.h"

using platform::jsonDepthWithin;
using platform::kMaxDocumentDepth;

namespace {

// A depth of 3 gives [[[]]], so the argument is exactly the deepest level reached.
QString nestedArrays(int depth)
{
    return QString(depth, QLatin1Char('[')) + QString(depth, QLatin1Char(']'));
}

// The number 1 sits in the innermost object and adds no level: a depth of 2 gives {"k":{"k":1}}.
QString nestedObjects(int depth)
{
    QString json;
    for (int i = 0; i < depth; ++i)
        json += QStringLiteral("{\"k\":");
    json += QStringLiteral("1");
    json += QString(depth, QLatin1Char('}'));
    return json;
}

} // namespace

TEST(DocumentDepth, JsonNestedBeyondTheBoundIsRefused)
{
    struct Case {
        const char* what;
        QString json;
        bool within;
    };
    const Case cases[] = {
        {"arrays at the bound", nestedArrays(kMaxDocumentDepth), true},
        {"objects at the bound", nestedObjects(kMaxDocumentDepth), true},
        {"arrays one deeper", nestedArrays(kMaxDocumentDepth + 1), false},
        {"objects one deeper", nestedObjects(kMaxDocumentDepth + 1), false},
        {"mixed, far deeper", QString(100000, QLatin1Char('[')) + QStringLiteral("{}"), false},
        {"siblings do not add up", QStringLiteral("[") + QStringLiteral("[[1]],").repeated(1000) + QStringLiteral("0]"),
         true},
        {"brackets inside strings do not count",
         QStringLiteral("{\"a\":\"%1\"}").arg(QString(1000, QLatin1Char('['))), true},
        {"an escaped quote does not end the string",
         QStringLiteral("{\"a\":\"\\\"%1\"}").arg(QString(1000, QLatin1Char('{'))), true},
        {"an escaped backslash does end it",
         QStringLiteral("{\"a\":\"\\\\\",\"b\":%1}").arg(nestedArrays(kMaxDocumentDepth)), false},
        {"stray closing brackets first", QStringLiteral("]]]]") + nestedArrays(kMaxDocumentDepth), true},
        {"not JSON", QStringLiteral("<html>404</html>"), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(jsonDepthWithin(c.json), c.within) << c.what;
    // The bound is inclusive: three levels pass a limit of 3, four do not.
    EXPECT_TRUE(jsonDepthWithin(nestedArrays(3), 3));
    EXPECT_FALSE(jsonDepthWithin(nestedArrays(4), 3));
}
