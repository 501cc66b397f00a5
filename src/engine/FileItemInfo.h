#pragma once

#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <optional>

namespace engine {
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
// thread.
class FileItemInfo {
public:
    FileItemInfo(QUrl url, QString rawSavePath, QString relativePath, QString compressSuffix,
                 std::optional<QString> md5, quint64 crc32Value);

    const QUrl& url() const { return m_url; }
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

    // An expected MD5 that is neither missing, empty nor blank.
    bool isMd5Check() const;
    // An expected CRC-32 other than 0 and the not-found marker 0x7FFFFFFFFFFFFFFF.
    bool isCrcCheck() const;

    FileCompressKind compressKind() const;
    bool is7zCompress() const { return compressKind() == FileCompressKind::SevenZip; }
    bool isZipCompress() const { return compressKind() == FileCompressKind::Zip; }
    bool isRarCompress() const { return compressKind() == FileCompressKind::Rar; }
    // Anything but a plain file.
    bool isCompress() const { return compressKind() != FileCompressKind::Plain; }

    // Where the file's content is kept: for an archive the save path without
    // its last extension (the unpacked copy, reused by later runs), for a
    // plain file the save path itself.
    QString cachePath() const;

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
    QUrl m_url;
    QString m_rawSavePath;
    QString m_relativePath;
    QString m_compressSuffix;
    std::optional<QString> m_md5;
    quint64 m_crc32Value = 0;
    std::optional<QString> m_errorTip;
};
