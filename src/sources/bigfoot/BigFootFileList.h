#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "engine/BaseJSONModel.h"

// The BigFoot file list: every add-on of the BigFoot pack with its files and
// the MD5 of each, read from the XML document of "filelist.xml.z". The three
// models read every "_" of a property name as "-" in the document
// ("Title_zhCN" from "Title-zhCN"); a key spelled with "_" is not read.

class BigFootFileList_FileItem : public BaseJSONModel {
public:
    // The file's path below its add-on folder with every "\" read as "/"
    // (the stored text keeps its backslashes). Worked out at the first call
    // and kept: a comparison asks for it once per file, every time.
    const std::optional<QString>& path() const;
    const std::optional<QString>& storedPath() const { return m_path; }
    void setPath(const std::optional<QString>& path)
    {
        m_path = path;
        m_separatedPath.reset();
    }

    // MD5 of the unpacked file, hexadecimal of any case; empty or blank:
    // the file is never compared or fetched.
    std::optional<QString> checksum;

    static const platform::ModelFields& fields();
    static platform::ModelFields::KeyMapper keyMapper();

private:
    std::optional<QString> m_path;
    mutable std::optional<std::optional<QString>> m_separatedPath;
};

class BigFootFileList_AddOnItem : public BaseJSONModel {
public:
    std::optional<QString> Notes;
    std::optional<QString> Title_zhCN;
    std::optional<QString> Title_zhTW;
    // The add-on's folder name below AddOns: its key on the ignore list and
    // the first part of each of its files' relative paths.
    std::optional<QString> name;
    std::optional<QList<std::shared_ptr<BigFootFileList_FileItem>>> File;
    std::optional<QString> Author;
    std::optional<QString> Notes_zhTW;
    std::optional<QString> X_Revision;
    std::optional<QString> Dependencies;
    std::optional<QString> Notes_zhCN;
    std::optional<QString> Title;
    // "1" (its integer value): may be loaded on demand.
    std::optional<QString> LoadOnDemand;

    // The name as a folder below AddOns, or nothing when there is none (or
    // it is empty): such an add-on has no files to compare and no key.
    std::optional<QString> folderName() const;
    bool isLoadOnDemand() const;

    // The row's description: "name\n", "依赖…\t", "…修订\t", the load line,
    // the simplified-Chinese notes; each part only when its value is present.
    QString des() const;
    // The row's height: des laid out at width 473 in the 13-point system
    // font with word wrapping, plus 26 and 4. Measured at every call.
    float heightForCell() const;
    // A summary for the log.
    QString toString() const;

    static const platform::ModelFields& fields();
    static platform::ModelFields::KeyMapper keyMapper();
};

class BigFootFileList : public BaseJSONModel {
public:
    std::optional<QList<std::shared_ptr<BigFootFileList_AddOnItem>>> AddOn;
    std::optional<QString> version;

    // The folder names of the add-ons in document order, duplicates kept;
    // add-ons without a name are left out. Made at the first call and kept.
    const QStringList& allPluginDirs() const;

    static const platform::ModelFields& fields();
    static platform::ModelFields::KeyMapper keyMapper();

    // The list from the XML document's bytes; nothing when they are no XML
    // or the model rules reject the document.
    static std::shared_ptr<BigFootFileList> fromXmlData(const QByteArray& xml);

private:
    mutable std::optional<QStringList> m_allPluginDirs;
};
