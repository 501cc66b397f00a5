// AppDelegate::cachePath lies below the home folder in the test mode of
// QStandardPaths and is fixed at its first use: this program takes a home of
// its own first, so that other test programs clearing their caches never
// touch the Mogu work folder while it runs.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class MoguHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_previous = qgetenv("HOME");
        m_folder = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_folder->isValid());
        qputenv("HOME", m_folder->path().toLocal8Bit());
    }
    void TearDown() override
    {
        qputenv("HOME", m_previous);
        m_folder.reset();
    }

private:
    QByteArray m_previous;
    std::unique_ptr<QTemporaryDir> m_folder;
};

[[maybe_unused]] ::testing::Environment* const g_home = ::testing::AddGlobalTestEnvironment(new MoguHome);

} // namespace
