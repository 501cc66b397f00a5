#include "engine/FileAddress.h"

#include "utility/FlintwellString.h"

#include <QStringBuilder>

namespace engine {

namespace {

// Characters that stand for themselves in the path of an address: the set
// QUrl leaves as they are when it encodes a path it was given decoded.
bool isLiteralInPath(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return true;
    switch (c) {
    case u'!': case u'$': case u'&': case u'\'': case u'(': case u')': case u'*': case u'+': case u',':
    case u'-': case u'.': case u'/': case u':': case u';': case u'=': case u'@': case u'[': case u']':
    case u'_': case u'~':
        return true;
    default:
        return false;
    }
}

void appendEscaped(QString& out, QByteArrayView bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (const char b : bytes) {
        const auto v = static_cast<unsigned char>(b);
        const QChar escape[3] = {QLatin1Char('%'), QLatin1Char(kDigits[v >> 4]), QLatin1Char(kDigits[v & 0xF])};
        out.append(escape, 3);
    }
}

// `decoded` percent-encoded as QUrl encodes a decoded path: UTF-8 for
// anything beyond ASCII, upper-case hex digits.
void appendEncodedPath(QString& out, QStringView decoded)
{
    const QChar* p = decoded.data();
    const QChar* const end = p + decoded.size();
    while (p != end) {
        const QChar* const literalStart = p;
        while (p != end && p->unicode() < 0x80 && isLiteralInPath(p->unicode()))
            ++p;
        out.append(literalStart, p - literalStart);
        if (p == end)
            break;
        if (p->unicode() < 0x80) {
            const char byte = char(p->unicode());
            appendEscaped(out, QByteArrayView(&byte, 1));
            ++p;
            continue;
        }
        const QChar* const runStart = p;
        while (p != end && p->unicode() >= 0x80)
            ++p;
        appendEscaped(out, QStringView(runStart, p).toUtf8());
    }
}

} // namespace

FileAddress::FileAddress(const QUrl& base) : m_base(base)
{
    QString path = base.path(QUrl::FullyDecoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    // The base's own part, encoded the way QUrl encodes it.
    QUrl encoded = base;
    encoded.setPath(path, QUrl::DecodedMode);
    m_encodedPathPrefix = encoded.path(QUrl::FullyEncoded);
}

QUrl FileAddress::urlFor(QStringView relativePath, QStringView suffix) const
{
    // Most paths hold no escape: they are encoded straight from the text,
    // the suffix after them.
    const bool whole = relativePath.isEmpty() || relativePath.contains(QLatin1Char('%'))
                       || suffix.contains(QLatin1Char('%'));
    QString written;
    QStringView decoded = relativePath;
    if (whole) {
        written = relativePath % suffix;
        if (const auto unescaped = Flintwell::URLDecodedString(written))
            written = *unescaped;
        decoded = written;
    }
    if (decoded.startsWith(QLatin1Char('/')))
        decoded = decoded.mid(1);
    QString path;
    path.reserve(m_encodedPathPrefix.size() + decoded.size() + suffix.size() + 16);
    path.append(m_encodedPathPrefix);
    appendEncodedPath(path, decoded);
    if (!whole)
        appendEncodedPath(path, suffix);
    // Every escape in it is one made above, so the tolerant reading keeps
    // the text as it is (and is the cheapest way into a QUrl).
    QUrl url = m_base;
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

} // namespace engine
