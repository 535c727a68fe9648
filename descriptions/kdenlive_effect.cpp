// Writes the Kdenlive effect description of a filter the registry lists: its
// name and sliders in Japanese and English, each slider in the field's own
// units and bounds, which Kdenlive divides by the field's maximum (its factor)
// for frei0r.
//
// kdenlive_effect PLUGIN OUT.xml   (PLUGIN: the plug-in's name, "lindqvar")
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "../api/filter_names.h"
#include "description_text.h"
#include "../plugin/plugin_texts.h"
#include "../registry/filter_registry.h"


// x rounded up to six significant digits.
static double SixDigitsUp(double x)
{
    if (x <= 0)
        return 0;
    double scale = pow(10.0, 5 - floor(log10(x)));
    double up = ceil(x * scale * (1 - 1e-12)) / scale;
    char text[32];
    snprintf(text, sizeof text, "%.6g", up);
    return strtod(text, nullptr);
}


static std::string Description(const FilterDescription& description)
{
    const FilterTitles& titles = description.titles;
    FilterNames names = NamesOf(description);
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE kpartgui>\n";
    xml += std::string("<effect LC_NUMERIC=\"C\" tag=\"frei0r.") + names.plugin + "\" id=\"frei0r." + names.plugin +
           "\">\n";
    xml += "    <name>" + XmlEscaped(std::string(description.displayName) + " " + titles.nameJa + " / " + titles.nameEn) +
           "</name>\n";
    xml += "    <description>" + XmlEscaped(std::string(titles.descriptionJa) + " " + titles.descriptionEn) +
           "</description>\n";
    xml += "    <author>" MAKER_NAME "</author>\n";
    for (uint32_t i = 0; i < description.fieldCount; ++i) {
        const ParamField& field = description.fields[i].param;
        const FieldDescription& help = description.fields[i];
        std::string suffix = strcmp(help.unit, "%") == 0 ? help.unit : std::string(" ") + help.unit;
        // The default in frei0r's terms, the bounds in the field's. Kdenlive
        // keeps a value to six digits and shows value × factor cut to a whole
        // number, so the default is rounded up at the sixth digit: 8 / 65535
        // is written 0.000122073, not 0.000122072, which would show 7.
        char value[32];
        snprintf(value, sizeof value, "%.6g", SixDigitsUp(double(field.defaultValue) / field.maximum));
        char numbers[256];
        snprintf(numbers, sizeof numbers, "default=\"%s\" min=\"%u\" max=\"%u\" factor=\"%u\" decimals=\"0\"",
                 value, field.minimum, field.maximum, field.maximum);
        xml += std::string("    <parameter type=\"constant\" name=\"") + field.name + "\" " + numbers +
               " suffix=\"" + XmlEscaped(suffix) + "\">\n";
        xml += "        <name>" + XmlEscaped(std::string(help.labelJa) + " / " + FieldWords(field.name)) + "</name>\n";
        xml += "        <comment>" + XmlEscaped(help.help) + "</comment>\n";
        xml += "    </parameter>\n";
    }
    xml += "</effect>\n";
    return xml;
}

int main(int argc, char** argv)
{
    std::string known;
    for (size_t i = 0; i < kFilterCount; ++i)
        known += std::string(i ? "|" : "") + NamesOf(*kFilters[i]).plugin;
    if (argc != 3) {
        fprintf(stderr, "usage: kdenlive_effect %s OUT.xml\n", known.c_str());
        return 2;
    }
    const FilterDescription* filter = FilterByPluginName(argv[1]);
    if (!filter) {
        fprintf(stderr, "kdenlive_effect: no filter named %s; give one of %s\n", argv[1], known.c_str());
        return 2;
    }
    std::string partial = std::string(argv[2]) + ".partial";
    FILE* file = fopen(partial.c_str(), "wb");
    std::string xml = Description(*filter);
    if (!file || fwrite(xml.data(), 1, xml.size(), file) != xml.size() || fclose(file) != 0 ||
        rename(partial.c_str(), argv[2]) != 0) {
        fprintf(stderr, "kdenlive_effect: %s cannot be written; check that its folder can be\n", argv[2]);
        remove(partial.c_str());
        return 1;
    }
    return 0;
}
