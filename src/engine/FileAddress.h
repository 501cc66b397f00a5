#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>

// The download address of a listed file: a base address with the file's
// relative path (and the suffix of the delivered file) appended as a path,
// its percent escapes resolved and then escaped again as an address
// requires. A text whose escapes do not resolve is appended as written.
//
// Made once per list: the base's own part is encoded once, and a path
// without "%" is not unescaped at all. The result is what QUrl gives for the
// decoded path set in QUrl::DecodedMode, at a fraction of the cost.
namespace engine {

class FileAddress {
public:
    explicit FileAddress(const QUrl& base);

    QUrl urlFor(QStringView relativePath, QStringView suffix = {}) const;
    const QUrl& base() const { return m_base; }

private:
    QUrl m_base;
    QString m_encodedPathPrefix;  // the base's path, encoded, ending in "/"
};

} // namespace engine
