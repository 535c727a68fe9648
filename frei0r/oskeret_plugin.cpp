// oskeret.so serves Oskeret.
#include "../native/native_filter.h"

extern const NativeFilter& pluginFilter;
const NativeFilter& pluginFilter = oskeretFilter;
