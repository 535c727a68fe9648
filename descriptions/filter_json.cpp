// Writes every filter the registry lists as JSON, for the tools that are not
// C++ (render-video, the tests): each filter's names, and each field's bounds,
// default, unit and help, as the description states them.
//
// filter_json OUT.json
#include <stdio.h>

#include <string>

#include "../api/filter_names.h"
#include "../registry/filter_registry.h"

static std::string Quoted(const char* text)
{
    std::string out = "\"";
    for (const char* c = text; *c; ++c) {
        switch (*c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        default:
            if (static_cast<unsigned char>(*c) < 0x20) {
                char escaped[8];
                snprintf(escaped, sizeof escaped, "\\u%04x", *c);
                out += escaped;
            } else {
                out += *c;
            }
        }
    }
    return out + "\"";
}

static std::string FilterJson(const FilterDescription& description)
{
    std::string json = "    {\"name\": " + Quoted(description.displayName) +
                       ", \"plugin\": " + Quoted(NamesOf(description).plugin) +
                       ", \"matchName\": " + Quoted(description.matchName) + ",\n     \"fields\": [";
    for (uint32_t i = 0; i < description.fieldCount; ++i) {
        const FieldDescription& field = description.fields[i];
        const ParamField& param = field.param;
        json += std::string(i ? ",\n" : "\n") + "      {\"name\": " + Quoted(param.name) +
                ", \"default\": " + std::to_string(param.defaultValue) +
                ", \"minimum\": " + std::to_string(param.minimum) +
                ", \"maximum\": " + std::to_string(param.maximum) + ", \"unit\": " + Quoted(field.unit) +
                ", \"help\": " + Quoted(field.help) + "}";
    }
    return json + "]}";
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: filter_json OUT.json\n");
        return 2;
    }
    std::string json = "{\"filters\": [\n";
    for (size_t i = 0; i < kFilterCount; ++i)
        json += FilterJson(*kFilters[i]) + (i + 1 < kFilterCount ? ",\n" : "\n");
    json += "]}\n";
    std::string partial = std::string(argv[1]) + ".partial";
    FILE* file = fopen(partial.c_str(), "wb");
    bool written = file && fwrite(json.data(), 1, json.size(), file) == json.size();
    if (file && fclose(file) != 0)
        written = false;
    if (!written || rename(partial.c_str(), argv[1]) != 0) {
        fprintf(stderr, "filter_json: %s cannot be written; check that its folder can be\n", argv[1]);
        remove(partial.c_str());
        return 1;
    }
    return 0;
}
