// What every generated description writes alike: a field's name as words,
// and text made safe inside XML.
#pragma once

#include <string>

// "startLevel" reads "Start level".
inline std::string FieldWords(const char* name)
{
    std::string words;
    for (const char* c = name; *c; ++c) {
        if (*c >= 'A' && *c <= 'Z') {
            words += ' ';
            words += char(*c - 'A' + 'a');
        } else {
            words += *c;
        }
    }
    if (!words.empty() && words[0] >= 'a' && words[0] <= 'z')
        words[0] = char(words[0] - 'a' + 'A');
    return words;
}

inline std::string XmlEscaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}
