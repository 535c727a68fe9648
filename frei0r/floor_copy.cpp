// The least a frei0r filter costs: a plug-in that copies its input, for the
// benchmark's floor (ffmpeg's conversion to BGRA and back around a filter).
// Not shipped.
#include <string.h>

#include <new>

extern "C" {
#include <frei0r.h>
}

struct CopyInstance {
    size_t frameBytes;
};

#pragma GCC visibility push(default)
extern "C" {

int f0r_init(void) { return 1; }
void f0r_deinit(void) {}

void f0r_get_plugin_info(f0r_plugin_info_t* info)
{
    info->name = "floorcopy";
    info->author = "benchmark";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_BGRA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = 1;
    info->minor_version = 0;
    info->num_params = 0;
    info->explanation = "copies the frame";
}

void f0r_get_param_info(f0r_param_info_t*, int) {}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height)
{
    return new (std::nothrow) CopyInstance{size_t(width) * height * 4};
}

void f0r_destruct(f0r_instance_t instance) { delete static_cast<CopyInstance*>(instance); }
void f0r_set_param_value(f0r_instance_t, f0r_param_t, int) {}
void f0r_get_param_value(f0r_instance_t, f0r_param_t, int) {}

void f0r_update(f0r_instance_t instance, double, const uint32_t* inframe, uint32_t* outframe)
{
    memcpy(outframe, inframe, static_cast<CopyInstance*>(instance)->frameBytes);
}

}  // extern "C"
#pragma GCC visibility pop
