// varnook-convert: writes what the viewer would show as UTF-8 text, .ANS,
// HTML, SVG, PNG or animated PNG.
#include "convert/batch.h"

int main(int argc, char** argv) { return varnook::run_converter(argc, argv); }
