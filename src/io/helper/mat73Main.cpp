// tarvik-mat73: reads one MATLAB 7.3 file for the loader in a process of its
// own (see loadMatlabFile).
#include "io/matlabFile.h"

int main(int argc, char** argv) { return tarvik::matlab73HelperMain(argc, argv); }
