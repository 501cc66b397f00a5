#include "sources/wowbox/PluginList.h"

#include <QColor>

#include <vector>

#include "sources/common/DescribedRow.h"
#include "utility/ui/FlintwellColor.h"
#include "utility/ui/FlintwellFont.h"

const QString PluginList::kAllPluginsName = QStringLiteral("全部插件");
const QString PluginList::kAllPluginsIcon = QStringLiteral("c_0");

namespace {

// The look of one character while the colour codes are read.
struct CharStyle {
    QColor color;
    bool codeFont = false;  // set by a colour code: the 13-point system font
    bool operator==(const CharStyle&) const = default;
};

struct StyledText {
    QString text;
    std::vector<CharStyle> styles;  // one per UTF-16 code unit
};

// Reads the colour codes in one pass. The rule it keeps: take the first
// "|c" of the text, remove it with the 8 characters after it (or the rest of
// the text when fewer follow), colour everything from there to the end, and
// start again from the beginning until no "|c" is left. Everything before a
// removed code holds no "|c", so the next one is either at the join (a "|"
// just before the removed code and a "c" just after it) or further on: the
// text is read once, each character kept checked against the one before it.
// With `limit`, reading stops once that many characters are sure: nothing
// after a character changes it, except that a "|" may still begin a code.
StyledText readColourCodes(const std::optional<QString>& descript, qsizetype limit = -1)
{
    QString in = descript.value_or(QString());
    in.replace(QStringLiteral("|C"), QStringLiteral("|c"));
    in.replace(QStringLiteral("|R"), QStringLiteral("|r"));
    in.replace(QStringLiteral("|N"), QStringLiteral("|n"));
    in.replace(QStringLiteral("|r"), QStringLiteral("\r"));
    in.replace(QStringLiteral("|n"), QStringLiteral("\n"));

    StyledText out;
    out.text.reserve(in.size());
    out.styles.reserve(size_t(in.size()));
    CharStyle style{QColor(Qt::white), false};
    const qsizetype size = in.size();
    for (qsizetype i = 0; i < size;) {
        if (limit >= 0 && out.text.size() > limit) {
            out.text.truncate(limit);
            out.styles.resize(size_t(limit));
            break;
        }
        const QChar c = in.at(i++);
        if (c == QLatin1Char('c') && !out.text.isEmpty() && out.text.back() == QLatin1Char('|')) {
            // A code: "|" (kept last) and this "c", then up to 8 characters.
            out.text.chop(1);
            out.styles.pop_back();
            const qsizetype digits = qMin<qsizetype>(8, size - i);
            style = CharStyle{Flintwell::colorWithHexString(QStringLiteral("0x") + in.mid(i, digits)), true};
            i += digits;
            continue;
        }
        out.text.append(c);
        out.styles.push_back(style);
    }
    return out;
}

AttributedText toAttributed(const StyledText& styled)
{
    AttributedText result;
    result.string = styled.text;
    const QFont font = Flintwell::systemFontOfSize(tabs::kDescriptionFontPoints);
    for (size_t start = 0; start < styled.styles.size();) {
        size_t end = start + 1;
        while (end < styled.styles.size() && styled.styles[end] == styled.styles[start])
            ++end;
        QTextLayout::FormatRange range;
        range.start = int(start);
        range.length = int(end - start);
        range.format.setForeground(styled.styles[start].color);
        if (styled.styles[start].codeFont)
            range.format.setFont(font);
        result.formats.append(range);
        start = end;
    }
    return result;
}

} // namespace

QTextCharFormat AttributedText::formatAt(qsizetype position) const
{
    for (const QTextLayout::FormatRange& range : formats)
        if (position >= range.start && position < range.start + range.length)
            return range.format;
    return {};
}

AttributedText PluginList_PluginitemsItem::attributedDescript() const
{
    return toAttributed(readColourCodes(descript));
}

AttributedText PluginList_PluginitemsItem::displayDescript() const
{
    // A row shows at most kMaxShownDescriptChars characters; line ends that
    // are a carriage return and a line feed become one, so twice as many
    // read characters (and one more) always make enough to cut from.
    const StyledText styled = readColourCodes(descript, 2 * tabs::kMaxShownDescriptChars + 2);
    StyledText lines;
    lines.text.reserve(styled.text.size());
    lines.styles.reserve(styled.styles.size());
    for (qsizetype i = 0; i < styled.text.size(); ++i) {
        QChar c = styled.text.at(i);
        if (c == QLatin1Char('\r')) {
            if (i + 1 < styled.text.size() && styled.text.at(i + 1) == QLatin1Char('\n'))
                continue;  // the line feed that follows ends the line
            c = QLatin1Char('\n');
        }
        lines.text.append(c);
        lines.styles.push_back(styled.styles[size_t(i)]);
    }
    AttributedText shown = toAttributed(lines);
    tabs::capShownDescript(shown.string, shown.formats);
    return shown;
}

float PluginList_PluginitemsItem::heightForCell() const
{
    // Colour codes change colours only; every font is the 13-point one.
    return tabs::describedRowHeight(displayDescript().string);
}

QString PluginList_PluginitemsItem::toString() const
{
    return QStringLiteral("名称:%1\t目录:%2\n作者:%3\n描述:%4")
        .arg(name.value_or(QString()), foldername.value_or(QString()), author.value_or(QString()),
             descript.value_or(QString()));
}

const platform::ModelFields& PluginList_PluginitemsItem::fields()
{
    using M = PluginList_PluginitemsItem;
    static const auto f = platform::ModelFields::of<M>(BaseJSONModel::fields())
                              .add("author", &M::author)
                              .add("name", &M::name)
                              .add("descript", &M::descript)
                              .add("foldername", &M::foldername);
    return f;
}

const platform::ModelFields& PluginList_PluginsItem::fields()
{
    using M = PluginList_PluginsItem;
    static const auto f = platform::ModelFields::of<M>(BaseJSONModel::fields())
                              .add("pluginitems", &M::pluginitems)
                              .add("name", &M::name)
                              .add("icon", &M::icon);
    return f;
}

const platform::ModelFields& PluginList::fields()
{
    using M = PluginList;
    static const auto f = platform::ModelFields::of<M>(BaseJSONModel::fields()).add("plugins", &M::plugins);
    return f;
}

std::shared_ptr<PluginList> PluginList::initWithDictionary(const QVariant& value)
{
    auto list = BaseJSONModel::initWithDictionary<PluginList>(value);
    if (!list)
        return nullptr;
    auto all = std::make_shared<PluginList_PluginsItem>();
    all->name = kAllPluginsName;
    all->icon = kAllPluginsIcon;
    all->pluginitems.emplace();
    QList<std::shared_ptr<PluginList_PluginsItem>> categories{all};
    QStringList dirs;
    long k = 0;
    for (const auto& category : list->plugins.value_or(QList<std::shared_ptr<PluginList_PluginsItem>>())) {
        ++k;
        if (!category)
            continue;
        for (const auto& item : category->pluginitems.value_or(QList<std::shared_ptr<PluginList_PluginitemsItem>>())) {
            all->pluginitems->append(item);
            if (item && item->foldername)
                dirs.append(*item->foldername);
        }
        category->icon = QStringLiteral("c_%1").arg(k % 10);
        categories.append(category);
    }
    list->plugins = std::move(categories);
    list->allPluginDirs = std::move(dirs);
    return list;
}

std::shared_ptr<PluginList> PluginList::fromReply(const std::optional<QVariantMap>& reply)
{
    return reply ? initWithDictionary(QVariant(*reply)) : nullptr;
}
