// A Qt plugin that the program under test loads (QT_QPA_GENERIC_PLUGINS=
// quillmoorpressupdate, with QT_PLUGIN_PATH naming the folder above
// generic/): it selects the WowBox tab, presses its 更新 once the comparison
// is done, and writes "update run started" on standard error once the
// status line shows a file's step. Test tooling, never part of the program.
#include <QAbstractButton>
#include <QApplication>
#include <QGenericPlugin>
#include <QLabel>
#include <QTimer>

#include <cstdio>

#include "support/VisibleWidgets.h"

namespace {

using testsupport::visibleChild;

QWidget* mainWindow()
{
    return testsupport::visibleTopLevel(QStringLiteral("RootWindowController"));
}

class PressUpdate : public QObject {
public:
    PressUpdate()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(10);
    }

private:
    void poll()
    {
        QWidget* window = mainWindow();
        auto* tab = visibleChild<QAbstractButton>(window, QStringLiteral("tabWowBox"));
        if (!tab)
            return;
        if (!tab->isChecked()) {
            tab->click();
            return;
        }
        auto* toggle = visibleChild<QAbstractButton>(window, QStringLiteral("btnUpdate"));
        const QLabel* tip = visibleChild<QLabel>(window, QStringLiteral("tipField"));
        const QString text = tip ? tip->text() : QString();
        if (!m_pressed) {
            if (toggle && toggle->isEnabled() && text.startsWith(QStringLiteral("检测到"))) {
                toggle->click();
                m_pressed = true;
            }
            return;
        }
        if (text.startsWith(QStringLiteral("正在下载文件")) || text.startsWith(QStringLiteral("正在解压文件"))) {
            std::fprintf(stderr, "update run started\n");
            std::fflush(stderr);
            m_timer.stop();
        }
    }

    QTimer m_timer;
    bool m_pressed = false;
};

} // namespace

class PressUpdatePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "PressUpdate.json")
public:
    QObject* create(const QString& key, const QString&) override
    {
        if (key.compare(QStringLiteral("quillmoorpressupdate"), Qt::CaseInsensitive) != 0)
            return nullptr;
        return new PressUpdate;
    }
};

#include "PressUpdate.moc"
