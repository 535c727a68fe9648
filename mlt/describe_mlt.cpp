// Writes what the hosts read of the MLT services, from the registry's
// descriptions: MLT's metadata (YAML, for melt -query and the editors' lists),
// Kdenlive's effect descriptions and Shotcut's filter panels, under SHARE as
// they are installed:
//   mlt-7/lindqvar-oskeret/{link,filter}_NAME.yml
//   kdenlive/effects/NAME.xml
//   shotcut/qml/filters/NAME/{meta,ui}.qml
//
// describe_mlt SHARE
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "../api/filter_names.h"
#include "../api/filter_description.h"
#include "../native/frame_reach.h"
#include "../plugin/plugin_texts.h"
#include "../registry/filter_registry.h"
#include "../descriptions/description_text.h"
#include "mlt_names.h"



// A QML string in single quotes.
static std::string Quoted(const std::string& text)
{
    // The text must hold no line break, which a single-quoted QML string cannot span. For example,
    // it's becomes 'it\'s'.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

static std::string Number(uint32_t value) { return std::to_string(value); }

// " frames", " steps", "%": how a value's unit follows it.
static std::string Suffix(const FieldDescription& help)
{
    // The percent sign sits against its number, other units after a space: 50% but 8 frames.
    return strcmp(help.unit, "%") == 0 ? help.unit : std::string(" ") + help.unit;
}

static std::string Title(const FilterDescription& filter)
{
    // For Oskeret this gives "Oskeret コマ落とし / Frame hold". The YAML, Kdenlive and Shotcut outputs
    // all use it, so a filter carries one title everywhere.
    return std::string(filter.displayName) + " " + filter.titles.nameJa + " / " + filter.titles.nameEn;
}

static std::string Label(const FilterDescription& filter, uint32_t i)
{
    return std::string(filter.fields[i].labelJa) + " / " + FieldWords(filter.fields[i].param.name);
}

// The type is written out as given and also picks the notes; anything but "link" gets the filter's
// notes. Nesting in YAML is by indentation, so the leading spaces in these strings are part of the
// format.
static std::string MltMetadata(const FilterDescription& filter, const char* type)
{
    const FilterDescription& description = filter;
    FilterNames names = NamesOf(description);
    bool link = strcmp(type, "link") == 0;
    std::string yaml = "schema_version: 7.0\n";
    yaml += std::string("type: ") + type + "\n";
    yaml += std::string("identifier: ") + names.plugin + "\n";
    yaml += "title: " + Title(filter) + "\n";
    yaml += "version: 1\n";
    yaml += "creator: " MAKER_NAME "\n";
    yaml += "language: en\n";
    yaml += "tags:\n  - Video\n";
    // After the > sign YAML folds the indented lines that follow into one text. The descriptions
    // must stay on one line, since a break inside them would lose the two-space indent and end the
    // block.
    yaml += std::string("description: >\n  ") + filter.titles.descriptionEn + " " + filter.titles.descriptionJa + "\n";
    yaml += link ? "notes: >\n  A link in a chain: the earlier frames are asked of the producer behind it by position,\n"
                   "  so every frame is the same in any order and before a trimmed clip's in-point too.\n"
                 : "notes: >\n  A filter: the earlier frames come from a producer of its own on the clip's file,\n"
                   "  by the frame's position in the source (the effects above it are not in them).\n";
    yaml += "parameters:\n";
    for (uint32_t i = 0; i < description.fieldCount; ++i) {
        const ParamField& field = description.fields[i].param;
        const FieldDescription& help = description.fields[i];
        yaml += std::string("  - identifier: ") + field.name + "\n";
        yaml += "    title: " + FieldWords(field.name) + "\n";
        yaml += "    type: integer\n";
        yaml += std::string("    description: ") + help.help + "\n";
        yaml += "    default: " + Number(field.defaultValue) + "\n";
        yaml += "    minimum: " + Number(field.minimum) + "\n";
        yaml += "    maximum: " + Number(field.maximum) + "\n";
        yaml += "    mutable: yes\n";
        yaml += "    animation: yes\n";
        // The word stands in for the sign because a plain YAML value may not begin with %.
        yaml += std::string("    unit: ") + (strcmp(help.unit, "%") == 0 ? "percent" : help.unit) + "\n";
    }
    return yaml;
}

static std::string KdenliveEffect(const FilterDescription& filter)
{
    const FilterDescription& description = filter;
    FilterNames names = NamesOf(description);
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE kpartgui>\n";
    // The tag names the MLT service, so it has to match the identifier that MltMetadata writes;
    // both come from NamesOf.
    xml += std::string("<effect LC_NUMERIC=\"C\" tag=\"") + names.plugin + "\" id=\"" + names.plugin + "\">\n";
    xml += "    <name>" + XmlEscaped(Title(filter)) + "</name>\n";
    xml += "    <description>" + XmlEscaped(std::string(filter.titles.descriptionJa) + " " + filter.titles.descriptionEn) +
           "</description>\n";
    xml += "    <author>" MAKER_NAME "</author>\n";
    for (uint32_t i = 0; i < description.fieldCount; ++i) {
        const ParamField& field = description.fields[i].param;
        // The bounds and default come from the same field rows as the YAML and the Shotcut panel,
        // so the editors agree on the range. Fields hold whole numbers, hence no decimals.
        xml += std::string("    <parameter type=\"animated\" name=\"") + field.name + "\" default=\"" +
               Number(field.defaultValue) + "\" min=\"" + Number(field.minimum) + "\" max=\"" +
               Number(field.maximum) + "\" decimals=\"0\" suffix=\"" + XmlEscaped(Suffix(description.fields[i])) + "\">\n";
        xml += "        <name>" + XmlEscaped(Label(filter, i)) + "</name>\n";
        xml += std::string("        <comment>") + XmlEscaped(description.fields[i].help) + "</comment>\n";
        xml += "    </parameter>\n";
    }
    xml += "</effect>\n";
    return xml;
}

static std::string ShotcutMeta(const FilterDescription& filter)
{
    const FilterDescription& description = filter;
    FilterNames names = NamesOf(description);
    std::string qml = "import QtQuick 2.0\nimport org.shotcut.qml 1.0\n\n";
    // This line is a comment in the generated QML, not in this program.
    qml += "// A link: the earlier frames are the clip's own, asked for by position.\n";
    qml += "Metadata {\n    type: Metadata.Link\n    isAudio: false\n";
    qml += "    name: " + Quoted(Title(filter)) + "\n";
    qml += "    keywords: " + Quoted(std::string(names.plugin) + " " + filter.titles.nameEn + " " + filter.titles.nameJa) +
           "\n";
    qml += std::string("    mlt_service: '") + names.plugin + "'\n";
    qml += "    qml: 'ui.qml'\n    allowMultiple: false\n\n";
    qml += "    keyframes {\n        allowAnimateIn: false\n        allowAnimateOut: false\n        parameters: [\n";
    // Each field is listed as a keyframe parameter under the property name that ShotcutUi's
    // controls read and set; the two must stay the same.
    for (uint32_t i = 0; i < description.fieldCount; ++i) {
        const ParamField& field = description.fields[i].param;
        qml += "            Parameter {\n";
        qml += "                name: " + Quoted(Label(filter, i)) + "\n";
        qml += std::string("                property: '") + field.name + "'\n";
        qml += "                isCurve: true\n";
        qml += "                minimum: " + Number(field.minimum) + "\n";
        qml += "                maximum: " + Number(field.maximum) + "\n";
        // Entries are parted by commas with none after the last, so a single field gets no comma.
        qml += std::string("            }") + (i + 1 < description.fieldCount ? "," : "") + "\n";
    }
    qml += "        ]\n    }\n}\n";
    return qml;
}

// A row of the panel for each field: its label, a slider with a spin box in
// the field's units and bounds, a button back to the default and one that
// turns keyframes on.
static std::string ShotcutUi(const FilterDescription& filter)
{
    const FilterDescription& description = filter;
    // One pass over the fields fills six fragments, which are then set into different places of
    // the panel. A field added to the table thus gets its slider, default, keyframe and update
    // code together.
    std::string names, defaults, controls, rows, updates, enables;
    for (uint32_t i = 0; i < description.fieldCount; ++i) {
        const ParamField& field = description.fields[i].param;
        // The name becomes the start of QML ids, as interval gives intervalSlider and
        // intervalKeyframes, so it has to be a valid identifier that does not begin with a
        // capital.
        std::string name = field.name;
        names += (i ? ", '" : "'") + name + "'";
        defaults += (i ? ", " : "") + Number(field.defaultValue);
        // The slider shows the value at the current position, which for an animated field changes
        // from frame to frame.
        controls += "        " + name + "Slider.value = filter.getDouble('" + name + "', getPosition());\n" +
                    "        " + name + "Keyframes.checked = filter.keyframeCount('" + name + "') > 0;\n";
        enables += "        " + name + "Slider.enabled = enabled;\n";
        updates += "        updateFilter('" + name + "', " + name + "Slider.value, " + name + "Keyframes, null);\n";
        // Each field must add exactly four items, label, slider, undo and keyframes, because the
        // four-column grid below fills its rows in order.
        rows += "        Label {\n            text: " + Quoted(Label(filter, i)) +
                "\n            Layout.alignment: Qt.AlignRight\n        }\n";
        rows += "        Shotcut.SliderSpinner {\n            id: " + name + "Slider\n";
        rows += "            minimumValue: " + Number(field.minimum) + "\n            maximumValue: " +
                Number(field.maximum) + "\n            stepSize: 1\n            decimals: 0\n";
        rows += "            suffix: " + Quoted(Suffix(description.fields[i])) + "\n";
        rows += "            onValueChanged: updateFilter('" + name + "', value, " + name + "Keyframes, getPosition())\n";
        rows += "        }\n";
        // Assigning the slider's value fires its onValueChanged, so a reset is stored by the same
        // path as a move by hand.
        rows += "        Shotcut.UndoButton {\n            onClicked: " + name + "Slider.value = " +
                Number(field.defaultValue) + "\n        }\n";
        rows += "        Shotcut.KeyframesButton {\n            id: " + name + "Keyframes\n";
        rows += "            onToggled: {\n                enableControls(true);\n                toggleKeyframes(checked, '" +
                name + "', " + name + "Slider.value);\n            }\n        }\n";
    }
    std::string qml = "import QtQuick 2.12\nimport QtQuick.Controls 2.12\nimport QtQuick.Layouts 1.12\n"
                      "import Shotcut.Controls 1.0 as Shotcut\n\n";
    qml += "Shotcut.KeyframableFilter {\n";
    qml += "    keyframableParameters: [" + names + "]\n";
    // The three lists hold the defaults in the same order as the names above them.
    qml += "    startValues: [" + defaults + "]\n    middleValues: [" + defaults + "]\n    endValues: [" + defaults +
           "]\n";
    // 32 units of height for each field over a base of 40: one field gives 72, four give 168.
    qml += "    width: 330\n    height: " + Number(40 + 32 * description.fieldCount) + "\n\n";
    // Assigning the sliders fires their onValueChanged, which calls updateFilter. blockUpdate is
    // held true meanwhile, so that showing a value does not write it back to the filter as if the
    // user had changed it.
    qml += "    function setControls() {\n        blockUpdate = true;\n" + controls +
           "        blockUpdate = false;\n        enableControls(isSimpleKeyframesActive());\n    }\n\n";
    qml += "    function enableControls(enabled) {\n" + enables + "    }\n\n";
    qml += "    function updateSimpleKeyframes() {\n" + updates + "    }\n\n";
    // Only a newly added filter is given the defaults; one from a saved project keeps its values.
    // setControls comes after this, so that the sliders show what was just set.
    qml += "    Component.onCompleted: {\n        if (filter.isNew) {\n";
    for (uint32_t i = 0; i < description.fieldCount; ++i)
        qml += std::string("            filter.set('") + description.fields[i].param.name + "', " +
               Number(description.fields[i].param.defaultValue) + ");\n";
    qml += "        }\n        setControls();\n    }\n\n";
    qml += "    GridLayout {\n        anchors.fill: parent\n        anchors.margins: 8\n        columns: 4\n\n" + rows;
    // The empty item takes up the height left over and so keeps the rows at the top.
    qml += "        Item {\n            Layout.fillHeight: true\n        }\n    }\n\n";
    // A change made elsewhere, such as an undo, reaches the controls through these handlers. They
    // go through setControls, so refreshing does not set off another update.
    qml += "    Connections {\n        function onChanged() {\n            setControls();\n        }\n"
           "        function onPropertyChanged(name) {\n            setControls();\n        }\n"
           "        target: filter\n    }\n\n";
    // Moving the playhead changes no property, so animated values have to be read again here.
    qml += "    Connections {\n        function onPositionChanged() {\n            setControls();\n        }\n"
           "        target: producer\n    }\n}\n";
    return qml;
}

static bool MakeFolders(const std::string& path)
{
    // Makes each folder that stands before a slash, parents first; the part after the last slash
    // is the file and is left alone. For share/kdenlive/effects/oskeret.xml that is share,
    // share/kdenlive and share/kdenlive/effects. The search starts at 1 to pass over the slash of
    // an absolute path.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        // A folder that is already there is no failure, as later files share folders with earlier
        // ones.
        if (mkdir(path.substr(0, slash).c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Written under a temporary name, then renamed into place.
static bool WriteFile(const std::string& path, const std::string& text)
{
    // The partial file lies in the same folder, so the rename stays within one file system and
    // replaces an older file in one step; a reader never meets a half-written description.
    std::string partial = path + ".partial";
    FILE* file = MakeFolders(path) ? fopen(partial.c_str(), "wb") : nullptr;
    bool written = file && fwrite(text.data(), 1, text.size(), file) == text.size();
    // Buffered text may reach the disk only at the close, so a full disk can first show here. This
    // must come before the rename, and the file is closed even when the write fell short.
    if (file && fclose(file) != 0)
        written = false;
    if (written && rename(partial.c_str(), path.c_str()) == 0)
        return true;
    // Reached when any step failed. Whatever stood under the final name is left as it was, and
    // removing a partial file that was never made does no harm.
    remove(partial.c_str());
    fprintf(stderr, "describe_mlt: %s cannot be written; check that its folder can be\n", path.c_str());
    return false;
}

// Exits with 0 when every file was written, 1 when at least one was not, and 2 for a wrong number
// of arguments.
int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: describe_mlt SHARE_FOLDER\n");
        return 2;
    }
    std::string share = argv[1];
    bool written = true;
    for (size_t i = 0; i < kFilterCount; ++i) {
        const FilterDescription* filter = kFilters[i];
        std::string name = NamesOf(*filter).plugin;
        std::string data = share + "/mlt-7/" + kMltModuleFolder + "/";
        // WriteFile stands to the left of &&, so it runs even after an earlier failure; the
        // remaining files are still written and each failure gets its own message.
        written = WriteFile(data + "link_" + name + ".yml", MltMetadata(*filter, "link")) && written;
        // Link and filter share one identifier, so the type in the file name keeps the two
        // descriptions apart.
        written = WriteFile(data + "filter_" + name + ".yml", MltMetadata(*filter, "filter")) && written;
        written = WriteFile(share + "/kdenlive/effects/" + name + ".xml", KdenliveEffect(*filter)) && written;
        // Both panel files go into one folder because meta.qml names ui.qml without a path.
        std::string panel = share + "/shotcut/qml/filters/" + name + "/";
        written = WriteFile(panel + "meta.qml", ShotcutMeta(*filter)) && written;
        written = WriteFile(panel + "ui.qml", ShotcutUi(*filter)) && written;
    }
    return written ? 0 : 1;
}
