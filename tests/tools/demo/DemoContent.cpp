/*
 * Builds, from hard-coded strings, the add-ons and files that the demo server publishes and that
 * the sample game folder is laid out from and later compared with. Small helpers compose .toc and
 * Lua bodies and tag a file with the state it starts in: same, older or missing. The public
 * functions assemble these into one list per source and build them afresh on each call, so
 * separate callers get equal bytes without sharing state. A file's content is the published
 * version; the older form is derived from it by olderContent() when the folder is written.
 */
#include "DemoContent.h"

namespace demo {

namespace {

// Starting from a QByteArray makes each + append bytes; two plain char pointers could not be
// added. toc("Grid", "7.2") gives three header lines, the last two being "## Title: Grid" and "##
// Version: 7.2".
QByteArray toc(const char* title, const char* version)
{
    return QByteArray("## Interface: 100207\n## Title: ") + title + "\n## Version: " + version + "\n";
}

// The name is used as a Lua identifier, so it may differ from the file's name: DBM-GUI.lua passes
// "DBM_GUI", because Lua would read a hyphen as a minus. The "or {}" keeps a table that an earlier
// file of the same add-on has already filled.
QByteArray lua(const char* name, const QByteArray& body)
{
    return QByteArray("local addonName, ns = ...\n") + name + " = " + name + " or {}\n" + body + "\n";
}

// The file starts in the game folder with exactly the bytes the server publishes.
DemoFile same(const QString& path, const QByteArray& content)
{
    return {path, content, Installed::Same};
}

// The argument is still the published content. The folder writer passes it through olderContent(),
// so the copy on disk differs from the listed one.
DemoFile older(const QString& path, const QByteArray& content)
{
    return {path, content, Installed::Older};
}

// The folder writer skips such a file, while the server publishes its content like that of the
// others.
DemoFile missing(const QString& path, const QByteArray& content)
{
    return {path, content, Installed::Missing};
}

// Text is decoded as UTF-8 because titles and descriptions hold Chinese characters. With `ignored`
// set, the folder is reported by ignoredFolders() and the check after the tour expects its files
// unchanged.
DemoAddOn addOn(const char* folder, const char* title, const char* author, const char* descript,
                QList<DemoFile> files, bool ignored = false)
{
    return {QString::fromUtf8(folder), QString::fromUtf8(title), QString::fromUtf8(author),
            QString::fromUtf8(descript), std::move(files), ignored};
}

} // namespace

// The 20 bytes put in front change both size and content and are a valid Lua comment. The result
// depends on nothing but the argument, which lets the check after the tour recompute what the
// folder writer stored for an ignored add-on.
QByteArray olderContent(const QByteArray& content)
{
    return QByteArray("-- an older version\n") + content;
}

// File paths are relative to the add-on's own folder and use "/". Folder names must stay unique
// across all sources, since they are written below one AddOns folder and a later file would
// replace an earlier one with the same path.
QList<WowBoxCategory> wowboxCatalogue()
{
    // Up to date, a changed file, a missing file, not installed, and one on
    // the ignore list (whose older file is left alone).
    DemoAddOn details = addOn("Details", "Details! 伤害统计", "Terciob",
                              "|cFFFFD100Details!|r 统计伤害、治疗、打断与驱散。|n"
                              "|cFF00FF96可在设置中切换多个统计窗口。",
                              {same("Details.toc", toc("Details", "10.2.7.12755")),
                               same("Details.lua", lua("Details", "Details.segments = {}")),
                               same("Locale/zhCN.lua", lua("DetailsLocale", "DetailsLocale.damage = \"伤害\""))});
    // The .toc is current and both Lua files are older, so the version in the .toc does not reveal
    // the difference; the files' contents do.
    DemoAddOn weakAuras = addOn("WeakAuras", "WeakAuras 技能提醒", "Mirrored",
                                "|cFFFF7D0A自定义技能、增益与减益的提醒。|r 团队副本必备。",
                                {same("WeakAuras.toc", toc("WeakAuras", "5.12.9")),
                                 older("WeakAuras.lua", lua("WeakAuras", "WeakAuras.version = \"5.12.9\"")),
                                 older("Types.lua", lua("WeakAurasTypes", "WeakAurasTypes.anchor = \"CENTER\""))});
    // The single missing file lies in a subfolder, so fetching it also means creating "Locale".
    DemoAddOn handyNotes = addOn("HandyNotes", "HandyNotes 地图标注", "Xinhuan",
                                 "在世界地图上标出稀有精英、宝箱与任务地点。",
                                 {same("HandyNotes.toc", toc("HandyNotes", "1.6.5")),
                                  same("HandyNotes.lua", lua("HandyNotes", "HandyNotes.db = {}")),
                                  missing("Locale/zhCN.lua", lua("HandyNotesLocale", "HandyNotesLocale.title = \"地图标注\""))});
    // With all of its files missing, this add-on does not even get a folder in the sample game
    // folder.
    DemoAddOn gatherMate = addOn("GatherMate2", "GatherMate2 采集助手", "kagaro",
                                 "|cFF40C7EB记录草药、矿点与钓鱼点的位置。|r",
                                 {missing("GatherMate2.toc", toc("GatherMate2", "1.47.8")),
                                  missing("GatherMate2.lua", lua("GatherMate2", "GatherMate2.nodes = {}")),
                                  missing("Data/Nodes.lua", lua("GatherMate2Data", "GatherMate2Data.herbs = 120"))});
    // The final `true` marks it ignored. Its older .toc must therefore still carry the extra first
    // line after the tour.
    DemoAddOn tomTom = addOn("TomTom", "TomTom 坐标导航", "Cladhaire", "在小地图与世界地图上显示坐标与路径箭头。",
                             {older("TomTom.toc", toc("TomTom", "v3.5.2")),
                              same("TomTom.lua", lua("TomTom", "TomTom.waypoints = {}"))},
                             true);
    // Descriptions use the game's text markup: "|cFFABD473" starts a colour given as alpha, red,
    // green and blue, "|r" ends it and "|n" breaks the line.
    DemoAddOn bartender = addOn("Bartender4", "Bartender4 动作条", "Nevcairiel",
                                "|cFFABD473可自由摆放、缩放的动作条。|r|n支持按键绑定模式。",
                                {missing("Bartender4.toc", toc("Bartender4", "4.14.1")),
                                 missing("Bartender4.lua", lua("Bartender4", "Bartender4.bars = 10")),
                                 missing("Options/Options.lua", lua("Bartender4Options", "Bartender4Options.lock = true"))});
    return {
        {QStringLiteral("团队副本"), {details, weakAuras}},
        {QStringLiteral("任务与地图"), {handyNotes, gatherMate, tomTom}},
        {QStringLiteral("界面美化"), {bartender}},
    };
}

// The map beside each add-on holds further attributes for the file list. Title and author are not
// repeated there, because the server adds them from the add-on itself.
QList<BigFootAddOn> bigfootAddOns()
{
    // Its folder name is the value that two of the add-ons below give under "Dependencies", so
    // renaming it means changing those as well.
    BigFootAddOn core{addOn("BigFoot", "大脚核心", "BigFoot Team", "大脚插件的核心模块，其他模块依赖于它。",
                            {same("BigFoot.toc", toc("BigFoot", "3.1.2041")),
                             same("BigFoot.lua", lua("BigFoot", "BigFoot.version = 2041")),
                             same("Locale/zhCN.lua", lua("BigFootLocale", "BigFootLocale.hello = \"你好\""))}),
                      {{QStringLiteral("X-Revision"), QStringLiteral("2041")}}};
    // One file in each of the three states, so a single add-on covers keeping, replacing and
    // adding.
    BigFootAddOn dbm{addOn("DBM-Core", "首领模块", "Tandanu", "团队副本首领战的计时与警报。",
                           {same("DBM-Core.toc", toc("DBM-Core", "10.2.38")),
                            older("DBM-Core.lua", lua("DBM", "DBM.Revision = 1038")),
                            missing("DBM-GUI.lua", lua("DBM_GUI", "DBM_GUI.tabs = {}"))}),
                     {{QStringLiteral("Dependencies"), QStringLiteral("BigFoot")},
                      {QStringLiteral("X-Revision"), QStringLiteral("10.2.38")}}};
    BigFootAddOn recount{addOn("Recount", "伤害统计", "Cryect", "统计并显示队伍成员的伤害与治疗。",
                               {missing("Recount.toc", toc("Recount", "1.2")),
                                missing("Recount.lua", lua("Recount", "Recount.modes = { \"damage\", \"healing\" }"))}),
                         {{QStringLiteral("LoadOnDemand"), QStringLiteral("1")}}};
    // The empty map leaves the file list with just the attributes the server adds.
    BigFootAddOn quest{addOn("QuestHelper", "任务助手", "Zorba", "在地图上标出任务目标。",
                             {missing("QuestHelper.toc", toc("QuestHelper", "0.95")),
                              missing("QuestHelper.lua", lua("QuestHelper", "QuestHelper.objectives = {}"))}),
                       {}};
    // The reverse of the WeakAuras case: the .toc is older while the code is current.
    BigFootAddOn mapster{addOn("Mapster", "地图增强", "Nevcairiel", "可缩放、半透明的世界地图。",
                               {older("Mapster.toc", toc("Mapster", "1.3")),
                                same("Mapster.lua", lua("Mapster", "Mapster.alpha = 0.8"))}),
                         {}};
    // Ignored, with one older and one current file; the check expects both exactly as they were
    // written.
    BigFootAddOn grid{addOn("Grid", "团队框架", "Pastamancer", "紧凑的团队框架，显示血量与减益。",
                            {older("Grid.toc", toc("Grid", "7.2")), same("Grid.lua", lua("Grid", "Grid.layout = \"raid\""))},
                            true),
                      {{QStringLiteral("Dependencies"), QStringLiteral("BigFoot")}}};
    return {core, dbm, recount, quest, mapster, grid};
}

// The position is the edition index used by euiAddOns() and by the server, which assigns entries 0
// to 3 to fixed URL attributes; reordering would pair an edition with the wrong attribute. Folders
// end in "/" because addresses are joined by plain concatenation.
QList<EuiEdition> euiEditions()
{
    return {{QStringLiteral("dev/"), QStringLiteral("dev")},
            {QStringLiteral("normal/"), QStringLiteral("normal")},
            {QStringLiteral("ptr/"), QStringLiteral("ptr")},
            {QStringLiteral("beta/"), QStringLiteral("beta")}};
}

// The index enters the version and Edition.lua, so the editions differ in their bytes: for 2 the
// version is 7.3.2 and the edition's name is "ptr". The installed states matter for edition 0, the
// one written to disk.
QList<DemoAddOn> euiAddOns(int edition)
{
    // value() yields a default-constructed entry for an index outside the list, which gives an
    // empty name instead of an out-of-range access.
    const QByteArray name = euiEditions().value(edition).name.toUtf8();
    // Kept in a local because toc() receives a pointer into it through constData(). The server
    // writes the same "7.3." plus index into the edition's list.
    const QByteArray version = QByteArray("7.3.") + QByteArray::number(edition);
    const QByteArray editionLua = lua("EUI_Edition", "EUI_Edition.name = \"" + name + "\"");
    return {
        addOn("EUI", "EUI", "EUI", "", {same("EUI.toc", toc("EUI", version.constData())),
                                        older("Core.lua", lua("EUI", "EUI.version = \"" + version + "\"")),
                                        same("Edition.lua", editionLua)}),
        addOn("EUI_Config", "EUI_Config", "EUI", "", {same("EUI_Config.toc", toc("EUI_Config", version.constData())),
                                                      missing("Options.lua", lua("EUI_Config", "EUI_Config.panels = 12"))}),
        addOn("EUI_Raid", "EUI_Raid", "EUI", "", {missing("EUI_Raid.toc", toc("EUI_Raid", version.constData())),
                                                  missing("Raid.lua", lua("EUI_Raid", "EUI_Raid.groups = 8")),
                                                  missing("Media/Border.tga.lua", lua("EUI_RaidMedia", "EUI_RaidMedia.border = 2"))}),
        addOn("EUI_Chat", "EUI_Chat", "EUI", "", {missing("EUI_Chat.toc", toc("EUI_Chat", version.constData())),
                                                  missing("Chat.lua", lua("EUI_Chat", "EUI_Chat.tabs = 4"))}),
    };
}

// The server writes a DeleteFile element for each name into each edition's list. The first must
// match the top folder used in euiIncompatibleFiles(), whose files the check expects to be
// removed.
QStringList euiIncompatibleFolders()
{
    return {QStringLiteral("ElvUI"), QStringLiteral("Tukui")};
}

// These paths begin with the add-on's folder, unlike those of a DemoAddOn, so they are appended
// directly to the AddOns path.
QList<DemoFile> euiIncompatibleFiles()
{
    return {same("ElvUI/ElvUI.toc", toc("ElvUI", "13.62")), same("ElvUI/Core.lua", lua("ElvUI", "ElvUI.private = {}"))};
}

// Whether an add-on is on disk is decided by its `installed` flag for all its files together; the
// per-file state is not consulted here.
QList<EuiOptionalAddOn> euiOptionalAddOns()
{
    auto item = [](const char* name, const char* ver, const char* desc, QStringList dirlist, QList<DemoFile> files,
                   bool installed) {
        // The name also forms the archive's address: "RaidLedger" gives "addons/RaidLedger.zip",
        // relative to a line's base.
        const QString n = QString::fromUtf8(name);
        return EuiOptionalAddOn{n, QString::fromUtf8(ver), QString::fromUtf8(desc),
                                QStringLiteral("addons/%1.zip").arg(n), std::move(dirlist), std::move(files), installed};
    };
    // The folder list has to name each top-level folder occurring in the file paths. The first
    // add-on has two, which the server sends joined as "MeetingStone|MeetingStone_Data".
    return {
        item("MeetingStone", "8.2.1", "集合石：按活动快速寻找队伍，支持自动邀请与申请过滤。",
             {QStringLiteral("MeetingStone"), QStringLiteral("MeetingStone_Data")},
             {same("MeetingStone/MeetingStone.toc", toc("MeetingStone", "8.2.1")),
              same("MeetingStone/MeetingStone.lua", lua("MeetingStone", "MeetingStone.filters = {}")),
              same("MeetingStone_Data/Activities.lua", lua("MeetingStoneData", "MeetingStoneData.count = 64"))},
             true),
        item("RaidLedger", "2.4.0", "团队账本：记录金团的拍卖、收入与分配。", {QStringLiteral("RaidLedger")},
             {same("RaidLedger/RaidLedger.toc", toc("RaidLedger", "2.4.0")),
              same("RaidLedger/RaidLedger.lua", lua("RaidLedger", "RaidLedger.entries = {}"))},
             false),
        item("TinyInspect", "9.1", "装备观察：在观察与鼠标提示中显示装备等级与附魔。", {QStringLiteral("TinyInspect")},
             {same("TinyInspect/TinyInspect.toc", toc("TinyInspect", "9.1")),
              same("TinyInspect/TinyInspect.lua", lua("TinyInspect", "TinyInspect.ilvl = true"))},
             false),
    };
}

// 64 lines of 55 bytes make 3520 bytes. The server packs them as the font, and the check compares
// each file in the fonts folder with the same result.
QByteArray euiFontFile()
{
    // Stands in for a font: the demo's game folder is never read by the game.
    return QByteArray("sample font of the Quillmoor demo, not a TrueType file\n").repeated(64);
}

// Paths start at the archive's top, so they include the folder. For an installed entry the folder
// writer takes just the files below `folder`.
QList<MoguEntry> moguEntries()
{
    auto entry = [](const char* name, const char* ver, const char* folder, const char* id, QList<DemoFile> files,
                    bool installed) {
        // The folder doubles as the archive's base name: "Bagnon" gives "Bagnon.rar". An entry
        // whose archive should be named otherwise would need a separate argument.
        const QString f = QString::fromUtf8(folder);
        return MoguEntry{QString::fromUtf8(name), QString::fromUtf8(ver), f, f + QStringLiteral(".rar"),
                         QString::fromUtf8(id), std::move(files), installed};
    };
    return {
        entry("Bagnon 背包整合", "10.2.7", "Bagnon", "101",
              {same("Bagnon/Bagnon.toc", toc("Bagnon", "10.2.7")), same("Bagnon/Bagnon.lua", lua("Bagnon", "Bagnon.frames = {}"))},
              true),
        // The tour installs this one; its archive also holds a second
        // top-level folder, which stays in the tab's cache.
        entry(kMoguTourName, "10.2.5", kMoguTourFolder, "102",
              {same("OmniCC/OmniCC.toc", toc("OmniCC", "10.2.5")),
               same("OmniCC/OmniCC.lua", lua("OmniCC", "OmniCC.minDuration = 2")),
               same("OmniCC/Locale/zhCN.lua", lua("OmniCCLocale", "OmniCCLocale.title = \"冷却计时\"")),
               same("OmniCC_Config/OmniCC_Config.toc", toc("OmniCC_Config", "10.2.5"))},
              false),
        entry("Masque 按钮美化", "10.2.7", "Masque", "103",
              {same("Masque/Masque.toc", toc("Masque", "10.2.7")), same("Masque/Masque.lua", lua("Masque", "Masque.skins = {}"))},
              false),
        entry("Postal 邮箱助手", "3.5.4", "Postal", "104",
              {same("Postal/Postal.toc", toc("Postal", "3.5.4")), same("Postal/Postal.lua", lua("Postal", "Postal.openAll = true"))},
              true),
        entry("MikScrollingBattleText 战斗信息", "5.7.152", "MikScrollingBattleText", "105",
              {same("MikScrollingBattleText/MikScrollingBattleText.toc", toc("MikScrollingBattleText", "5.7.152")),
               same("MikScrollingBattleText/MSBTMain.lua", lua("MikSBT", "MikSBT.scrollAreas = 3"))},
              false),
        entry("Auctionator 拍卖助手", "10.2.8", "Auctionator", "106",
              {same("Auctionator/Auctionator.toc", toc("Auctionator", "10.2.8")),
               same("Auctionator/Auctionator.lua", lua("Auctionator", "Auctionator.scan = {}"))},
              false),
    };
}

} // namespace demo
