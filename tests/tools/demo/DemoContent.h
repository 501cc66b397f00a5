#pragma once

// What the demo's sources offer and how the sample game folder holds it:
// the data behind DemoSample.cpp (serving) and DemoGameFolder.cpp (layout
// and the check after the tour).

#include <QList>
#include <QMap>
#include <QString>

#include "DemoSample.h"

namespace demo {

struct WowBoxCategory {
    QString name;
    QList<DemoAddOn> addOns;
};

// BigFoot's further table-of-contents values of an add-on ("X-Revision",
// "Dependencies", "LoadOnDemand") travel in `extra`.
struct BigFootAddOn {
    DemoAddOn addOn;
    QMap<QString, QString> extra;
};

// An optional EUI add-on: a ZIP archive of whole folders.
struct EuiOptionalAddOn {
    QString name;     // its main folder below AddOns
    QString ver;
    QString desc;
    QString url;      // below a line's base address
    QStringList dirlist;
    QList<DemoFile> files;  // paths below AddOns, "/" separated
    bool installed = false;
};

// A Mogu entry: a RAR archive whose top level holds `folder` (and maybe
// more, which stays in the tab's cache).
struct MoguEntry {
    QString name;
    QString ver;
    QString folder;
    QString url;      // below the list's download address
    QString id;
    QList<DemoFile> files;  // paths from the archive's top, "/" separated
    bool installed = false;
};

struct EuiEdition {
    QString folder;  // below a line's base address, e.g. "dev/"
    QString name;
};

QList<WowBoxCategory> wowboxCatalogue();
QList<BigFootAddOn> bigfootAddOns();
// The four editions, by edition index (0 development, 1 stable, 2 PTR, 3 beta).
QList<EuiEdition> euiEditions();
// The EUI add-ons of one edition. The sample game folder holds edition 0
// (the one the tab starts with) in mixed states.
QList<DemoAddOn> euiAddOns(int edition);
// Folders each edition's list names as incompatible: the first is installed
// in the sample game folder, the second is not.
QStringList euiIncompatibleFolders();
// Files of the installed incompatible add-on.
QList<DemoFile> euiIncompatibleFiles();
QList<EuiOptionalAddOn> euiOptionalAddOns();
QByteArray euiFontFile();
QList<MoguEntry> moguEntries();
// The content a file has in the game folder when it is installed `Older`.
QByteArray olderContent(const QByteArray& content);

} // namespace demo
