#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <exception>
#include <optional>

#include "platform/FWError.h"

// Raised by the facade for the four misuses only (see FWFileManager below).
// name() is one of "Invalid path", "Invalid name", "Invalid content",
// "Invalid content type"; reason() the fixed text that goes with it.
class FWFileManagerException : public std::exception {
public:
    FWFileManagerException(QString name, QString reason);
    const QString& name() const { return m_name; }
    const QString& reason() const { return m_reason; }
    // "<name>: <reason>" in UTF-8.
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_name;
    QString m_reason;
    QByteArray m_what;
};

// A path argument: a missing path (std::nullopt) stands for the documents
// folder in the read-only operations; a plain QString converts implicitly.
using FWPath = std::optional<QString>;

// The program's one way into the file system: stateless class methods over
// POSIX calls. Paths are used exactly as given (nothing expanded, resolved or
// normalised). Ordinary failures give false, nothing or an empty list and put
// an error into the optional slot (domain: a readable text saying what failed;
// code: errno; user information: "NSFilePath"); a slot is never cleared on
// success. Nothing is logged.
//
// Missing paths: read-only operations (exists, is-*, attributes, sizes,
// listings, readers, url) take a missing path as the documents folder. The
// destructive ones (copy, move, rename, remove*, createFile*, write*, the
// emptying operations) refuse a missing or empty path: they return false and
// raise nothing.
//
// Exceptions (FWFileManagerException), raised before anything changes on disk:
//   - "Invalid path": createDirectoriesForFileAtPath, and through it copy,
//     move, rename, createFileAtPath and writeFileAtPath, when the file (or
//     destination) path ends in "/";
//   - "Invalid name": renameItemAtPath when the new name contains "/";
//   - "Invalid content": writeFileAtPath with missing content;
//   - "Invalid content type": writeFileAtPath / createFileAtPath with content
//     of a kind that cannot be written (after the empty file was created).
// Every other operation never throws. An exception escaping a slot, a block or
// a background thread ends the process: callers that pass paths or names from
// outside check them first (no trailing "/" in a destination, no "/" in a new
// name) or catch.
//
// Safe to call from several threads at once; the four standard folders are
// worked out once per process.
class FWFileManager {
public:
    FWFileManager() = delete;

    // --- path rule ---
    // The path as given; the documents folder for a missing path.
    static QString absolutePath(const FWPath& path);
    // Its argument, unchanged.
    static FWPath absoluteDirectoryForPath(const FWPath& path);
    // Does nothing (kept as the hook the path rule passes through).
    static void assertPath(const FWPath& path);

    // --- standard folders (worked out once, kept for the process) ---
    static QString pathForApplicationSupportDirectory();
    static QString pathForCachesDirectory();
    static QString pathForDocumentsDirectory();
    static QString pathForTemporaryDirectory();
    // Asked on every call, not kept.
    static QString pathForMainBundleDirectory();
    static QString pathForApplicationSupportDirectoryWithPath(const QString& path);
    static QString pathForCachesDirectoryWithPath(const QString& path);
    static QString pathForDocumentsDirectoryWithPath(const QString& path);
    static QString pathForMainBundleDirectoryWithPath(const QString& path);
    static QString pathForTemporaryDirectoryWithPath(const QString& path);
    // The name with "plist" appended when it has no extension, joined to the
    // bundle's resource folder.
    static QString pathForPlistNamed(const QString& name);

    // --- questions ---
    // Anything there; the last component is followed (a dangling link: false).
    static bool existsItemAtPath(const FWPath& path);
    // Anything there itself; the last component is not followed (a link
    // counts, dangling or not).
    static bool existsItemOrLinkAtPath(const FWPath& path);
    // The item's own type (a link to a folder: false).
    static bool isDirectoryItemAtPath(const FWPath& path, platform::FWError* error = nullptr);
    static bool isFileItemAtPath(const FWPath& path, platform::FWError* error = nullptr);
    // A regular file of 0 bytes, or a folder without entries.
    static bool isEmptyItemAtPath(const FWPath& path, platform::FWError* error = nullptr);
    static bool isExecutableItemAtPath(const FWPath& path);
    static bool isReadableItemAtPath(const FWPath& path);
    static bool isWritableItemAtPath(const FWPath& path);

    // --- attributes (of the item itself; a link is not followed) ---
    // Keys: see the FWFileAttribute* constants below.
    static std::optional<QVariantMap> attributesOfItemAtPath(const FWPath& path, platform::FWError* error = nullptr);
    static std::optional<QVariant> attributeOfItemAtPath(const FWPath& path, const QString& key,
                                                         platform::FWError* error = nullptr);
    static std::optional<QDateTime> creationDateOfItemAtPath(const FWPath& path, platform::FWError* error = nullptr);
    // The entry's own size in bytes (of a folder: not its contents).
    static std::optional<qint64> sizeOfItemAtPath(const FWPath& path, platform::FWError* error = nullptr);
    // Sum of all file sizes below the folder at any depth; links to folders are
    // followed, but a folder already counted (same device and inode) is not
    // entered again. 0 for a missing path, a missing folder or a file. The path
    // is used untouched (no documents substitution).
    static qint64 sizeOfDirectoryAtPath(const FWPath& path);
    static QUrl urlForItemAtPath(const FWPath& path);

    // --- listings (full paths, the file system's order, which is not sorted;
    //     hidden entries included; empty when the folder cannot be listed;
    //     a deep listing lists links to folders but does not enter them) ---
    static QStringList listItemsInDirectoryAtPath(const FWPath& path, bool deep);
    // Regular files directly inside the folder.
    static QStringList listFilesInDirectoryAtPath(const FWPath& path);
    // Extension compared in lower case after removing every "." from `extension`.
    static QStringList listFilesInDirectoryAtPathWithExtension(const FWPath& path, const QString& extension);
    // Full path begins with `prefix` (empty prefix: nothing).
    static QStringList listFilesInDirectoryAtPathWithPrefix(const FWPath& path, const QString& prefix);
    // Full path, or full path without its extension, ends with `suffix` (empty: nothing).
    static QStringList listFilesInDirectoryAtPathWithSuffix(const FWPath& path, const QString& suffix);

    // --- creating ---
    // True also when the folder already exists; false when a file stands in the way.
    static bool createDirectoriesForPath(const FWPath& path, platform::FWError* error = nullptr);
    // Creates the folder that is to hold the file. Throws "Invalid path" for a
    // path ending in "/".
    static bool createDirectoriesForFileAtPath(const FWPath& path, platform::FWError* error = nullptr);
    // False when anything exists at the path (a dangling link included);
    // makes parent folders; writes the content when given (may throw as
    // writeFileAtPath does). True when the file was made and the content written.
    static bool createFileAtPath(const FWPath& path, platform::FWError* error = nullptr);
    static bool createFileAtPath(const FWPath& path, const std::optional<QVariant>& content,
                                 platform::FWError* error = nullptr);

    // --- copy, move, rename (parents made first; never replace a target) ---
    // A folder is copied with its whole tree; links are copied as links. The
    // copied folders get their source's modes once the whole tree is there; a
    // copy that fails removes what it made (the parent folders stay).
    static bool copyItemAtPath(const FWPath& source, const FWPath& destination, platform::FWError* error = nullptr);
    // rename(2); across file systems a copy followed by removal of the source.
    static bool moveItemAtPath(const FWPath& source, const FWPath& destination, platform::FWError* error = nullptr);
    // Throws "Invalid name" when `name` contains "/".
    static bool renameItemAtPath(const FWPath& path, const QString& name, platform::FWError* error = nullptr);

    // --- removing ---
    // A file, a link (not its target) or a whole folder tree. False when
    // nothing is there.
    static bool removeItemAtPath(const FWPath& path, platform::FWError* error = nullptr);
    // All of them, in order, a failure does not stop the loop; true when every
    // removal succeeded (true for an empty list).
    static bool removeItemsAtPaths(const QStringList& paths, platform::FWError* error = nullptr);
    // Every direct entry of the folder; the folder stays. A missing folder: true.
    static bool removeItemsInDirectoryAtPath(const FWPath& path, platform::FWError* error = nullptr);
    static bool removeFilesInDirectoryAtPath(const FWPath& path, platform::FWError* error = nullptr);
    static bool removeFilesInDirectoryAtPathWithExtension(const FWPath& path, const QString& extension,
                                                          platform::FWError* error = nullptr);
    static bool removeFilesInDirectoryAtPathWithPrefix(const FWPath& path, const QString& prefix,
                                                       platform::FWError* error = nullptr);
    static bool removeFilesInDirectoryAtPathWithSuffix(const FWPath& path, const QString& suffix,
                                                       platform::FWError* error = nullptr);
    // removeFilesInDirectoryAtPath on the cached caches / temporary folder.
    static bool emptyCachesDirectory();
    static bool emptyTemporaryDirectory();

    // --- reading ---
    // The whole file as UTF-8 text (invalid UTF-8: nothing).
    static std::optional<QString> readFileAtPath(const FWPath& path, platform::FWError* error = nullptr);
    static std::optional<QString> readFileAtPathAsString(const FWPath& path, platform::FWError* error = nullptr);
    static std::optional<QByteArray> readFileAtPathAsData(const FWPath& path, platform::FWError* error = nullptr);
    static std::optional<QByteArray> readFileAtPathAsMutableData(const FWPath& path, platform::FWError* error = nullptr);
    // XML property lists (see FlintwellPropertyList.h) with that top level.
    static std::optional<QVariantList> readFileAtPathAsArray(const FWPath& path);
    static std::optional<QVariantList> readFileAtPathAsMutableArray(const FWPath& path);
    static std::optional<QVariantMap> readFileAtPathAsDictionary(const FWPath& path);
    static std::optional<QVariantMap> readFileAtPathAsMutableDictionary(const FWPath& path);
    // A QVariantList or QVariantMap; a parse error is not put into the slot.
    static std::optional<QVariant> readFileAtPathAsJSON(const FWPath& path, platform::FWError* error = nullptr);
    // The root object of an archive written by writeFileAtPath (a QVariant in
    // a QDataStream with a magic header).
    static std::optional<QVariant> readFileAtPathAsCustomModel(const FWPath& path);

    // --- writing ---
    // Content kinds: QVariantList/QStringList/QVariantMap/QVariantHash as an
    // XML property list; QByteArray as its bytes; QString as UTF-8 (these
    // three atomically); any other value QDataStream can write as an archive.
    // Missing content (nullopt or an invalid QVariant) throws "Invalid
    // content"; another kind throws "Invalid content type". Makes the parent
    // folders; true when the content was written (false, and the error in
    // the slot, when it could not be).
    static bool writeFileAtPath(const FWPath& path, const std::optional<QVariant>& content,
                                platform::FWError* error = nullptr);
};

// Attribute keys of attributesOfItemAtPath (the platform's names).
inline constexpr const char* FWFileType = "NSFileType";                          // QString, below
inline constexpr const char* FWFileSize = "NSFileSize";                          // qint64
inline constexpr const char* FWFileCreationDate = "NSFileCreationDate";          // QDateTime
inline constexpr const char* FWFileModificationDate = "NSFileModificationDate";  // QDateTime
inline constexpr const char* FWFileOwnerAccountID = "NSFileOwnerAccountID";      // qint64
inline constexpr const char* FWFileGroupOwnerAccountID = "NSFileGroupOwnerAccountID";
inline constexpr const char* FWFilePosixPermissions = "NSFilePosixPermissions";  // qint64
inline constexpr const char* FWFileSystemNumber = "NSFileSystemNumber";          // device
inline constexpr const char* FWFileSystemFileNumber = "NSFileSystemFileNumber";  // inode
inline constexpr const char* FWFileReferenceCount = "NSFileReferenceCount";
// Values of FWFileType.
inline constexpr const char* FWFileTypeDirectory = "NSFileTypeDirectory";
inline constexpr const char* FWFileTypeRegular = "NSFileTypeRegular";
inline constexpr const char* FWFileTypeSymbolicLink = "NSFileTypeSymbolicLink";
inline constexpr const char* FWFileTypeSocket = "NSFileTypeSocket";
inline constexpr const char* FWFileTypeCharacterSpecial = "NSFileTypeCharacterSpecial";
inline constexpr const char* FWFileTypeBlockSpecial = "NSFileTypeBlockSpecial";
inline constexpr const char* FWFileTypeUnknown = "NSFileTypeUnknown";
