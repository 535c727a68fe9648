/*
 * Hands each frame to a queue whose worker threads encode it as PNG, turning a failed allocation
 * there into an ordinary error that names the path.
 */
#include "frame_writer.h"

#include "image_files.h"

#include <new>

FrameWriter::FrameWriter(int32_t writers, size_t queued) : queue_(writers, queued, WriteJob) {}

bool FrameWriter::Write(const std::string& path, Image&& frame)
{
    std::string error;
    return queue_.Put(Job{path, std::move(frame)}, &error);
}

bool FrameWriter::WriteJob(Job& job, std::string* error)
{
    try {
        return WritePng(job.path, job.frame, error);
    } catch (const std::bad_alloc&) {
        *error = job.path + ": " + kNoMemoryToEncode;
        return false;
    }
}
