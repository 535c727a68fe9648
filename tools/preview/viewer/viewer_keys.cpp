/*
 * One table ties keys to their button, label and description; the help text, the button lookup and
 * the tooltips draw on it. KeyOfButton finds a row by button id, and ViewerKeysHelp walks the rows
 * in table order and wraps them into two columns. Rows with button 0 and a null label have keys
 * only. The keys themselves are acted on in ViewerWindow::OnKey, so a change there needs its row
 * changed here too.
 */
#include "viewer_keys.h"

#include <string.h>

//                                keys               button               label           does
const ViewerKey kViewerKeys[] = {
    {"Space",           kViewerPlay,         "Play",          "plays at the clip's rate from the frame shown, or pauses there; frames the "
                                                              "renderer has no time for are dropped, so that play keeps to the clock"},
    {"J K L",           0,                   nullptr,         "shuttle: plays backward, pauses, plays forward; J or L again for twice and "
                                                              "four times the speed"},
    {"Left Right",      0,                   nullptr,         "one frame back or on"},
    {"PageUp PageDown", 0,                   nullptr,         "one second back or on"},
    {"Home End",        0,                   nullptr,         "the first or the last frame"},
    {"R",               kViewerLoop,         "Loop",          "plays on from the other end instead of stopping there; on at the start for "
                                                              "clips shorter than ten seconds"},
    {"S",               kViewerSettings,     "Settings...",   "the filter's own settings dialog; OK shows the frame with the new values, "
                                                              "Cancel puts back the ones there were"},
    {"U",               kViewerUnfiltered,   "Unfiltered",    "the clip's frame as it comes in, before the filter"},
    {"D",               kViewerSplit,        "Split",         "unfiltered left of a divider, filtered right of it; drag the divider"},
    {"F 1 2",           kViewerZoom,         "Fit / 100% / 200%", "the picture fitted to the window, at 100% or at 200% (the "
                                                                  "button steps through them); drag to pan a picture larger than "
                                                                  "the window"},
    {"P",               kViewerSaveFrame,    "Save frame",    "writes what is shown, at the clip's size, as FILTER-NNNN.png (the input's "
                                                              "number) into the --out folder if given, else the current one"},
    {"Q Esc",           0,                   nullptr,         "quits the viewer; Esc first ends a drag under way (putting back the "
                                                              "picture or the divider) or goes back to Fit from 100% or 200%"},
    {"C",               kViewerCopySettings, "Copy settings", "the --set options that make a command-line run render what is shown: "
                                                              "printed, and copied to the clipboard"},
};
const size_t kViewerKeyCount = sizeof kViewerKeys / sizeof kViewerKeys[0];

// The first matching row wins, and the pointer returned is into the static table. An id of 0 would
// match the J K L row, so pass a real button's id. An id in no row gives null, which OnNotify
// turns into an empty tooltip.
const ViewerKey* KeyOfButton(int button)
{
    for (const ViewerKey& key : kViewerKeys)
        if (key.button == button)
            return &key;
    return nullptr;
}

std::string ButtonLabel(const char* label, const char* keys)
{
    return std::string(label) + " (" + keys + ")";
}

std::string ViewerKeysHelp()
{
    const size_t indent = 19, width = 79;
    std::string text;
    for (const ViewerKey& key : kViewerKeys) {
        std::string line = "  " + std::string(key.keys);
        // Pads to 18 characters; the space added before each word then starts the text at column
        // 19, counted from 0. A resize also cuts, so keys can have at most 16 characters: "PageUp
        // PageDown" has 15.
        line.resize(indent - 1, ' ');
        std::string words = key.label ? "[" + std::string(key.label) + "] " + key.does : key.does;
        for (size_t at = 0; at < words.size();) {
            size_t end = words.find(' ', at);
            end = end == std::string::npos ? words.size() : end;
            std::string word = words.substr(at, end - at);
            // The joining space counts: a line of 75 characters takes a 3-letter word to make 79,
            // but a 4-letter one wraps. The second test fails while the line is only its
            // 18-character margin, so an overlong word goes there instead of leaving a blank line.
            if (line.size() + 1 + word.size() > width && line.size() > indent) {
                text += line + "\n";
                line.assign(indent - 1, ' ');
            }
            line += " " + word;
            at = end + 1;
        }
        // The row's last line is still pending when the words run out.
        text += line + "\n";
    }
    return text;
}
