// Compiled as a monitor source by the layers test, which passes only when this does NOT compile: the
// observation core sees nothing of the batch above it.
#include "batch/row.h"
