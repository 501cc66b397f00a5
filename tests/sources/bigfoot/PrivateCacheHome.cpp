// The cache folder (AppDelegate::cachePath) lies below the home folder in the
// test mode of QStandardPaths and is fixed at its first use. This program
// gives itself a home of its own before that, so that runs in parallel (and
// other programs' tests clearing the cache) never share the BigFoot cache.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class PrivateCacheHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_saved = qgetenv("HOME");
        m_home = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_home->isValid());
        qputenv("HOME", m_home->path().toLocal8Bit());
    }
    void TearDown() override
    {
        qputenv("HOME", m_saved);
        m_home.reset();
    }

private:
    QByteArray m_saved;
    std::unique_ptr<QTemporaryDir> m_home;
};

[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new PrivateCacheHome);

} // namespace
