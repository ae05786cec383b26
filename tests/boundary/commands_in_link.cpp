// Compiled as a link source by the layers test, which passes only when this does NOT compile: two
// folders of one floor see nothing of each other.
#include "commands/numbers.h"
