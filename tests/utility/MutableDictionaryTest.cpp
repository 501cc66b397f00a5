/*
 * Checks when a dictionary tells its observers about a change and what they can see at that
 * moment. The tests register callbacks, change the dictionary and compare the recorded calls with
 * an exact list or count. Those counts build up within a test unless the list is cleared, so the
 * order of the steps matters.
 */
#include <QStringList>

#include <gtest/gtest.h>

#include "utility/FWMutableDictionary.h"

namespace {

// Records every announcement: "will"/"did", the key path, the context and
// whether the value under "k" was already stored when it came.
struct Recorder {
    QStringList events;
    FWMutableDictionary::ObserverToken token = 0;

    void attach(FWMutableDictionary& d, void* context)
    {
        // The lambda keeps the recorder's address, so the recorder must stay in place while it is
        // registered and the dictionary can still change.
        token = d.addChangedObserver(
            [this, context](FWMutableDictionary& object, const QString& keyPath, bool isPrior, void* ctx) {
                // Reading the value at call time tells the two phases apart: with nothing stored
                // it becomes an empty string, which leaves a trailing space in the entry.
                events << QStringLiteral("%1 %2 %3 %4")
                              .arg(isPrior ? "will" : "did", keyPath, ctx == context ? "ctx" : "other-ctx",
                                   object.valueForKey("k").toString());
            },
            context);
    }
};

} // namespace

TEST(FWMutableDictionary, AnnouncesChangesBeforeAndAfter)
{
    FWMutableDictionary d;
    int context = 0;
    Recorder r;
    r.attach(d, &context);

    d.setValue(QStringLiteral("v1"), "k");
    EXPECT_EQ(r.events, (QStringList{"will Properties ctx ", "did Properties ctx v1"}));

    r.events.clear();
    d.removeObjectForKey("missing");
    d.removeObjectForKey("k");
    EXPECT_EQ(r.events, (QStringList{"will Properties ctx v1", "did Properties ctx "}));

    r.events.clear();
    d.removeAllObjects(); // already empty: silent
    d.setValue(1, "a");
    d.removeAllObjects();
    // Two events come from setting "a" and two from clearing the filled dictionary.
    EXPECT_EQ(r.events.size(), 4);

    r.events.clear();
    d.removeChangedObserver(r.token);
    d.setValue(2, "b");
    EXPECT_TRUE(r.events.isEmpty());
}

TEST(FWMutableDictionary, TheSameObjectIsSilentAnEqualOneIsNot)
{
    FWMutableDictionary d;
    Recorder r;
    r.attach(d, nullptr);
    // Kept in a variable so that later calls can pass the same shared text data.
    const QString stored = QStringLiteral("text");
    d.setValue(stored, "k");
    ASSERT_EQ(r.events.size(), 2);
    d.setValue(stored, "k");                   // the very same text
    d.setValue(d.valueForKey("k"), "k");       // a copy of what is stored shares it
    EXPECT_EQ(r.events.size(), 2);
    d.setValue(QString("te") + QString("xt"), "k"); // equal, but another object
    EXPECT_EQ(r.events.size(), 4);

    const QVariantList list{1, 2};
    d.setValue(list, "l");
    d.setValue(list, "l");
    EXPECT_EQ(r.events.size(), 6);
    // A freshly built list has its own storage, so equal contents still bring a "will" and a
    // "did": 6 becomes 8.
    d.setValue(QVariantList{1, 2}, "l");
    EXPECT_EQ(r.events.size(), 8);

    // A missing value removes the entry without an announcement.
    d.setValue(QVariant(), "k");
    EXPECT_FALSE(d.valueForKey("k").isValid());
    EXPECT_EQ(r.events.size(), 8);
}

TEST(FWMutableDictionary, InnerDictionaryAccessIsNotAnnounced)
{
    QVariantMap source{{"a", 1}};
    auto d = FWMutableDictionary::initWithDictionary(source);
    source.insert("b", 2);
    EXPECT_FALSE(d->valueForKey("b").isValid()); // the entries were copied
    EXPECT_EQ(d->valueForKey("@count").toLongLong(), 1);
    EXPECT_EQ(d->valueForKey("@allKeys").toStringList(), QStringList{"a"});
    EXPECT_FALSE(d->valueForKey("@nothing").isValid());

    Recorder r;
    r.attach(*d, nullptr);
    // This edits the live map directly. The setDict call after it replaces the whole content, so
    // "c" is gone and only "z" shows in the description.
    d->realDictionary().insert("c", 3);
    d->setDict(QVariantMap{{"z", 26}});
    EXPECT_TRUE(r.events.isEmpty());
    EXPECT_EQ(d->dict().value("z").toInt(), 26);
    EXPECT_EQ(d->description(), QStringLiteral("{\n    z = 26;\n}"));
    EXPECT_TRUE(FWMutableDictionary::initWithDictionary(std::nullopt)->dict().isEmpty());
    EXPECT_TRUE(FWMutableDictionary::dictionary()->dict().isEmpty());
}

TEST(FWMutableDictionary, ObserversMayLeaveWhileBeingTold)
{
    FWMutableDictionary d;
    QStringList calls;
    // Captured by reference because the token is known only once addChangedObserver returns, while
    // the callback reads it later.
    FWMutableDictionary::ObserverToken first = 0;
    first = d.addChangedObserver(
        [&](FWMutableDictionary& object, const QString&, bool isPrior, void*) {
            calls << QStringLiteral("first %1").arg(isPrior);
            object.removeChangedObserver(first);
        },
        nullptr);
    d.addChangedObserver([&](FWMutableDictionary&, const QString&, bool isPrior, void*) {
        calls << QStringLiteral("second %1").arg(isPrior);
    },
                         nullptr);
    d.setValue(1, "k");
    // The first observer leaves during the prior call and so gets no "did" call, yet the second is
    // not skipped in either round.
    EXPECT_EQ(calls, (QStringList{"first 1", "second 1", "second 0"}));
}
