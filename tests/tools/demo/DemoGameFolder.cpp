/*
 * Lays out the sample game folder before the demo's tour and compares the folders with the
 * expected outcome afterwards. Both steps read the same content functions, so the expectation is
 * computed from the data and not from a stored snapshot. Listed files should end up as published,
 * those of ignored add-ons as they were first written, and removed add-ons in the trash with their
 * bytes intact. Neither step stops at the first problem; both collect the paths concerned.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "DemoContent.h"
#include "DemoSample.h"

namespace demo {

namespace {

// The parent folders come first because QFile creates the file but not its directories. A failed
// mkpath shows up as a failed open. Empty content succeeds, as 0 bytes written equal a size of 0.
bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// A file that cannot be opened gives nullopt, an empty one an empty array, so callers can tell the
// two apart.
std::optional<QByteArray> readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// The add-ons of the three file-list sources, edition 0 for EUI.
QList<DemoAddOn> fileListAddOns()
{
    QList<DemoAddOn> all;
    for (const WowBoxCategory& category : wowboxCatalogue())
        all += category.addOns;
    for (const BigFootAddOn& item : bigfootAddOns())
        all.append(item.addOn);
    all += euiAddOns(0);
    return all;
}

} // namespace

// With the present content this gives "TomTom" and then "Grid", in the order of the sources.
QStringList ignoredFolders()
{
    QStringList names;
    for (const DemoAddOn& addOn : fileListAddOns())
        if (addOn.ignored)
            names.append(addOn.folder);
    return names;
}

// Carries on after a failure so that the message names all failed paths. `error` may be null and
// is left untouched on success.
bool writeGameFolder(const QString& gameFolder, QString* error)
{
    const QString addons = gameFolder + QStringLiteral("/Interface/AddOns/");
    QStringList failed;
    auto write = [&](const QString& relative, const QByteArray& content) {
        if (!writeFile(addons + relative, content))
            failed.append(relative);
    };
    // The game itself: the macOS build's bundle and the Windows build's program.
    if (!QDir().mkpath(gameFolder + QStringLiteral("/World of Warcraft.app/Contents")) || !QDir().mkpath(addons))
        failed.append(gameFolder);
    if (!writeFile(gameFolder + QStringLiteral("/Wow.exe"), QByteArray()))
        failed.append(QStringLiteral("Wow.exe"));

    for (const DemoAddOn& addOn : fileListAddOns()) {
        for (const DemoFile& file : addOn.files) {
            // A Missing file matches neither branch and is not written. Since writeFile() creates
            // folders on demand, an add-on with nothing but missing files leaves no trace.
            const QString relative = addOn.folder + QLatin1Char('/') + file.path;
            if (file.installed == Installed::Same)
                write(relative, file.content);
            else if (file.installed == Installed::Older)
                write(relative, olderContent(file.content));
        }
    }
    for (const DemoFile& file : euiIncompatibleFiles())
        write(file.path, file.content);
    for (const EuiOptionalAddOn& item : euiOptionalAddOns())
        if (item.installed)
            for (const DemoFile& file : item.files)
                write(file.path, file.content);
    for (const MoguEntry& entry : moguEntries())
        if (entry.installed)
            for (const DemoFile& file : entry.files)
                if (file.path.startsWith(entry.folder + QLatin1Char('/')))
                    write(file.path, file.content);

    if (!failed.isEmpty() && error)
        *error = QStringLiteral("cannot write %1").arg(failed.join(QStringLiteral(", ")));
    return failed.isEmpty();
}

// An empty result means that everything compared matched. The function only reads, so it can be
// repeated.
QStringList differencesAfterTour(const QString& addonsFolder, const QString& trashFolder, const QString& fontsFolder)
{
    const QString addons = addonsFolder + QLatin1Char('/');
    QStringList differences;
    auto expect = [&](const QString& relative, const std::optional<QByteArray>& content) {
        // Two optionals are equal when both are empty or both hold equal bytes. Passing nullopt
        // therefore demands that the file is absent.
        const std::optional<QByteArray> found = readFile(addons + relative);
        if (found == content)
            return;
        differences.append(QStringLiteral("%1: %2").arg(
            relative, !found ? QStringLiteral("missing") : !content ? QStringLiteral("should be gone")
                                                                    : QStringLiteral("not the listed content")));
    };
    // Every listed file as listed, but those of ignored add-ons as they were.
    for (const DemoAddOn& addOn : fileListAddOns()) {
        for (const DemoFile& file : addOn.files) {
            // For an ignored add-on an older file keeps its extra first line, a missing one stays
            // absent and a current one falls through with the listed content.
            std::optional<QByteArray> content = file.content;
            if (addOn.ignored && file.installed == Installed::Older)
                content = olderContent(file.content);
            else if (addOn.ignored && file.installed == Installed::Missing)
                content = std::nullopt;
            expect(addOn.folder + QLatin1Char('/') + file.path, content);
        }
    }
    // Requires the move to be complete: gone from AddOns and present in the trash under the same
    // relative path. An absent trash file reads as nullopt, which differs from any content.
    auto expectTrashed = [&](const DemoFile& file) {
        expect(file.path, std::nullopt);
        if (readFile(trashFolder + QLatin1Char('/') + file.path) != file.content)
            differences.append(QStringLiteral("%1: not in the add-on trash").arg(file.path));
    };
    // The incompatible EUI add-on went to the trash beside AddOns.
    for (const DemoFile& file : euiIncompatibleFiles())
        expectTrashed(file);
    for (const EuiOptionalAddOn& item : euiOptionalAddOns())
        if (item.name == QLatin1String(kEuiTourAddOn))
            for (const DemoFile& file : item.files)
                expect(file.path, file.content);
    // The Mogu add-on the tour installs comes from its archive's folder;
    // the one it removes goes to the trash.
    for (const MoguEntry& entry : moguEntries()) {
        for (const DemoFile& file : entry.files) {
            // The added "/" makes the prefix a whole folder name: "OmniCC/" does not match
            // "OmniCC_Config/OmniCC_Config.toc", which a bare "OmniCC" would.
            if (!file.path.startsWith(entry.folder + QLatin1Char('/')))
                continue;
            if (entry.folder == QLatin1String(kMoguTourFolder))
                expect(file.path, file.content);
            else if (entry.folder == QLatin1String(kMoguTourRemovalFolder))
                expectTrashed(file);
        }
    }
    // The font package under each of the game's font names.
    const QFileInfoList fonts = QDir(fontsFolder).entryInfoList(QDir::Files);
    // Without this test a missing or empty fonts folder would pass, as the loop below would have
    // nothing to compare.
    if (fonts.isEmpty())
        differences.append(QStringLiteral("%1: no fonts").arg(fontsFolder));
    for (const QFileInfo& font : fonts)
        if (readFile(font.filePath()) != euiFontFile())
            differences.append(QStringLiteral("%1: not the font package's font").arg(font.filePath()));
    return differences;
}

} // namespace demo
