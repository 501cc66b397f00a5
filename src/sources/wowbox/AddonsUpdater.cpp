/*
 * Ties the manifest's JSON keys to the model's members and makes a model from a fetched reply.
 */
#include "sources/wowbox/AddonsUpdater.h"

const platform::ModelFields& AddonsUpdater::fields()
{
    using M = AddonsUpdater;
    // Built at the first call and shared by all later ones, starting from the base model's own
    // fields. Each key is spelled exactly like its member, including the "_TW" ones; a member
    // added to the class gets no entry in this table until it has its own add line here.
    static const auto f = platform::ModelFields::of<M>(BaseJSONModel::fields())
                              .add("plughttpaddr", &M::plughttpaddr)
                              .add("plugjsonaddr", &M::plugjsonaddr)
                              .add("crc32", &M::crc32)
                              .add("pluglistjsonaddr_TW", &M::pluglistjsonaddr_TW)
                              .add("mainIndex", &M::mainIndex)
                              .add("modifypatch", &M::modifypatch)
                              .add("updatenum", &M::updatenum)
                              .add("plughttpaddr_TW", &M::plughttpaddr_TW)
                              .add("pluglistcrc", &M::pluglistcrc)
                              .add("inneryyopen", &M::inneryyopen)
                              .add("ver", &M::ver)
                              .add("plugcrc", &M::plugcrc)
                              .add("crc32_TW", &M::crc32_TW)
                              .add("modifywowfhx", &M::modifywowfhx)
                              .add("plugcrc_TW", &M::plugcrc_TW)
                              .add("hellotipopen", &M::hellotipopen)
                              .add("bbsIndex", &M::bbsIndex)
                              .add("pluglistjsonaddr", &M::pluglistjsonaddr)
                              .add("plugjsonaddr_TW", &M::plugjsonaddr_TW)
                              .add("modifywow", &M::modifywow)
                              .add("enforce", &M::enforce)
                              .add("pluglistcrc_TW", &M::pluglistcrc_TW)
                              .add("httpaddr", &M::httpaddr);
    return f;
}

std::shared_ptr<AddonsUpdater> AddonsUpdater::fromReply(const std::optional<QVariantMap>& reply)
{
    // No reply gives a null pointer without touching the initializer, while an empty map still
    // counts as a reply and is passed on. The result must be checked for null before use.
    return reply ? BaseJSONModel::initWithDictionary<AddonsUpdater>(*reply) : nullptr;
}
