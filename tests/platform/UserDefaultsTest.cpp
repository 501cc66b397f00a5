/*
 * Writes settings through the shared UserDefaults and reads them back from disk or after a
 * restart, checking that value types are kept and that absent keys have defined results. Each test
 * first creates a TempDefaults, whose path is the file the shared object writes to.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "platform/UserDefaults.h"
#include "support/TempDefaults.h"

using platform::UserDefaults;

TEST(UserDefaults, TypesSurviveARestart)
{
    testsupport::TempDefaults store;
    {
        UserDefaults& d = UserDefaults::standardUserDefaults();
        d.setObject(QString("/Games/World of Warcraft"), "com.kre.wow_path");
        d.setInteger(3, "com.kre.tab_index");
        d.setObject(QStringList{"OnlyOne"}, "com.kre.ignorePlugins");
        // An empty list must come back as a list, not as an absent value.
        d.setObject(QVariantList{}, "empty");
        // Text made of digits must stay text and not return as a number.
        d.setObject(QString("12"), "textual");
        d.setObject(true, "flag");
    }
    // A copy of the file is parsed anew (QSettings caches files it has open
    // in this process), so this reads only what was flushed to disk.
    const QString copy = store.path() + ".copy.json";
    ASSERT_TRUE(QFile::copy(store.path(), copy));
    UserDefaults fresh(copy);
    EXPECT_EQ(fresh.stringForKey("com.kre.wow_path"), QString("/Games/World of Warcraft"));
    EXPECT_EQ(fresh.objectForKey("com.kre.tab_index").metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(fresh.integerForKey("com.kre.tab_index"), 3);
    const auto list = fresh.arrayForKey("com.kre.ignorePlugins");
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(*list, QVariantList{QString("OnlyOne")});
    EXPECT_EQ(fresh.arrayForKey("empty"), QVariantList{});
    EXPECT_EQ(fresh.objectForKey("textual").metaType().id(), QMetaType::QString);
    // A single text is not turned into a list of one.
    EXPECT_FALSE(fresh.arrayForKey("textual").has_value());
    EXPECT_TRUE(fresh.boolForKey("flag"));
}

TEST(UserDefaults, AbsentAndRemovedKeys)
{
    testsupport::TempDefaults store;
    UserDefaults& d = UserDefaults::standardUserDefaults();
    EXPECT_FALSE(d.objectForKey("missing").isValid());
    // Zero also stands for an absent key, so this getter can't tell it from a stored 0;
    // objectForKey can.
    EXPECT_EQ(d.integerForKey("missing"), 0);
    EXPECT_FALSE(d.stringForKey("missing").has_value());
    d.setInteger(7, "k");
    d.removeObjectForKey("k");
    // Reading after the restart shows that the removal itself was kept, not just the value hidden
    // in memory.
    store.restart();
    EXPECT_FALSE(UserDefaults::standardUserDefaults().objectForKey("k").isValid());
}
