#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "platform/UserDefaults.h"
#include "platform/ui/ProgressOverlay.h"
#include "shell/core/AppDelegate.h"
#include "support/RecordingPresenter.h"
#include "support/TempDefaults.h"
#include "utility/ui/FlintwellOverlay.h"

// Failure messages show texts as text, not as bytes.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace testsupport {

// Writes the file, making the folders above it.
inline bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// The file's bytes, or "<missing>" when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The ground of the tab tests: a temporary game folder stored under
// "com.kre.wow_path", its own settings store, an AppDelegate, a recording
// presenter (sheets answered from a script, never a modal dialog) and
// overlays that show at once and leave quickly.
class GameFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        platform::ProgressOverlay::setDefaultAnimationDuration(0);
        m_savedTipDelay = Flintwell::tipOverlayDelay();
        Flintwell::setTipOverlayDelay(0.05);
        useGameFolder(QStringLiteral("Game"));
        delegate = std::make_unique<AppDelegate>();
    }

    void TearDown() override
    {
        delegate.reset();
        Flintwell::setTipOverlayDelay(m_savedTipDelay);
    }

public:
    // A game folder below the temporary folder, stored as the game folder;
    // without `withAddOns` it has an Interface folder but no AddOns in it.
    QString useGameFolder(const QString& name, bool withAddOns = true)
    {
        game = dir.filePath(name);
        QDir().mkpath(game + QStringLiteral("/World of Warcraft.app/Contents"));
        QDir().mkpath(game + (withAddOns ? QStringLiteral("/Interface/AddOns") : QStringLiteral("/Interface")));
        platform::UserDefaults::standardUserDefaults().setObject(game, AppDelegate::kWowPathKey);
        return game;
    }
    QString addons() const { return game + QStringLiteral("/Interface/AddOns"); }
    QString addon(const QString& relative) const { return addons() + QLatin1Char('/') + relative; }
    void install(const QString& relative, const QByteArray& content)
    {
        ASSERT_TRUE(writeFile(addon(relative), content)) << relative.toStdString();
    }
    QByteArray installed(const QString& relative) const { return readFile(addon(relative)); }
    bool exists(const QString& relative) const { return QFileInfo::exists(addon(relative)); }

    TempDefaults store;
    testsupport::RecordingPresenter presenter;
    QTemporaryDir dir;
    QString game;
    std::unique_ptr<AppDelegate> delegate;

private:
    double m_savedTipDelay = 2.0;
};

} // namespace testsupport
