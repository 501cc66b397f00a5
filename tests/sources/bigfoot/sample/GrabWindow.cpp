// Saves a picture of one on-screen window (scripts/demo --screenshot):
//   demo_grab_window <X11 window id> <file.png>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = false;
    // Base 0 takes the id as decimal or as hex with a 0x prefix, so 0x1a is 26. ok also stays
    // false on a wrong argument count, so one check covers both.
    const qulonglong window = args.size() == 3 ? args.at(1).toULongLong(&ok, 0) : 0;
    if (!ok) {
        std::fprintf(stderr, "usage: demo_grab_window <window id> <file.png>\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap picture = screen ? screen->grabWindow(WId(window)) : QPixmap();
    // Without a screen the picture is null, and the test ends before a save is tried.
    if (picture.isNull() || !picture.save(args.at(2))) {
        std::fprintf(stderr, "demo_grab_window: cannot grab window %llu into %s\n", window, qPrintable(args.at(2)));
        return 1;
    }
    return 0;
}
