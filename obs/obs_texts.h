// The keys of the module's locale texts (locale/en-US.ini, ja-JP.ini), which
// describe_obs writes from the registry's descriptions and the module looks
// up with obs_module_text: one spelling for both.
#pragma once

#include <string>

#include "../api/filter_description.h"

// "Lindqvar.Name": the async filter's name in the filter list.
inline std::string NameKey(const FilterDescription& filter) { return std::string(filter.displayName) + ".Name"; }
// The filter on the rendered picture, for scenes and every other source.
inline std::string GpuNameKey(const FilterDescription& filter) { return std::string(filter.displayName) + ".GpuName"; }
inline std::string DescriptionKey(const FilterDescription& filter)
{
    return std::string(filter.displayName) + ".Description";
}
// "Lindqvar.interval", and its unit after the slider's value.
inline std::string FieldKey(const FilterDescription& filter, const FieldDescription& field)
{
    return std::string(filter.displayName) + "." + field.param.name;
}
inline std::string SuffixKey(const FilterDescription& filter, const FieldDescription& field)
{
    return FieldKey(filter, field) + ".Suffix";
}

// The module's own lines, not a filter's.
#define VIDEO_MEMORY_KEY "VideoMemory"
