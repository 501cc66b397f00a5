#pragma once

#include <QSemaphore>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/MainThread.h"
#include "utility/FlintwellObject.h"

namespace testsupport {

// While it lives, every document read (Flintwell::performReadInBackground)
// is counted by the thread it runs on and, while `holding`, held at its
// start until released (5 s at most, so that a read made on the main thread
// fails a test instead of hanging it).
class HeldReads {
public:
    HeldReads()
    {
        Flintwell::setReadGateForTesting([this] {
            ++m_inside;
            ++(platform::isMainThread() ? onMain : offMain);
            if (holding)
                m_release.tryAcquire(1, 5000);
            --m_inside;
        });
    }
    ~HeldReads()
    {
        Flintwell::setReadGateForTesting({});
        releaseAll();
        // A read still inside the gate uses this object.
        for (int i = 0; i < 5000 && m_inside > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    HeldReads(const HeldReads&) = delete;
    HeldReads& operator=(const HeldReads&) = delete;

    // One held read (or the next one) goes on.
    void releaseOne() { m_release.release(1); }
    // Reads go on, held ones and later ones alike.
    void releaseAll()
    {
        holding = false;
        m_release.release(1000);
    }
    int reads() const { return onMain + offMain; }

    std::atomic<int> onMain{0};
    std::atomic<int> offMain{0};
    std::atomic<bool> holding{true};

private:
    QSemaphore m_release;
    std::atomic<int> m_inside{0};
};

} // namespace testsupport
