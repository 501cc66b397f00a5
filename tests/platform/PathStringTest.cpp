/*
 * Checks the path functions on literal strings alone, without touching the file system. The first
 * two tests cover joining and splitting, including how extra slashes are dropped. The other two
 * cover containment: joinContained yields a path only if the relative part stays below the base,
 * containedRelativePath yields that part by itself, and isStrictlyBelow compares two whole paths.
 */
#include <gtest/gtest.h>

#include "platform/PathString.h"

using namespace platform::path;

// The result is normalised as a whole: the doubled slash inside "a//b" collapses and the final
// slash of "/scratch/" goes. An empty side adds no slash.
TEST(PathString, AppendingMatchesPlatformRules)
{
    struct Case { const char* left; const char* right; const char* expected; };
    const Case cases[] = {
        {"/tmp", "scratch.tiff", "/tmp/scratch.tiff"},
        {"/tmp/", "scratch", "/tmp/scratch"},
        {"/tmp/", "/scratch/", "/tmp/scratch"},
        {"/", "tmp", "/tmp"},
        {"/Games/WoW/", "Interface/AddOns", "/Games/WoW/Interface/AddOns"},
        {"a//b", "c", "a/b/c"},
        {"", "a/b", "a/b"},
        {"a", "", "a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(appendingPathComponent(c.left, c.right), QString(c.expected)) << c.left << " + " << c.right;
}

TEST(PathString, ComponentsAndExtensions)
{
    EXPECT_EQ(lastPathComponent("/a/b.txt"), "b.txt");
    EXPECT_EQ(lastPathComponent("/a/b/"), "b");
    EXPECT_EQ(lastPathComponent("/"), "/");
    EXPECT_EQ(deletingLastPathComponent("/a/b.txt"), "/a");
    EXPECT_EQ(deletingLastPathComponent("/a"), "/");
    // A lone name has no parent, so the result is empty and not ".".
    EXPECT_EQ(deletingLastPathComponent("a"), "");
    EXPECT_EQ(pathExtension("/a/b.lua.z"), "z");
    // A leading dot belongs to the name, and in the next check a dot in a directory name is
    // ignored.
    EXPECT_EQ(pathExtension("/a/.hidden"), "");
    EXPECT_EQ(pathExtension("/a.d/b"), "");
    EXPECT_EQ(deletingPathExtension("/c/Foo/a.lua.7z"), "/c/Foo/a.lua");
    EXPECT_EQ(deletingPathExtension("/c/Foo/a"), "/c/Foo/a");
    EXPECT_EQ(appendingPathExtension("/c/a.lua", "z"), "/c/a.lua.z");
}

TEST(PathString, JoinContainedRefusesEverythingThatLeavesTheBase)
{
    const QString base = "/g/Interface/AddOns";
    // Uses QString rather than const char pointers because some inputs hold a NUL or half a
    // surrogate pair.
    struct Case { QString relative; std::optional<QString> expected; };
    // Any ".." is refused, even in "Foo/../Bar", which would land below the base. A "." is dropped
    // in the middle but refused at the end.
    const Case cases[] = {
        {"Foo/a.lua", base + "/Foo/a.lua"},
        {"Foo//a.lua", base + "/Foo/a.lua"},
        {"Foo/./a.lua", base + "/Foo/a.lua"},
        {QString::fromUtf8("大脚/文件.lua"), base + QString::fromUtf8("/大脚/文件.lua")},
        {"..", std::nullopt},
        {"../AddOns2/x", std::nullopt},
        {"Foo/..", std::nullopt},
        {"Foo/../../x", std::nullopt},
        {"Foo/../Bar", std::nullopt},
        {"/abs", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"Foo/.", std::nullopt},
        {"Foo/", std::nullopt},
        {QString("a") + QChar(0) + "b", std::nullopt},
        {"a\nb", std::nullopt},
        // Half a surrogate pair names no file (it becomes U+FFFD); a whole pair does.
        {QString("Foo/a") + QChar(0xD800) + ".lua", std::nullopt},
        {QString("Foo/a") + QChar(0xDC00), std::nullopt},
        {QString("Foo/") + QChar(0xDC00) + QChar(0xD800), std::nullopt},
        {QString("Foo/a") + QChar(0xD83D) + QChar(0xDE00), base + "/Foo/a" + QChar(0xD83D) + QChar(0xDE00)},
        {"..\\x", base + "/..\\x"},  // a backslash is an ordinary character here; callers turn them into "/" first
    };
    for (const Case& c : cases) {
        // The base has 19 characters, so mid(20) below skips it and its slash, leaving
        // "Foo/a.lua".
        EXPECT_EQ(joinContained(base, c.relative), c.expected) << c.relative.toStdString();
        // The relative part alone is what the join appends below any base.
        EXPECT_EQ(containedRelativePath(c.relative),
                  c.expected ? std::optional<QString>(c.expected->mid(base.size() + 1)) : std::nullopt)
            << c.relative.toStdString();
    }
    EXPECT_EQ(containedRelativePath("./a//b/./c.lua"), "a/b/c.lua");
    // A path in standard form is handed back without a copy.
    const QString standard = "Foo/libs/a.lua";
    // Compares buffer addresses, not text; constData() does not detach, so equal pointers mean
    // shared data.
    EXPECT_EQ(containedRelativePath(standard)->constData(), standard.constData());

    EXPECT_EQ(joinContained(base + "/", "Foo"), base + "/Foo");
    EXPECT_EQ(joinContained("", "Foo"), std::nullopt);
}

TEST(PathString, StrictlyBelow)
{
    EXPECT_TRUE(isStrictlyBelow("/g/AddOns", "/g/AddOns/Foo"));
    EXPECT_TRUE(isStrictlyBelow("/g/AddOns/", "/g/AddOns//Foo"));
    EXPECT_FALSE(isStrictlyBelow("/g/AddOns", "/g/AddOns"));
    EXPECT_FALSE(isStrictlyBelow("/g/AddOns", "/g/AddOns/"));
    // A shared prefix is not enough; the match must end at a slash.
    EXPECT_FALSE(isStrictlyBelow("/g/AddOns", "/g/AddOns2/Foo"));
    EXPECT_FALSE(isStrictlyBelow("/g/AddOns", "/g/AddOns/../x"));
    EXPECT_TRUE(isStrictlyBelow("/", "/x"));
    EXPECT_FALSE(isStrictlyBelow("", "/x"));
}
