/*
 * Bounds outside text for display, cutting a single string or joining a list whose shown entries
 * each go through the same cut.
 */
#include "platform/ShownText.h"

namespace platform {

QString elidedText(const QString& text, qsizetype maxChars)
{
    if (text.size() <= maxChars)
        return text;
    qsizetype cut = qMax<qsizetype>(0, maxChars);
    // With a bound of 300, a high surrogate at index 299 moves the cut to 299, so the pair is
    // dropped whole.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

QString listedNames(const QStringList& names, const QString& separator, qsizetype maxNames)
{
    QString text;
    const qsizetype shown = qMin(names.size(), qMax<qsizetype>(0, maxNames));
    for (qsizetype i = 0; i < shown; ++i) {
        if (i > 0)
            text += separator;
        text += elidedText(names.at(i));
    }
    if (names.size() > shown) {
        if (shown > 0)
            text += separator;
        text += QStringLiteral("…等共 %1 个").arg(names.size());
    }
    return text;
}

} // namespace platform
