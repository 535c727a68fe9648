// lindqvar.so serves Lindqvar.
#include "../native/native_filter.h"

extern const NativeFilter& pluginFilter;
const NativeFilter& pluginFilter = lindqvarFilter;
