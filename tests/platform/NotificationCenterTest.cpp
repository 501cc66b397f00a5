/*
 * Posts notifications through local NotificationCenter objects and records which blocks run, in
 * what order and with what data. Blocks are registered under a name, with or without an owning
 * QObject, and stop being called once removed by token or once their owner is destroyed. Delivery
 * happens inside postNotification, so the results are checked right after the call.
 */
#include <gtest/gtest.h>

#include <QObject>

#include "platform/NotificationCenter.h"

using platform::Notification;
using platform::NotificationCenter;

TEST(NotificationCenter, DeliversSynchronouslyInRegistrationOrder)
{
    NotificationCenter center;
    QStringList seen;
    // A null owner ties the observer to no object's lifetime.
    center.addObserver(nullptr, "n", [&](const Notification& n) { seen << "a:" + n.userInfo.value("k").toString(); });
    center.addObserver(nullptr, "other", [&](const Notification&) { seen << "wrong"; });
    center.addObserver(nullptr, "n", [&](const Notification&) { seen << "b"; });
    center.postNotification("n", {}, {{"k", "v"}});
    EXPECT_EQ(seen, QStringList({"a:v", "b"}));
}

TEST(NotificationCenter, ObserverRemovedDuringDeliveryIsNotCalled)
{
    NotificationCenter center;
    QStringList seen;
    // Declared before the first block, which captures it by reference. The block reads it during
    // delivery, when the second registration has already stored its token; a captured copy would
    // still be 0.
    NotificationCenter::Token second = 0;
    NotificationCenter::Token first = center.addObserver(nullptr, "n", [&](const Notification&) {
        seen << "first";
        center.removeObserver(second);
    });
    second = center.addObserver(nullptr, "n", [&](const Notification&) { seen << "second"; });
    center.postNotification("n");
    EXPECT_EQ(seen, QStringList({"first"}));

    // An observer may remove itself while it is being called.
    center.removeObserver(first);
    // The token is known only after addObserver returns, so the block has to capture the variable
    // by reference.
    NotificationCenter::Token self = 0;
    self = center.addObserver(nullptr, "n", [&](const Notification&) {
        seen << "self";
        center.removeObserver(self);
    });
    center.postNotification("n");
    // The second post adds nothing to the list, which shows that the removal made during the first
    // one lasted.
    center.postNotification("n");
    EXPECT_EQ(seen, QStringList({"first", "self"}));
    EXPECT_EQ(center.observerCount("n"), 0);
}

TEST(NotificationCenter, OwnerDestroyedRemovesItsObservers)
{
    NotificationCenter center;
    int calls = 0;
    {
        // The inner scope ends the owner's life before the later posts. One call was counted while
        // it lived, under "n", and the count must stay at 1.
        QObject owner;
        center.addObserver(&owner, "n", [&](const Notification&) { ++calls; });
        center.addObserver(&owner, "m", [&](const Notification&) { ++calls; });
        center.postNotification("n");
    }
    center.postNotification("n");
    center.postNotification("m");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(center.observerCount("n") + center.observerCount("m"), 0);
}

TEST(NotificationCenter, CarriesTheObject)
{
    NotificationCenter center;
    auto payload = std::make_shared<int>(42);
    int got = 0;
    center.addObserver(nullptr, "n", [&](const Notification& n) {
        // any_cast needs the exact type that was posted, here the shared pointer and not int;
        // another type would throw.
        got = *std::any_cast<std::shared_ptr<int>>(n.object);
    });
    center.postNotification("n", payload);
    EXPECT_EQ(got, 42);
}
