#include "keyframe_origin.h"

AnimationClock LinkAnimationClock(mlt_link link, mlt_position source)
{
    mlt_properties properties = MLT_LINK_PROPERTIES(link);
    mlt_position in = mlt_properties_get_position(properties, "in");
    mlt_position out = mlt_properties_get_position(properties, "out");
    if (in > 0 && out >= in)
        return AnimationClock{int(source - in), int(out - in + 1)};
    mlt_chain chain = static_cast<mlt_chain>(mlt_properties_get_data(properties, "chain", nullptr));
    mlt_producer clip = chain ? MLT_CHAIN_PRODUCER(chain) : MLT_LINK_PRODUCER(link);
    return AnimationClock{int(source - mlt_producer_get_in(clip)), int(mlt_producer_get_playtime(clip))};
}
