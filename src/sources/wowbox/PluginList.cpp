#include "sources/wowbox/PluginList.h"

#include <QColor>

#include <vector>

#include "sources/common/PluginItemListModel.h"
#include "utility/ui/FlintwellColor.h"
#include "utility/ui/FlintwellOverlay.h"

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

StyledText readColourCodes(const std::optional<QString>& descript)
{
    StyledText out;
    out.text = descript.value_or(QString());
    out.text.replace(QStringLiteral("|C"), QStringLiteral("|c"));
    out.text.replace(QStringLiteral("|R"), QStringLiteral("|r"));
    out.text.replace(QStringLiteral("|N"), QStringLiteral("|n"));
    out.text.replace(QStringLiteral("|r"), QStringLiteral("\r"));
    out.text.replace(QStringLiteral("|n"), QStringLiteral("\n"));
    out.styles.assign(size_t(out.text.size()), CharStyle{QColor(Qt::white), false});

    const QString code = QStringLiteral("|c");
    // Each round removes the code it found, so the loop ends; a code with
    // fewer than 8 characters after it takes the rest of the text with it.
    for (qsizetype p = out.text.indexOf(code); p >= 0; p = out.text.indexOf(code)) {
        const QColor color = Flintwell::colorWithHexString(QStringLiteral("0x") + out.text.mid(p + 2, 8));
        const qsizetype removed = qMin<qsizetype>(10, out.text.size() - p);
        out.text.remove(p, removed);
        out.styles.erase(out.styles.begin() + p, out.styles.begin() + p + removed);
        for (size_t i = size_t(p); i < out.styles.size(); ++i)
            out.styles[i] = CharStyle{color, true};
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
    StyledText styled = readColourCodes(descript);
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
    return toAttributed(lines);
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
