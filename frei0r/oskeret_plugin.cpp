// oskeret.so serves Oskeret.
#include "native_filter.h"

const NativeFilter& pluginFilter = oskeretFilter;
