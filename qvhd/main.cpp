// The shipped daemon: the real module loader, device and scheduling policy,
// and the phone's paths.
#include "qvhd/daemon.h"

int main(int argc, char** argv) { qvhd::DaemonMain(argc, argv); }
