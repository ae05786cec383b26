// Compiled as a core source by the boundary test, which passes only when this does NOT compile: the core
// library finds no GUI headers.
#include <QColor>
