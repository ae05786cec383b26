// Compiled as a protocol source by the layers test, which passes only when this does NOT compile: the
// bottom layer sees no folder above it.
#include "link/tick.h"
