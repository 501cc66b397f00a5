/*
 * Checks on real files how replaceItemAtPath and moveItemToTrash move an item into the place of
 * another. Each test builds its folders with put inside a temporary directory, runs a move, then
 * compares contents with get and folder listings with entries. Successful moves must leave nothing
 * of the old item, and failed ones must leave both sides as they were.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "sources/common/ReplaceItem.h"

namespace {

// Makes the missing parent folders first. If that fails the open fails too, so one bool covers
// both; a short write also counts as failure.
bool put(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// The marker keeps a file that cannot be opened apart from an empty one.
QByteArray get(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Hidden entries are listed too, so a leftover under a dotted name would break the comparisons.
// Sorting by name gives them a fixed order.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

class ReplaceItemTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a folder to work in.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString at(const QString& relative) const { return dir.filePath(relative); }
    QTemporaryDir dir;
};

TEST_F(ReplaceItemTest, NewItemTakesTheWholePlaceOfTheOld)
{
    ASSERT_TRUE(put(at("new/Foo/a.lua"), "new a"));
    ASSERT_TRUE(put(at("new/Foo/sub/b.lua"), "new b"));
    ASSERT_TRUE(put(at("AddOns/Foo/a.lua"), "old a"));
    ASSERT_TRUE(put(at("AddOns/Foo/old.lua"), "old only"));
    ASSERT_TRUE(put(at("AddOns/Bar/bar.lua"), "bar"));

    platform::FWError error;
    ASSERT_TRUE(tabs::replaceItemAtPath(at("AddOns/Foo"), at("new/Foo"), &error)) << error.domain.toStdString();
    EXPECT_EQ(get(at("AddOns/Foo/a.lua")), "new a");
    EXPECT_EQ(get(at("AddOns/Foo/sub/b.lua")), "new b");
    EXPECT_FALSE(QFile::exists(at("AddOns/Foo/old.lua")));
    // Exactly two entries: no temporary or backup item may stay beside the target.
    EXPECT_EQ(entries(at("AddOns")), (QStringList{QStringLiteral("Bar"), QStringLiteral("Foo")}));
    EXPECT_FALSE(QFile::exists(at("new/Foo")));

    // Into an empty place, parents made; a file replaces a folder too.
    ASSERT_TRUE(put(at("new/file"), "plain"));
    // The error argument may be left out.
    ASSERT_TRUE(tabs::replaceItemAtPath(at("Trash/deep/Foo"), at("new/file")));
    EXPECT_EQ(get(at("Trash/deep/Foo")), "plain");
    ASSERT_TRUE(put(at("new/file2"), "plain 2"));
    ASSERT_TRUE(tabs::replaceItemAtPath(at("AddOns/Foo"), at("new/file2")));
    EXPECT_EQ(get(at("AddOns/Foo")), "plain 2");
    EXPECT_EQ(entries(at("AddOns")), (QStringList{QStringLiteral("Bar"), QStringLiteral("Foo")}));
}

TEST_F(ReplaceItemTest, FailureKeepsBothTheOldAndTheNewItem)
{
    // Nothing to move in.
    ASSERT_TRUE(put(at("AddOns/Foo/a.lua"), "old a"));
    platform::FWError error;
    EXPECT_FALSE(tabs::replaceItemAtPath(at("AddOns/Foo"), at("missing"), &error));
    EXPECT_FALSE(error.domain.isEmpty());
    EXPECT_EQ(get(at("AddOns/Foo/a.lua")), "old a");

    // The target's folder cannot be made (a file stands in its way): the
    // item stays where it was, whole.
    ASSERT_TRUE(put(at("Trash"), "a file, not a folder"));
    EXPECT_FALSE(tabs::replaceItemAtPath(at("Trash/Foo"), at("AddOns/Foo")));
    EXPECT_EQ(get(at("AddOns/Foo/a.lua")), "old a");
    EXPECT_EQ(get(at("Trash")), "a file, not a folder");
    EXPECT_EQ(entries(at("AddOns")), QStringList{QStringLiteral("Foo")});
}

TEST_F(ReplaceItemTest, TrashMoveReplacesTheOlderCopyAndRefusesNamesOutside)
{
    ASSERT_TRUE(put(at("AddOns/Foo/a.lua"), "new a"));
    ASSERT_TRUE(put(at("Trash/Foo/old.lua"), "older copy"));
    ASSERT_TRUE(tabs::moveItemToTrash(at("AddOns"), at("Trash"), QStringLiteral("Foo")));
    EXPECT_EQ(get(at("Trash/Foo/a.lua")), "new a");
    EXPECT_FALSE(QFile::exists(at("Trash/Foo/old.lua")));
    EXPECT_EQ(entries(at("Trash")), QStringList{QStringLiteral("Foo")});
    EXPECT_TRUE(entries(at("AddOns")).isEmpty());

    ASSERT_TRUE(put(at("AddOns/Bar/b.lua"), "b"));
    // From AddOns, "../AddOns/Bar" leads to a folder that exists, so its refusal is owed to the
    // name and not to an absent source. "Missing" is a plain name with nothing behind it.
    for (const char* name : {"", ".", "..", "../AddOns/Bar", "Missing"})
        EXPECT_FALSE(tabs::moveItemToTrash(at("AddOns"), at("Trash"), QString::fromUtf8(name))) << name;
    EXPECT_EQ(get(at("AddOns/Bar/b.lua")), "b");
    EXPECT_EQ(entries(at("Trash")), QStringList{QStringLiteral("Foo")});
}

} // namespace
