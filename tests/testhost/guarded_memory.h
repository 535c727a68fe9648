// Guarded memory now lives with the other host-side bookkeeping.
#pragma once

#include "../../tools/hostkit/guarded_memory.h"
