#include "filter_settings.h"

#include "obs_texts.h"

void DefaultSettings(const FilterDescription& filter, obs_data_t* settings)
{
    for (uint32_t i = 0; i < filter.fieldCount; ++i) {
        const ParamField& field = filter.fields[i].param;
        obs_data_set_default_int(settings, field.name, field.defaultValue);
    }
}

obs_properties_t* SettingsProperties(const FilterDescription& filter)
{
    obs_properties_t* properties = obs_properties_create();
    obs_properties_add_text(properties, "description", obs_module_text(DescriptionKey(filter).c_str()), OBS_TEXT_INFO);
    for (uint32_t i = 0; i < filter.fieldCount; ++i) {
        const FieldDescription& field = filter.fields[i];
        obs_property_t* slider =
            obs_properties_add_int_slider(properties, field.param.name, obs_module_text(FieldKey(filter, field).c_str()),
                                          int(field.param.minimum), int(field.param.maximum), 1);
        obs_property_int_set_suffix(slider, obs_module_text(SuffixKey(filter, field).c_str()));
        obs_property_set_long_description(slider, field.help);
    }
    return properties;
}

SettingsBlock BlockOfSettings(const FilterDescription& filter, obs_data_t* settings)
{
    SettingsBlock block{};
    for (uint32_t i = 0; i < filter.fieldCount; ++i) {
        const ParamField& field = filter.fields[i].param;
        long long value = obs_data_get_int(settings, field.name);
        uint32_t clamped = value < (long long)field.minimum   ? field.minimum
                           : value > (long long)field.maximum ? field.maximum
                                                              : uint32_t(value);
        WriteParam(block.fields, field, clamped);
    }
    return block;
}
