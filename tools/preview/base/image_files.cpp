/*
 * Reads images through stb and writes output files through Win32, with the path helpers both need.
 * Paths are widened before each system call, and failures come back as one line that starts with
 * the path. New files are created only where none exists. WritePng builds its file under a
 * temporary name and renames it last, so the final name appears only once the PNG is whole.
 */
#include "image_files.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "text.h"

#include <stb_image.h>
#include <stb_image_write.h>

const char kNoMemoryToEncode[] = "not enough memory to encode it";

static FILE* OpenFile(const std::string& path, const wchar_t* mode) { return _wfopen(Widen(path).c_str(), mode); }

// A folder of that name does not count as a file.
bool FileExists(const std::string& path)
{
    DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

static std::string OpenError(const std::string& path)
{
    return path + ": " + (FileExists(path) ? "cannot be opened" : "no such file");
}

// Reads only as much as the size needs, without decoding pixels. width and height are left alone
// on failure.
bool ReadImageSize(const std::string& path, int32_t* width, int32_t* height, std::string* error)
{
    FILE* file = OpenFile(path, L"rb");
    if (!file) {
        *error = OpenError(path);
        return false;
    }
    int w, h, channels;
    bool ok = stbi_info_from_file(file, &w, &h, &channels) != 0;
    fclose(file);
    if (!ok) {
        *error = path + ": not a PNG or JPEG image (" + stbi_failure_reason() + ")";
        return false;
    }
    *width = w;
    *height = h;
    return true;
}

bool ReadImage(const std::string& path, Image* image, std::string* error)
{
    FILE* file = OpenFile(path, L"rb");
    if (!file) {
        *error = OpenError(path);
        return false;
    }
    int w, h, channels;
    // Asking for 4 channels makes stb expand grey or RGB files to the RGBA layout of Image;
    // channels still receives the file's own count.
    stbi_uc* pixels = stbi_load_from_file(file, &w, &h, &channels, 4);
    fclose(file);
    if (!pixels) {
        *error = path + ": cannot be decoded (" + stbi_failure_reason() + ")";
        return false;
    }
    // Reshape is enough, as the copy overwrites every pixel.
    image->Reshape(w, h);
    memcpy(image->pixels.data(), pixels, image->Bytes());
    stbi_image_free(pixels);
    return true;
}

struct PngOutput {
    HANDLE file;
    DWORD failure;  // the first write's error; 0 while none
};

// stb's callback cannot report failure, so the first error is kept in output and later chunks are
// skipped. A short write counts as a failure even when the system sets no error code.
static void WriteToFile(void* context, void* data, int size)
{
    PngOutput* output = static_cast<PngOutput*>(context);
    DWORD written = 0;
    if (!output->failure && (!WriteFile(output->file, data, DWORD(size), &written, nullptr) || written != DWORD(size)))
        output->failure = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
}

// The frames are big and many: favour speed. Trying every row filter doubles
// the encoder's time for a few percent of size, and its compression levels
// differ little in either; one filter (each byte less the one to its left)
// at the lowest level. Set before any writer thread starts.
[[maybe_unused]] static const bool pngLevelChosen =
    (stbi_write_png_compression_level = 1, stbi_write_force_png_filter = 1, true);

// Shared for deletion, so that clean-up can remove a file still being written.
static HANDLE CreateNew(const std::string& path)
{
    // CREATE_NEW fails if the path already exists, so an existing file is never overwritten.
    return CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

static std::string WriteFailure(const std::string& path, DWORD code)
{
    if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL)
        return path + ": cannot be written (the disk is full)";
    return path + ": cannot be written (" + SystemMessage(code) + ")";
}

bool WritePng(const std::string& path, const Image& image, std::string* error)
{
    std::string partial = path + ".part";
    HANDLE file = CreateNew(partial);
    if (file == INVALID_HANDLE_VALUE) {
        *error = WriteFailure(path, GetLastError());
        return false;
    }
    PngOutput output = {file, 0};
    // stb makes the whole PNG in memory first: failing that is a lack of memory, not of disk.
    bool encoded = stbi_write_png_to_func(WriteToFile, &output, image.width, image.height, 4, image.pixels.data(),
                                          image.width * 4) != 0;
    // Closed before the rename, so that an error on closing still keeps the file from getting its
    // final name.
    bool closed = CloseHandle(file) != 0;
    DWORD failure = output.failure;
    // MoveFileW does not replace an existing file: if path is taken, this fails and the partial
    // file is deleted below.
    if (encoded && !failure && closed && !MoveFileW(Widen(partial).c_str(), Widen(path).c_str()))
        failure = GetLastError();
    if (encoded && !failure && closed)
        return true;
    DeleteFileW(Widen(partial).c_str());
    // Encoding failed although no write did, which leaves stb's own memory as the cause.
    if (!encoded && !failure)
        *error = path + ": " + kNoMemoryToEncode;
    else
        *error = WriteFailure(path, failure ? failure : GetLastError());
    return false;
}

bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string* error)
{
    HANDLE file = CreateNew(path);
    DWORD written = 0;
    // written is compared with the full size, so a size too large for a DWORD is reported as a
    // failure.
    bool ok = file != INVALID_HANDLE_VALUE && WriteFile(file, data, DWORD(size), &written, nullptr) && written == size;
    // Saved before CloseHandle, which could change the last error.
    DWORD code = GetLastError();
    if (file != INVALID_HANDLE_VALUE)
        ok = CloseHandle(file) && ok;
    if (!ok)
        *error = WriteFailure(path, code ? code : ERROR_WRITE_FAULT);
    return ok;
}

bool RemoveFile(const std::string& path) { return DeleteFileW(Widen(path).c_str()) != 0; }

bool MakeFolders(const std::string& path, std::string* error)
{
    std::wstring wide = Widen(path);
    // Each pass that reaches a separator or the end handles the path up to there: C:\a\b gives C:
    // (skipped as a drive), then C:\a, then C:\a\b. Starting at 1 passes over a leading separator.
    for (size_t i = 1; i <= wide.size(); ++i) {
        if (i < wide.size() && wide[i] != L'\\' && wide[i] != L'/')
            continue;
        std::wstring part = wide.substr(0, i);
        if (part.size() == 2 && part[1] == L':')
            continue;  // a drive
        DWORD attributes = GetFileAttributesW(part.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                *error = Narrow(part) + ": is a file, not a folder";
                return false;
            }
            continue;
        }
        // Something else may create the folder between the check and this call, so finding it
        // there is no error.
        if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            *error = Narrow(part) + ": cannot make the folder (" + SystemMessage(GetLastError()) + ")";
            return false;
        }
    }
    return true;
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/')
        return folder + name;
    // Keep to the separator the folder is written with.
    bool backward = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos;
    // out\a joins with a backslash; a folder with forward slashes, with both kinds or with none
    // gets a forward slash.
    return folder + (backward ? "\\" : "/") + name;
}
