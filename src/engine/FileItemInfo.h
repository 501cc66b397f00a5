#pragma once

#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace engine {
class FileAddress;
struct FileDigest;
}

// How a file of an update run is delivered, told by the suffix the caller
// appended to its address.
enum class FileCompressKind {
    Plain,     // ""          the download is the file itself
    SevenZip,  // ".7z"       one named entry
    Zip,       // ".z", ".zip", ".zipx"   the first entry
    Rar,       // ".rar"      not unpacked here: the step fails
    Unknown,   // any other suffix: cannot be unpacked, the step fails
};

// One file of a FileUpdater run (made by FileUpdater::addItemWithUrl). The
// fields are fixed once made; only the failure text changes, on the main
// thread. What is derived from them (kind, cache path, the relative path's
// standard form) is worked out once, here: a run may hold tens of thousands.
class FileItemInfo {
public:
    FileItemInfo(QUrl url, QString rawSavePath, QString relativePath, QString compressSuffix,
                 std::optional<QString> md5, quint64 crc32Value);
    // For a caller that has put the relative path into its standard form
    // already (platform::path::containedRelativePath), and the save path as
    // well (no "//", no trailing "/"): neither is checked again, and the
    // relative path becomes containedRelativePath as given. The address is the
    // one `address` gives for the relative path and the suffix, made only
    // when it is asked for (a comparison may add tens of thousands of files
    // that a valid cache never lets be fetched).
    FileItemInfo(std::shared_ptr<const engine::FileAddress> address, QString rawSavePath,
                 QString standardRelativePath, QString compressSuffix, std::optional<QString> md5,
                 quint64 crc32Value);

    QUrl url() const;
    // Where the download is saved (inside the cache folder).
    const QString& rawSavePath() const { return m_rawSavePath; }
    // Path of the file below the AddOns folder.
    const QString& relativePath() const { return m_relativePath; }
    const QString& compressSuffix() const { return m_compressSuffix; }
    const std::optional<QString>& md5() const { return m_md5; }
    quint64 crc32Value() const { return m_crc32Value; }
    // The file's failure text once it has failed (main thread).
    const std::optional<QString>& errorTip() const { return m_errorTip; }
    void setErrorTip(const std::optional<QString>& tip) { m_errorTip = tip; }
    // The relative path in standard form ("a//b" and "a/./b" read "a/b")
    // when it stays below any folder it is joined to; nothing when it would
    // leave it (".." parts, absolute, empty, control characters).
    const std::optional<QString>& containedRelativePath() const { return m_containedRelativePath; }
    // Made by the constructor for standard paths: the save and cache paths
    // are in standard form.
    bool hasStandardPaths() const { return m_standardPaths; }

    // An expected MD5 that is neither missing, empty nor blank.
    bool isMd5Check() const;
    // An expected CRC-32 other than 0 and the not-found marker 0x7FFFFFFFFFFFFFFF.
    bool isCrcCheck() const;

    FileCompressKind compressKind() const { return m_kind; }
    bool is7zCompress() const { return compressKind() == FileCompressKind::SevenZip; }
    bool isZipCompress() const { return compressKind() == FileCompressKind::Zip; }
    bool isRarCompress() const { return compressKind() == FileCompressKind::Rar; }
    // Anything but a plain file.
    bool isCompress() const { return compressKind() != FileCompressKind::Plain; }

    // Where the file's content is kept: for an archive the save path without
    // its last extension (the unpacked copy, reused by later runs), for a
    // plain file the save path itself.
    QString cachePath() const;
    // The cache path as the first part of the save path, when it is one
    // (every archive named by the suffix its caller appended, every plain
    // file); empty otherwise.
    QStringView cachePathInSavePath() const;

    // True when the cached copy is missing, is a folder, or does not match
    // the expected checksum (MD5 when there is one, else the CRC-32); always
    // true when no checksum is expected. Reads the cached file (in chunks).
    bool isFileNeedReDownload() const;

    // True when the content's checksums match what is expected: the MD5 when
    // there is one (without regard to case), else the CRC-32, else anything.
    bool matchesExpectedChecksum(const engine::FileDigest& digest) const;

    // The fields, one a line, for the log.
    QString description() const;

private:
    void derive();

    QUrl m_url;
    std::shared_ptr<const engine::FileAddress> m_address;
    QString m_rawSavePath;
    QString m_relativePath;
    QString m_compressSuffix;
    std::optional<QString> m_md5;
    quint64 m_crc32Value = 0;
    std::optional<QString> m_errorTip;
    std::optional<QString> m_containedRelativePath;
    // The cache path: the first m_cacheLength characters of the save path,
    // or (m_cacheLength < 0) a text of its own.
    qsizetype m_cacheLength = -1;
    QString m_otherCachePath;
    FileCompressKind m_kind = FileCompressKind::Plain;
    bool m_standardPaths = false;
};
