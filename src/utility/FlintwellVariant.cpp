/*
 * Sorts document values into numbers, maps and lists by the exact type id the QVariant holds, not
 * by what it could be converted to. A text such as "12" is therefore no number, and a single text
 * is no list. Both kinds of map can be brought to one key-sorted form.
 */
#include "utility/FlintwellVariant.h"

#include <QVariantHash>

namespace Flintwell {

NumberKind numberKindOf(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
    case QMetaType::Char:
        return NumberKind::Signed;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        return NumberKind::Unsigned;
    case QMetaType::Double:
    case QMetaType::Float:
        return NumberKind::Floating;
    // An invalid QVariant ends here too, as its id is UnknownType.
    default:
        return NumberKind::None;
    }
}

bool isMapValue(const QVariant& value)
{
    const int id = value.metaType().id();
    return id == QMetaType::QVariantMap || id == QMetaType::QVariantHash;
}

bool isListValue(const QVariant& value)
{
    const int id = value.metaType().id();
    return id == QMetaType::QVariantList || id == QMetaType::QStringList;
}

QVariantMap mapOf(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QVariantMap)
        return value.toMap();
    QVariantMap sorted;
    if (value.metaType().id() == QMetaType::QVariantHash) {
        // A QHash iterates in no fixed order; inserting into the QMap gives the writers the same
        // order on each run.
        const QVariantHash h = value.toHash();
        for (auto it = h.begin(); it != h.end(); ++it)
            sorted.insert(it.key(), it.value());
    }
    return sorted;
}

} // namespace Flintwell
