// Writes the OBS module's locale texts from the registry's descriptions,
// under DATA as the module's data folder holds them:
//   locale/en-US.ini, locale/ja-JP.ini
//
// describe_obs DATA
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "../api/filter_description.h"
#include "../descriptions/description_text.h"
#include "../registry/filter_registry.h"
#include "obs_texts.h"

// The units the descriptions count in, as a Japanese slider shows them;
// any other unit is shown as the description spells it.
static const char* const kUnitsJa[][2] = {
    {"frames", "フレーム"},
    {"steps", "個"},
    {"%", "%"},
};

static std::string Suffix(const char* unit, bool japanese)
{
    if (japanese)
        for (const auto& row : kUnitsJa)
            if (strcmp(row[0], unit) == 0)
                return strcmp(unit, "%") == 0 ? row[1] : std::string(" ") + row[1];
    return strcmp(unit, "%") == 0 ? unit : std::string(" ") + unit;
}

// OBS reads KEY="VALUE" a line; a value holds no line break or quote.
static std::string Line(const std::string& key, const std::string& value)
{
    std::string text;
    for (char c : value)
        text += c == '"' ? '\'' : c == '\n' ? ' ' : c;
    return key + "=\"" + text + "\"\n";
}

static std::string LocaleText(bool japanese)
{
    std::string ini;
    for (size_t i = 0; i < kFilterCount; ++i) {
        const FilterDescription& filter = *kFilters[i];
        std::string name = std::string(filter.displayName) + " " + (japanese ? filter.titles.nameJa : filter.titles.nameEn);
        ini += Line(NameKey(filter), name);
        ini += Line(GpuNameKey(filter), name + (japanese ? "（GPU・画面全体）" : " (GPU, whole picture)"));
        ini += Line(DescriptionKey(filter), japanese ? filter.titles.descriptionJa : filter.titles.descriptionEn);
        for (uint32_t f = 0; f < filter.fieldCount; ++f) {
            const FieldDescription& field = filter.fields[f];
            ini += Line(FieldKey(filter, field), japanese ? field.labelJa : FieldWords(field.param.name));
            ini += Line(SuffixKey(filter, field), Suffix(field.unit, japanese));
        }
    }
    ini += Line(VIDEO_MEMORY_KEY, japanese ? "ビデオメモリ" : "Video memory");
    return ini;
}

// Whole or not at all: a temporary name beside the file, renamed when written.
static bool WriteFile(const std::string& path, const std::string& text)
{
    std::string part = path + ".part";
    FILE* file = fopen(part.c_str(), "wb");
    if (!file) {
        fprintf(stderr, "describe_obs: cannot write %s: %s\n", part.c_str(), strerror(errno));
        return false;
    }
    bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    written = fclose(file) == 0 && written;
    if (!written || rename(part.c_str(), path.c_str()) != 0) {
        fprintf(stderr, "describe_obs: cannot write %s: %s\n", path.c_str(), strerror(errno));
        remove(part.c_str());
        return false;
    }
    return true;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: describe_obs DATA\n");
        return 2;
    }
    std::string locale = std::string(argv[1]) + "/locale";
    if (mkdir(argv[1], 0755) != 0 && errno != EEXIST) {
        fprintf(stderr, "describe_obs: cannot make %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    if (mkdir(locale.c_str(), 0755) != 0 && errno != EEXIST) {
        fprintf(stderr, "describe_obs: cannot make %s: %s\n", locale.c_str(), strerror(errno));
        return 1;
    }
    bool written = WriteFile(locale + "/en-US.ini", LocaleText(false)) && WriteFile(locale + "/ja-JP.ini", LocaleText(true));
    return written ? 0 : 1;
}
