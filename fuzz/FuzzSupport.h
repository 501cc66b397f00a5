#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <cstddef>
#include <cstdint>

#include "platform/ArchiveReader.h"

// What the fuzz targets share: the process set-up, a folder of the
// process's own for archive inputs and what they unpack, the checks that
// abort (libFuzzer keeps the input that made them fail), and small value
// walks.
namespace fuzz {

// Every target starts with a UTF-8 character type (libarchive loses
// non-ASCII names without it) and Qt's messages dropped: FuzzSupport.cpp
// defines LLVMFuzzerInitialize.

// Reports a broken rule with its detail and aborts.
[[noreturn]] void fail(const char* rule, const QString& detail = QString());

// The bytes as the request layer reads a reply that declares no character
// set (GB 18030, strictly): HttpRequest's own decoding; nothing when they
// are empty or do not decode.
std::optional<QString> replyText(const uint8_t* data, size_t size);
// The bytes as they are.
QByteArray bytesOf(const uint8_t* data, size_t size);

// How deeply dictionaries and lists nest in a value (a scalar is 0), walked
// without recursion.
int depthOf(const QVariant& value);

// Small caps, so that one input costs little; every archive target uses them.
platform::ArchiveLimits fuzzLimits();

// A folder holding the input archive and an output folder "out". The
// checks make sure an operation wrote nothing beside "out", no link, device
// or leftover temporary file inside it, and nothing beyond the caps.
class Sandbox {
public:
    static Sandbox& shared();

    QString archivePath() const;
    QString outPath() const;
    // Writes the input as the archive.
    void reset(const uint8_t* data, size_t size);
    // Runs one operation on an empty "out", then aborts when it broke the
    // rules above; gives what the operation gave.
    template <class Operation>
    auto run(const char* name, const Operation& operation)
    {
        clearOut();
        auto outcome = operation();
        check(name);
        return outcome;
    }

private:
    void clearOut();
    void check(const char* operation) const;

    Sandbox();
    QTemporaryDir m_dir;
};

} // namespace fuzz
