/*
 * Points HOME at a fresh temporary folder for the whole test program, through a googletest
 * environment set up before the first test and torn down after the last.
 */
#include "support/PrivateHome.h"

#include <QTemporaryDir>

#include <memory>

namespace testsupport {
namespace {

class PrivateHome : public ::testing::Environment {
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
        // HOME is restored before the folder is deleted, so it does not name a removed folder.
        qputenv("HOME", m_saved);
        m_home.reset();
    }

private:
    QByteArray m_saved;
    std::unique_ptr<QTemporaryDir> m_home;
};

} // namespace

::testing::Environment* installPrivateHome()
{
    // googletest takes ownership of the environment and deletes it.
    return ::testing::AddGlobalTestEnvironment(new PrivateHome);
}

} // namespace testsupport
