// The memory left under a control group's limit, read from a tree laid out as
// Linux lays out /proc and /sys/fs/cgroup: the layouts of a systemd machine
// with cgroup v2 alone, a hybrid one with v1's memory controller, a container.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "../../native/cgroup_memory.h"

namespace {

// Each case lays out a small /proc and /sys/fs/cgroup under a temporary folder, then asks
// CgroupMemoryLeft for the memory left as seen from that root. The mount table says where each
// hierarchy is mounted, the process's cgroup file says which group to start from, and the limit
// and usage files give the numbers. The expected answer is in bytes, with UINT64_MAX standing for
// no limit.
constexpr uint64_t MB = 1 << 20;

// A throwaway tree of files.
class Tree {
public:
    // mkdtemp writes the name it picks over the X's, so the template has to be a writable array
    // and not a string literal.
    Tree()
    {
        char folder[] = "/tmp/cgroup-memory-XXXXXX";
        root_ = mkdtemp(folder) ? folder : "";
    }
    ~Tree() { system(("rm -rf '" + root_ + "'").c_str()); }
    const char* Root() const { return root_.c_str(); }
    void Write(const std::string& path, const std::string& text)
    {
        std::string full = root_ + path;
        // The search starts beyond the slash that follows the root, so the first folder made is
        // the one below it. For "/proc/self/cgroup" this makes proc and then proc/self, while the
        // last part is left for the file. A folder already there makes mkdir fail, which does no
        // harm.
        for (size_t slash = full.find('/', root_.size() + 1); slash != std::string::npos;
             slash = full.find('/', slash + 1))
            mkdir(full.substr(0, slash).c_str(), 0755);
        FILE* file = fopen(full.c_str(), "w");
        // A failed assertion returns from Write alone; the test calling it goes on.
        ASSERT_NE(file, nullptr) << full;
        fputs(text.c_str(), file);
        fclose(file);
    }

private:
    std::string root_;
};

const char* const kV2Only =
    "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
    "30 25 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec - cgroup2 cgroup2 rw,nsdelegate\n";
// Under v1 a controller has a mount of its own, named in the options at the end of the line. Here
// only the last line carries memory, and the v2 mount sits beside it under unified.
const char* const kHybrid =
    "30 25 0:26 / /sys/fs/cgroup ro,nosuid - tmpfs tmpfs ro,mode=755\n"
    "31 30 0:27 / /sys/fs/cgroup/unified rw,nosuid - cgroup2 cgroup2 rw\n"
    "35 30 0:31 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid - cgroup cgroup rw,cpu,cpuacct\n"
    "36 30 0:32 / /sys/fs/cgroup/memory rw,nosuid - cgroup cgroup rw,memory\n";
// A container sees its own group as the top of each mount.
const char* const kContainer =
    "700 690 0:40 /docker/abc /sys/fs/cgroup/memory ro,nosuid - cgroup cgroup rw,memory\n";

TEST(CgroupMemory, TheTightestLimitOnTheWayUp)
{
    struct Case {
        const char* what;
        const char* mountinfo;
        const char* cgroup;                                     // /proc/self/cgroup
        std::vector<std::pair<std::string, std::string>> files;  // under /sys/fs/cgroup
        uint64_t left;
    };
    const uint64_t none = UINT64_MAX;
    // The answer is the smallest limit minus usage on the path. With the tighter parent, 209715200
    // - 178257920 = 31457280, which is 30 MB, though the child says max. Usage above the limit
    // gives 0 instead of wrapping round. A v1 limit of 9223372036854771712 has to come back as
    // UINT64_MAX, not as that number less the usage. In the container, the group path equals the
    // mount's root, so the files lie directly in the mount and not under docker/abc.
    const Case cases[] = {
        {"v2, a limit on the process's group", kV2Only, "0::/user.slice/app.scope\n",
         {{"/user.slice/app.scope/memory.max", "524288000\n"}, {"/user.slice/app.scope/memory.current", "104857600\n"}},
         400 * MB},
        {"v2, a tighter limit on a parent", kV2Only, "0::/user.slice/app.scope\n",
         {{"/user.slice/app.scope/memory.max", "max\n"}, {"/user.slice/app.scope/memory.current", "104857600\n"},
          {"/user.slice/memory.max", "209715200\n"}, {"/user.slice/memory.current", "178257920\n"}},
         30 * MB},
        {"v2, no limit anywhere", kV2Only, "0::/user.slice\n",
         {{"/user.slice/memory.max", "max\n"}, {"/user.slice/memory.current", "1048576\n"}}, none},
        {"v2, more used than the limit", kV2Only, "0::/a\n",
         {{"/a/memory.max", "1048576\n"}, {"/a/memory.current", "2097152\n"}}, 0},
        {"hybrid, v1's memory controller", kHybrid,
         "12:memory:/lq\n4:cpu,cpuacct:/lq\n0::/user.slice\n",
         {{"/memory/lq/memory.limit_in_bytes", "209715200\n"}, {"/memory/lq/memory.usage_in_bytes", "10485760\n"},
          {"/memory/memory.limit_in_bytes", "9223372036854771712\n"}, {"/memory/memory.usage_in_bytes", "9\n"},
          {"/unified/user.slice/memory.max", "max\n"}, {"/unified/user.slice/memory.current", "1\n"}},
         190 * MB},
        {"hybrid, v1 without a limit (its number near 2^63)", kHybrid, "12:memory:/lq\n0::/\n",
         {{"/memory/lq/memory.limit_in_bytes", "9223372036854771712\n"}, {"/memory/lq/memory.usage_in_bytes", "5\n"}},
         none},
        {"a container, its group the top of the mount", kContainer, "9:memory:/docker/abc\n",
         {{"/memory/memory.limit_in_bytes", "104857600\n"}, {"/memory/memory.usage_in_bytes", "52428800\n"}},
         50 * MB},
        {"no cgroup mounted", "22 1 0:21 / /proc rw - proc proc rw\n", "0::/\n", {}, none},
    };
    for (const Case& c : cases) {
        // Made anew for each case and deleted at the end of the pass, so files of one layout
        // cannot answer for the next.
        Tree tree;
        tree.Write("/proc/self/mountinfo", c.mountinfo);
        tree.Write("/proc/self/cgroup", c.cgroup);
        for (const auto& file : c.files)
            tree.Write("/sys/fs/cgroup" + file.first, file.second);
        EXPECT_EQ(CgroupMemoryLeft(tree.Root()), c.left) << c.what;
    }
}

// A root that does not exist must give the same answer as a group without a limit.
TEST(CgroupMemory, NoFilesMeansNoLimit)
{
    EXPECT_EQ(CgroupMemoryLeft("/nonexistent-root"), UINT64_MAX);
}

}  // namespace
