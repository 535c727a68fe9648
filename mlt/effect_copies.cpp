#include "effect_copies.h"

#include <stdio.h>
#include <string.h>

namespace {

// One effect above the filter, with the position it counted the frame at.
struct Original {
    mlt_filter filter;
    mlt_position framePosition;
};

struct EffectsAbove {
    std::vector<Original> originals;
    std::string cannot;  // why the effects above cannot be copied; empty when they can
};

const char* ServiceName(mlt_properties properties)
{
    const char* name = mlt_properties_get(properties, "mlt_service");
    return name ? name : "an effect with no service name";
}

// What the XML consumer saves of a service is what a copy is made of: every
// property but the names it keeps to the process ("_"), the service's kind
// and name, its range (the copy's is its own) and where it is attached.
bool Copied(const char* name)
{
    return name && name[0] != '_' && strcmp(name, "mlt_type") != 0 && strcmp(name, "mlt_service") != 0 &&
           strcmp(name, "in") != 0 && strcmp(name, "out") != 0 && strcmp(name, "service") != 0;
}

// Why this effect cannot be repeated on other frames; empty when it can.
std::string CannotCopy(mlt_filter original, ProcessFunction ours)
{
    mlt_properties properties = MLT_FILTER_PROPERTIES(original);
    if (original->process == ours)
        return std::string(ServiceName(properties)) + " is one of this module's filters";
    if (!mlt_properties_get(properties, "mlt_service"))
        return "an effect above it has no service name";
    return std::string();
}

// Data the original holds that a new one does not (a producer or state it
// took on while playing, which a copy would not share); empty when none.
std::string DataNotCopied(mlt_filter original, mlt_filter copy)
{
    mlt_properties properties = MLT_FILTER_PROPERTIES(original);
    int count = mlt_properties_count(properties);
    for (int i = 0; i < count; ++i) {
        const char* name = mlt_properties_get_name(properties, i);
        if (Copied(name) && !mlt_properties_get_value(properties, i) &&
            mlt_properties_get_data_at(properties, i, nullptr) &&
            !mlt_properties_get_data(MLT_FILTER_PROPERTIES(copy), name, nullptr))
            return std::string(ServiceName(properties)) + " holds data (" + name + ")";
    }
    return std::string();
}

bool IsChain(mlt_producer producer)
{
    const char* type = mlt_properties_get(MLT_PRODUCER_PROPERTIES(producer), "mlt_type");
    return type && strcmp(type, "chain") == 0;
}

// The position an effect on producer counted the frame at, when the frame
// does not say (it was out of the effect's range).
mlt_position FramePositionOn(mlt_producer producer, mlt_position source)
{
    return mlt_producer_is_cut(producer) ? source - mlt_producer_get_in(producer) : source;
}

// Walks the effects attached to service in the order MLT applies them (each
// effect, then those attached to it), up to filter; true when found there.
bool Walk(mlt_service service, mlt_producer producer, mlt_filter filter, mlt_frame frame, mlt_position source,
          ProcessFunction ours, EffectsAbove* above)
{
    for (int i = 0; i < mlt_service_filter_count(service); ++i) {
        mlt_filter effect = mlt_service_filter(service, i);
        if (effect == filter)
            return true;
        if (!effect)
            continue;
        mlt_properties properties = MLT_FILTER_PROPERTIES(effect);
        if (!mlt_properties_get_int(properties, "_loader")) {
            if (above->cannot.empty())
                above->cannot = CannotCopy(effect, ours);
            char key[40];
            snprintf(key, sizeof key, "pos.%s", mlt_properties_get(properties, "_unique_id"));
            mlt_properties frameProperties = MLT_FRAME_PROPERTIES(frame);
            mlt_position counted = mlt_properties_get(frameProperties, key)
                                       ? mlt_properties_get_position(frameProperties, key)
                                       : FramePositionOn(producer, source);
            above->originals.push_back(Original{effect, counted});
        }
        if (Walk(MLT_FILTER_SERVICE(effect), producer, filter, frame, source, ours, above))
            return true;
    }
    return false;
}

// The effects that made the frame before filter did, innermost first: the
// file's producer's, a chain's, then a cut's, up to filter; the normalisers
// the loader attached are left out (the own producer has its own).
EffectsAbove FindEffectsAbove(mlt_filter filter, mlt_frame frame, mlt_position source, ProcessFunction ours)
{
    EffectsAbove above;
    std::vector<mlt_producer> producers;  // outermost first
    mlt_producer producer = mlt_frame_get_original_producer(frame);
    if (producer) {
        producers.push_back(producer);
        if (mlt_producer_is_cut(producer))
            producers.push_back(mlt_producer_cut_parent(producer));
        if (IsChain(producers.back()))
            producers.push_back(mlt_chain_get_source(reinterpret_cast<mlt_chain>(producers.back())));
    }
    for (auto at = producers.rbegin(); at != producers.rend(); ++at) {
        if (!*at)
            continue;
        if (IsChain(*at)) {
            mlt_chain chain = reinterpret_cast<mlt_chain>(*at);
            for (int i = 0; i < mlt_chain_link_count(chain) && above.cannot.empty(); ++i) {
                mlt_link link = mlt_chain_link(chain, i);
                if (link && !mlt_properties_get_int(MLT_LINK_PROPERTIES(link), "_loader"))
                    above.cannot = std::string("the chain's link ") + ServiceName(MLT_LINK_PROPERTIES(link)) +
                                   " is above it";
            }
        }
        if (Walk(MLT_PRODUCER_SERVICE(*at), *at, filter, frame, source, ours, &above))
            return above;
    }
    above.cannot = "it is not attached to a clip's producer (a track's or a transition's input)";
    above.originals.clear();
    return above;
}

// Where a copy's range lies on the own producer, whose positions are the
// file's: the copy counts each earlier frame as the original would have.
void RangeOfCopy(const Original& original, mlt_frame frame, mlt_position source, mlt_position* in,
                 mlt_position* out)
{
    mlt_position originalIn = mlt_filter_get_in(original.filter);
    mlt_position length = mlt_filter_get_length2(original.filter, frame);
    *in = source - (original.framePosition - originalIn);
    *out = length > 0 ? *in + length - 1 : 0;
}

// What the copies are made from, to tell a change by.
std::string Description(const EffectsAbove& above, mlt_frame frame, mlt_position source)
{
    std::string made = above.cannot + "\n";
    for (const Original& original : above.originals) {
        mlt_properties properties = MLT_FILTER_PROPERTIES(original.filter);
        mlt_position in, out;
        RangeOfCopy(original, frame, source, &in, &out);
        made += std::string(ServiceName(properties)) + " " + std::to_string(in) + " " + std::to_string(out) + "\n";
        int count = mlt_properties_count(properties);
        for (int i = 0; i < count; ++i) {
            const char* name = mlt_properties_get_name(properties, i);
            const char* value = Copied(name) ? mlt_properties_get_value(properties, i) : nullptr;
            if (value)
                made += std::string(name) + "=" + value + "\n";
        }
    }
    return made;
}

mlt_filter CopyOf(const Original& original, mlt_profile profile, mlt_frame frame, mlt_position source)
{
    mlt_properties properties = MLT_FILTER_PROPERTIES(original.filter);
    mlt_filter copy = mlt_factory_filter(profile, mlt_properties_get(properties, "mlt_service"), nullptr);
    if (!copy)
        return nullptr;
    mlt_properties copied = MLT_FILTER_PROPERTIES(copy);
    if (const char* numeric = mlt_properties_get_lcnumeric(properties))
        mlt_properties_set_lcnumeric(copied, numeric);
    int count = mlt_properties_count(properties);
    for (int i = 0; i < count; ++i) {
        const char* name = mlt_properties_get_name(properties, i);
        const char* value = Copied(name) ? mlt_properties_get_value(properties, i) : nullptr;
        if (value)
            mlt_properties_set(copied, name, value);
    }
    mlt_position in, out;
    RangeOfCopy(original, frame, source, &in, &out);
    mlt_properties_set_position(copied, "in", in);
    mlt_properties_set_position(copied, "out", out);
    // Each copy keeps its position on the frame under a key of its own.
    char id[32];
    snprintf(id, sizeof id, "copy%p", static_cast<void*>(copy));
    mlt_properties_set(copied, "_unique_id", id);
    return copy;
}

void CloseCopies(EffectCopies* copies)
{
    for (mlt_filter copy : copies->copies)
        mlt_filter_close(copy);
    copies->copies.clear();
}

// Every frame of the own producer, whatever its position: the copies' own
// ranges say what each counts it as.
mlt_frame ApplyCopies(mlt_filter applier, mlt_frame frame)
{
    EffectCopies* copies = static_cast<EffectCopies*>(applier->child);
    for (mlt_filter copy : copies->copies)
        frame = mlt_filter_process(copy, frame);
    return frame;
}

}  // namespace

bool FollowEffectsAbove(EffectCopies* copies, mlt_filter filter, mlt_frame frame, mlt_producer own,
                        ProcessFunction ours, const char* plugin)
{
    mlt_position source = mlt_frame_original_position(frame);
    EffectsAbove above = FindEffectsAbove(filter, frame, source, ours);
    std::string made = Description(above, frame, source);
    bool changed = made != copies->made;
    if (changed) {
        CloseCopies(copies);
        copies->made = made;
        copies->exact = above.cannot.empty();
        mlt_profile profile = mlt_service_profile(MLT_FILTER_SERVICE(filter));
        for (size_t i = 0; i < above.originals.size() && copies->exact; ++i) {
            mlt_filter copy = CopyOf(above.originals[i], profile, frame, source);
            if (!copy) {
                above.cannot = std::string(ServiceName(MLT_FILTER_PROPERTIES(above.originals[i].filter))) +
                               " cannot be made again";
                copies->exact = false;
                break;
            }
            copies->copies.push_back(copy);
            above.cannot = DataNotCopied(above.originals[i].filter, copy);
            copies->exact = above.cannot.empty();
        }
        if (!copies->exact) {
            CloseCopies(copies);
            mlt_log_warning(MLT_FILTER_SERVICE(filter),
                            "%s: the earlier frames are the clip's file without the effects above %s: %s "
                            "(put %s first for a trail of what those effects make)\n",
                            plugin, plugin, above.cannot.c_str(), plugin);
        }
    }
    if (own && copies->appliedTo != own) {
        if (!copies->applier) {
            copies->applier = mlt_filter_new();
            if (!copies->applier)
                return changed;
            copies->applier->child = copies;
            copies->applier->process = ApplyCopies;
        }
        if (mlt_producer_attach(own, copies->applier) == 0)
            copies->appliedTo = own;
    }
    return changed;
}

void CloseEffectCopies(EffectCopies* copies)
{
    CloseCopies(copies);
    if (copies->applier) {
        copies->applier->child = nullptr;
        copies->applier->process = nullptr;
        mlt_filter_close(copies->applier);
    }
    copies->applier = nullptr;
    copies->appliedTo = nullptr;
}
