// PNG and JPEG frames on disk, by UTF-8 path (any characters Windows allows).
#pragma once

#include <string>

#include "image.h"

bool FileExists(const std::string& path);
// Width and height from the file's header alone; false with a reason.
bool ReadImageSize(const std::string& path, int32_t* width, int32_t* height, std::string* error);
bool ReadImage(const std::string& path, Image* image, std::string* error);
// Writes a new PNG under a temporary name (path.part) and renames it when
// complete, so that no half-written file ever carries the final name. Never
// replaces a file that is there already.
bool WritePng(const std::string& path, const Image& image, std::string* error);
// What WritePng's reason ends with when the encoder found no memory.
extern const char kNoMemoryToEncode[];
// A new file with these bytes; never replaces one.
bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string* error);
bool RemoveFile(const std::string& path);
// Makes the folder and any missing parents.
bool MakeFolders(const std::string& path, std::string* error);
std::string JoinPath(const std::string& folder, const std::string& name);
