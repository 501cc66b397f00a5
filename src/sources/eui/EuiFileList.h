#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

#include "engine/BaseJSONModel.h"

// The file list "euilist.xml" of one line and edition: every file of the
// edition with its MD5, and the add-ons that must not stay installed beside
// it. Members are named exactly as their document keys.

class EuiFileList_FileItem : public BaseJSONModel {
public:
    // Hexadecimal MD5 of the file; empty or blank: never updated.
    std::optional<QString> Md5;

    // The file's path relative to the edition folder with every "\" read as
    // "/"; the stored text keeps what the service wrote.
    std::optional<QString> Url() const;
    const std::optional<QString>& storedUrl() const { return m_Url; }
    void setUrl(const std::optional<QString>& url) { m_Url = url; }

    static const platform::ModelFields& fields();

private:
    std::optional<QString> m_Url;
};

class EuiFileList_DeleteFileItem : public BaseJSONModel {
public:
    // Path below AddOns (as the scan lists it) of an add-on that must not
    // stay beside the edition.
    std::optional<QString> name;
    std::optional<QString> type;

    static const platform::ModelFields& fields();
};

class EuiFileList : public BaseJSONModel {
public:
    std::optional<QList<std::shared_ptr<EuiFileList_DeleteFileItem>>> DeleteFile;
    std::optional<QString> Ver;
    std::optional<QList<std::shared_ptr<EuiFileList_FileItem>>> File;

    static const platform::ModelFields& fields();

    // Whether the document has any part of a file list (`Ver`, `File` or
    // `DeleteFile`); an XML error body has none.
    bool isFileList() const { return Ver || File || DeleteFile; }

    // The list from the document's bytes; nothing when they are no XML, the
    // XML stops part way, or the model rules reject the document.
    static std::shared_ptr<EuiFileList> fromXmlData(const QByteArray& xml);
};
