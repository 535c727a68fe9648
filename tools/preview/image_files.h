// PNG and JPEG frames on disk, by UTF-8 path (any characters Windows allows).
#pragma once

#include <string>

#include "image.h"

bool FileExists(const std::string& path);
// Width and height from the file's header alone; false with a reason.
bool ReadImageSize(const std::string& path, int32_t* width, int32_t* height, std::string* error);
bool ReadImage(const std::string& path, Image* image, std::string* error);
// Writes a PNG under a temporary name and moves it into place, so that no
// half-written file ever carries the final name.
bool WritePng(const std::string& path, const Image& image, std::string* error);
bool RemoveFile(const std::string& path);
// Makes the folder and any missing parents.
bool MakeFolders(const std::string& path, std::string* error);
std::string JoinPath(const std::string& folder, const std::string& name);
