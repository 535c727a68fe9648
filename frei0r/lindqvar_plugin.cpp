// lindqvar.so serves Lindqvar.
#include "native_filter.h"

const NativeFilter& pluginFilter = lindqvarFilter;
